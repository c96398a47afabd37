// streamminer's command line as a function (streamminer.cpp), so that a
// program can run it with store hooks of its own: the crash tests' program
// (tests/streamminer_killable.cpp) ends itself at a chosen change of the
// store; streamminer itself passes none.
#ifndef STREAMMINER_H
#define STREAMMINER_H

#include "store.h"

// Runs the command in argv (argv[1] on) as streamminer does, every store it
// changes calling hooks; returns the exit status. Run it under RunProgram
// (report_exit.h), as streamminer's main does.
int StreamminerMain(int argc, char** argv, const StoreHooks& hooks);

#endif  // STREAMMINER_H
