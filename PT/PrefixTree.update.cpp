// The update of the tree after a new block has been counted into it: itemsets
// that fell to the current threshold leave the model, negative-border
// itemsets that reached it are extended by new candidates, which are counted
// over every block of the sequence. Also the deleted-itemsets file and the
// division of the TID-list cache budget among the items.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "PrefixTree.h"
#include "blockSequence.h"
#include "trans_utils.h"

namespace {

// Moves the itemsets of batch that cands does not hold yet to the end of
// cands; releases the others.
void MergeCandidates(SetList& cands, SetList& batch) {
  const int before = cands.num;
  for (int j = 0; j < batch.num; j++) {
    bool present = false;
    for (int i = 0; i < before && !present; i++)
      present = *cands.its[i] == *batch.its[j];
    if (present) {
      delete batch.its[j];
    } else {
      cands.Append(batch.its[j]);
    }
  }
  batch.num = 0;
}

// Whether some itemset below the root waits in the negative border with a
// count above t: it became frequent during this update after the walk had
// passed its place, so it still has to be promoted and extended. (An itemset
// at exactly t is not promoted, so it cannot be what asks for another walk.)
bool HasUnextended(const HashNode* node, int t) {
  for (int k = 0; k < node->h; k++) {
    const PrefixNodeArray* bucket = node->children[k];
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->numNodes; i++) {
      const PrefixNode& n = bucket->prefixNodes[i];
      if (n.status == negBorder && n.count > t) return true;
      if (n.child != nullptr && HasUnextended(n.child, t)) return true;
    }
  }
  return false;
}

// Writes the counts of the pairs {i, j} held below root entry i back into the
// sequence's pair table.
void ReturnPairCounts(BlkSequence* seq, int i, const HashNode* node) {
  for (int k = 0; k < node->h; k++) {
    const PrefixNodeArray* bucket = node->children[k];
    if (bucket == nullptr) continue;
    for (int j = 0; j < bucket->numNodes; j++)
      seq->Start2Count(i, bucket->prefixNodes[j].item,
                       bucket->prefixNodes[j].count);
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
    }
  }
  std::cout << "Total number of new candidates = " << numCands << "\n";
  bool newlyFrequent = false;
  if (_LAZY) {
    int* counts = new int[cands.num > 0 ? cands.num : 1];
    seq->Count(cands.its, counts, cands.num);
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
    std::cout << " Recursing in UpdateAfterNewBlk \n";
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
    PrefixNodeArray* bucket = children[k];
    if (bucket == nullptr) continue;
    for (int idx = 0; idx < bucket->numNodes; idx++) {
      PrefixNode* X = &bucket->prefixNodes[idx];
      if (X->status == small) continue;
      if (X->status != negBorder) {
        if (X->count <= t) {
          X->status = negBorder;
          delete X->child;
          X->child = nullptr;
        } else if (X->child != nullptr) {
          Set* extended = prefix.addElement(X->item);
          X->status = X->child->UpdateAfterNewBlk(tree, *extended, cands,
                                                   numCands, seq);
          delete extended;
          frequentHere = true;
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
      tree->generateCandidatesDyn(&prefix, bucket, idx, batch);
      if (lazy) {
        MergeCandidates(cands, batch);
        numCands = cands.num;
        continue;
      }
      found += batch.num;
      if (batch.num == 0) continue;
      int* counts = new int[batch.num];
      seq->Count(batch.its, counts, batch.num);
      for (int c = 0; c < batch.num; c++) {
        // A frequent candidate enters the negative border above the
        // threshold, so that the walk below X promotes and extends it.
        InsertCandidate(tree, *batch.its[c], counts[c]);
        X = &bucket->prefixNodes[idx];
        if (counts[c] > t) {
          X->status = maximal;
          if (X->child != nullptr) {
            Set* extended = prefix.addElement(X->item);
            X->status = X->child->UpdateAfterNewBlk(tree, *extended, cands,
                                                     numCands, seq);
            delete extended;
          }
        }
        delete batch.its[c];
      }
      batch.num = 0;
      delete[] counts;
    }
  }
  if (!lazy) numCands += found;
  return frequentHere ? candidate : maximal;
}

// ---- candidates of a newly frequent itemset --------------------------------

int PrefixTree::generateCandidatesDyn(const Set* prefix, PrefixNodeArray* array,
                                      int index, SetList& newCands) {
  const int t = CurrentThreshold();
  Set* B = prefix->addElement(array->prefixNodes[index].item);
  const int k = B->numItems;
  int* C = new int[2 * (k + 1)];
  int* sub = C + k + 1;
  Set view(0);
  int added = 0;
  for (int i = 0; i < numItems; i++) {
    if (root[i].count < minSupport || B->member(i)) continue;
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
  return added;
}

// ---- deleted-itemsets file -------------------------------------------------

namespace {

// Creates (or empties) path with permission bits 0664.
void CreateFile0664(const char* path, bool truncate) {
  int fd = open(path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0), 0664);
  if (fd >= 0) close(fd);
}

}  // namespace

void PrefixTree::OpenDelItsFile() {
  if (delItsFileName == nullptr) return;
  CreateFile0664(delItsFileName, true);
  delItsFile.open(delItsFileName, std::ios::binary | std::ios::trunc);
}

void PrefixTree::WriteOldIts(Set* set, int count) {
  if (delItsFileName == nullptr) return;
  if (delItsFile.is_open()) delItsFile.close();
  // Records accumulate: each one is appended to what the file holds.
  CreateFile0664(delItsFileName, false);
  delItsFile.open(delItsFileName, std::ios::binary | std::ios::app);
  if (!delItsFile) {
    std::fprintf(stderr, "%s: cannot open the deleted-itemsets file\n",
                 delItsFileName);
    return;
  }
  set->WriteToFile(delItsFile, count);
  delItsFile.close();
  if (!delItsFile)
    std::fprintf(stderr, "%s: writing a deleted itemset failed\n",
                 delItsFileName);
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
