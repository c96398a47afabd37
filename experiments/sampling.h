// Random samples of transaction files, with and without replacement.
// Sample files are transaction files whose ids are renumbered from 0.
#ifndef SAMPLING_H
#define SAMPLING_H

#include <fstream>

#include "Set.h"
#include "random_sequence.h"

// Every sampler draws from a sequence of its own (random_sequence.h), never
// from the C library's generators: samplers do not disturb each other nor
// the random numbers of the rest of the process.

// Keeps each transaction of datafile independently with probability
// sampleSize / numXacts (a Rand48Sequence seeded with seed, the numbers of
// drand48 after srand48(seed)) and writes the kept ones
// to sampleFile. Returns the number kept; 0 on a failure (see
// SamplingFailed).
int SampleDataFileWithoutRepl(const char* datafile, const char* sampleFile,
                              int sampleSize, int seed, int numXacts);
// Draws numSamples samples of sampleSize records at random word offsets
// (a RandomSequence seeded with seed, the numbers of random() after
// srandom(seed)). One sample goes to sampleFile, several to
// "<sampleFile>.sample<i>". Stops at the first failure (see
// SamplingFailed).
void SampleDataFileWithRepl(const char* datafile, const char* sampleFile,
                            int sampleSize, int numSamples, int seed);
// Writes sets[0..n-1] as transactions with ids 0, 1, ...; returns n.
int WriteSample(std::ofstream& out, Set** sets, int n);
// Reads the record following each offset; the caller owns the new sets.
int readSampleRandom(std::ifstream& in, long* offsets, Set** sets, int n);
int readSampleStart(std::ifstream& in, Set** sets, int n);
// n word-aligned offsets below fileSize into offsets, one draw of random
// each; false, a failure, when fileSize is not positive.
bool getRandomOffsets(long* offsets, int n, long fileSize,
                      RandomSequence& random);
int longCompare(const void* a, const void* b);

// Whether the last sampling call above failed, and its message (one line,
// "sampling: <file>: <what>", or the reader's report on a damaged data
// file); "" when it did not. Failures: no transactions to sample from, an
// empty data file, a sample file name taken by a symbolic link or another
// user's file, a sample file that could not be written, a damaged data file.
// Nothing is printed on standard output after a failure.
bool SamplingFailed();
const char* SamplingFailure();

#endif  // SAMPLING_H
