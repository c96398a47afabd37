// Association rules read off a model's frequent itemsets.
//
// A rule X -> Y pairs two non-empty, disjoint itemsets whose union XY is
// frequent. With n the number of transactions the model covers and s(Z) =
// count(Z) / n, a rule carries:
//   antecedent support  s(X)
//   consequent support  s(Y)
//   support             s(XY)
//   confidence          s(XY) / s(X)
//   lift                confidence / s(Y)
//   leverage            s(XY) - s(X) s(Y)
//   conviction          (1 - s(Y)) / (1 - confidence); +infinity when the
//                       confidence is 1
//
// The rules are derived from the itemsets and counts alone: the frequent
// itemsets of a model are closed under subsets, so the support of every
// antecedent and consequent is among them. The input is checked for that
// before the first rule is handed out.
//
// Rules come in one order: by their itemset XY as frequent itemsets are
// ordered (smaller itemsets first, itemsets of one size by their items),
// then by the antecedent's size, then by the antecedent's items.
//
// The functions keep no state between calls; a failure is handed back as
// false with the message in *error and nothing printed.
#ifndef RULES_H
#define RULES_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// An itemset: items in strictly increasing order.
using ItemList = std::vector<int>;

// Frequent itemsets with their counts, in any order.
using CountedItemsets = std::vector<std::pair<ItemList, int>>;

// Which rules are kept.
struct RuleThresholds {
  double minConfidence = 0;  // in [0, 1]
  double minLift = 0;        // finite, >= 0; 0 keeps every rule
};

struct Rule {
  ItemList antecedent;  // X
  ItemList consequent;  // Y
  double antecedentSupport = 0;
  double consequentSupport = 0;
  double support = 0;
  double confidence = 0;
  double lift = 0;
  double leverage = 0;
  double conviction = 0;  // +infinity at confidence 1
};

// Calls emit, in the order above, on every rule X -> Y whose itemset XY is
// one of frequent, with confidence >= thresholds.minConfidence and lift >=
// thresholds.minLift. numXacts is the number of transactions the counts
// were taken over. The rule given to emit lives until emit returns.
//
// False, with emit never called, when a threshold is out of its range,
// numXacts is negative, or an itemset is empty, has a negative item or
// items not strictly increasing, is given twice, has a count outside
// 1 .. numXacts or above the count of one of its subsets, or lacks one of
// its subsets. *error then names the itemset ("{1 4 7}") and the fault.
//
// Each itemset's antecedents are enumerated from the largest down: if
// X -> Y falls below the minimum confidence, so does every X' -> XY \ X'
// with X' a subset of X, and those are never looked at. Only one itemset's
// rules are held at a time.
bool ForEachRule(const CountedItemsets& frequent, int numXacts,
                 const RuleThresholds& thresholds,
                 const std::function<void(const Rule&)>& emit,
                 std::string* error);
bool ForEachRule(const std::map<ItemList, int>& frequent, int numXacts,
                 const RuleThresholds& thresholds,
                 const std::function<void(const Rule&)>& emit,
                 std::string* error);

// The same rules collected into *rules (replaced; left empty on failure).
bool DeriveRules(const CountedItemsets& frequent, int numXacts,
                 const RuleThresholds& thresholds, std::vector<Rule>* rules,
                 std::string* error);
bool DeriveRules(const std::map<ItemList, int>& frequent, int numXacts,
                 const RuleThresholds& thresholds, std::vector<Rule>* rules,
                 std::string* error);

// The header line of a table of rules and one rule's line, both ending in a
// newline and tab-separated: antecedent and consequent as their items
// separated by blanks, then the seven measures in the order of Rule, each
// as printf's "%.6g" (six significant digits; an infinite conviction is
// "inf").
inline constexpr const char* kRuleHeader =
    "antecedents\tconsequents\tantecedent support\tconsequent support\t"
    "support\tconfidence\tlift\tleverage\tconviction\n";
std::string RuleLine(const Rule& rule);

#endif  // RULES_H
