// Block read of a transaction file.
#ifndef UTILS_H
#define UTILS_H

// Reads the block of up to size bytes that starts at offset into buffer and
// returns its usable length: a short read (end of file, or -1 on a read
// error) is returned unchanged; a full block is cut back to the end of its
// last -1 terminator word. A full block holding no terminator returns 0 and
// sets *noTerminator (when given): its first record does not fit the buffer.
int getNextBlock(int fd, long offset, int size, char* buffer,
                 bool* noTerminator = nullptr);

#endif  // UTILS_H
