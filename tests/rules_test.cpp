// Association rules: the library against a brute-force enumeration over
// small tables of baskets and seeded random ones, its refusals of bad
// itemsets and thresholds, and `streamminer rules` on a small store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rules.h"
#include "test_util.h"

namespace {

const std::string kStream = STREAMMINER_PATH;
// Conviction expected of a rule that no basket breaks.
const double kInf = std::numeric_limits<double>::infinity();

// Eight baskets over items 1..4. At a minimum count of 2 the frequent
// itemsets are the four items, {1 2} {1 3} {1 4} {2 3} {2 4}, {1 2 3} and
// {1 2 4}: 22 rules, of which 4 -> 2 and {1 4} -> 2 have confidence 1.
const Xacts kBaskets = {{1, 2, 3}, {2, 3}, {1, 2}, {1, 3},
                        {1, 2, 4}, {2, 4}, {1, 2, 3, 4}, {3}};

// Rules by brute force: every split of every frequent itemset into two
// non-empty parts, supports counted over the baskets, the textbook
// formulas, sorted into the promised order at the end.
std::vector<Rule> BruteRules(const Xacts& xacts,
                             const std::map<Itemset, int>& frequent,
                             double minConf, double minLift) {
  // A double, so that the divisions of counts by n below don't truncate to 0.
  const double n = static_cast<double>(xacts.size());
  std::vector<std::pair<Itemset, Rule>> keyed;
  for (const auto& f : frequent) {
    const Itemset& z = f.first;
    const unsigned k = static_cast<unsigned>(z.size());
    // The bits of mask choose the antecedent. Starting at 1 and stopping before the all-ones mask
    // leaves both parts non-empty: k = 3 gives masks 1 to 6, six rules, while k = 1 gives none, as
    // 1 + 1 < 2 fails. The shift needs k below the width of unsigned.
    for (unsigned mask = 1; mask + 1 < (1u << k); mask++) {
      Rule r;
      // Positions are taken in ascending order, so both parts keep the order of z and can be
      // compared with the library's as plain vectors. For z = {1 2 4}, mask 5 gives {1 4} -> {2}.
      for (unsigned p = 0; p < k; p++)
        (mask & (1u << p) ? r.antecedent : r.consequent).push_back(z[p]);
      // A basket that holds z also holds both parts of it. With z counted at least once, cx and
      // the consequent's count are therefore at least 1, and the divisions below don't meet a
      // zero.
      const int cx = BruteCount(xacts, r.antecedent);
      const int cxy = BruteCount(xacts, z);
      r.antecedentSupport = cx / n;
      r.consequentSupport = BruteCount(xacts, r.consequent) / n;
      r.support = cxy / n;
      // Equal counts divide to exactly 1, so a rule without exceptions passes a minimum confidence
      // of 1 under the plain >= below.
      r.confidence = static_cast<double>(cxy) / cx;
      r.lift = r.confidence / r.consequentSupport;
      r.leverage = r.support - r.antecedentSupport * r.consequentSupport;
      // Decided on the integer counts, because at confidence 1 the formula would divide by zero.
      // For 1 -> 2 over kBaskets it gives (1 - 0.75) / (1 - 0.8) = 1.25.
      r.conviction = cxy == cx ? kInf
                               : (1 - r.consequentSupport) / (1 - r.confidence);
      // Both thresholds are inclusive. In kBaskets 2 -> 4 holds in 3 of 6 baskets, exactly 0.5,
      // and so stays at a minimum confidence of 0.5.
      if (r.confidence >= minConf && r.lift >= minLift)
        keyed.push_back({z, r});
    }
  }
  // The loops above don't yield this order: the map puts {1 2 3} before {1 3}, and mask 3, {1 2},
  // comes before mask 4, {3}. Here shorter itemsets come first, then lexicographically smaller
  // ones, then shorter antecedents, then smaller ones. Itemset and antecedent together fix a rule,
  // so no two entries tie and it doesn't matter that std::sort is unstable.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.size() != b.first.size())
      return a.first.size() < b.first.size();
    if (a.first != b.first) return a.first < b.first;
    if (a.second.antecedent.size() != b.second.antecedent.size())
      return a.second.antecedent.size() < b.second.antecedent.size();
    return a.second.antecedent < b.second.antecedent;
  });
  std::vector<Rule> rules;
  for (const auto& k : keyed) rules.push_back(k.second);
  return rules;
}

bool Close(double a, double b) {
  // inf - inf is NaN and would fail the comparison below, so infinite convictions are compared
  // with ==. The tolerance is absolute for b up to 1 in size and relative above that. A NaN on
  // either side compares false and so shows up as a difference.
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

std::string Show(const Rule& r) {
  return Join(r.antecedent) + " -> " + Join(r.consequent) + ": " +
         RuleLine(r);
}

// Empty when got equals want rule by rule, else the first difference.
std::string Difference(const std::vector<Rule>& got,
                       const std::vector<Rule>& want) {
  // The common length is compared first, so a rule dropped from the middle is reported where the
  // lists part and not just as a wrong count. The counts decide only when one list is a prefix of
  // the other.
  for (size_t k = 0; k < std::min(got.size(), want.size()); k++) {
    const Rule& g = got[k];
    const Rule& w = want[k];
    const bool same =
        g.antecedent == w.antecedent && g.consequent == w.consequent &&
        Close(g.antecedentSupport, w.antecedentSupport) &&
        Close(g.consequentSupport, w.consequentSupport) &&
        Close(g.support, w.support) && Close(g.confidence, w.confidence) &&
        Close(g.lift, w.lift) && Close(g.leverage, w.leverage) &&
        Close(g.conviction, w.conviction);
    if (!same)
      return "rule " + std::to_string(k) + ": got " + Show(g) + "  want " +
             Show(w);
  }
  if (got.size() != want.size())
    return std::to_string(got.size()) + " rules, want " +
           std::to_string(want.size());
  return "";
}

// ---- the library against brute force ------------------------------------------

struct OracleCase {
  const char* what;
  Xacts baskets;
  // An absolute number of baskets, not a fraction of them.
  int minCount;
  double minConf;
  double minLift;
  int numRules;  // counted by hand; -1 for the random tables
};

class RulesOracle : public ::testing::TestWithParam<OracleCase> {};

// Holds both entry points to the same enumeration: DeriveRules on the sorted map and ForEachRule
// on a shuffled list.
TEST_P(RulesOracle, EqualsBruteForceInOrder) {
  const OracleCase& c = GetParam();
  const std::map<Itemset, int> frequent = ReferenceMine(c.baskets, c.minCount);
  const int n = static_cast<int>(c.baskets.size());
  const std::vector<Rule> want =
      BruteRules(c.baskets, frequent, c.minConf, c.minLift);
  // The library and the enumeration may round a lift differently in the last bit, so a rule right
  // at the threshold could be in one list and missing from the other. Thresholds in the table have
  // to keep clear of the lifts: at 1.2 the lifts kept are 4/3.
  for (const Rule& r : want)
    ASSERT_GT(std::fabs(r.lift - c.minLift), 1e-9)
        << "a lift at the threshold would make the case depend on rounding";
  // Checks the enumeration itself against the hand count before the library is compared with it.
  if (c.numRules >= 0) {
    EXPECT_EQ(static_cast<int>(want.size()), c.numRules);
  }

  std::vector<Rule> got;
  std::string error;
  ASSERT_TRUE(DeriveRules(frequent, n, {c.minConf, c.minLift}, &got, &error))
      << error;
  EXPECT_EQ(Difference(got, want), "");

  // The same itemsets as a shuffled list give the same rules in the same
  // order, one at a time.
  CountedItemsets list(frequent.begin(), frequent.end());
  // The seed is fixed, so a failure repeats with the same order.
  std::shuffle(list.begin(), list.end(), std::mt19937(7));
  std::vector<Rule> streamed;
  ASSERT_TRUE(ForEachRule(list, n, {c.minConf, c.minLift},
                          [&streamed](const Rule& r) { streamed.push_back(r); },
                          &error))
      << error;
  EXPECT_EQ(Difference(streamed, want), "");
}

// In kBaskets five pairs give two rules each and two triples give six each, 22 in all. The highest
// lift is 4/3, reached by six rules, hence 6 at lift 1.2 and none at 1.4. At a minimum count of 5
// only {1}, {2} and {3} are left. In the table for confidence 0.6 each pair occurs once and each
// item three times, so the confidences are 1/3. kBaskets must stay defined above this array, whose
// initialisers copy it.
const OracleCase kOracleCases[] = {
    {"every rule at confidence 0", kBaskets, 2, 0, 0, 22},
    {"confidence 1 keeps the exact rules", kBaskets, 2, 1, 0, 2},
    {"confidence 0.7", kBaskets, 2, 0.7, 0, 3},
    {"lift 1.2 filters", kBaskets, 2, 0, 1.2, 6},
    {"lift above every rule's leaves none", kBaskets, 2, 0, 1.4, 0},
    {"single items only give no rule", kBaskets, 5, 0, 0, 0},
    {"no rule reaches the confidence",
     {{1, 2}, {1}, {2}, {1, 3}, {2, 3}, {3}}, 1, 0.6, 0, 0},
    {"random, confidence 0", RandomXacts(11, 60, 7, 0.5), 8, 0, 0, -1},
    {"random, confidence 0.6", RandomXacts(12, 80, 8, 0.55), 6, 0.6, 0, -1},
    {"random, confidence 0.3 and lift 1.05", RandomXacts(13, 80, 8, 0.5), 6,
     0.3, 1.05, -1},
    {"random, dense, confidence 0.8", RandomXacts(14, 50, 9, 0.8), 5, 0.8, 0,
     -1},
};

INSTANTIATE_TEST_SUITE_P(
    Tables, RulesOracle, ::testing::ValuesIn(kOracleCases),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
      // gtest accepts only letters, digits and underscores in these names and wants them distinct,
      // so two descriptions must differ in more than blanks and punctuation: "confidence 0.7"
      // becomes confidence07. The cast keeps negative char values away from isalnum, where they
      // are undefined.
      std::string name;
      for (const char* p = info.param.what; *p; p++)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// Two rules of kBaskets with their measures worked out by hand, so that a
// formula shared by the library and the enumeration above is still caught.
TEST(Rules, MeasuresOfTwoRulesByHand) {
  // At confidence 0.7 three of the 22 rules remain: 1 -> 2 with 4/5, 4 -> 2 with 3/3 and {1 4} ->
  // 2 with 2/2. The next highest confidence is 2/3.
  const std::map<Itemset, int> frequent = ReferenceMine(kBaskets, 2);
  std::vector<Rule> rules;
  std::string error;
  ASSERT_TRUE(DeriveRules(frequent, 8, {0.7, 0}, &rules, &error)) << error;
  ASSERT_EQ(rules.size(), 3u);
  // 1 -> 2: s(1) = 5/8, s(2) = 6/8, s(1 2) = 4/8.
  EXPECT_EQ(rules[0].antecedent, Itemset({1}));
  EXPECT_EQ(rules[0].consequent, Itemset({2}));
  EXPECT_DOUBLE_EQ(rules[0].antecedentSupport, 0.625);
  EXPECT_DOUBLE_EQ(rules[0].consequentSupport, 0.75);
  EXPECT_DOUBLE_EQ(rules[0].support, 0.5);
  EXPECT_DOUBLE_EQ(rules[0].confidence, 0.8);
  // 0.8 / 0.75. The leverage after it is 0.5 - 0.625 * 0.75, and the conviction 0.25 / 0.2.
  EXPECT_DOUBLE_EQ(rules[0].lift, 16.0 / 15);
  EXPECT_DOUBLE_EQ(rules[0].leverage, 0.03125);
  EXPECT_DOUBLE_EQ(rules[0].conviction, 1.25);
  // 4 -> 2: every basket with 4 holds 2.
  EXPECT_EQ(rules[1].antecedent, Itemset({4}));
  EXPECT_EQ(rules[1].consequent, Itemset({2}));
  EXPECT_DOUBLE_EQ(rules[1].confidence, 1);
  EXPECT_DOUBLE_EQ(rules[1].lift, 4.0 / 3);
  // 0.375 - 0.375 * 0.75 = 0.375 - 0.28125.
  EXPECT_DOUBLE_EQ(rules[1].leverage, 0.09375);
  EXPECT_EQ(rules[1].conviction, kInf);
  EXPECT_EQ(RuleLine(rules[1]),
            "4\t2\t0.375\t0.75\t0.375\t1\t1.33333\t0.09375\tinf\n");
  // {1 4} -> 2 comes after the pairs' rules.
  EXPECT_EQ(rules[2].antecedent, Itemset({1, 4}));
  EXPECT_EQ(rules[2].consequent, Itemset({2}));
}

// Items that occur independently: lift exactly 1 and leverage exactly 0,
// so that a threshold of lift 1 keeps the rule.
TEST(Rules, IndependentItemsHaveLiftOneAndLeverageZero) {
  // 2/10 equals 5/10 * 4/10. A lift rounded to just below 1 would lose the rule at the threshold
  // of 1, so the checks below are exact and allow no tolerance.
  const std::map<ItemList, int> frequent = {
      {{1}, 5}, {{2}, 4}, {{1, 2}, 2}};  // 10 transactions
  std::vector<Rule> rules;
  std::string error;
  ASSERT_TRUE(DeriveRules(frequent, 10, {0, 1}, &rules, &error)) << error;
  ASSERT_EQ(rules.size(), 2u);
  for (const Rule& r : rules) {
    EXPECT_EQ(r.lift, 1) << Show(r);
    EXPECT_EQ(r.leverage, 0) << Show(r);
  }
  // The conviction is 1 as well: (1 - 0.4) / (1 - 0.4).
  EXPECT_EQ(RuleLine(rules[0]), "1\t2\t0.5\t0.4\t0.2\t0.4\t1\t0\t1\n");
}

// ---- refusals ------------------------------------------------------------------

TEST(Rules, RefusesBadThresholdsAndItemsets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Valid as it stands: {1 2} has both its subsets, and its count is not above theirs. The itemset
  // cases below extend or replace it to provoke a refusal.
  const CountedItemsets good = {{{1}, 5}, {{2}, 6}, {{1, 2}, 4}};
  auto with = [&good](CountedItemsets more) {
    CountedItemsets all = good;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    CountedItemsets frequent;
    int numXacts;
    RuleThresholds thresholds;
    std::string err;
  };
  // The texts for NaN stop before the value, because its spelling differs between C libraries; the
  // check further down looks for a substring. In the last case the single items and two of the
  // three pairs are present, so the refusal has to come from looking up pairs and not only items.
  const Case cases[] = {
      {good, 8, {-0.1, 0},
       "minimum confidence must be at least 0 and at most 1: -0.1"},
      {good, 8, {1.5, 0},
       "minimum confidence must be at least 0 and at most 1: 1.5"},
      {good, 8, {nan, 0}, "minimum confidence must be at least 0 and at most 1"},
      {good, 8, {0.5, -1}, "minimum lift must be a finite number at least 0: -1"},
      {good, 8, {0.5, kInf},
       "minimum lift must be a finite number at least 0: inf"},
      {good, 8, {0.5, nan}, "minimum lift must be a finite number at least 0"},
      {good, -1, {0.5, 0}, "number of transactions is negative: -1"},
      {with({{{}, 3}}), 8, {0.5, 0}, "an empty itemset"},
      {with({{{-1}, 3}}), 8, {0.5, 0}, "{-1}: negative item -1"},
      {with({{{2, 1}, 4}}), 8, {0.5, 0},
       "{2 1}: items not in strictly increasing order"},
      {with({{{1, 1}, 4}}), 8, {0.5, 0},
       "{1 1}: items not in strictly increasing order"},
      {with({{{1}, 5}}), 8, {0.5, 0}, "{1}: given twice"},
      {with({{{3}, 0}}), 8, {0.5, 0}, "{3}: count 0 outside 1 .. 8"},
      {with({{{3}, 9}}), 8, {0.5, 0}, "{3}: count 9 outside 1 .. 8"},
      {{{{1}, 5}, {{2}, 6}, {{1, 2}, 7}}, 8, {0.5, 0},
       "{1 2}: count 7 above the count 6 of its subset {2}"},
      {{{{1}, 5}, {{1, 2}, 4}}, 8, {0.5, 0},
       "{1 2}: its subset {2} is missing"},
      {with({{{3}, 4}, {{1, 3}, 3}, {{1, 2, 3}, 2}}), 8, {0, 0},
       "{1 2 3}: its subset {2 3} is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::string error;
    // Counts the callbacks. The input has to be checked before the first rule goes out, since a
    // rule already handed to the callback can't be taken back.
    int emitted = 0;
    EXPECT_FALSE(ForEachRule(c.frequent, c.numXacts, c.thresholds,
                             [&emitted](const Rule&) { emitted++; }, &error));
    EXPECT_NE(error.find(c.err), std::string::npos) << error;
    EXPECT_EQ(emitted, 0) << "no rule before the refusal";
    // Starts with one element, so that empty() below shows that DeriveRules clears its output on a
    // refusal.
    std::vector<Rule> rules(1);
    EXPECT_FALSE(DeriveRules(c.frequent, c.numXacts, c.thresholds, &rules,
                             &error));
    EXPECT_TRUE(rules.empty());
  }
  // Nothing of a refusal stays behind for the next call.
  std::vector<Rule> rules;
  std::string error;
  ASSERT_TRUE(DeriveRules(good, 8, {0.5, 0}, &rules, &error)) << error;
  EXPECT_EQ(rules.size(), 2u);  // 1 -> 2 (0.8) and 2 -> 1 (0.667)
}

// ---- streamminer rules -----------------------------------------------------------

// A store over kBaskets at min_sup 0.2: threshold 1, so the frequent
// itemsets are those counted at least 2, as above.
class StreamminerRules : public ::testing::Test {
 protected:
  // The store has to exist before a block is added to it. A failed ASSERT in SetUp also keeps the
  // test body from running on a store that is only half built.
  void SetUp() override {
    WriteXactFile(dir_.File("blk"), kBaskets);
    ASSERT_EQ(RunProgram(kStream, {"init", store_, "-n", "5", "-m", "0.2"})
                  .status, 0);
    RunResult add = RunProgram(kStream, {"add", store_, dir_.File("blk")});
    ASSERT_EQ(add.status, 0) << add.err;
  }

  TempDir dir_;
  // Has to come after dir_: members are initialised in the order of declaration, and this one
  // calls dir_.File.
  const std::string store_ = dir_.File("s");
};

TEST_F(StreamminerRules, PrintsTheHeaderAndOneLinePerRule) {
  RunResult r = RunProgram(kStream, {"rules", store_, "-c", "0.7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The three rules of confidence 0.7 in the library's order, with six significant digits, so
  // 16/15 appears as 1.06667. The leverage in the last row is 0.25 - 0.25 * 0.75 = 0.0625.
  EXPECT_EQ(r.out,
            "antecedents\tconsequents\tantecedent support\tconsequent support"
            "\tsupport\tconfidence\tlift\tleverage\tconviction\n"
            "1\t2\t0.625\t0.75\t0.5\t0.8\t1.06667\t0.03125\t1.25\n"
            "4\t2\t0.375\t0.75\t0.375\t1\t1.33333\t0.09375\tinf\n"
            "1 4\t2\t0.25\t0.75\t0.25\t1\t1.33333\t0.0625\tinf\n");
}

TEST_F(StreamminerRules, EqualsTheLibraryAndWritesTheFile) {
  const std::map<Itemset, int> frequent = ReferenceMine(kBaskets, 2);
  struct Case {
    std::vector<std::string> options;
    double minConf, minLift;
  };
  // Without -L the output has to match the enumeration at minimum lift 0, which drops nothing.
  const Case cases[] = {
      {{"-c", "0"}, 0, 0},
      {{"-c", "0.5", "-L", "1.05"}, 0.5, 1.05},
      {{"-c", "1"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::string want = kRuleHeader;
    for (const Rule& rule : BruteRules(kBaskets, frequent, c.minConf, c.minLift))
      want += RuleLine(rule);
    std::vector<std::string> args = {"rules", store_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = RunProgram(kStream, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    // The same command with -o has to move the whole text into the file and leave standard output
    // empty.
    args.insert(args.end(), {"-o", dir_.File("rules.tsv")});
    RunResult f = RunProgram(kStream, args);
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(ReadFile(dir_.File("rules.tsv")), want);
  }
}

TEST_F(StreamminerRules, AStoreWithoutBlocksGivesTheHeaderOnly) {
  // Initialised but never added to. Having no transactions is a valid state that yields no rules,
  // not an error.
  const std::string empty = dir_.File("empty");
  ASSERT_EQ(RunProgram(kStream, {"init", empty, "-n", "5", "-m", "0.2"}).status,
            0);
  RunResult r = RunProgram(kStream, {"rules", empty, "-c", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kRuleHeader);
}

TEST_F(StreamminerRules, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The -0.5 after -c has to be read as its value and not as another option. In the case without a
  // store, -c must not be taken for the store's name.
  const Case cases[] = {
      {{"rules", store_}, "missing required option -c"},
      {{"rules", store_, "-c", "1.5"},
       "min_conf (-c) must be at least 0 and at most 1: 1.5"},
      {{"rules", store_, "-c", "-0.5"},
       "min_conf (-c) must be at least 0 and at most 1: -0.5"},
      {{"rules", store_, "-c", "x"}, "invalid number for -c: x"},
      {{"rules", store_, "-c", "0.5", "-L", "-1"},
       "min_lift (-L) must be finite and at least 0: -1"},
      {{"rules", store_, "-c", "0.5", "extra"}, "unrecognized argument extra"},
      {{"rules", dir_.File("none"), "-c", "0.5"},
       dir_.File("none") + ": cannot open the store"},
      {{"rules", "-c", "0.5"}, "missing store after rules"},
      {{"rules", store_, "-c", "0.5", "-o", dir_.File("no/such/file")},
       "cannot write " + dir_.File("no/such/file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = RunProgram(kStream, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind limited to position 0 is a starts-with test. With the newline count it pins the
    // refusal to a single prefixed line.
    EXPECT_EQ(r.err.rfind("streamminer: ", 0), 0u) << r.err;
    EXPECT_EQ(CountOf(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult help = RunProgram(kStream, {"-help"});
  EXPECT_NE(help.out.find("streamminer rules <store> -c <min_conf> "
                          "[-L <min_lift>] [-o <file>]"),
            std::string::npos);
}

}  // namespace
