// The command line the programs of this toolkit take: "-x value" pairs, an
// option being '-' and one letter (upper or lower case), its value always
// the next argument (even one that starts with '-'), and, for the programs
// that take them, positional arguments in between.
//
// A program declares its options on an OptionParser, each with the place
// its value goes to and the program's own messages, then calls Parse. The
// walk stops at the first fault with one message in *error; the process
// is never ended and nothing is printed, so the caller reports the message
// its own way. For each argument, in order:
//   1. an argument that is not an option ('-' and one character): a
//      positional argument when the parser takes them and the argument does
//      not start with '-', else "<unrecognized> <argument>";
//   2. an option that is the last argument: "<missing value> <option>";
//   3. an undeclared option: "<unrecognized> <option>";
//   4. the option's value is checked and stored; a refused value gives the
//      option's message and the walk stops.
// After the walk the required options are checked in the order of their
// Require calls: "<missing required> <option>" for the first one not given.
// An option given twice is checked twice and keeps the later value.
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

  // The start of the walk's own messages; the argument follows a blank.
  struct Wording {
    std::string unrecognized = "unrecognized argument";
    std::string missingValue = "missing value for option";
    std::string missingRequired = "missing required option";
  };

  static constexpr size_t kNoLimit = static_cast<size_t>(-1);

  OptionParser() = default;
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  // -letter takes a whole decimal number (strtol, base 10) in [low, high]
  // into *out. Text that is not wholly a number is refused with
  // "<invalid>: <value>", an empty invalid standing for "invalid number for
  // -<letter>"; a number outside [low, high] with "<outOfRange>: <value>".
  // REQUIRES: letter not declared yet; low <= high.
  void AddInt(char letter, int* out, int low, int high,
              const std::string& outOfRange,
              const std::string& invalid = std::string());
  // -letter takes a floating-point number (strtod) for which inRange holds
  // into *out. Text that is not wholly a number, and NaN, are refused with
  // "<invalid>: <value>" (empty: as for AddInt); a number that inRange
  // refuses with "<outOfRange>: <value>".
  // REQUIRES: letter not declared yet; inRange is callable.
  void AddDouble(char letter, double* out,
                 const std::function<bool(double)>& inRange,
                 const std::string& outOfRange,
                 const std::string& invalid = std::string());
  // -letter takes a non-empty text of at most maxLength characters into
  // *out. An empty value is refused with emptyMessage alone, a longer one
  // with "<tooLong>: <value>".
  // REQUIRES: letter not declared yet.
  void AddString(char letter, std::string* out,
                 const std::string& emptyMessage, size_t maxLength = kNoLimit,
                 const std::string& tooLong = std::string());
  // -letter takes no value: given, it sets *out to true.
  // REQUIRES: letter not declared yet.
  void AddFlag(char letter, bool* out);
  // -letter's value goes to handler, which checks and stores it itself.
  // REQUIRES: letter not declared yet; handler is callable.
  void AddCustom(char letter, const Handler& handler);
  // Parse fails unless -letter was given (with a value that passed).
  // REQUIRES: letter declared.
  void Require(char letter);
  // Arguments that do not start with '-' go to handler, in their order;
  // without one they are refused as unrecognized.
  void TakePositional(const Handler& handler) { _positional = handler; }
  void SetWording(const Wording& wording) { _wording = wording; }

  // Walks argv[first] ... argv[argc - 1] as described above. Returns true
  // when every argument passed and every required option was given;
  // otherwise false with the message in *error.
  // REQUIRES: 0 <= first; error is not null.
  bool Parse(int argc, char** argv, int first, std::string* error);
  // Whether -letter was given in the last Parse call (with a value that
  // passed).
  bool Given(char letter) const;

 private:
  struct Option {
    char letter;
    Handler handler;
    bool given;
    bool flag;  // takes no value: the handler is called with null
  };

  void Add(char letter, const Handler& handler);
  Option* Find(char letter);
  const Option* Find(char letter) const;
  bool WalkArgument(int argc, char** argv, int* k, std::string* error);

  std::vector<Option> _options;   // in the order declared
  std::vector<char> _required;    // in the order of the Require calls
  Handler _positional;            // empty: positionals are refused
  Wording _wording;
};

#endif  // OPTIONS_H
