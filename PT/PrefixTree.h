// PrefixTree: itemsets with support counts and statuses, stored as a trie on
// their items in increasing order. Root entry i is the 1-itemset {i}; its
// child hash node holds the 2-itemsets {i, j}, and so on.
//
// Ownership: the tree owns the root array and every node, hash node and
// bucket array below it; the bucket and hash node objects live in the
// tree's own NodePool, whose memory goes back to the system with the tree.
// Copying is disabled. One tree is used by one thread at a time; different
// trees share nothing.
//
// Thresholds: minSupport is fixed when the tree is built (relSupport x
// numXacts, truncated); the maintenance code also compares with the current
// threshold relSupport x numXacts computed at each comparison.
#ifndef PREFIX_TREE_H
#define PREFIX_TREE_H

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "PairCounts.h"
#include "PrefixTreeTypes.h"
#include "bytes.h"
#include "support.h"

class PrefixTree {
 public:
  // The tree of the large items and pairs. counts2 is the numItems x numItems
  // pair table; the entries of the pairs taken into the tree become -1.
  // growthLog (null: none) receives a line whenever a bucket of the tree
  // doubles (SetGrowthLog).
  PrefixTree(int numItems, int* counts1, int* counts2, double relSupport,
             int numXacts, int h, int a, int b, bool lazy,
             const char* delItsFileName, std::ostream* growthLog = nullptr);
  // The same from a pair store: the pairs taken into the tree are set to -1
  // in counts2.
  PrefixTree(int numItems, int* counts1, PairCounts& counts2,
             double relSupport, int numXacts, int h, int a, int b, bool lazy,
             const char* delItsFileName, std::ostream* growthLog = nullptr);
  // A tree holding the given itemsets (each of 2 or more items) with count 0
  // and status candidate; the itemsets stay the caller's.
  PrefixTree(int numItems, Set** itemsets, int numItemsets, int h, int a,
             int b, std::ostream* growthLog = nullptr);
  ~PrefixTree();
  PrefixTree(const PrefixTree&) = delete;
  PrefixTree& operator=(const PrefixTree&) = delete;

  // Where " Growing the prefix node array <n>" goes when a bucket of the
  // tree doubles; null: nowhere. The caller's stream, which must outlive
  // the tree or the next call here.
  void SetGrowthLog(std::ostream* log) { nodePool.SetGrowthLog(log); }
  std::ostream* GrowthLog() const { return nodePool.GrowthLog(); }

  // ---- insertion and lookup ----
  // REQUIRES: s has 2 or more items and activeLow 0.
  bool insertWithCount(Set& s, int count, PrefixNodeStatus status) {
    return insert(s, count, status);
  }
  bool insert(Set& s, int count, PrefixNodeStatus status);
  bool AlreadyInTree(Set& s);

  // ---- counting ----
  // The counting walk over one transaction (its active part, items
  // increasing). With allLevels every stored itemset contained in it gains:
  // a root entry cnt, every itemset of 2 or more items 1. With
  // passLevelOnly only the itemsets of the tree's pass size gain 1 (cnt is
  // not used). BlkCounted true changes nothing; newBlk and tid are not used.
  // Returns 0.
  int incrementCounts(Set& transaction, int cnt, IncCountsAction action,
                      bool BlkCounted, TIDListColln* newBlk, int tid);
  int count(Set& s) const;
  // The count of s for the comparison of two trees, SUPERSET when this
  // tree's path ends before s. Not a pure lookup: a maximal itemset found
  // becomes PRESENT_MAXIT and a large one PRESENT_LARGEIT (UnPRESENTIts
  // restores them).
  int countForDevn(Set& s);
  // Counts one transaction towards its longest contained large itemsets.
  // arr is scratch for the path (grown to the tree's depth); supported is
  // the list of itemsets counted for this transaction (grown as needed).
  int IncrCountsForDevn(Set& xact, SetList& supported, ItemPath& arr);
  void clearCounts();
  // Adds one scan of fileName to the counts of the itemsets held (a file
  // that cannot be opened adds nothing). A damaged file ends the scan
  // part-way: false, with the reader's report in *error, and the counts are
  // not to be used.
  bool CountItemsets(const char* fileName, std::string* error);
  // Size of the longest itemset stored (0 for a tree with no root entries).
  int Depth() const;

  // ---- candidates and pruning ----
  // With a poll (null: none), each node joined with its siblings in a
  // candidate join is a tick of it; once it says stop the join ends
  // part-way, and the tree is only to be released.
  PrefixTree* join(int& numNew, JoinAction action, StopPoll* poll = nullptr);
  int join(HashNode* parent, const Set* prefix, PrefixNodeArray* array,
           int index, bool greaterOnly, JoinAction action);
  // As above with the subset test of candidateOnly answered through below:
  // below[p] is the hash node below (prefix without its item p, X), or null,
  // where X is array's node at index. Null below looks every subset up.
  int join(HashNode* parent, const Set* prefix, PrefixNodeArray* array,
           int index, bool greaterOnly, JoinAction action,
           const HashNode* const* below);
  int pruneByCount(PruneAction action);
  // The pruning of a level-wise pass: pruneByCount(markNegBorder), where
  // only the paths to the itemsets the last candidate join formed are
  // visited while its marks are current (ReachMarks()). Everything else
  // must hold the statuses that pruning with this support gave it after the
  // previous pass, as in a level-wise run, where only the new candidates
  // are counted between two prunings.
  int PrunePassByCount();
  bool containsLargeNegBorder();

  // ---- the older level-wise forms (defined with the levelwise driver) ----
  PrefixTree* join(int& numNew);
  // incrementCounts(transaction, 1, passLevelOnly, false, nullptr, -1).
  int incrementCounts(Set& transaction);
  int pruneByCount();

  // ---- maintenance over a block sequence ----
  // Stops where it is, leaving the tree part-way updated, once seq->Failed()
  // (a count over the blocks failed); the caller hands the failure up.
  int UpdateAfterNewBlk(BlkSequence* seq);
  // The items tried as extensions are those counted above the threshold;
  // during the update they come from a list made once per walk instead of
  // a look at every root entry. *lookups (when given) grows by the tree
  // levels the subset tests descended, the measure of the work done.
  int generateCandidatesDyn(const Set* prefix, PrefixNodeArray* array,
                            int index, SetList& newCands,
                            long* lookups = nullptr);
  // The itemsets the tree holds below its root entries (those counted
  // above `above` only, when given), and the root entries' counts added up
  // (the items of the transactions counted).
  long NumItemsetsBelowRoot(int above = -1 - MAX_INT) const;
  long SumOfItemCounts() const;
  // The deleted-itemsets file: OpenDelItsFile starts it empty, WriteOldIts
  // appends one record; a tree without a file name writes nothing. A
  // symbolic link or another user's file at the name is refused: nothing is
  // opened or written, and the call gives false with the report
  // ("<file>: cannot open the deleted-itemsets file: <reason>") in *error,
  // which the program prints before it exits with status 1. A file that
  // cannot be opened or written otherwise is warned about on standard error
  // and the call gives true: the run goes on without the record.
  bool OpenDelItsFile(std::string* error);
  bool WriteOldIts(Set* set, int count, std::string* error);
  void CloseDelItsFile();
  void AllocateBufSizes(int* bufSizes, int total);

  // ---- maximal itemsets and tree difference ----
  // Walks down from the root entries through the itemsets at or above the
  // current threshold (large): each large itemset met becomes maximal when
  // no large itemset lies right below it, else candidate; a root entry with
  // a hash node is marked so whatever its count. Other nodes keep their
  // marks. Prints the number marked maximal, returns it and adds their
  // counts to support.
  // (Its "Total number of Maximal itemsets" line goes to report; null:
  // nowhere.)
  int MarkPossMaximalIts(int& support, std::ostream* report);
  // The subset walk that follows: every itemset it meets marked maximal
  // (it does not go below one) unmarks the maximal itemsets among its
  // subsets that UnMarkMaxItsContainedIn reaches, and is inserted into other
  // (when not null) with count 1 and status maximal. Returns the number
  // unmarked and adds their counts to support.
  int UnMarkNonMaximalIts(int& support, PrefixTree* other);
  // The end of UnMarkNonMaximalIts(support, nullptr) — the marks, the number
  // returned and support — by UnMarkByExtensions when the tree allows it,
  // else by that subset walk.
  int UnMarkNonMaximal(int& support);
  // One walk over the large itemsets in which each one unmarks the maximal
  // itemsets among its subsets one item shorter, looked up from the hash
  // nodes beside its path. It ends as the subset walk does when
  //   1. every subset of a large itemset is in the tree and large, and
  //   2. the marks are those MarkPossMaximalIts leaves: a large itemset, and
  //      a root entry with a hash node, is maximal exactly when no large
  //      itemset lies right below it, else candidate; nothing else is
  //      maximal,
  // as in a model right after MarkPossMaximalIts. The walk checks both:
  // true with the number unmarked in numUnmarked and their counts added to
  // support, or false with the tree, numUnmarked and support untouched.
  bool UnMarkByExtensions(int& numUnmarked, int& support);
  int UnMarkMaxItsContainedIn(int& numUnmarked, Set* S);
  // Folds into devn, under measure, the difference of the supports of every
  // large itemset of this tree that pt2 answers for (marking it present in
  // pt2), and appends to missing (after clearing it) copies of the itemsets
  // pt2 cannot answer for; the caller owns them. missingCounts (when not
  // null) is cleared and receives this tree's count of each, in the same
  // order. marking (null: the defaults below) says what the walk does with
  // the presence marks.
  struct DiffMarking {
    bool markOther = true;  // mark what pt2 answers for
    bool clearOwn = false;  // clear this tree's marks as the walk passes
    long marked = 0;        // out: pt2's nodes the walk marked
    long cleared = 0;       // out: this tree's marks the walk cleared
  };
  void DiffwithPT2(PrefixTree* pt2, const DeviationMeasure& measure,
                   SetList& missing, double& devn,
                   std::vector<int>* missingCounts = nullptr,
                   DiffMarking* marking = nullptr);
  void UnPRESENTIts();
  void ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to);

  // ---- clustering walks ----
  // The trees they make report growth where this tree does.
  PrefixTree* JoinCC(int& numNewCands, SummarizedInfo& summary, int attr,
                     int thruAttr);
  void GenCandClustersCC(int* set1, int sizeOfSet1, int**& cands,
                         int& numCands, int& capacity, SummarizedInfo& summary,
                         int attr, int thruAttr);
  void ExtendDistSets(SummarizedInfo& summary, int attr, int thruAttr,
                      ThruAttrClusters& clusterSet);
  void IncrementClusterCounts(Set& xact, ClusterColln& attrClusters,
                              int baseAttrVal, bool subspace);
  void UpdateGraphCC(Graph* oldGraph, Graph* newGraph);

  // ---- accessors ----
  PrefixNode& RootEntry(int i) { return root[i]; }
  const PrefixNode& RootEntry(int i) const { return root[i]; }
  bool Lazy() const { return _LAZY; }
  void setMinSupport(int s) { minSupport = s; }
  void SetNumXact(int n) { numXacts = n; }
  void IncrNumXacts() { numXacts++; }
  void SetNumMaxIts(int n) { _numMaximalIts = n; }
  void SetNumLargeIts(int n) { _numLargeIts = n; }
  void IncrNumMaximalIts() { _numMaximalIts++; }
  void IncrNumLargeIts() { _numLargeIts++; }
  void IncrNumNegBorderIts() { _numNegBorderIts++; }
  void DecrNumMaximalIts(int n) { _numMaximalIts -= n; }
  void DecrNumLargeIts(int n) { _numLargeIts -= n; }
  void DecrNumNegBorderIts(int n) { _numNegBorderIts -= n; }
  void SetItemCountStatus(int item, int count, PrefixNodeStatus status) {
    root[item].count = count;
    root[item].status = status;
  }
  int NumItems() const { return numItems; }
  int returnPass() const { return pass; }
  void SetPassLevel(int p) {
    pass = p;
    joinsOnly = false;
    reachMarks = 0;
  }
  // The size of the candidates the last candidate join formed, when every
  // itemset of the tree comes from its construction from counts and from
  // candidate joins, else 0. While it equals returnPass(), the itemsets of
  // that size lie only below nodes whose reach equals it, and the walks of
  // the next count and join need not look elsewhere.
  int ReachMarks() const { return reachMarks; }
  // Whether every itemset of the tree comes from its construction from
  // counts and from candidate joins (none from insert or the other joins).
  bool JoinsOnly() const { return joinsOnly; }
  // The pass and reach marks the candidate joins leave when the last of
  // them was the one of pass lastPass (a model completed without them,
  // CompleteModelDepthFirst).
  void EndJoinsAt(int lastPass) {
    pass = lastPass + 1;
    reachMarks = joinsOnly ? pass : 0;
  }
  int returnMinSupport() const { return minSupport; }
  // The lines the printout starts with: its heading, then the threshold
  // and the number of transactions.
  void PrintHeading(std::ostream& os) const;
  double RelSupport() const { return relSupport; }
  int getNumXacts() const { return numXacts; }
  int NumMaximalIts() const { return _numMaximalIts; }
  int NumLargeIts() const { return _numLargeIts; }
  int NumNegBorderIts() const { return _numNegBorderIts; }
  // Whether x has a root entry (items outside 0 .. numItems-1 are absent).
  bool HasItem(Item x) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(numItems);
  }
  int HashH() const { return h; }
  int HashA() const { return a; }
  int HashB() const { return b; }
  // The current threshold: the count a frequent itemset passes at
  // relSupport over numXacts under the tree's rule (ThresholdAt); by
  // default relSupport x numXacts, truncated toward zero.
  int CurrentThreshold() const {
    return ThresholdAt(supportRule, relSupport, numXacts);
  }
  // The rule CurrentThreshold follows. A build keeps every itemset counted
  // at least relSupport x numXacts truncated, which holds the frequent ones
  // under either rule, so the rule is set on a tree once it is built; a
  // record does not keep it.
  SupportRule Rule() const { return supportRule; }
  void SetRule(SupportRule rule) { supportRule = rule; }

  friend std::ostream& operator<<(std::ostream& os, const PrefixTree& t);
  friend std::ofstream& operator<<(std::ofstream& os, const PrefixTree& t);

  // ---- records (PrefixTree.store.cpp) ----
  // The whole tree as a record (bytes.h): its settings and counters, then
  // every root entry and, depth first, every hash node with its non-empty
  // buckets (bucket number, logical size, nodes in slot order: item, count,
  // status, reach, whether a hash node follows).
  void Save(ByteWriter* out) const;
  // The bytes Save writes.
  size_t SavedBytes() const;
  // A tree equal to the saved one, node for node and slot for slot, so that
  // every later operation does on it what it would have done on the saved
  // tree; the caller owns it. A record that breaks the tree's rules (items
  // out of range or not increasing along a path, a node in the wrong
  // bucket, an unknown status) or runs short gives null with the reason in
  // in->Error().
  static PrefixTree* Load(ByteReader* in);

 private:
  PrefixTree() = default;
  void InitEmpty(int numItems, int h, int a, int b);
  void InitFromCounts(int* counts1, double relSupport, int numXacts,
                      bool lazy, const char* delItsFileName);
  // Inserts the pairs of large items among pairs (count at or above the
  // threshold, increasing (i, j)); returns the ones inserted.
  std::vector<PairEntry> AddLargePairs(const std::vector<PairEntry>& pairs);
  bool member(Set& s);
  void Print(std::ostream& os) const;
  // pruneByCount, visiting only below the nodes whose reach is reachPass
  // when it is above 0.
  int PruneByCount(PruneAction action, int reachPass);

  int h, a, b;
  int numItems;
  PrefixNode* root;  // numItems entries, entry i has item i
  NodePool nodePool;  // every bucket and hash node below root
  double relSupport;
  SupportRule supportRule = SupportRule::kAboveTruncated;
  int numXacts;
  int minSupport;
  int pass;
  int reachMarks = 0;
  bool joinsOnly = true;  // no itemset from insert or the other joins
  // The items above the threshold, increasing, while UpdateAfterNewBlk
  // runs (null otherwise): the extensions generateCandidatesDyn tries.
  const std::vector<Item>* updateItems = nullptr;
  bool _LAZY;
  char* delItsFileName;  // owned, MAX_NAME_LENGTH bytes, or null
  std::ofstream delItsFile;
  int _numMaximalIts;
  int _numLargeIts;
  int _numNegBorderIts;
};

std::ostream& operator<<(std::ostream& os, const PrefixTree& t);
std::ofstream& operator<<(std::ofstream& os, const PrefixTree& t);

#include "PrefixNodeArray.inline.h"
#include "HashNode.inline.h"
#include "PrefixTree.inline.h"

#endif  // PREFIX_TREE_H
