// Whole reads and writes on file descriptors, and the replacement of a file
// by a complete new copy of it.
#ifndef FD_IO_H
#define FD_IO_H

#include <sys/types.h>

#include <cstddef>
#include <string>

// Writes the n bytes at data to fd, going on after partial writes and
// interrupted calls. False when a write fails (errno as write left it) or
// takes nothing (errno 0).
bool WriteAll(int fd, const void* data, size_t n);

// Reads n bytes into data from fd: from its position, or from offset when
// offset is not negative (pread, which leaves the position alone), going on
// after partial reads and interrupted calls. Returns the number of bytes
// read: n, fewer when the file ends first, or -1 when a read fails (errno as
// read left it).
ssize_t ReadAll(int fd, void* data, size_t n, off_t offset = -1);

// The file to write in order to replace path by a complete new copy: the
// scratch file "<path>.tmp" beside it, which ReplaceByRename puts in place
// once it is complete, so that a failure leaves the old file (or none)
// rather than a cut one; or path itself when a device or a symbolic link is
// there, since renaming over it would replace the device node or the link.
std::string ReplacementPath(const std::string& path);

// Renames the complete scratch file over path. On failure the scratch file
// is removed and false returned, errno as rename left it.
bool ReplaceByRename(const std::string& scratch, const std::string& path);

// Removes what a failed run left at path when it is a regular file, so that
// no cut-short file passes for a complete one; a device such as /dev/full
// and whatever a symbolic link there points to are left alone.
void RemovePartialFile(const std::string& path);

#endif  // FD_IO_H
