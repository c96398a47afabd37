#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "macros.h"

namespace {

const char kModule[] = "global_src/options";

// '-' and one character; anything else that starts with '-' is no option.
bool IsOption(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0' && arg[2] == '\0';
}

bool Refuse(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

std::string NotANumber(char letter, const std::string& invalid) {
  return invalid.empty() ? std::string("invalid number for -") + letter
                         : invalid;
}

}  // namespace

void OptionParser::AddInt(char letter, int* out, int low, int high,
                          const std::string& outOfRange,
                          const std::string& invalid) {
  CHECK_AT(kModule, low <= high);
  const std::string notANumber = NotANumber(letter, invalid);
  Add(letter, [=](const char* value, std::string* error) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    if (end == value || *end != '\0')
      return Refuse(notANumber + ": " + value, error);
    if (errno == ERANGE || v < low || v > high)
      return Refuse(outOfRange + ": " + value, error);
    *out = static_cast<int>(v);
    return true;
  });
}

void OptionParser::AddDouble(char letter, double* out,
                             const std::function<bool(double)>& inRange,
                             const std::string& outOfRange,
                             const std::string& invalid) {
  CHECK_AT(kModule, static_cast<bool>(inRange));
  const std::string notANumber = NotANumber(letter, invalid);
  Add(letter, [=](const char* value, std::string* error) {
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    if (end == value || *end != '\0' || std::isnan(v))
      return Refuse(notANumber + ": " + value, error);
    if (!inRange(v)) return Refuse(outOfRange + ": " + value, error);
    *out = v;
    return true;
  });
}

void OptionParser::AddString(char letter, std::string* out,
                             const std::string& emptyMessage,
                             size_t maxLength, const std::string& tooLong) {
  Add(letter, [=](const char* value, std::string* error) {
    if (value[0] == '\0') return Refuse(emptyMessage, error);
    if (std::strlen(value) > maxLength)
      return Refuse(tooLong + ": " + value, error);
    *out = value;
    return true;
  });
}

void OptionParser::AddCustom(char letter, const Handler& handler) {
  CHECK_AT(kModule, static_cast<bool>(handler));
  Add(letter, handler);
}

void OptionParser::Require(char letter) {
  CHECK_AT(kModule, Find(letter) != nullptr);
  _required.push_back(letter);
}

bool OptionParser::Parse(int argc, char** argv, int first,
                         std::string* error) {
  CHECK_AT(kModule, first >= 0 && error != nullptr);
  for (Option& option : _options) option.given = false;
  for (int k = first; k < argc;)
    if (!WalkArgument(argc, argv, &k, error)) return false;
  for (char letter : _required)
    if (!Find(letter)->given)
      return Refuse(_wording.missingRequired + " -" + letter, error);
  return true;
}

bool OptionParser::Given(char letter) const {
  const Option* option = Find(letter);
  return option != nullptr && option->given;
}

void OptionParser::Add(char letter, const Handler& handler) {
  CHECK_AT(kModule, letter != '\0' && Find(letter) == nullptr);
  _options.push_back(Option{letter, handler, false, false});
}

void OptionParser::AddFlag(char letter, bool* out) {
  Add(letter, [out](const char*, std::string*) {
    *out = true;
    return true;
  });
  _options.back().flag = true;
}

OptionParser::Option* OptionParser::Find(char letter) {
  const OptionParser* self = this;
  return const_cast<Option*>(self->Find(letter));
}

const OptionParser::Option* OptionParser::Find(char letter) const {
  for (const Option& option : _options)
    if (option.letter == letter) return &option;
  return nullptr;
}

// Takes the argument at *k, and an option's value after it, and moves *k
// past what it took. An unknown option is refused as such, with or without
// a value after it.
bool OptionParser::WalkArgument(int argc, char** argv, int* k,
                                std::string* error) {
  const char* arg = argv[*k];
  if (!IsOption(arg)) {
    if (!_positional || arg[0] == '-')
      return Refuse(_wording.unrecognized + " " + arg, error);
    ++*k;
    return _positional(arg, error);
  }
  Option* option = Find(arg[1]);
  if (option == nullptr)
    return Refuse(_wording.unrecognized + " " + arg, error);
  if (option->flag) {
    ++*k;
    option->handler(nullptr, error);
    option->given = true;
    return true;
  }
  if (*k + 1 >= argc)
    return Refuse(_wording.missingValue + " " + arg, error);
  const char* value = argv[*k + 1];
  *k += 2;
  if (!option->handler(value, error)) return false;
  option->given = true;
  return true;
}
