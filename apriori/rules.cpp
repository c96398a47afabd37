#include "rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace {

// An itemset seen through its items, without a copy: the key of the count
// index, which points into the caller's itemsets, and the form a scratch
// buffer is looked up in.
struct ItemSpan {
  const int* items;
  size_t size;
};

struct SpanHash {
  size_t operator()(const ItemSpan& s) const {
    uint64_t h = 0xcbf29ce484222325ull ^ s.size;
    for (size_t k = 0; k < s.size; k++) {
      h ^= static_cast<uint32_t>(s.items[k]);
      h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct SpanEqual {
  bool operator()(const ItemSpan& a, const ItemSpan& b) const {
    return a.size == b.size && std::equal(a.items, a.items + a.size, b.items);
  }
};

using CountIndex = std::unordered_map<ItemSpan, int, SpanHash, SpanEqual>;

// One of the caller's itemsets (borrowed) with its count.
struct Counted {
  const ItemList* items;
  int count;
};

ItemSpan SpanOf(const ItemList& items) { return {items.data(), items.size()}; }

std::string Name(const int* items, size_t size) {
  std::string text = "{";
  for (size_t k = 0; k < size; k++)
    text += (k > 0 ? " " : "") + std::to_string(items[k]);
  return text + "}";
}

std::string Name(const ItemList& items) {
  return Name(items.data(), items.size());
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool CheckThresholds(const RuleThresholds& t, int numXacts,
                     std::string* error) {
  if (!(t.minConfidence >= 0 && t.minConfidence <= 1)) {
    *error = "minimum confidence must be at least 0 and at most 1: " +
             Number(t.minConfidence);
    return false;
  }
  if (!(t.minLift >= 0 && std::isfinite(t.minLift))) {
    *error = "minimum lift must be a finite number at least 0: " +
             Number(t.minLift);
    return false;
  }
  if (numXacts < 0) {
    *error = "number of transactions is negative: " + std::to_string(numXacts);
    return false;
  }
  return true;
}

bool CheckItemset(const Counted& s, int numXacts, std::string* error) {
  const ItemList& items = *s.items;
  if (items.empty()) {
    *error = "an empty itemset";
    return false;
  }
  if (items[0] < 0) {
    *error = Name(items) + ": negative item " + std::to_string(items[0]);
    return false;
  }
  for (size_t k = 1; k < items.size(); k++)
    if (items[k] <= items[k - 1]) {
      *error = Name(items) + ": items not in strictly increasing order";
      return false;
    }
  if (s.count < 1 || s.count > numXacts) {
    *error = Name(items) + ": count " + std::to_string(s.count) +
             " outside 1 .. " + std::to_string(numXacts) +
             " (the number of transactions)";
    return false;
  }
  return true;
}

bool BySizeThenItems(const Counted& a, const Counted& b) {
  if (a.items->size() != b.items->size())
    return a.items->size() < b.items->size();
  return *a.items < *b.items;
}

// Sorts sets into the order of the rules, checks each and indexes its
// count.
bool IndexCounts(std::vector<Counted>* sets, int numXacts, CountIndex* index,
                 std::string* error) {
  std::sort(sets->begin(), sets->end(), BySizeThenItems);
  index->reserve(sets->size());
  for (const Counted& s : *sets) {
    if (!CheckItemset(s, numXacts, error)) return false;
    if (!index->emplace(SpanOf(*s.items), s.count).second) {
      *error = Name(*s.items) + ": given twice";
      return false;
    }
  }
  return true;
}

// Every itemset's subsets one item smaller are present and counted at least
// as high; by induction over the sizes, so are all its subsets.
bool CheckSubsets(const std::vector<Counted>& sets, const CountIndex& index,
                  std::string* error) {
  ItemList sub;
  for (const Counted& s : sets) {
    const ItemList& items = *s.items;
    if (items.size() < 2) continue;
    for (size_t drop = 0; drop < items.size(); drop++) {
      sub.assign(items.begin(), items.end());
      sub.erase(sub.begin() + drop);
      auto found = index.find(SpanOf(sub));
      if (found == index.end()) {
        *error = Name(items) + ": its subset " + Name(sub) + " is missing";
        return false;
      }
      if (found->second < s.count) {
        *error = Name(items) + ": count " + std::to_string(s.count) +
                 " above the count " + std::to_string(found->second) +
                 " of its subset " + Name(sub);
        return false;
      }
    }
  }
  return true;
}

double Ratio(int64_t num, int64_t den) {
  return static_cast<double>(num) / static_cast<double>(den);
}

// The rules of one itemset at a time. A consequent is written as the
// positions of its items in the itemset, increasing. Borrows the index,
// which outlives it.
class RuleDeriver {
 public:
  RuleDeriver(const CountIndex& index, int numXacts,
              const RuleThresholds& thresholds)
      : _index(index), _n(numXacts), _thresholds(thresholds) {}

  // Hands the rules of s to emit, antecedents by size, then by items.
  // REQUIRES: s has at least two items.
  void RulesOf(const Counted& s, const std::function<void(const Rule&)>& emit);

 private:
  // Level by level over the consequent sizes, as in the level-wise miner:
  // a consequent one item larger is tried only when every consequent one
  // item smaller that it contains reached the minimum confidence.
  std::vector<ItemList> NextLevel(const Counted& s,
                                  const std::vector<ItemList>& level);
  // Computes the rule of s with these consequent positions and keeps it
  // when it passes both thresholds. Returns whether it reached the minimum
  // confidence.
  bool Try(const Counted& s, const ItemList& positions);
  int CountOf(const ItemList& items) const {
    return _index.find(SpanOf(items))->second;
  }
  void Measure(int countXY, int countX, int countY, Rule* rule) const;

  const CountIndex& _index;
  const int _n;
  const RuleThresholds _thresholds;
  std::vector<Rule> _rules;  // the current itemset's rules that passed
};

void RuleDeriver::RulesOf(const Counted& s,
                          const std::function<void(const Rule&)>& emit) {
  const size_t k = s.items->size();
  _rules.clear();
  std::vector<ItemList> level;
  for (size_t p = 0; p < k; p++) {
    ItemList positions(1, static_cast<int>(p));
    if (Try(s, positions)) level.push_back(positions);
  }
  // A consequent leaves at least one item to the antecedent.
  for (size_t m = 1; m + 1 < k && !level.empty(); m++)
    level = NextLevel(s, level);
  std::sort(_rules.begin(), _rules.end(), [](const Rule& a, const Rule& b) {
    if (a.antecedent.size() != b.antecedent.size())
      return a.antecedent.size() < b.antecedent.size();
    return a.antecedent < b.antecedent;
  });
  for (const Rule& rule : _rules) emit(rule);
}

// level holds consequents of m positions in increasing order. Two that
// share their first m - 1 positions join into one of m + 1, which is kept
// when its other m-position subsets are in level too and it reaches the
// minimum confidence. The result is in increasing order again.
std::vector<ItemList> RuleDeriver::NextLevel(
    const Counted& s, const std::vector<ItemList>& level) {
  std::vector<ItemList> next;
  const size_t m = level[0].size();
  ItemList candidate, sub;
  for (size_t i = 0; i < level.size(); i++) {
    for (size_t j = i + 1; j < level.size(); j++) {
      if (!std::equal(level[i].begin(), level[i].end() - 1, level[j].begin()))
        break;
      candidate = level[i];
      candidate.push_back(level[j].back());
      // Dropping one of the last two positions gives level[i] or level[j].
      bool subsetsPass = true;
      for (size_t drop = 0; drop + 2 <= m && subsetsPass; drop++) {
        sub = candidate;
        sub.erase(sub.begin() + drop);
        subsetsPass = std::binary_search(level.begin(), level.end(), sub);
      }
      if (subsetsPass && Try(s, candidate)) next.push_back(candidate);
    }
  }
  return next;
}

bool RuleDeriver::Try(const Counted& s, const ItemList& positions) {
  const ItemList& items = *s.items;
  Rule rule;
  size_t next = 0;
  for (size_t p = 0; p < items.size(); p++) {
    if (next < positions.size() && positions[next] == static_cast<int>(p)) {
      rule.consequent.push_back(items[p]);
      next++;
    } else {
      rule.antecedent.push_back(items[p]);
    }
  }
  const int countX = CountOf(rule.antecedent);
  rule.confidence = Ratio(s.count, countX);
  if (rule.confidence < _thresholds.minConfidence) return false;
  Measure(s.count, countX, CountOf(rule.consequent), &rule);
  if (rule.lift >= _thresholds.minLift) _rules.push_back(std::move(rule));
  return true;
}

// The measures from the counts. Lift, leverage and conviction are each one
// quotient of exact integer products, so that a rule of independent items
// has a lift of exactly 1 and a leverage of exactly 0.
void RuleDeriver::Measure(int countXY, int countX, int countY,
                          Rule* rule) const {
  const int64_t n = _n, xy = countXY, x = countX, y = countY;
  rule->antecedentSupport = Ratio(x, n);
  rule->consequentSupport = Ratio(y, n);
  rule->support = Ratio(xy, n);
  rule->confidence = Ratio(xy, x);
  rule->lift = Ratio(xy * n, x * y);
  rule->leverage =
      static_cast<double>(xy * n - x * y) / (static_cast<double>(n) * n);
  rule->conviction = xy == x ? std::numeric_limits<double>::infinity()
                             : Ratio((n - y) * x, n * (x - xy));
}

bool Derive(std::vector<Counted> sets, int numXacts,
            const RuleThresholds& thresholds,
            const std::function<void(const Rule&)>& emit,
            std::string* error) {
  if (!CheckThresholds(thresholds, numXacts, error)) return false;
  CountIndex index;
  if (!IndexCounts(&sets, numXacts, &index, error)) return false;
  if (!CheckSubsets(sets, index, error)) return false;
  RuleDeriver deriver(index, numXacts, thresholds);
  for (const Counted& s : sets)
    if (s.items->size() >= 2) deriver.RulesOf(s, emit);
  return true;
}

template <typename Container>
std::vector<Counted> Borrow(const Container& frequent) {
  std::vector<Counted> sets;
  sets.reserve(frequent.size());
  for (const auto& s : frequent) sets.push_back({&s.first, s.second});
  return sets;
}

template <typename Container>
bool Collect(const Container& frequent, int numXacts,
             const RuleThresholds& thresholds, std::vector<Rule>* rules,
             std::string* error) {
  rules->clear();
  const bool ok = Derive(
      Borrow(frequent), numXacts, thresholds,
      [rules](const Rule& rule) { rules->push_back(rule); }, error);
  if (!ok) rules->clear();
  return ok;
}

void AppendItems(const ItemList& items, std::string* line) {
  for (size_t k = 0; k < items.size(); k++) {
    if (k > 0) *line += ' ';
    *line += std::to_string(items[k]);
  }
}

}  // namespace

bool ForEachRule(const CountedItemsets& frequent, int numXacts,
                 const RuleThresholds& thresholds,
                 const std::function<void(const Rule&)>& emit,
                 std::string* error) {
  return Derive(Borrow(frequent), numXacts, thresholds, emit, error);
}

bool ForEachRule(const std::map<ItemList, int>& frequent, int numXacts,
                 const RuleThresholds& thresholds,
                 const std::function<void(const Rule&)>& emit,
                 std::string* error) {
  return Derive(Borrow(frequent), numXacts, thresholds, emit, error);
}

bool DeriveRules(const CountedItemsets& frequent, int numXacts,
                 const RuleThresholds& thresholds, std::vector<Rule>* rules,
                 std::string* error) {
  return Collect(frequent, numXacts, thresholds, rules, error);
}

bool DeriveRules(const std::map<ItemList, int>& frequent, int numXacts,
                 const RuleThresholds& thresholds, std::vector<Rule>* rules,
                 std::string* error) {
  return Collect(frequent, numXacts, thresholds, rules, error);
}

std::string RuleLine(const Rule& rule) {
  std::string line;
  AppendItems(rule.antecedent, &line);
  line += '\t';
  AppendItems(rule.consequent, &line);
  for (double v : {rule.antecedentSupport, rule.consequentSupport,
                   rule.support, rule.confidence, rule.lift, rule.leverage,
                   rule.conviction}) {
    char text[32];
    std::snprintf(text, sizeof text, "\t%.6g", v);
    line += text;
  }
  return line + "\n";
}
