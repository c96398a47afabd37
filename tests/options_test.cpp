// The option parser: each kind of option with good and bad values, the
// walk's own messages and their order, required options, positional
// arguments, parsing from a later index, parsers that share nothing, the
// styles of option names, the parts of a refusal and the count of
// positional arguments.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "options.h"

namespace {

// argv for a command line: "prog" followed by args, as main receives it.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) : _args(args) {
    _args.insert(_args.begin(), "prog");
    for (std::string& a : _args) _pointers.push_back(&a[0]);
    _pointers.push_back(nullptr);
  }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;

  int argc() const { return static_cast<int>(_args.size()); }
  char** argv() { return _pointers.data(); }

 private:
  std::vector<std::string> _args;
  std::vector<char*> _pointers;
};

// Parses argv from index first and checks the verdict: accepted when error
// is empty, else refused with exactly that line. Returns whether it was
// accepted.
bool ExpectParse(OptionParser* parser, Argv& argv, int first,
                 const std::string& error) {
  std::string got;
  const bool ok = parser->Parse(argv.argc(), argv.argv(), first, &got);
  EXPECT_EQ(ok, error.empty());
  if (!ok) {
    EXPECT_EQ(got, error);
  }
  return ok;
}

// The values of a small program, and its options:
//   -i name (required, 1 to 8 characters)   -o name (any length)
//   -n int in [1, 100] (required)           -e int in [0, 3], own messages
//   -W int in [1, 9]                        -m double in (0, 1]
//   -c "yes" or "no", by a handler of its own
struct Values {
  std::string name, out, answer;
  int n = 0, e = 0, w = 0;
  double m = 0.25;

  std::string Shown() const {
    return "i=" + name + " n=" + std::to_string(n) + " e=" +
           std::to_string(e) + " W=" + std::to_string(w) +
           " m=" + std::to_string(m) + " o=" + out + " c=" + answer;
  }
};

void Declare(OptionParser* parser, Values* v) {
  parser->AddString('i', &v->name, "name (-i) is empty", 8, "name too long");
  parser->AddString('o', &v->out, "out (-o) is empty");
  parser->AddInt('n', &v->n, 1, 100, "n (-n) must be 1 to 100");
  parser->AddInt('e', &v->e, 0, 3, "e (-e) must be 0 to 3",
                 "e (-e) must be 0 to 3");
  parser->AddInt('W', &v->w, 1, 9, "window (-W) must be 1 to 9");
  parser->AddDouble('m', &v->m, [](double x) { return x > 0 && x <= 1; },
                    "min_sup (-m) must be in (0, 1]");
  parser->AddCustom('c', [v](const char* value, std::string* error) {
    const std::string text = value;
    if (text != "yes" && text != "no") {
      *error = "-c takes yes or no, not " + text;
      return false;
    }
    v->answer = text;
    return true;
  });
  // Not in the order declared: the required options are checked in this.
  parser->Require('n');
  parser->Require('i');
}

struct Case {
  std::vector<std::string> args;
  const char* error;   // empty: Parse succeeds
  std::string values;  // the values afterwards, as Values::Shown gives them
};

std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += "[" + a + "] ";
  return shown;
}

Values With(const std::string& name, int n) {
  Values v;
  v.name = name;
  v.n = n;
  return v;
}

TEST(OptionParser, TableOfCommandLines) {
  Values m1 = With("a", 5), m2 = With("a", 5), m3 = With("a", 5);
  m1.m = 1;
  m2.m = 1e-300;
  m3.m = 0.5;
  Values all = With("abcdefgh", 100);
  all.e = 3;
  all.w = 9;
  all.m = 0.5;
  all.out = "-dir";
  all.answer = "no";
  Values before = With("", 7);  // the -n that came before the fault
  const std::string fresh = Values().Shown();
  const Case cases[] = {
      // Good lines: every kind, any order, boundaries, upper case.
      {{"-i", "a", "-n", "5"}, "", With("a", 5).Shown()},
      {{"-c", "no", "-o", "-dir", "-W", "9", "-m", "0.5", "-e", "3", "-n",
        "100", "-i", "abcdefgh"},
       "", all.Shown()},
      {{"-n", "1", "-i", "-n"}, "", With("-n", 1).Shown()},
      {{"-i", "a", "-n", "5", "-m", "1"}, "", m1.Shown()},
      {{"-i", "a", "-n", "5", "-m", "1e-300"}, "", m2.Shown()},
      {{"-i", "a", "-n", "5", "-m", "5e-1"}, "", m3.Shown()},
      // As strtol reads them: leading blanks and a sign.
      {{"-i", "a", "-n", " 5"}, "", With("a", 5).Shown()},
      {{"-i", "a", "-n", "+5"}, "", With("a", 5).Shown()},
      // A repeated option is checked again and keeps the later value.
      {{"-i", "b", "-n", "9", "-i", "a", "-n", "5"}, "",
       With("a", 5).Shown()},
      {{"-n", "7", "-i", "a", "-n", "0"}, "n (-n) must be 1 to 100: 0",
       With("a", 7).Shown()},
      // The walk's own faults: an unknown option is named as such, with
      // or without a value after it.
      {{"-i"}, "missing value for option -i", fresh},
      {{"-n", "7", "-q"}, "unrecognized argument -q", before.Shown()},
      {{"-q", "1"}, "unrecognized argument -q", fresh},
      {{"-N", "5"}, "unrecognized argument -N", fresh},
      {{"-nn", "5"}, "unrecognized argument -nn", fresh},
      {{"-", "5"}, "unrecognized argument -", fresh},
      {{"--", "5"}, "unrecognized argument --", fresh},
      {{"n", "5"}, "unrecognized argument n", fresh},
      {{"", "5"}, "unrecognized argument ", fresh},
      {{"-n", "7", "extra"}, "unrecognized argument extra", before.Shown()},
      // Ints: not a number, then out of range (also out of long).
      {{"-n", "ten"}, "invalid number for -n: ten", fresh},
      {{"-n", "5x"}, "invalid number for -n: 5x", fresh},
      {{"-n", ""}, "invalid number for -n: ", fresh},
      {{"-n", "5.0"}, "invalid number for -n: 5.0", fresh},
      {{"-n", "0"}, "n (-n) must be 1 to 100: 0", fresh},
      {{"-n", "101"}, "n (-n) must be 1 to 100: 101", fresh},
      {{"-n", "-1"}, "n (-n) must be 1 to 100: -1", fresh},
      {{"-n", "99999999999999999999"},
       "n (-n) must be 1 to 100: 99999999999999999999", fresh},
      {{"-n", "-99999999999999999999"},
       "n (-n) must be 1 to 100: -99999999999999999999", fresh},
      {{"-W", "10"}, "window (-W) must be 1 to 9: 10", fresh},
      {{"-e", "x"}, "e (-e) must be 0 to 3: x", fresh},
      {{"-e", "4"}, "e (-e) must be 0 to 3: 4", fresh},
      // Doubles: NaN is no number; the check decides the range.
      {{"-m", "nan"}, "invalid number for -m: nan", fresh},
      {{"-m", "0.5%"}, "invalid number for -m: 0.5%", fresh},
      {{"-m", ""}, "invalid number for -m: ", fresh},
      {{"-m", "0"}, "min_sup (-m) must be in (0, 1]: 0", fresh},
      {{"-m", "1.5"}, "min_sup (-m) must be in (0, 1]: 1.5", fresh},
      {{"-m", "inf"}, "min_sup (-m) must be in (0, 1]: inf", fresh},
      // Strings: empty (the message alone), too long.
      {{"-i", ""}, "name (-i) is empty", fresh},
      {{"-i", "abcdefghi"}, "name too long: abcdefghi", fresh},
      {{"-o", ""}, "out (-o) is empty", fresh},
      // A handler's refusal is passed on as it stands.
      {{"-c", "maybe"}, "-c takes yes or no, not maybe", fresh},
      // Required options, in the order of the Require calls.
      {{}, "missing required option -n", fresh},
      {{"-i", "a"}, "missing required option -n", With("a", 0).Shown()},
      {{"-n", "7"}, "missing required option -i", before.Shown()},
      // The first fault ends the walk.
      {{"-n", "0", "-q", "1"}, "n (-n) must be 1 to 100: 0", fresh},
      {{"-q", "1", "-n", "0"}, "unrecognized argument -q", fresh},
      {{"-m", "2", "-i", ""}, "min_sup (-m) must be in (0, 1]: 2", fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Values v;
    OptionParser parser;
    Declare(&parser, &v);
    Argv argv(c.args);
    ExpectParse(&parser, argv, 1, c.error);
    EXPECT_EQ(v.Shown(), c.values);
  }
}

TEST(OptionParser, GivenTellsWhatTheLastParseSet) {
  Values v;
  OptionParser parser;
  Declare(&parser, &v);
  std::string error;
  Argv first({"-i", "a", "-n", "5", "-W", "2"});
  ASSERT_TRUE(parser.Parse(first.argc(), first.argv(), 1, &error));
  EXPECT_TRUE(parser.Given('i'));
  EXPECT_TRUE(parser.Given('W'));
  EXPECT_FALSE(parser.Given('m'));
  EXPECT_FALSE(parser.Given('w'));  // not declared
  // The next walk starts afresh; a refused value leaves its option unset.
  Argv second({"-m", "0.5", "-e", "9"});
  EXPECT_FALSE(parser.Parse(second.argc(), second.argv(), 1, &error));
  EXPECT_EQ(error, "e (-e) must be 0 to 3: 9");
  EXPECT_FALSE(parser.Given('W'));
  EXPECT_FALSE(parser.Given('i'));
  EXPECT_TRUE(parser.Given('m'));
  EXPECT_FALSE(parser.Given('e'));
}

TEST(OptionParser, ALeftoverErrnoRefusesNoNumber) {
  Values v;
  OptionParser parser;
  Declare(&parser, &v);
  Argv argv({"-i", "a", "-n", "5"});
  std::string error;
  errno = ERANGE;
  EXPECT_TRUE(parser.Parse(argv.argc(), argv.argv(), 1, &error)) << error;
  EXPECT_EQ(v.n, 5);
}

TEST(OptionParser, WordingOfTheWalk) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-q", "1"}, "bad argument -q"},
      {{"-i", "a", "x"}, "bad argument x"},
      {{"-i", "a", "-n"}, "no value for -n"},
      {{"-i", "a"}, "still wanted: -n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.first));
    Values v;
    OptionParser parser;
    Declare(&parser, &v);
    OptionParser::Wording wording;
    wording.unrecognized = "bad argument";
    wording.missingValue = "no value for";
    wording.missingRequired = "still wanted:";
    parser.SetWording(wording);
    Argv argv(c.first);
    std::string error;
    EXPECT_FALSE(parser.Parse(argv.argc(), argv.argv(), 1, &error));
    EXPECT_EQ(error, c.second);
  }
}

TEST(OptionParser, PositionalArguments) {
  struct PositionalCase {
    std::vector<std::string> args;
    int first;
    const char* error;  // empty: Parse succeeds
    std::vector<std::string> positional;
  };
  const PositionalCase cases[] = {
      // A command word before the first index, then a store and blocks.
      {{"add", "STORE", "b0", "b1", "-o", "DIR", "-i", "a", "-n", "5"},
       2, "", {"STORE", "b0", "b1"}},
      {{"x", "-i", "a", "y", "-n", "5", "", "z"}, 1, "", {"x", "y", "", "z"}},
      // The value of an option is never positional, even without a '-'.
      {{"-i", "a", "-n", "5", "-o", "b0"}, 1, "", {}},
      // What starts with '-' and is no option is refused all the same.
      {{"-i", "a", "-n", "5", "-ab"}, 1, "unrecognized argument -ab", {}},
      {{"p", "-"}, 1, "unrecognized argument -", {"p"}},
      // The handler's refusal ends the walk.
      {{"p", "stop", "q", "-i", "a"}, 1, "stop here", {"p"}},
      {{"p"}, 1, "missing required option -n", {"p"}},
  };
  for (const PositionalCase& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Values v;
    std::vector<std::string> positional;
    OptionParser parser;
    Declare(&parser, &v);
    parser.TakePositional([&positional](const char* arg, std::string* error) {
      if (std::string(arg) == "stop") {
        *error = "stop here";
        return false;
      }
      positional.push_back(arg);
      return true;
    });
    Argv argv(c.args);
    ExpectParse(&parser, argv, c.first, c.error);
    EXPECT_EQ(positional, c.positional);
  }
}

// A flag takes no value: it sets its bool wherever it stands, the next
// argument is read on its own (an option, or positional), and a flag given
// twice is simply set.
TEST(OptionParser, FlagsTakeNoValue) {
  struct FlagCase {
    std::vector<std::string> args;
    const char* error;  // empty: Parse succeeds
    bool force, quiet;
    std::vector<std::string> positional;
  };
  const FlagCase cases[] = {
      {{"b0", "-f", "b1"}, "", true, false, {"b0", "b1"}},
      {{"-q", "-o", "DIR", "b0", "-f"}, "", true, true, {"b0"}},
      {{"-f", "-f"}, "", true, false, {}},
      {{"b0"}, "", false, false, {"b0"}},
      {{"-f", "-o"}, "missing value for option -o", true, false, {}},
      {{"-x", "b0"}, "unrecognized argument -x", false, false, {}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    bool force = false, quiet = false;
    std::string out;
    std::vector<std::string> positional;
    OptionParser parser;
    parser.AddFlag('f', &force);
    parser.AddFlag('q', &quiet);
    parser.AddString('o', &out, "empty");
    parser.TakePositional([&positional](const char* arg, std::string*) {
      positional.push_back(arg);
      return true;
    });
    Argv argv(c.args);
    ExpectParse(&parser, argv, 1, c.error);
    EXPECT_EQ(force, c.force);
    EXPECT_EQ(quiet, c.quiet);
    EXPECT_EQ(parser.Given('f'), c.force);
    EXPECT_EQ(positional, c.positional);
  }
}

TEST(OptionParser, WalkStartsAtTheFirstIndex) {
  // argv: prog -q -i a -n 5
  const std::pair<int, const char*> cases[] = {
      {0, "unrecognized argument prog"},
      {1, "unrecognized argument -q"},  // with "-i" as its value
      {2, ""},
      {4, "missing required option -i"},
      {6, "missing required option -n"},  // argc: nothing to walk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Values v;
    OptionParser parser;
    Declare(&parser, &v);
    Argv argv({"-q", "-i", "a", "-n", "5"});
    ExpectParse(&parser, argv, c.first, c.second);
  }
}

TEST(OptionParser, ParsersOneAfterTheOtherShareNothing) {
  Values a;
  std::vector<std::string> positional;
  Argv line({"-i", "x", "-n", "5", "pos"});
  std::string error;
  {
    OptionParser first;
    Declare(&first, &a);
    first.TakePositional([&positional](const char* arg, std::string*) {
      positional.push_back(arg);
      return true;
    });
    OptionParser::Wording wording;
    wording.unrecognized = "first's word";
    first.SetWording(wording);
    ASSERT_TRUE(first.Parse(line.argc(), line.argv(), 1, &error)) << error;
  }
  // The second has none of the first's options, requirements, positional
  // handler or wording, and sets nothing of the first's values.
  int n = 0;
  OptionParser second;
  second.AddInt('n', &n, 1, 9, "n (-n) must be 1 to 9");
  EXPECT_FALSE(second.Parse(line.argc(), line.argv(), 1, &error));
  EXPECT_EQ(error, "unrecognized argument -i");
  Argv next({"-n", "7"});
  EXPECT_TRUE(second.Parse(next.argc(), next.argv(), 1, &error)) << error;
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(second.Given('i'));
  EXPECT_EQ(a.Shown(), With("x", 5).Shown());
  EXPECT_EQ(positional, std::vector<std::string>{"pos"});
  // A third declared as the first starts with nothing given.
  Values c;
  OptionParser third;
  Declare(&third, &c);
  EXPECT_FALSE(third.Given('i'));
  Argv none({});
  EXPECT_FALSE(third.Parse(none.argc(), none.argv(), 1, &error));
  EXPECT_EQ(error, "missing required option -n");
}

// What is an option in each style, and which option it names: the same
// arguments walked by parsers that declare -n (a number), -seed (a number)
// and -h (a flag), taking positional arguments.
TEST(OptionParser, StylesTellOptionsFromPositionalArguments) {
  using Style = OptionParser::Style;
  struct StyleCase {
    Style style;
    std::vector<std::string> args;
    const char* error;  // empty: Parse succeeds
    std::vector<std::string> positional;
    int n, seed;
    bool h;
  };
  const StyleCase cases[] = {
      // Letters: '-' and one character; a word is no option.
      {Style::kLetters, {"a", "-n", "3", "b", "-h"}, "", {"a", "b"}, 3, 0, true},
      {Style::kLetters, {"-seed", "3"}, "unrecognized argument -seed", {}, 0, 0,
       false},
      {Style::kLetters, {"-3"}, "unrecognized argument -3", {}, 0, 0, false},
      // Words: '-' and a word, but not "-3" or "-.5", which are values.
      {Style::kWords, {"-seed", "4", "-n", "3", "-3", "-.5", "-", ""}, "",
       {"-3", "-.5", "-", ""}, 3, 4, false},
      {Style::kWords, {"-seeds", "4"}, "unrecognized argument -seeds", {}, 0, 0,
       false},
      {Style::kWords, {"--seed", "4"}, "unrecognized argument --seed", {}, 0, 0,
       false},
      // The second character, whatever the first; every argument is one.
      {Style::kSecondCharacter, {"-n", "3", "xh", "+number", "7"}, "", {}, 7, 0,
       true},
      {Style::kSecondCharacter, {"n", "3"}, "unrecognized argument n", {}, 0, 0,
       false},
      {Style::kSecondCharacter, {"", "3"}, "unrecognized argument ", {}, 0, 0,
       false},
      {Style::kSecondCharacter, {"-seed", "3"}, "unrecognized argument -seed",
       {}, 0, 0, false},
      // No options: everything is positional, "-n" too.
      {Style::kPositionalOnly, {"-n", "3", "-h"}, "", {"-n", "3", "-h"}, 0, 0,
       false},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.style)) + " " +
                 Shown(c.args));
    int n = 0, seed = 0;
    bool h = false;
    OptionParser parser;
    parser.SetStyle(c.style);
    parser.AddInt('n', &n, 0, 100, "n out of range");
    parser.AddInt("seed", &seed, 0, 100, "seed out of range");
    parser.AddFlag('h', &h);
    parser.ExpectPositional(0);
    Argv argv(c.args);
    if (ExpectParse(&parser, argv, 1, c.error)) {
      EXPECT_EQ(std::vector<std::string>(parser.Positional().begin(),
                                         parser.Positional().end()),
                c.positional);
    }
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(seed, c.seed);
    EXPECT_EQ(h, c.h);
  }
}

// Each kind of refusal with its message, the argument or value it names and
// the line it makes; the walk's faults come first, then the count of
// positional arguments, then the required options.
TEST(OptionParser, RefusalsKindMessageAndDetail) {
  using Refusal = OptionParser::Refusal;
  struct RefusalCase {
    std::vector<std::string> args;
    Refusal::Kind kind;
    const char* message;
    const char* detail;
    bool named;
    const char* line;
  };
  const RefusalCase cases[] = {
      {{"p", "-q", "1"}, Refusal::kUnrecognized, "unrecognized argument", "-q",
       true, "unrecognized argument -q"},
      {{"p", "-n"}, Refusal::kMissingValue, "missing value for option", "-n",
       true, "missing value for option -n"},
      {{"p", "-n", "x"}, Refusal::kValue, "invalid number for -n:", "x", true,
       "invalid number for -n: x"},
      {{"p", "-n", "0"}, Refusal::kValue, "n (-n) must be 1 to 100:", "0", true,
       "n (-n) must be 1 to 100: 0"},
      {{"p", "-i", ""}, Refusal::kValue, "name (-i) is empty", "", false,
       "name (-i) is empty"},
      {{"p", "-c", "x"}, Refusal::kValue, "-c takes yes or no, not x", "", false,
       "-c takes yes or no, not x"},
      {{"-i", "a", "-n", "5"}, Refusal::kMissingPositional, "missing arguments",
       "", false, "missing arguments"},
      {{"p", "q", "r", "-i", "a", "-n", "5"}, Refusal::kUnexpectedPositional,
       "unrecognized argument", "r", true, "unrecognized argument r"},
      {{"p", "q", "r", "-q", "1"}, Refusal::kUnrecognized,
       "unrecognized argument", "-q", true, "unrecognized argument -q"},
      {{"p", "-i", "a"}, Refusal::kMissingRequired, "missing required option",
       "-n", true, "missing required option -n"},
      {{"-i", "a"}, Refusal::kMissingPositional, "missing arguments", "", false,
       "missing arguments"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Values v;
    OptionParser parser;
    Declare(&parser, &v);
    parser.ExpectPositional(1, 2);
    Argv argv(c.args);
    Refusal refusal;
    ASSERT_FALSE(parser.Parse(argv.argc(), argv.argv(), 1, &refusal));
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(refusal.message, c.message);
    EXPECT_EQ(refusal.detail, c.detail);
    EXPECT_EQ(refusal.named, c.named);
    EXPECT_EQ(refusal.Line(), c.line);
    // The one-line form of Parse says the same.
    std::string error;
    EXPECT_FALSE(parser.Parse(argv.argc(), argv.argv(), 1, &error));
    EXPECT_EQ(error, c.line);
  }
}

// Where options and values alternate, an option at the end misses its
// value before it is looked up; otherwise an undeclared one is named as
// such. A flag at the end needs no value either way.
TEST(OptionParser, MissingValueFirst) {
  const std::pair<std::vector<std::string>, std::pair<const char*, const char*>>
      cases[] = {
          {{"-n", "5", "-q"},
           {"unrecognized argument -q", "missing value for option -q"}},
          {{"-n", "5", "--"},
           {"unrecognized argument --", "missing value for option --"}},
          {{"-n", "5", "-q", "1"},
           {"unrecognized argument -q", "unrecognized argument -q"}},
          {{"-n"}, {"missing value for option -n", "missing value for option -n"}},
          {{"-n", "5", "-f"}, {"", ""}},
      };
  for (const auto& c : cases) {
    for (bool first : {false, true}) {
      SCOPED_TRACE(Shown(c.first) + (first ? "value first" : "name first"));
      int n = 0;
      bool f = false;
      OptionParser parser;
      parser.AddInt('n', &n, 1, 9, "n");
      parser.AddFlag('f', &f);
      parser.SetMissingValueFirst(first);
      Argv argv(c.first);
      std::string error;
      const std::string want = first ? c.second.second : c.second.first;
      EXPECT_EQ(parser.Parse(argv.argc(), argv.argv(), 1, &error), want.empty());
      if (!want.empty()) {
        EXPECT_EQ(error, want);
      }
    }
  }
}

// AddText takes any text up to its length, the empty one too; a word names
// its option in the messages of the typed options.
TEST(OptionParser, TextAndWordOptions) {
  struct TextCase {
    std::vector<std::string> args;
    const char* error;  // empty: Parse succeeds
    std::string text;
    double rate;
  };
  const TextCase cases[] = {
      {{"-t", ""}, "", "", 0},
      {{"-t", "abcd"}, "", "abcd", 0},
      {{"-t", "abcde"}, "text too long: abcde", "unset", 0},
      {{"-rate", "0.5", "-t", "-x"}, "", "-x", 0.5},
      {{"-rate", "x"}, "invalid number for -rate: x", "unset", 0},
      {{"-rate", "2"}, "rate above 1: 2", "unset", 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    std::string text = "unset";
    double rate = 0;
    OptionParser parser;
    parser.SetStyle(OptionParser::Style::kWords);
    parser.AddText('t', &text, 4, "text too long");
    parser.AddDouble("rate", &rate, [](double x) { return x <= 1; },
                     "rate above 1");
    Argv argv(c.args);
    ExpectParse(&parser, argv, 1, c.error);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(parser.Given('t'), c.text != "unset");
  }
}

// A program of positional arguments only: all of them, "-n" and "" too,
// when there are enough.
TEST(PositionalArguments, AllArgumentsWhenThereAreEnough) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"a", "-n", ""}, true},
      {{"a", "-n", "", "-help"}, true},
      {{"a", "-n"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.first));
    Argv argv(c.first);
    std::vector<const char*> args = {"untouched"};
    EXPECT_EQ(PositionalArguments(argv.argc(), argv.argv(), 3, &args),
              c.second);
    if (c.second) {
      EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), c.first);
    }
  }
}

TEST(OptionParserDeathTest, DeclarationsAreChecked) {
  int n = 0;
  const char* failed = "global_src/options:[0-9]+: failed assertion";
  EXPECT_DEATH(
      {
        OptionParser parser;
        parser.AddInt('n', &n, 1, 9, "n");
        parser.AddInt('n', &n, 1, 9, "n");
      },
      failed);
  EXPECT_DEATH(
      {
        OptionParser parser;
        parser.Require('n');
      },
      failed);
  EXPECT_DEATH(
      {
        OptionParser parser;
        parser.AddInt('n', &n, 9, 1, "n");
      },
      failed);
  EXPECT_DEATH(
      {
        OptionParser parser;
        parser.ExpectPositional(2, 1);
      },
      failed);
}

}  // namespace
