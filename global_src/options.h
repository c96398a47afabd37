// The command line the programs of this toolkit take: options, each with
// its value as the next argument (even one that starts with '-'), and, for
// the programs that take them, positional arguments in between.
//
// What an option looks like is the parser's style:
//   kLetters (the default): '-' and one character (a letter of either
//     case, mostly), "-n";
//   kWords: '-' and a word that starts with neither a digit nor '.',
//     "-seed" or "-n" ("-3" and "-.5" are no options);
//   kSecondCharacter: every argument, named by its second character
//     whatever the first one is ("-hash" and "xh" are both -h); an argument
//     shorter than two characters names no option;
//   kPositionalOnly: none; every argument is positional.
//
// A program declares its options on an OptionParser, each with the place
// its value goes to and the program's own messages, then calls Parse. The
// walk stops at the first fault with a Refusal; the process is never ended
// and nothing is printed, so the caller reports it its own way. For each
// argument, in order:
//   1. an argument that is not an option: a positional argument when the
//      parser takes them (and, in style kLetters, the argument does not
//      start with '-'), else "<unrecognized> <argument>";
//   2. an undeclared option: "<unrecognized> <option>";
//   3. an option that takes a value and is the last argument: "<missing
//      value> <option>";
//   4. the option's value is checked and stored; a refused value gives the
//      option's message and the walk stops.
// With SetMissingValueFirst, 3 comes before 2: an undeclared option at the
// end is missing its value. After the walk the number of positional
// arguments is checked ("<missing positional>", or "<unrecognized> <first
// one too many>"), then the required options in the order of their Require
// calls: "<missing required> <option>" for the first one not given. An
// option given twice is checked twice and keeps the later value.
//
// The parser borrows every place a value goes to (they must outlive the
// parser) and writes one only with a value that passed its checks.
#ifndef OPTIONS_H
#define OPTIONS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class OptionParser {
 public:
  // Handles the value of an option (or a positional argument): returns
  // false with the message in *error to stop the walk.
  using Handler = std::function<bool(const char* value, std::string* error)>;

  enum class Style { kLetters, kWords, kSecondCharacter, kPositionalOnly };

  // An option's name: its letter ('n' for -n) or, in style kWords, its word
  // ("seed" for -seed). Made from either without a cast.
  class Name {
   public:
    Name(char letter) : _text(1, letter) {}
    Name(const char* word) : _text(word) {}
    Name(const std::string& word) : _text(word) {}
    const std::string& Text() const { return _text; }

   private:
    std::string _text;
  };

  // The start of the walk's own messages; the argument follows a blank.
  struct Wording {
    std::string unrecognized = "unrecognized argument";
    std::string missingValue = "missing value for option";
    std::string missingRequired = "missing required option";
    std::string missingPositional = "missing arguments";  // names nothing
  };

  // Why a walk stopped.
  struct Refusal {
    enum Kind {
      kUnrecognized,          // an argument that is no declared option
      kMissingValue,          // an option that is the last argument
      kMissingPositional,     // fewer positional arguments than expected
      kUnexpectedPositional,  // more of them: detail is the first extra one
      kMissingRequired,       // a required option not given
      kValue,                 // a value (or positional argument) refused
    };
    Kind kind = kValue;
    // In the parser's wording, or the option's own message.
    std::string message;
    // What the message is about: the argument as given (the option, "-n",
    // when required), or the value a typed option refused; empty for the
    // refusals of handlers and for kMissingPositional.
    std::string detail;
    // Whether the message names detail (even an empty one).
    bool named = false;

    // "<message> <detail>", or the message alone when it names nothing.
    std::string Line() const;
  };

  static constexpr size_t kNoLimit = static_cast<size_t>(-1);

  OptionParser() = default;
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  // Declare the style before Parse; kLetters when never called.
  void SetStyle(Style style) { _style = style; }
  void SetWording(const Wording& wording) { _wording = wording; }
  // An option at the end is refused for its missing value before it is
  // looked up, declared or not.
  void SetMissingValueFirst(bool first) { _missingValueFirst = first; }

  // -name takes a whole decimal number (strtol, base 10) in [low, high]
  // into *out. Text that is not wholly a number is refused with
  // "<invalid>: <value>", an empty invalid standing for "invalid number for
  // -<name>"; a number outside [low, high] with "<outOfRange>: <value>".
  // REQUIRES: name not declared yet; low <= high.
  void AddInt(const Name& name, int* out, int low, int high,
              const std::string& outOfRange,
              const std::string& invalid = std::string());
  // -name takes a floating-point number (strtod) for which inRange holds
  // into *out. Text that is not wholly a number, and NaN, are refused with
  // "<invalid>: <value>" (empty: as for AddInt); a number that inRange
  // refuses with "<outOfRange>: <value>".
  // REQUIRES: name not declared yet; inRange is callable.
  void AddDouble(const Name& name, double* out,
                 const std::function<bool(double)>& inRange,
                 const std::string& outOfRange,
                 const std::string& invalid = std::string());
  // -name takes a non-empty text of at most maxLength characters into
  // *out. An empty value is refused with emptyMessage alone, a longer one
  // with "<tooLong>: <value>".
  // REQUIRES: name not declared yet.
  void AddString(const Name& name, std::string* out,
                 const std::string& emptyMessage, size_t maxLength = kNoLimit,
                 const std::string& tooLong = std::string());
  // -name takes any text of at most maxLength characters, the empty one
  // too, into *out; a longer one is refused with "<tooLong>: <value>".
  // REQUIRES: name not declared yet.
  void AddText(const Name& name, std::string* out, size_t maxLength,
               const std::string& tooLong);
  // -name takes no value: given, it sets *out to true.
  // REQUIRES: name not declared yet.
  void AddFlag(const Name& name, bool* out);
  // -name's value goes to handler, which checks and stores it itself.
  // REQUIRES: name not declared yet; handler is callable.
  void AddCustom(const Name& name, const Handler& handler);
  // Parse fails unless -name was given (with a value that passed).
  // REQUIRES: name declared.
  void Require(const Name& name);

  // Arguments that are no options go to handler, in their order, and are
  // kept (Positional); without a handler or ExpectPositional they are
  // refused as unrecognized.
  void TakePositional(const Handler& handler) { _positional = handler; }
  // Arguments that are no options are kept (Positional), and Parse fails
  // unless there are at least `least` and at most `most` of them.
  // REQUIRES: least <= most.
  void ExpectPositional(size_t least, size_t most = kNoLimit);

  // Walks argv[first] ... argv[argc - 1] as described above. Returns true
  // when every argument passed and every required option was given;
  // otherwise false with what stopped it in *refusal.
  // REQUIRES: 0 <= first; refusal is not null.
  bool Parse(int argc, char** argv, int first, Refusal* refusal);
  // The same with the refusal as one line (Refusal::Line) in *error.
  // REQUIRES: 0 <= first; error is not null.
  bool Parse(int argc, char** argv, int first, std::string* error);

  // Whether -name was given in the last Parse call (with a value that
  // passed).
  bool Given(const Name& name) const;
  // The positional arguments of the last Parse call, in their order (those
  // a handler refused are not among them).
  const std::vector<const char*>& Positional() const { return _taken; }

 private:
  // Checks and stores a value; false with the refusal filled in.
  using Check = std::function<bool(const char* value, Refusal* refusal)>;

  struct Option {
    std::string name;
    Check check;
    bool given;
    bool flag;  // takes no value: the check is called with null
  };

  void Add(const Name& name, const Check& check);
  Option* Find(const std::string& name);
  const Option* Find(const std::string& name) const;
  // Whether arg is an option in the parser's style, with its name.
  bool IsOption(const char* arg, std::string* name) const;
  bool TakesPositional(const char* arg) const;
  bool WalkArgument(int argc, char** argv, int* k, Refusal* refusal);
  bool CheckAfterWalk(Refusal* refusal) const;

  Style _style = Style::kLetters;
  bool _missingValueFirst = false;
  std::vector<Option> _options;      // in the order declared
  std::vector<std::string> _required;  // in the order of the Require calls
  Handler _positional;               // empty: positionals go only to _taken
  bool _expectPositional = false;
  size_t _leastPositional = 0;
  size_t _mostPositional = kNoLimit;
  std::vector<const char*> _taken;   // the positional arguments
  Wording _wording;
};

// The command line of a program that takes positional arguments only:
// every argument after the program's name, read by an OptionParser of style
// kPositionalOnly. True with them in *args when there are at least `least`.
bool PositionalArguments(int argc, char** argv, size_t least,
                         std::vector<const char*>* args);

#endif  // OPTIONS_H
