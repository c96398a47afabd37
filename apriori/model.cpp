/*
 * Mines in two stages: driverApriori builds the tree of large items and pairs and fills a vertical
 * form, from which the search for longer itemsets then works. Those end up in the tree or in a
 * separate flat part, and whether flat_ is set later decides how the model is written. On failure
 * the caller gets null and the partial model is freed.
 */
#include "model.h"

#include <cstring>

#include "apriori.h"
#include "minecmd.h"

MinedModel::~MinedModel() = default;

std::unique_ptr<MinedModel> MineModel(const MineRequest& request,
                                      std::string* error) {
  // Only 1 is refused; 0 or less means no limit below.
  if (request.maxLength == 1) {
    *error = "a model holds its pairs: a length limit is at least 2";
    return nullptr;
  }
  std::unique_ptr<MinedModel> model(new MinedModel);
  model->keepPairs_ = request.keepPairs;
  // driverApriori takes its own copy of the name over.
  char* name = new char[std::strlen(request.path) + 1];
  std::strcpy(name, request.path);
  PrefixTree* T[3] = {nullptr, nullptr, nullptr};
  {
    VerticalForm vertical;
    T[2] = driverApriori(name, request.numItems, request.minCount, &vertical,
                         error, request.growthLog, request.stop,
                         request.keepPairs ? &model->pairs_ : nullptr);
    if (T[2] == nullptr) return nullptr;
    model->tree_.reset(T[2]);
    int length;
    if (request.maxLength > 0) {
      length = AprioriUpTo(T, vertical, request.maxLength, request.stop,
                           error);
    } else if (!request.needTree) {
      // Kept flat when the search finds it: only the printout and the
      // itemset file need what lies below the pairs.
      std::unique_ptr<FlatModel> flat(new FlatModel);
      StopPoll poll(request.stop);
      length = FindModelFlat(T[2], vertical,
                             request.stop != nullptr ? &poll : nullptr,
                             flat.get());
      // The search declined, so flat is dropped and the passes start from the tree of pairs.
      if (length == kNotDepthFirst) {
        length = apriori(T, vertical, request.stop, error);
      } else {
        model->flat_ = std::move(flat);
        // FindModelFlat takes no error string, so the reason is filled in here.
        if (length < 0) *error = kInterrupted;
      }
    } else {
      length = apriori(T, vertical, request.stop, error);
    }
    // The passes may have replaced the tree.
    model->tree_.release();
    // Without the release, reset would delete the old pointer, which is the very tree being stored
    // when T[2] is unchanged.
    model->tree_.reset(T[2]);
    if (length < 0) return nullptr;
  }
  return model;
}

long MinedModel::WriteFrequent(std::ostream& out) const {
  return flat_ != nullptr ? WriteFrequentItemsets(*tree_, *flat_, out)
                          : WriteFrequentItemsets(*tree_, out);
}

long MinedModel::Print(std::ostream& printout, std::ostream* itemsets) const {
  if (flat_ != nullptr) return PrintModel(*tree_, *flat_, &printout, itemsets);
  printout << *tree_;
  // Here the itemset file takes a second walk, after the printout.
  return itemsets != nullptr ? WriteFrequentItemsets(*tree_, *itemsets) : 0;
}

std::ostream& operator<<(std::ostream& os, const MinedModel& model) {
  model.Print(os);
  return os;
}
