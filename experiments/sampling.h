// Random samples of transaction files, with and without replacement.
// Sample files are transaction files whose ids are renumbered from 0.
//
// Failures: no transactions to sample from, an empty data file, a sample
// file name taken by a symbolic link or another user's file, a sample file
// that could not be written, a damaged data file. The call that meets one
// says so and puts its message in *error: one line, "sampling: <file>:
// <what>", or the reader's report on a damaged data file. Nothing is printed
// on standard output after a failure.
#ifndef SAMPLING_H
#define SAMPLING_H

#include <fstream>
#include <string>

#include "Set.h"

// Keeps each transaction of datafile independently with probability
// sampleSize / numXacts (drand48 seeded with seed) and writes the kept ones
// to sampleFile. Returns the number kept (a data file that cannot be opened
// gives an empty sample); -1 on a failure.
int SampleDataFileWithoutRepl(const char* datafile, const char* sampleFile,
                              int sampleSize, int seed, int numXacts,
                              std::string* error);
// Draws numSamples samples of sampleSize records at random word offsets
// (random seeded with seed). One sample goes to sampleFile, several to
// "<sampleFile>.sample<i>". A data file that cannot be read gives empty
// samples. Stops at the first failure: false.
bool SampleDataFileWithRepl(const char* datafile, const char* sampleFile,
                            int sampleSize, int numSamples, int seed,
                            std::string* error);
// Writes sets[0..n-1] as transactions with ids 0, 1, ...; returns n.
int WriteSample(std::ofstream& out, Set** sets, int n);
// Reads the record following each offset; the caller owns the new sets.
int readSampleRandom(std::ifstream& in, long* offsets, Set** sets, int n);
int readSampleStart(std::ifstream& in, Set** sets, int n);
// n word-aligned offsets below fileSize into offsets; false, a failure,
// when fileSize is not positive.
bool getRandomOffsets(long* offsets, int n, long fileSize,
                      std::string* error);
int longCompare(const void* a, const void* b);

#endif  // SAMPLING_H
