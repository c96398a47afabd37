/*
 * Empties both the iostream and the stdio buffer before writing to standard error.
 */
#include "program_error.h"

#include <cstdio>
#include <iostream>

void PrintProgramError(const std::string& program,
                       const std::string& message) {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr << program << ": " << message << "\n";
}
