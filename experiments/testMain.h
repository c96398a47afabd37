// The experiments of blockminer: the maintenance of a block sequence, its
// command line and the checks of its input files.
#ifndef TEST_MAIN_H
#define TEST_MAIN_H

#include "PrefixTree.h"
#include "blockSequence.h"
#include "globals.h"
#include "timeutil.h"

// Builds the model from block 0 (or from "<name>.sample") and assimilates
// the blocks "<name>.blk<i>" one after another; the last is timed.
void testBlkSequence(const char* name, int hash_h, int hash_a, int hash_b,
                     int num_items, double min_sup, bool writeTIDLists,
                     int numBlks, bool useSample, bool lazy);
// Builds the first model from file and returns a new sequence that owns it;
// tree is cleared on return.
BlkSequence* ProcessFirstBlk(PrefixTree*& tree, const char* file,
                             int num_items, double min_sup, bool writeTIDLists,
                             int hash_h, int hash_a, int hash_b, bool isSample,
                             bool lazy);
void ProcessNewBlk(const char* file, BlkSequence* seq, Timer* timer);

// Parses blockminer's command line into the parameters, or ends the process:
// " usage error" and status 0 for "-help" first; otherwise every error goes
// through the error routine (status 1). name has MAX_NAME_LENGTH chars and
// a longer input name is refused; an option with no value after it is
// "wrong number of arguments"; min_sup must lie in (0, 1].
void InputParameters(int argc, char** argv, char* name, int& hash_h,
                     int& hash_a, int& hash_b, int& num_items, double& min_sup,
                     bool& flag, int& numBlks, int& sValue, bool& lazy,
                     ALGORITHM& algorithm, int& numSizes, int& numSamplesPerSz,
                     DISTANCE_TYPE& distanceType, AGGFN_TYPE& aggFnType);

// Checks, before any work, that the experiment has an input name when it
// reads files, and that every input file it reads is a regular, well-formed
// transaction file with items below num_items; reports the first fault
// (naming the file) through the error routine, status 1.
void CheckExperimentInputs(const char* program, ALGORITHM algorithm,
                           const char* name, int num_items, int numBlks,
                           bool useSample);

#endif  // TEST_MAIN_H
