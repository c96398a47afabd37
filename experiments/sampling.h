// Random samples of transaction files, with and without replacement.
// Sample files are transaction files whose ids are renumbered from 0.
//
// Failures: no transactions to sample from, an empty data file, a sample
// file name taken by a symbolic link or another user's file, a sample file
// that could not be written, a damaged data file. The call that meets one
// says so and puts its message in *error: one line, "sampling: <file>:
// <what>", or the reader's report on a damaged data file. Nothing is printed
// on standard output: the one line a sampler reports goes to the stream its
// caller gives, and none after a failure.
#ifndef SAMPLING_H
#define SAMPLING_H

#include <fstream>
#include <string>

#include "Set.h"
#include "random_sequence.h"
#include "trans_utils.h"

// Every sampler draws from a sequence of its own (random_sequence.h), never
// from the C library's generators: samplers do not disturb each other nor
// the random numbers of the rest of the process.

// Keeps each transaction of datafile independently with probability
// sampleSize / numXacts (a Rand48Sequence seeded with seed, the numbers of
// drand48 after srand48(seed)) and writes the kept ones to sampleFile.
// Returns the number kept (a data file that cannot be opened gives an empty
// sample) and puts the line "******** NumSampled ****** <kept> : <p> : " on
// report (null: nothing is printed); -1 on a failure, with nothing printed.
int SampleDataFileWithoutRepl(const char* datafile, const char* sampleFile,
                              int sampleSize, int seed, int numXacts,
                              std::string* error, std::ostream* report);
// Draws numSamples samples of sampleSize records at random word offsets
// (a RandomSequence seeded with seed, the numbers of random() after
// srandom(seed)), each offset taking the record after the one that holds it
// (readSampleRandom). One sample goes to sampleFile, several to
// "<sampleFile>.sample<i>". A data file that cannot be opened gives empty
// samples. Stops at the first failure: false.
bool SampleDataFileWithRepl(const char* datafile, const char* sampleFile,
                            int sampleSize, int numSamples, int seed,
                            std::string* error);
// Writes sets[0..n-1] as transactions with ids 0, 1, ...; returns n.
int WriteSample(std::ofstream& out, Set** sets, int n);
// Copies into sets the record that follows the one holding each of the n
// offsets (sorted), read through scan; the caller owns the new sets. An
// offset in the last record takes none, and the sample ends at the next
// offset with a message on standard error. Returns the number copied; the
// caller asks the scan whether it stopped at damage.
int readSampleRandom(XactScan& scan, long* offsets, Set** sets, int n);
// Copies the next n transactions of scan (fewer at its end) into sets.
int readSampleStart(XactScan& scan, Set** sets, int n);
// n word-aligned offsets below fileSize into offsets, one draw of random
// each; false, a failure, when fileSize is not positive.
bool getRandomOffsets(long* offsets, int n, long fileSize,
                      RandomSequence& random, std::string* error);
int longCompare(const void* a, const void* b);

#endif  // SAMPLING_H
