// Limits, basic types and enumerations shared by every part of the toolkit.
#ifndef GLOBALS_H
#define GLOBALS_H

#include <cstdlib>
#include <string>

// The scratch directory of the TID-lists, the sample files and the binary
// copies of text inputs, ending in '/': the environment variable
// BLOCKMINER_WORK_DIR when it is set and not empty (a '/' is added when it
// lacks one), else "/tmp/". Read from the environment at every call.
inline std::string WorkDir() {
  const char* dir = std::getenv("BLOCKMINER_WORK_DIR");
  if (dir == nullptr || *dir == '\0') return "/tmp/";
  std::string path(dir);
  if (path.back() != '/') path += '/';
  return path;
}

typedef int Item;     // an item number, 0 ... numItems - 1
typedef int TIDType;  // a transaction id

class PrefixTree;
typedef PrefixTree Tree;

const int TRANS_BLOCK_SIZE = 1024000;  // bytes of the read buffer of every scan
const int MAX_NAME_LENGTH = 200;       // characters of every file-name buffer
const int MAX_IT_LENGTH = 15;          // default size of the item arrays tree walks fill
const int MAX_SUPCNT_PERXACT = 100;    // initial room for itemsets counted per transaction
const int MAX_SETCNT = 10000;          // initial room for itemsets missing from a model
const int MAX_NUMITS = 2000;           // initial room of a candidate batch
const int MAX_NUMCANDS = 2000;         // initial room for the cluster candidates of one set
const int SUCCESS = 1;
const int MAX_INT = 2147483647;
const int END_LIST = MAX_INT;          // returned when a TID-list is exhausted
const int EXISTENCE_ONLY = -1;         // lookup without a count test
const int NOT_COUNTED = -1;            // marks a pair held in the tree in the pair table
const int SUPERSET = -2;               // the other tree's path ends before the itemset
const double maxDevnInGroup = 0.11;    // largest deviation inside a trend group

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

enum DISTANCE_TYPE { ABSOLUTE = 0, RELATIVE = 1 };
enum AGGFN_TYPE { L1 = 0, L_INF = 1 };
enum ALGORITHM {
  MAINTENANCE = 0,
  DEVIATIONS = 1,
  BOOTSTRAP = 2,
  DEVNS_ACTUAL = 3,
  TRENDS = 4
};

#endif  // GLOBALS_H
