// The line a program prints when something stops it.
#ifndef PROGRAM_ERROR_H
#define PROGRAM_ERROR_H

#include <string>

// Flushes the standard output, so that what was printed before stays
// before it, and writes "<program>: <message>" and a line end on standard
// error.
void PrintProgramError(const std::string& program, const std::string& message);

#endif  // PROGRAM_ERROR_H
