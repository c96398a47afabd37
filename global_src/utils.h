// Block read of a transaction file; opening files at predictable names.
#ifndef UTILS_H
#define UTILS_H

#include <sys/types.h>

// Reads the block of up to size bytes that starts at offset into buffer and
// returns its usable length: a short read (end of file, or -1 on a read
// error) is returned unchanged; a full block is cut back to the end of its
// last -1 terminator word. A full block holding no terminator returns 0 and
// sets *noTerminator (when given): its first record does not fit the buffer.
int getNextBlock(int fd, long offset, int size, char* buffer,
                 bool* noTerminator = nullptr);

// Opens a file that lives at a fixed or predictable name (in the scratch
// directory or /tmp) for writing: flags as for open(2), O_CREAT creating it
// with permission bits 0664 before the umask. What sits at the name is
// refused before anything is truncated or written: a symbolic link (errno
// ELOOP) and a file that belongs to a user other than owner (errno EPERM).
// Returns the descriptor, or -1 with errno set.
//
// Once the file is ours, reopening it by name is safe in a sticky directory
// such as /tmp: no other user can remove it or put a link in its place.
int OpenScratchFile(const char* path, int flags, uid_t owner);
// The same for the files of the running program (its effective user).
int OpenScratchFile(const char* path, int flags);
// True when errno err from OpenScratchFile means the name was refused.
bool ScratchNameRefused(int err);

#endif  // UTILS_H
