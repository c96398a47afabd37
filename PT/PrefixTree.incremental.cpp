// Incremental work on the tree.
//
// The update after a new block has been counted into the tree: itemsets
// that fell to the current threshold leave the model, negative-border
// itemsets that reached it are extended by new candidates, which are counted
// over every block of the sequence. Also the deleted-itemsets file and the
// division of the TID-list cache budget among the items.
//
// The walks that serve the comparison of two models: marking the maximal
// large itemsets, walking one tree's large itemsets against another tree,
// clearing the presence marks such a walk leaves, and rewriting one status
// into another. Large means status candidate or maximal. The marking looks
// only below each node, so it can mark an itemset whose large superset adds
// a smaller item and lies under another root entry; UnMarkNonMaximalIts
// repairs that by walking the subsets of each marked itemset, and
// UnMarkByExtensions, in a model, by one lookup per large itemset and item.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "PrefixTree.h"
#include "blockSequence.h"
#include "trans_utils.h"
#include "utils.h"

// ==== the update after a new block ==========================================

namespace {

// Moves the itemsets of batch to the end of cands. Duplicates are dropped
// once the walk is over (DropDuplicates): a lookup per merge would make the
// walk quadratic in the candidates of a pass.
void MergeCandidates(SetList& cands, SetList& batch) {
  for (int j = 0; j < batch.num; j++) cands.Append(batch.its[j]);
  batch.num = 0;
}

struct ItemsHash {
  size_t operator()(const Set* s) const {
    uint64_t h = 1469598103934665603ull;
    for (int k = 0; k < s->numItems; k++) {
      h ^= static_cast<uint32_t>(s->items[k]);
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct ItemsEqual {
  bool operator()(const Set* a, const Set* b) const { return *a == *b; }
};

// Keeps the first of every itemset in cands, in order, and releases the
// repeats.
void DropDuplicates(SetList& cands) {
  std::unordered_set<const Set*, ItemsHash, ItemsEqual> seen;
  seen.reserve(static_cast<size_t>(cands.num));
  int kept = 0;
  for (int i = 0; i < cands.num; i++) {
    if (seen.insert(cands.its[i]).second) {
      cands.its[kept++] = cands.its[i];
    } else {
      delete cands.its[i];
    }
  }
  cands.num = kept;
}

// Whether some itemset below the root waits in the negative border with a
// count above t: it became frequent during this update after the walk had
// passed its place, so it still has to be promoted and extended. (An itemset
// at exactly t is not promoted, so it cannot be what asks for another walk.)
bool HasUnextended(const HashNode* node, int t) {
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      if (n.status == negBorder && n.count > t) return true;
      if (n.child != nullptr && HasUnextended(n.child, t)) return true;
    }
  }
  return false;
}

// Writes the counts of the pairs {i, j} held below root entry i back into the
// sequence's pair table.
void ReturnPairCounts(BlkSequence* seq, int i, const HashNode* node) {
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int j = 0; j < bucket->NumNodes(); j++)
      seq->Start2Count(i, bucket->Node(j).item,
                       bucket->Node(j).count);
  }
}

// Inserts a counted candidate into the negative border. The tree's insertion
// also hands the given status to the root entry of the candidate's first
// item, an item whose count is above t (every subset of a candidate is):
// that entry keeps its own status, or a frequent item would read as being in
// the border once the walk has passed it.
void InsertCandidate(PrefixTree* tree, Set& c, int count) {
  PrefixNode& entry = tree->RootEntry(c.elements(0));
  const PrefixNodeStatus kept = entry.status;
  tree->insert(c, count, negBorder);
  entry.status = kept;
}

}  // namespace

// ---- the update walk -------------------------------------------------------

int PrefixTree::UpdateAfterNewBlk(BlkSequence* seq) {
  SetList cands(MAX_NUMITS);
  int numCands = 0;
  const int t = CurrentThreshold();
  // Root counts do not change during the walk: the items that can extend
  // a newly frequent itemset are listed once.
  std::vector<Item> frequentItems;
  for (int i = 0; i < numItems; i++)
    if (root[i].count > t) frequentItems.push_back(i);
  updateItems = &frequentItems;
  struct Unset {
    const std::vector<Item>*& p;
    ~Unset() { p = nullptr; }
  } unset{updateItems};
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.status == negBorder && entry.count > t) entry.status = maximal;
    if (entry.count <= t) {
      entry.status = negBorder;
      if (entry.child != nullptr) {
        // The pairs below leave the tree: their counts go back to the pair
        // table, which counts them from now on, so that they can return.
        ReturnPairCounts(seq, i, entry.child);
        delete entry.child;
        entry.child = nullptr;
      }
    }
    if (entry.child != nullptr) {
      Set prefix(1);
      prefix.insert(i);
      entry.child->UpdateAfterNewBlk(this, prefix, cands, numCands, seq);
      // A failed count leaves the walk where it is (seq->Failure()), and so
      // does an update given up for a rebuild (seq->Halted()).
      if (seq->Halted()) {
        cands.DeleteAll();
        return numCands;
      }
    }
  }
  if (_LAZY) {
    DropDuplicates(cands);
    numCands = cands.num;
  }
  seq->Log() << "Total number of new candidates = " << numCands << "\n";
  bool newlyFrequent = false;
  if (_LAZY) {
    int* counts = new int[cands.num > 0 ? cands.num : 1];
    seq->Count(cands.its, counts, cands.num);
    if (seq->Halted()) {
      cands.DeleteAll();
      delete[] counts;
      return numCands;
    }
    for (int c = 0; c < cands.num; c++) {
      if (counts[c] > t) newlyFrequent = true;
      InsertCandidate(this, *cands.its[c], counts[c]);
    }
    cands.DeleteAll();
    delete[] counts;
  }
  bool pending = false;
  for (int i = 0; i < numItems && !pending; i++)
    pending = root[i].child != nullptr && HasUnextended(root[i].child, t);
  if (newlyFrequent || pending) {
    seq->Log() << " Recursing in UpdateAfterNewBlk \n";
    UpdateAfterNewBlk(seq);
  }
  return numCands;
}

PrefixNodeStatus HashNode::UpdateAfterNewBlk(PrefixTree* tree, Set& prefix,
                                             SetList& cands, int& numCands,
                                             BlkSequence* seq) {
  const int t = tree->CurrentThreshold();
  const bool lazy = tree->Lazy();
  bool frequentHere = false;
  int found = 0;
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket == nullptr) continue;
    for (int idx = 0; idx < bucket->NumNodes(); idx++) {
      PrefixNode* X = &bucket->Node(idx);
      if (X->status == small) continue;
      if (X->status != negBorder) {
        if (X->count <= t) {
          X->status = negBorder;
          delete X->child;
          X->child = nullptr;
        } else if (X->child != nullptr) {
          Set* extended = prefix.addElement(X->item);
          const PrefixNodeStatus below = X->child->UpdateAfterNewBlk(
              tree, *extended, cands, numCands, seq);
          delete extended;
          // The walk below inserts candidates: X is looked up again.
          X = &bucket->Node(idx);
          X->status = below;
          frequentHere = true;
          if (seq->Halted()) return candidate;
        }
        continue;
      }
      // An itemset at exactly t stays in the border: promoted there it could
      // generate nothing (its own subset test fails), and as a frequent
      // itemset it would never be extended once its count rose above t.
      if (X->count <= t) continue;
      // X has just become frequent: extend it.
      X->status = candidate;
      frequentHere = true;
      SetList batch(MAX_NUMITS);
      long lookups = 0;
      tree->generateCandidatesDyn(&prefix, bucket, idx, batch, &lookups);
      if (!seq->ChargeWork(static_cast<double>(lookups))) {
        batch.DeleteAll();
        return candidate;
      }
      if (lazy) {
        MergeCandidates(cands, batch);
        numCands = cands.num;
        continue;
      }
      found += batch.num;
      if (batch.num == 0) continue;
      int* counts = new int[batch.num];
      seq->Count(batch.its, counts, batch.num);
      if (seq->Halted()) {
        batch.DeleteAll();
        delete[] counts;
        return candidate;
      }
      for (int c = 0; c < batch.num; c++) {
        // A frequent candidate enters the negative border above the
        // threshold, so that the walk below X promotes and extends it.
        InsertCandidate(tree, *batch.its[c], counts[c]);
        X = &bucket->Node(idx);
        if (counts[c] > t) {
          X->status = maximal;
          if (X->child != nullptr) {
            Set* extended = prefix.addElement(X->item);
            const PrefixNodeStatus below = X->child->UpdateAfterNewBlk(
                tree, *extended, cands, numCands, seq);
            delete extended;
            X = &bucket->Node(idx);
            X->status = below;
          }
        }
        delete batch.its[c];
        if (seq->Halted()) {
          for (int rest = c + 1; rest < batch.num; rest++)
            delete batch.its[rest];
          batch.num = 0;
          delete[] counts;
          return candidate;
        }
      }
      batch.num = 0;
      delete[] counts;
    }
  }
  if (!lazy) numCands += found;
  return frequentHere ? candidate : maximal;
}

namespace {

long ItemsetsBelow(const HashNode* node, int above) {
  long n = 0;
  node->ForEachBucket([&n, above](int, const PrefixNodeArray* bucket) {
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& x = bucket->Node(i);
      if (x.count > above) n++;
      if (x.child != nullptr) n += ItemsetsBelow(x.child, above);
    }
  });
  return n;
}

}  // namespace

long PrefixTree::NumItemsetsBelowRoot(int above) const {
  long n = 0;
  for (int i = 0; i < numItems; i++)
    if (root[i].child != nullptr) n += ItemsetsBelow(root[i].child, above);
  return n;
}

long PrefixTree::SumOfItemCounts() const {
  long n = 0;
  for (int i = 0; i < numItems; i++) n += root[i].count;
  return n;
}

// ---- candidates of a newly frequent itemset --------------------------------

int PrefixTree::generateCandidatesDyn(const Set* prefix, PrefixNodeArray* array,
                                      int index, SetList& newCands,
                                      long* lookups) {
  const int t = CurrentThreshold();
  Set* B = prefix->addElement(array->Node(index).item);
  const int k = B->numItems;
  int* C = new int[2 * (k + 1)];
  int* sub = C + k + 1;
  Set view(0);
  int added = 0;
  long levels = 0;
  const int numTried = updateItems != nullptr
                           ? static_cast<int>(updateItems->size())
                           : numItems;
  for (int n = 0; n < numTried; n++) {
    const int i = updateItems != nullptr ? (*updateItems)[n] : n;
    if (root[i].count <= t || B->member(i)) continue;
    int m = 0;
    int p = 0;
    while (p < k && B->items[p] < i) C[m++] = B->items[p++];
    C[m++] = i;
    while (p < k) C[m++] = B->items[p++];
    bool accepted = true;
    for (int drop = 0; drop <= k && accepted; drop++) {
      int s = 0;
      for (int q = 0; q <= k; q++)
        if (q != drop) sub[s++] = C[q];
      view.newArr(k, sub);
      accepted = count(view) > t;
      levels += k;
    }
    if (!accepted) continue;
    view.newArr(k + 1, C);
    if (AlreadyInTree(view)) continue;
    newCands.Append(new Set(k + 1, C));
    added++;
  }
  view.Nullify();
  delete[] C;
  delete B;
  if (lookups != nullptr) *lookups += levels;
  return added;
}

// ---- deleted-itemsets file -------------------------------------------------

namespace {

// Creates (or empties) path with permission bits 0664. A symbolic link or
// another user's file at the name is refused before anything is written:
// false, with the report in *error.
bool CreateFile0664(const char* path, bool truncate, std::string* error) {
  int fd = OpenScratchFile(path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0));
  if (fd >= 0) {
    close(fd);
  } else if (ScratchNameRefused(errno)) {
    *error = std::string(path) + ": cannot open the deleted-itemsets file: " +
             std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool PrefixTree::OpenDelItsFile(std::string* error) {
  if (delItsFileName == nullptr) return true;
  if (!CreateFile0664(delItsFileName, true, error)) return false;
  delItsFile.open(delItsFileName, std::ios::binary | std::ios::trunc);
  return true;
}

bool PrefixTree::WriteOldIts(Set* set, int count, std::string* error) {
  if (delItsFileName == nullptr) return true;
  if (delItsFile.is_open()) delItsFile.close();
  // Records accumulate: each one is appended to what the file holds.
  if (!CreateFile0664(delItsFileName, false, error)) return false;
  delItsFile.open(delItsFileName, std::ios::binary | std::ios::app);
  if (!delItsFile) {
    std::fprintf(stderr, "%s: cannot open the deleted-itemsets file\n",
                 delItsFileName);
    return true;
  }
  set->WriteToFile(delItsFile, count);
  delItsFile.close();
  if (!delItsFile)
    std::fprintf(stderr, "%s: writing a deleted itemset failed\n",
                 delItsFileName);
  return true;
}

void PrefixTree::CloseDelItsFile() {
  if (delItsFile.is_open()) delItsFile.close();
}

// ---- cache shares ----------------------------------------------------------

void PrefixTree::AllocateBufSizes(int* bufSizes, int total) {
  double sum = 0;
  for (int i = 0; i < numItems; i++) sum += root[i].count;
  for (int i = 0; i < numItems; i++) {
    double share = sum > 0 ? root[i].count / sum * (total - numItems) : 0;
    bufSizes[i] = static_cast<int>(share) + 1;
  }
}

// ==== maximal itemsets and tree difference =================================

namespace {

bool NothingLargeBelow(PrefixNodeStatus below) {
  return below == negBorder || below == small;
}

bool IsLarge(PrefixNodeStatus status) {
  return status == maximal || status == candidate;
}

// Whether the difference walk goes below a node: large and not maximal, or
// already found large in the other tree by an earlier walk.
bool DiffDescends(PrefixNodeStatus status) {
  return status == candidate || status == PRESENT_LARGEIT;
}

bool IsPresent(PrefixNodeStatus status) {
  return status == PRESENT_MAXIT || status == PRESENT_LARGEIT;
}

// The status a presence mark stands for; other statuses are unchanged.
PrefixNodeStatus Unpresent(PrefixNodeStatus status) {
  switch (status) {
    case PRESENT_MAXIT:
    case ADJUSTED_MAXIT:
      return maximal;
    case PRESENT_LARGEIT:
    case ADJUSTED_LARGEIT:
      return candidate;
    default:
      return status;
  }
}

// M without its item at position p (caller owns the result).
Set* WithoutPosition(const Set& M, int p) {
  Set* sub = new Set(M.numItems > 1 ? M.numItems - 1 : 1);
  int m = 0;
  for (int q = 0; q < M.numItems; q++)
    if (q != p) sub->items[m++] = M.items[q];
  sub->numItems = m;
  return sub;
}

// Looks the first level items of path up in pt2 (marking them present
// there) and returns its answer.
int LookUpInOther(PrefixTree* pt2, ItemPath& path, int level) {
  Set view(0);
  view.newArr(level, path.arr);
  int answer = pt2->countForDevn(view);
  view.Nullify();
  return answer;
}

// What LookUpInOther answers for the item i alone, without marking it.
int RootAnswer(const PrefixTree& pt2, Item i) {
  if (!pt2.HasItem(i)) return 0;
  const PrefixNode& entry = pt2.RootEntry(i);
  switch (entry.status) {
    case maximal:
    case candidate:
    case negBorder:
      return entry.count;
    default:
      return 0;
  }
}

void AddDifference(const DeviationMeasure& measure, int count1, int numXacts1,
                   int count2, int numXacts2, double& devn) {
  measure.Aggregate(measure.Difference(static_cast<double>(count1) / numXacts1,
                                       static_cast<double>(count2) / numXacts2),
                    devn);
}

}  // namespace

// ---- marking the maximal itemsets ------------------------------------------

PrefixNodeStatus PrefixNodeArray::MarkPossMaximalIts(int& numMax, int& support,
                                                     int t) {
  PrefixNodeStatus result = negBorder;
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = Node(k);
    if (node.count < t) continue;
    node.status = candidate;
    result = candidate;
    if (node.child == nullptr ||
        NothingLargeBelow(node.child->MarkPossMaximalIts(numMax, support, t))) {
      node.status = maximal;
      numMax++;
      support += node.count;
    }
  }
  return result;
}

PrefixNodeStatus HashNode::MarkPossMaximalIts(int& numMax, int& support,
                                              int t) {
  PrefixNodeStatus result = negBorder;
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket == nullptr) continue;
    if (!NothingLargeBelow(bucket->MarkPossMaximalIts(numMax, support, t)))
      result = candidate;
  }
  return result;
}

int PrefixTree::MarkPossMaximalIts(int& support, std::ostream* report) {
  const int t = CurrentThreshold();
  int number = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    bool markIt;
    if (entry.child == nullptr) {
      markIt = entry.count >= t;
    } else {
      // The entry's own count is not compared: a hash node hangs only below
      // large items.
      markIt = NothingLargeBelow(
          entry.child->MarkPossMaximalIts(number, support, t));
      if (!markIt) entry.status = candidate;
    }
    if (markIt) {
      entry.status = maximal;
      number++;
      support += entry.count;
    }
  }
  if (report != nullptr)
    *report << "Total number of Maximal itemsets : " << number << "\n";
  return number;
}

// ---- removing the marks of subsets of marked itemsets ----------------------

int PrefixNodeArray::UnMarkNonMaximalIts(int& numUnmarked, Set& prefix,
                                         PrefixTree* tree, PrefixTree* other) {
  int unmarkedCounts = 0;
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = Node(k);
    Set* M = prefix.addElement(node.item);
    if (node.status == maximal) {
      for (int p = 0; p < M->numItems; p++) {
        Set* sub = WithoutPosition(*M, p);
        unmarkedCounts += tree->UnMarkMaxItsContainedIn(numUnmarked, sub);
        delete sub;
      }
      if (other != nullptr) other->insert(*M, 1, maximal);
    } else if (node.child != nullptr) {
      unmarkedCounts +=
          node.child->UnMarkNonMaximalIts(numUnmarked, *M, tree, other);
    }
    delete M;
  }
  return unmarkedCounts;
}

int HashNode::UnMarkNonMaximalIts(int& numUnmarked, Set& prefix,
                                  PrefixTree* tree, PrefixTree* other) {
  int unmarkedCounts = 0;
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      unmarkedCounts +=
          bucket->UnMarkNonMaximalIts(numUnmarked, prefix, tree, other);
  return unmarkedCounts;
}

int PrefixTree::UnMarkNonMaximalIts(int& support, PrefixTree* other) {
  int numUnmarked = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.status == negBorder || entry.status == maximal) continue;
    if (entry.child == nullptr) continue;
    Set prefix(1);
    prefix.insert(i);
    support += entry.child->UnMarkNonMaximalIts(numUnmarked, prefix, this, other);
  }
  return numUnmarked;
}

// The itemsets of the tree contained in S are reached by following S's
// items in increasing order, any of them skipped. The walks move S's active
// part and restore it.

int PrefixNodeArray::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  PrefixNode* node = Find(S->elements(0));
  if (node == nullptr) return 0;
  if (node->status == maximal) {
    node->status = candidate;
    numUnmarked++;
    return node->count;
  }
  if (node->child == nullptr || S->size() <= 1 || node->status == negBorder)
    return 0;
  S->suffix(1);
  int unmarkedCounts = node->child->UnMarkMaxItsContainedIn(numUnmarked, S);
  S->suffix(-1);
  return unmarkedCounts;
}

int HashNode::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  int unmarkedCounts = 0;
  const int n = S->size();
  for (int q = 0; q < n; q++) {
    PrefixNodeArray* bucket = Bucket(S->elements(q));
    if (bucket == nullptr) continue;
    S->suffix(q);
    unmarkedCounts += bucket->UnMarkMaxItsContainedIn(numUnmarked, S);
    S->suffix(-q);
  }
  return unmarkedCounts;
}

int PrefixTree::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  int unmarkedCounts = 0;
  const int n = S->size();
  for (int p = 0; p < n; p++) {
    PrefixNode& entry = root[S->elements(p)];
    if (entry.status == maximal) {
      entry.status = candidate;
      numUnmarked++;
      unmarkedCounts += entry.count;
    } else if (entry.child != nullptr && n > 1) {
      S->suffix(p + 1);
      unmarkedCounts += entry.child->UnMarkMaxItsContainedIn(numUnmarked, S);
      S->suffix(-(p + 1));
    }
  }
  return unmarkedCounts;
}

// ---- unmarking by extensions -----------------------------------------------
//
// A marked itemset is not maximal when a large itemset one item longer
// contains it. Instead of unmarking every subset of every marked itemset,
// one walk over the large itemsets looks up, for each, its subsets one item
// shorter. The subset of Y = X + y without X's item at position p is
// (X without p) + y: it lies in the hash node below X without p, which the
// walk keeps for every p beside its path, so each lookup is one bucket.

namespace {

// Whether the marks of the nodes of hash node `below` and their subtrees
// are those MarkPossMaximalIts leaves (UnMarkByExtensions, condition 2),
// and no large itemset lies below one that is not large (condition 1 for
// the itemset without its last item). *anyLarge: whether a node of `below`
// itself is large.
bool MarksAsLeft(const HashNode* below, int t, bool* anyLarge) {
  bool ok = true;
  *anyLarge = false;
  below->ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; ok && k < bucket->NumNodes(); k++) {
      const PrefixNode& node = bucket->Node(k);
      bool largeBelow = false;
      ok = node.child == nullptr || MarksAsLeft(node.child, t, &largeBelow);
      if (!ok) break;
      if (node.count >= t) {
        *anyLarge = true;
        ok = node.status == (largeBelow ? candidate : maximal);
      } else {
        ok = !largeBelow && node.status != maximal;
      }
    }
  });
  return ok;
}

// The walk of UnMarkByExtensions over the large itemsets below the root.
// For the itemset X of d items whose extensions lie in a hash node,
// frames[d][p] (p < d) is the hash node below X without its item at
// position p, null when that itemset has none; for d = 1 (X without its
// item is empty) the root entries take its place.
class ExtensionWalk {
 public:
  ExtensionWalk(PrefixTree* tree, int t) : tree_(tree), t_(t) {}

  // Walks the hash node below a large root entry. False when a large
  // itemset lacks a large subset one item shorter.
  bool FromRoot(const PrefixNode& entry) {
    Frame(1);
    return Visit(entry.child, 1);
  }
  // Marks maximal again everything unmarked.
  void Undo() {
    for (PrefixNode* node : unmarked_) node->status = maximal;
  }
  int NumUnmarked() const { return static_cast<int>(unmarked_.size()); }
  int Support() const { return support_; }

 private:
  // Makes room for frames_[d] (resizing may move the inner vectors, so the
  // frames are always reached by index).
  void Frame(int d) {
    if (static_cast<int>(frames_.size()) <= d) frames_.resize(d + 1);
    if (static_cast<int>(frames_[d].size()) < d) frames_[d].resize(d);
  }

  // The node of X without its item at p, plus y; null when absent.
  PrefixNode* Subset(int d, int p, Item y) {
    if (d == 1) return tree_->HasItem(y) ? &tree_->RootEntry(y) : nullptr;
    const HashNode* below = frames_[d][p];
    if (below == nullptr) return nullptr;
    PrefixNodeArray* bucket = below->Bucket(y);
    return bucket == nullptr ? nullptr : bucket->Find(y);
  }

  // Below X, d items, whose extensions are in `here`.
  bool Visit(HashNode* here, int d) {
    bool ok = true;
    here->ForEachBucket([&](int, PrefixNodeArray* bucket) {
      for (int k = 0; ok && k < bucket->NumNodes(); k++) {
        PrefixNode& node = bucket->Node(k);
        if (node.count >= t_) ok = Extension(node, here, d);
      }
    });
    return ok;
  }

  // The large itemset Y = X + y at `node`: unmarks its subsets, then the
  // walk goes on below it.
  bool Extension(const PrefixNode& node, HashNode* here, int d) {
    Frame(d + 1);
    for (int p = 0; p < d; p++) {
      PrefixNode* sub = Subset(d, p, node.item);
      if (sub == nullptr || sub->count < t_) return false;
      if (sub->status == maximal) {
        sub->status = candidate;
        support_ += sub->count;
        unmarked_.push_back(sub);
      }
      frames_[d + 1][p] = sub->child;
    }
    frames_[d + 1][d] = here;
    return node.child == nullptr || Visit(node.child, d + 1);
  }

  PrefixTree* tree_;
  const int t_;
  std::vector<std::vector<HashNode*>> frames_;
  std::vector<PrefixNode*> unmarked_;
  int support_ = 0;
};

}  // namespace

bool PrefixTree::UnMarkByExtensions(int& numUnmarked, int& support) {
  const int t = CurrentThreshold();
  for (int i = 0; i < numItems; i++) {
    const PrefixNode& entry = root[i];
    bool largeBelow = false;
    if (entry.child != nullptr && !MarksAsLeft(entry.child, t, &largeBelow))
      return false;
    const bool marked = entry.child != nullptr || entry.count >= t;
    if (largeBelow ? entry.count < t || entry.status != candidate
                   : marked != (entry.status == maximal))
      return false;
  }
  ExtensionWalk walk(this, t);
  for (int i = 0; i < numItems; i++) {
    const PrefixNode& entry = root[i];
    if (entry.child == nullptr || entry.count < t) continue;
    if (!walk.FromRoot(entry)) {
      walk.Undo();
      return false;
    }
  }
  numUnmarked = walk.NumUnmarked();
  support += walk.Support();
  return true;
}

int PrefixTree::UnMarkNonMaximal(int& support) {
  int numUnmarked = 0;
  if (UnMarkByExtensions(numUnmarked, support)) return numUnmarked;
  return UnMarkNonMaximalIts(support, nullptr);
}

// ---- the difference walk ---------------------------------------------------

namespace {

// The difference walk below the root. Each large itemset is looked up in
// pt2 as pt2->countForDevn would look it up from the root (with the same
// mark on the node found), but from the place in pt2 of the itemset's
// prefix, which the walk carries down: the hash node of pt2 below the
// prefix, or the answer every itemset that extends the prefix gets, 0 when
// pt2 lacks a node of the prefix and SUPERSET when pt2's path ends in it.
class DiffWalk {
 public:
  DiffWalk(PrefixTree* pt2, const DeviationMeasure& measure,
           SetList& missing, std::vector<int>* missingCounts, int numXacts1,
           double& devn, PrefixTree::DiffMarking& marking)
      : pt2_(pt2), measure_(measure), missing_(missing),
        missingCounts_(missingCounts), numXacts1_(numXacts1), devn_(devn),
        marking_(marking) {}

  // The itemsets below root entry x of this tree, x's place in pt2 given
  // by below2 (pt2's hash node below x, or null) and answer.
  void Below(HashNode* node, const HashNode* below2, int answer, Item x) {
    itemset_.Put(0, x);
    Visit(node, 2, below2, answer);
  }

  ItemPath& Itemset() { return itemset_; }

 private:
  // The itemsets of size level in node; below2 (null: none) and answer
  // place their prefix in pt2.
  void Visit(HashNode* node, int level, const HashNode* below2, int answer) {
    // Buckets in increasing order: the terms are summed in walk order.
    node->ForEachBucket([&](int, PrefixNodeArray* bucket) {
      for (int i = 0; i < bucket->NumNodes(); i++)
        Compare(bucket->Node(i), level, below2, answer);
    });
  }

  // One itemset: compared with pt2's count or listed as missing when
  // large, then the walk goes below it when DiffDescends says so.
  void Compare(PrefixNode& node, int level, const HashNode* below2,
               int answer) {
    itemset_.Put(level - 1, node.item);
    const PrefixNodeStatus status = node.status;
    if (marking_.clearOwn && IsPresent(status)) {
      node.status = Unpresent(status);
      marking_.cleared++;
    }
    PrefixNode* found = nullptr;
    if (below2 != nullptr) {
      PrefixNodeArray* bucket = below2->Bucket(node.item);
      if (bucket != nullptr) found = bucket->Find(node.item);
    }
    if (IsLarge(status)) {
      int c2 = below2 == nullptr ? answer : 0;
      if (found != nullptr) {
        if (marking_.markOther && IsLarge(found->status)) {
          found->status =
              found->status == maximal ? PRESENT_MAXIT : PRESENT_LARGEIT;
          marking_.marked++;
        }
        c2 = found->count;
      }
      // Below the root an answer of 0 is neither compared nor collected.
      if (c2 > 0) {
        AddDifference(measure_, node.count, numXacts1_, c2,
                      pt2_->getNumXacts(), devn_);
      } else if (c2 == SUPERSET) {
        missing_.Append(new Set(level, itemset_.arr));
        if (missingCounts_ != nullptr) missingCounts_->push_back(node.count);
      }
    }
    if (!DiffDescends(status) || node.child == nullptr) return;
    if (below2 == nullptr)
      Visit(node.child, level + 1, nullptr, answer);
    else if (found == nullptr)
      Visit(node.child, level + 1, nullptr, 0);
    else
      Visit(node.child, level + 1, found->child,
            found->child == nullptr ? SUPERSET : 0);
  }

  PrefixTree* pt2_;
  const DeviationMeasure& measure_;
  SetList& missing_;
  std::vector<int>* missingCounts_;
  const int numXacts1_;
  double& devn_;
  PrefixTree::DiffMarking& marking_;
  ItemPath itemset_;
};

}  // namespace

void PrefixTree::DiffwithPT2(PrefixTree* pt2, const DeviationMeasure& measure,
                             SetList& missing, double& devn,
                             std::vector<int>* missingCounts,
                             DiffMarking* marking) {
  missing.num = 0;
  if (missingCounts != nullptr) missingCounts->clear();
  DiffMarking defaults;
  DiffMarking& how = marking != nullptr ? *marking : defaults;
  DiffWalk walk(pt2, measure, missing, missingCounts, numXacts, devn, how);
  ItemPath& itemset = walk.Itemset();
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    itemset.Put(0, i);
    const PrefixNodeStatus status = entry.status;
    if (how.clearOwn && IsPresent(status)) {
      entry.status = Unpresent(status);
      how.cleared++;
    }
    if (IsLarge(status)) {
      const bool held = pt2->HasItem(i);
      const PrefixNodeStatus before = held ? pt2->RootEntry(i).status : small;
      int c2 = how.markOther ? LookUpInOther(pt2, itemset, 1)
                             : RootAnswer(*pt2, i);
      if (held && pt2->RootEntry(i).status != before) how.marked++;
      if (c2 >= 0) {
        AddDifference(measure, entry.count, numXacts, c2, pt2->getNumXacts(),
                      devn);
      } else if (c2 == SUPERSET) {
        missing.Append(new Set(1, itemset.arr));
        if (missingCounts != nullptr) missingCounts->push_back(entry.count);
      }
    }
    if (!DiffDescends(status) || entry.child == nullptr) continue;
    // pt2's answer for the itemsets below i: 0 without i, SUPERSET when
    // nothing lies below i there.
    const HashNode* below2 = pt2->HasItem(i) ? pt2->RootEntry(i).child : nullptr;
    const int answer = !pt2->HasItem(i) ? 0 : below2 == nullptr ? SUPERSET : 0;
    walk.Below(entry.child, below2, answer, i);
  }
}

// ---- clearing and rewriting marks ------------------------------------------

void PrefixNodeArray::UnPRESENTIts() {
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = Node(k);
    node.status = Unpresent(node.status);
    if (node.status == candidate && node.child != nullptr)
      node.child->UnPRESENTIts();
  }
}

void HashNode::UnPRESENTIts() {
  ForEachBucket([](int, PrefixNodeArray* bucket) { bucket->UnPRESENTIts(); });
}

void PrefixTree::UnPRESENTIts() {
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    entry.status = Unpresent(entry.status);
    if (entry.child != nullptr) entry.child->UnPRESENTIts();
  }
}

void PrefixNodeArray::ChangeMarking(PrefixNodeStatus from,
                                    PrefixNodeStatus to) {
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = Node(k);
    if (node.status == from) node.status = to;
    if (node.child != nullptr) node.child->ChangeMarking(from, to);
  }
}

void HashNode::ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to) {
  ForEachBucket([from, to](int, PrefixNodeArray* bucket) {
    bucket->ChangeMarking(from, to);
  });
}

void PrefixTree::ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to) {
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.status == from) entry.status = to;
    if (entry.child != nullptr) entry.child->ChangeMarking(from, to);
  }
}
