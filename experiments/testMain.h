// The experiments of blockminer: the maintenance of a block sequence, its
// command line and the checks of its input files.
#ifndef TEST_MAIN_H
#define TEST_MAIN_H

#include <string>

#include "PrefixTree.h"
#include "blockSequence.h"
#include "globals.h"
#include "minecmd.h"
#include "timeutil.h"
#include "trans_utils.h"

// Builds the model from block 0 (or from "<name>.sample") and assimilates
// the blocks "<name>.blk<i>" one after another; the last is timed. A file
// that cannot be mined or assimilated ends the run where it is, with nothing
// more printed: false, with the report (no line end) in *error, which the
// program prints before it exits with status 1.
bool testBlkSequence(const char* name, int hash_h, int hash_a, int hash_b,
                     int num_items, double min_sup, bool writeTIDLists,
                     int numBlks, bool useSample, bool lazy,
                     std::string* error);
// Builds the first model from file and returns a new sequence that owns it;
// tree is cleared on return. A file that cannot be mined gives null, with
// the report in *error; a first block that cannot be assimilated leaves the
// sequence Failed().
BlkSequence* ProcessFirstBlk(PrefixTree*& tree, const char* file,
                             int num_items, double min_sup, bool writeTIDLists,
                             int hash_h, int hash_a, int hash_b, bool isSample,
                             bool lazy, std::string* error);
void ProcessNewBlk(const char* file, BlkSequence* seq, Timer* timer);

// blockminer's command line. Every field has the value the program starts
// with; an option sets its own field.
struct BlockminerOptions {
  std::string name;        // -i: shorter than MAX_NAME_LENGTH
  bool gotName = false;    // whether -i was given
  int hash_h = kDefaultHash.h;  // -h, -a, -b: the hash nodes under the root
  int hash_a = kDefaultHash.a;
  int hash_b = kDefaultHash.b;
  int num_items = 0;       // -n, required, > 0
  double min_sup = 0.0;    // -m, required, in (0, 1]
  bool flag = false;       // -w: write the TID-lists
  int numBlks = 0;         // -k
  int sValue = -1;         // -s: above 0 starts from the sample
  bool lazy = false;       // -l
  ALGORITHM algorithm = MAINTENANCE;      // -d
  int numSizes = 1;                       // -x
  int numSamplesPerSz = 1;                // -z
  DISTANCE_TYPE distanceType = ABSOLUTE;  // -f
  AGGFN_TYPE aggFnType = L1;              // -g

  // The deviation measure -f and -g choose.
  DeviationMeasure Measure() const { return {distanceType, aggFnType}; }
};

// Parses blockminer's command line (argv[0] is the program) into opt and
// returns true when it leads to a run. Otherwise returns false with stop
// saying why: "-help" as the first argument asks for help; every error
// leaves its message and detail. The rules: at least 8 arguments after the
// program; options and values alternate, the option's second character
// naming it ("-hash" is -h); an option with no value after it is "wrong
// number of arguments"; a value of -f or -g other than 0 or 1 is an error
// with no message; -n and -m must be given, min_sup in (0, 1]. The first
// fault found ends the walk. Prints nothing.
bool ParseBlockminerOptions(int argc, char** argv, BlockminerOptions& opt,
                            CommandLineStop& stop);

// Prints what blockminer prints for a command line that leads to no run
// (" usage error" on standard output for help, else the error routine's
// line without the usage text, or nothing) and returns the exit status: 0
// for help, else 1.
int ReportBlockminerStop(const char* program, const CommandLineStop& stop);

// The parser with its parameters one by one: fills them (name only when -i
// is given; flag, sValue, lazy, numSizes, numSamplesPerSz, distanceType and
// aggFnType only when their option is given), or reports the stop and ends
// the process with its status. name has MAX_NAME_LENGTH chars.
void InputParameters(int argc, char** argv, char* name, int& hash_h,
                     int& hash_a, int& hash_b, int& num_items, double& min_sup,
                     bool& flag, int& numBlks, int& sValue, bool& lazy,
                     ALGORITHM& algorithm, int& numSizes, int& numSamplesPerSz,
                     DISTANCE_TYPE& distanceType, AGGFN_TYPE& aggFnType);

// Checks, before any work, that the experiment has an input name when it
// reads files, and that every input file it reads is a regular, well-formed
// transaction file with items below num_items. False at the first fault,
// with stop's message and detail naming it (the program reports it as it
// reports a command-line error: ReportBlockminerStop).
bool CheckExperimentInputs(ALGORITHM algorithm, const char* name,
                           int num_items, int numBlks, bool useSample,
                           CommandLineStop& stop);

#endif  // TEST_MAIN_H
