/*
 * Turns command-line arguments into values stored through pointers that the caller registered. The
 * Add methods wrap each option's conversion and range test in a closure, and Parse walks the
 * arguments, looks options up by name and runs those closures. The style decides which arguments
 * count as options and which as positional. Counts of positional arguments and required options
 * are tested after the walk. The first failure fills the Refusal and stops the parse, while values
 * stored before it stay stored.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "macros.h"

namespace {

const char kModule[] = "global_src/options";

using Refusal = OptionParser::Refusal;

// Returns false in every case, so that a caller can fill the refusal and fail in one return
// statement.
bool Refuse(Refusal* refusal, Refusal::Kind kind, const std::string& message,
            const std::string& detail, bool named) {
  refusal->kind = kind;
  refusal->message = message;
  refusal->detail = detail;
  refusal->named = named;
  return false;
}

// A typed option's refusal of its value: "<message>: <value>".
bool RefuseValue(Refusal* refusal, const std::string& message,
                 const char* value) {
  return Refuse(refusal, Refusal::kValue, message + ":", value, true);
}

std::string NotANumber(const std::string& name, const std::string& invalid) {
  return invalid.empty() ? "invalid number for -" + name : invalid;
}

}  // namespace

std::string OptionParser::Refusal::Line() const {
  return named ? message + " " + detail : message;
}

void OptionParser::AddInt(const Name& name, int* out, int low, int high,
                          const std::string& outOfRange,
                          const std::string& invalid) {
  CHECK_AT(kModule, low <= high);
  const std::string notANumber = NotANumber(name.Text(), invalid);
  // The closure copies the pointer out, not what it points to, so the target must still exist when
  // Parse runs.
  Add(name, [=](const char* value, Refusal* refusal) {
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old ERANGE
    // would refuse a good value.
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    // The first test catches text without digits, the second anything left over: "12x" stops at
    // 'x' and is refused.
    if (end == value || *end != '\0')
      return RefuseValue(refusal, notANumber, value);
    // The bounds are inclusive and compared as long, before the narrowing to int. ERANGE matters
    // where long is no wider than int: an overflowing value is clamped to the limit and could pass
    // for a legal high.
    if (errno == ERANGE || v < low || v > high)
      return RefuseValue(refusal, outOfRange, value);
    *out = static_cast<int>(v);
    return true;
  });
}

void OptionParser::AddDouble(const Name& name, double* out,
                             const std::function<bool(double)>& inRange,
                             const std::string& outOfRange,
                             const std::string& invalid) {
  CHECK_AT(kModule, static_cast<bool>(inRange));
  const std::string notANumber = NotANumber(name.Text(), invalid);
  Add(name, [=](const char* value, Refusal* refusal) {
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    // strtod accepts "nan", which would slip past range tests written as comparisons. Infinity,
    // including an overflowing number, is left to inRange.
    if (end == value || *end != '\0' || std::isnan(v))
      return RefuseValue(refusal, notANumber, value);
    if (!inRange(v)) return RefuseValue(refusal, outOfRange, value);
    *out = v;
    return true;
  });
}

void OptionParser::AddString(const Name& name, std::string* out,
                             const std::string& emptyMessage,
                             size_t maxLength, const std::string& tooLong) {
  Add(name, [=](const char* value, Refusal* refusal) {
    // The message stands alone here, since there is no value to show after it.
    if (value[0] == '\0')
      return Refuse(refusal, Refusal::kValue, emptyMessage, "", false);
    if (std::strlen(value) > maxLength)
      return RefuseValue(refusal, tooLong, value);
    *out = value;
    return true;
  });
}

// Differs from AddString in accepting an empty value, which is stored as an empty string.
void OptionParser::AddText(const Name& name, std::string* out,
                           size_t maxLength, const std::string& tooLong) {
  Add(name, [=](const char* value, Refusal* refusal) {
    if (std::strlen(value) > maxLength)
      return RefuseValue(refusal, tooLong, value);
    *out = value;
    return true;
  });
}

void OptionParser::AddFlag(const Name& name, bool* out) {
  Add(name, [out](const char*, Refusal*) {
    *out = true;
    return true;
  });
  // Add has just appended this option, so back() is the right one. The mark makes WalkArgument
  // pass a null value and step over one argument instead of two.
  _options.back().flag = true;
}

void OptionParser::AddCustom(const Name& name, const Handler& handler) {
  CHECK_AT(kModule, static_cast<bool>(handler));
  Add(name, [handler](const char* value, Refusal* refusal) {
    std::string message;
    if (handler(value, &message)) return true;
    return Refuse(refusal, Refusal::kValue, message, "", false);
  });
}

void OptionParser::Require(const Name& name) {
  // The option must be added before it is required, because CheckAfterWalk uses the result of Find
  // without a null test.
  CHECK_AT(kModule, Find(name.Text()) != nullptr);
  _required.push_back(name.Text());
}

void OptionParser::ExpectPositional(size_t least, size_t most) {
  CHECK_AT(kModule, least <= most);
  _expectPositional = true;
  _leastPositional = least;
  _mostPositional = most;
}

bool OptionParser::Parse(int argc, char** argv, int first,
                         Refusal* refusal) {
  CHECK_AT(kModule, first >= 0 && refusal != nullptr);
  // Clearing the marks and the positional list lets one parser run again. The registered targets
  // are not reset and keep their earlier values.
  for (Option& option : _options) option.given = false;
  _taken.clear();
  // The loop has no step of its own: WalkArgument advances k by one or two.
  for (int k = first; k < argc;)
    if (!WalkArgument(argc, argv, &k, refusal)) return false;
  return CheckAfterWalk(refusal);
}

bool OptionParser::Parse(int argc, char** argv, int first,
                         std::string* error) {
  CHECK_AT(kModule, error != nullptr);
  Refusal refusal;
  if (Parse(argc, argv, first, &refusal)) return true;
  *error = refusal.Line();
  return false;
}

bool OptionParser::Given(const Name& name) const {
  const Option* option = Find(name.Text());
  return option != nullptr && option->given;
}

void OptionParser::Add(const Name& name, const Check& check) {
  // Names are unique and not empty. Find returns the first match, so a duplicate could not be
  // reached, and an empty name is what IsOption gives for a too short argument.
  CHECK_AT(kModule, !name.Text().empty() && Find(name.Text()) == nullptr);
  _options.push_back(Option{name.Text(), check, false, false});
}

OptionParser::Option* OptionParser::Find(const std::string& name) {
  // The const pointer selects the const overload; without it this call would recurse into itself.
  const OptionParser* self = this;
  return const_cast<Option*>(self->Find(name));
}

const OptionParser::Option* OptionParser::Find(
    const std::string& name) const {
  for (const Option& option : _options)
    if (option.name == name) return &option;
  return nullptr;
}

bool OptionParser::IsOption(const char* arg, std::string* name) const {
  switch (_style) {
    case Style::kLetters:
      // Exactly a dash and one character: "-s" names s, while "-" and "-ab" are no options, and
      // TakesPositional then refuses them for their dash.
      if (arg[0] != '-' || arg[1] == '\0' || arg[2] != '\0') return false;
      *name = arg + 1;
      return true;
    case Style::kWords:
      // A digit or point after the dash marks a negative number, so "-5" and "-.5" can be
      // positional, as can a lone "-".
      if (arg[0] != '-' || arg[1] == '\0' ||
          std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')
        return false;
      *name = arg + 1;
      return true;
    case Style::kSecondCharacter:
      // Shorter than two characters: an empty name, which no option has.
      *name = arg[0] != '\0' && arg[1] != '\0' ? std::string(1, arg[1])
                                               : std::string();
      return true;
    case Style::kPositionalOnly:
      break;
  }
  return false;
}

bool OptionParser::TakesPositional(const char* arg) const {
  // Positional arguments are refused unless a handler or an expected count was set up.
  if (!_positional && !_expectPositional) return false;
  return _style != Style::kLetters || arg[0] != '-';
}

// Takes the argument at *k, and an option's value after it, and moves *k
// past what it took.
bool OptionParser::WalkArgument(int argc, char** argv, int* k,
                                Refusal* refusal) {
  const char* arg = argv[*k];
  std::string name;
  if (!IsOption(arg, &name)) {
    if (!TakesPositional(arg))
      return Refuse(refusal, Refusal::kUnrecognized, _wording.unrecognized,
                    arg, true);
    ++*k;
    std::string message;
    // The handler sees the argument first; one it refuses is not added to the list.
    if (_positional && !_positional(arg, &message))
      return Refuse(refusal, Refusal::kValue, message, "", false);
    _taken.push_back(arg);
    return true;
  }
  Option* option = Find(name);
  const bool last = *k + 1 >= argc;
  // An unknown name is treated as taking a value, so that a last, unknown argument can be reported
  // as a missing value when _missingValueFirst is set, and as unrecognized otherwise.
  const bool takesValue = option == nullptr || !option->flag;
  if (last && takesValue && (option != nullptr || _missingValueFirst))
    return Refuse(refusal, Refusal::kMissingValue, _wording.missingValue, arg,
                  true);
  if (option == nullptr)
    return Refuse(refusal, Refusal::kUnrecognized, _wording.unrecognized, arg,
                  true);
  // The next argument is taken whatever it looks like, so "-n -3" gives n the value "-3", and "-a
  // -b" gives a the value "-b".
  const char* value = takesValue ? argv[*k + 1] : nullptr;
  *k += takesValue ? 2 : 1;
  if (!option->check(value, refusal)) return false;
  // Reached only after the check accepts the value, so Given is false for a refused one. A
  // repeated option runs its check again, and for the typed options the later value wins.
  option->given = true;
  return true;
}

bool OptionParser::CheckAfterWalk(Refusal* refusal) const {
  if (_expectPositional && _taken.size() < _leastPositional)
    return Refuse(refusal, Refusal::kMissingPositional,
                  _wording.missingPositional, "", false);
  // The index picks the first argument in excess: with at most 2 and arguments a, b, c, _taken[2]
  // is c.
  if (_expectPositional && _taken.size() > _mostPositional)
    return Refuse(refusal, Refusal::kUnexpectedPositional,
                  _wording.unrecognized, _taken[_mostPositional], true);
  // The names are tried in the order of the Require calls, and the first one not given is
  // reported.
  for (const std::string& name : _required)
    if (!Find(name)->given)
      return Refuse(refusal, Refusal::kMissingRequired,
                    _wording.missingRequired, "-" + name, true);
  return true;
}

bool PositionalArguments(int argc, char** argv, size_t least,
                         std::vector<const char*>* args) {
  // In this style nothing counts as an option, so arguments with a dash are collected too. Parsing
  // starts at 1 to skip the program name. On failure args is left as it was; on success its
  // pointers lead to the caller's argv strings, which must outlive them.
  OptionParser parser;
  parser.SetStyle(OptionParser::Style::kPositionalOnly);
  parser.ExpectPositional(least);
  OptionParser::Refusal tooFew;
  if (!parser.Parse(argc, argv, 1, &tooFew)) return false;
  *args = parser.Positional();
  return true;
}
