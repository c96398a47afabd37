// Transaction files in the usual text format: one transaction per line,
// items as blank-separated non-negative integers (a blank line is an empty
// transaction). Every program that reads transaction files takes them in
// either format; a text file is converted once into a binary copy in the
// scratch directory, which is removed when the process exits.
//
// Telling the two apart: every binary record holds a count word whose high
// byte is 0 and a -1 terminator of 0xFF bytes, and a text file holds neither
// a 0x00 nor a 0xFF byte. A regular file with neither is text; anything else
// (binary, damaged binary, not a regular file, not there) is left to the
// binary reader and its messages.
#ifndef TEXT_INPUT_H
#define TEXT_INPUT_H

#include <cstddef>
#include <string>
#include <vector>

// The items of one text line (len bytes, a final newline included or not),
// sorted and without duplicates, into *items. On a bad token: false, with
// *what describing it and *column its 1-based column; on a line with more
// items than the reader takes: false with *column 0.
bool ParseTextXactLine(const char* line, size_t len, std::vector<int>* items,
                       std::string* what, size_t* column);

// Whether path is a regular file holding no 0x00 and no 0xFF byte.
bool IsTextXactFile(const char* path);

// Sets *binary to the binary transaction file to read for path: path itself
// unless it is text, else its binary copy (made on the first call for the
// file's current contents, reused after). False when the text cannot be
// converted, with a message naming the file, line and column (or what
// failed) in *error. Safe to call from several threads at once; a copy
// stays in place until its text changes, ForgetXactInputCopies or the exit.
bool XactInputPath(const char* path, std::string* binary, std::string* error);

// Removes the binary copies made so far; later calls make them anew.
// REQUIRES: no scan is reading a copy.
void ForgetXactInputCopies();

#endif  // TEXT_INPUT_H
