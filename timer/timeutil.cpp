/*
 * Measures processor and elapsed time over start/stop intervals, counts events and prints calendar
 * times. Timer readings stay in clock ticks from Start through Stop and through arithmetic; they
 * become seconds only in the three time getters, which the report functions call. Start and Stop
 * must alternate, since is_running decides which calls and sums pass the checks. Timer and Counter
 * each own a private copy of their name, and their binary operators work on a copy of the left
 * operand through the compound ones.
 */
#include "timeutil.h"

#include <cstring>
#include <unistd.h>

#include "globals.h"
#include "macros.h"

namespace {

// Returns a new[] array that the caller must release with delete[], or null for a null name. The
// extra byte holds the terminator.
char* CopyName(const char* name) {
  if (name == nullptr) return nullptr;
  char* copy = new char[std::strlen(name) + 1];
  std::strcpy(copy, name);
  return copy;
}

// Ticks per second, the unit in which times() reports; the getters divide by it.
int ClockTick() { return static_cast<int>(sysconf(_SC_CLK_TCK)); }

// The text of ctime (newline included) in a buffer of the caller's, so that
// two threads showing times do not share the C library's; null when the time
// has no such text.
const char* CalendarText(time_t t, char (&buffer)[64]) {
  // ctime_r needs at least 26 bytes. The result points into buffer, so it must not outlive it.
  return ctime_r(&t, buffer);
}

}  // namespace

// ---- Timer -----------------------------------------------------------------

Timer::Timer() : Timer(nullptr) {}

Timer::Timer(const char* name)
    : name(CopyName(name)),
      is_running(FALSE),
      clock_tick(ClockTick()),
      system_started(0),
      user_started(0),
      wall_clock_started(0),
      system_accum(0),
      user_accum(0),
      wall_clock_accum(0) {}

// The start values only mean something for an open interval.
Timer::Timer(const Timer& t)
    : name(CopyName(t.name)),
      is_running(t.is_running),
      clock_tick(t.clock_tick),
      system_started(t.is_running ? t.system_started : 0),
      user_started(t.is_running ? t.user_started : 0),
      wall_clock_started(t.is_running ? t.wall_clock_started : 0),
      system_accum(t.system_accum),
      user_accum(t.user_accum),
      wall_clock_accum(t.wall_clock_accum) {}

// Each constructor made its own copy of the name, so no two timers delete the same array; for a
// null name delete[] does nothing.
Timer::~Timer() { delete[] name; }

void Timer::Start() {
  CHECK_AT("timer/timeutil", is_running == FALSE);
  struct tms now;
  // The wall value counts from an arbitrary point, so only the difference between two calls has
  // meaning. The processor times cover the whole process, not just the calling thread.
  wall_clock_started = times(&now);
  user_started = now.tms_utime;
  system_started = now.tms_stime;
  is_running = TRUE;
}

void Timer::Stop() {
  CHECK_AT("timer/timeutil", is_running == TRUE);
  struct tms now;
  clock_t wall = times(&now);
  // Adds to earlier intervals instead of replacing them. With 100 ticks per second, a start at
  // 1000 and a stop at 1250 add 250 ticks, or 2.5 seconds.
  wall_clock_accum += wall - wall_clock_started;
  user_accum += now.tms_utime - user_started;
  system_accum += now.tms_stime - system_started;
  is_running = FALSE;
}

// Also allowed on a running timer, whose open interval is then dropped. The start values can stay
// as they are because Start overwrites all three.
void Timer::Clear() {
  is_running = FALSE;
  system_accum = 0;
  user_accum = 0;
  wall_clock_accum = 0;
}

Timer& Timer::operator+=(const Timer& t) {
  CHECK_AT("timer/timeutil", t.is_running == FALSE);
  CHECK_AT("timer/timeutil", is_running == FALSE);
  system_accum += t.system_accum;
  user_accum += t.user_accum;
  wall_clock_accum += t.wall_clock_accum;
  return *this;
}

Timer& Timer::operator-=(const Timer& t) {
  CHECK_AT("timer/timeutil", t.is_running == FALSE);
  CHECK_AT("timer/timeutil", is_running == FALSE);
  system_accum -= t.system_accum;
  user_accum -= t.user_accum;
  wall_clock_accum -= t.wall_clock_accum;
  return *this;
}

Timer Timer::operator+(const Timer& t) const {
  // The copy takes the left operand's name and running state, so a running left operand still
  // fails the check in operator+=.
  Timer sum(*this);
  sum += t;
  return sum;
}

Timer Timer::operator-(const Timer& t) const {
  Timer difference(*this);
  difference -= t;
  return difference;
}

double Timer::SystemTime() const {
  return static_cast<double>(system_accum) / clock_tick;
}

double Timer::UserTime() const {
  return static_cast<double>(user_accum) / clock_tick;
}

double Timer::WallClockTime() const {
  return static_cast<double>(wall_clock_accum) / clock_tick;
}

void Timer::simple_display(std::ostream& os) {
  // The total is processor time only: 1.5 user and 0.5 system print as "2 ( 1.5u 0.5s )".
  os << SystemTime() + UserTime() << " ( " << UserTime() << "u "
     << SystemTime() << "s )";
}

void Timer::Display(std::ostream& os) {
  if (name != nullptr) os << name << ":";
  simple_display(os);
}

void Timer::Display(std::ostream& os, const char* s) {
  os << s << ":" << std::endl;
  simple_display(os);
}

std::ofstream& Timer::Output(std::ofstream& f) {
  // Tab-separated columns without the name: system, user, their sum, then wall clock.
  f << SystemTime() << "\t" << UserTime() << "\t"
    << SystemTime() + UserTime() << "\t" << WallClockTime() << std::endl;
  return f;
}

// Both report forms write through the base stream so they cannot drift
// apart; an unnamed timer reports an empty name.
static void WriteReport(std::ostream& os, const Timer& t, const char* name) {
  os << (name != nullptr ? name : "") << " Sys: " << t.SystemTime()
     << " User: " << t.UserTime() << " Total: " << t.SystemTime() + t.UserTime()
     << " Wall: " << t.WallClockTime() << std::endl;
}

std::ostream& operator<<(std::ostream& os, Timer& t) {
  WriteReport(os, t, t.name);
  return os;
}

std::ofstream& operator<<(std::ofstream& f, Timer& t) {
  WriteReport(f, t, t.name);
  return f;
}

// ---- Counter ---------------------------------------------------------------

Counter::Counter(const char* name) : val(0), name(CopyName(name)) {}

Counter::Counter(const Counter& c) : val(c.val), name(CopyName(c.name)) {}

Counter::~Counter() { delete[] name; }

Counter& Counter::operator+=(const Counter& c) {
  val += c.val;
  return *this;
}

Counter& Counter::operator-=(const Counter& c) {
  // Nothing clamps the result: 3 minus 5 leaves -2.
  val -= c.val;
  return *this;
}

Counter Counter::operator+(const Counter& c) const {
  Counter sum(*this);
  sum += c;
  return sum;
}

Counter Counter::operator-(const Counter& c) const {
  Counter difference(*this);
  difference -= c;
  return difference;
}

void Counter::Clear() { val = 0; }

void Counter::Inc() { val++; }

long Counter::Ticks() const { return val; }

void Counter::Display(std::ostream& os) {
  if (name != nullptr) {
    os << name << ":" << val << std::endl;
  } else {
    os << "(Unnamed Counter):" << val << std::endl;
  }
}

void Counter::Display(std::ostream& os, const char* s) {
  // The label s replaces the stored name, which is not printed here.
  os << s << ": " << val << std::endl;
}

std::ostream& operator<<(std::ostream& os, Counter& c) {
  os << c.val;
  return os;
}

// ---- TimeStamp -------------------------------------------------------------

void TimeStamp::Set() { val = std::time(nullptr); }

// Before the first Set, val is 0 and the epoch is shown in local time. A time without text prints
// nothing.
void TimeStamp::Display(std::ostream& os) {
  char buffer[64];
  const char* text = CalendarText(val, buffer);
  if (text != nullptr) os << text;
}

std::ostream& operator<<(std::ostream& os, TimeStamp& t) {
  char buffer[64];
  const char* text = CalendarText(t.val, buffer);
  if (text == nullptr) return os;
  size_t len = std::strlen(text);
  // Drops the newline so that the time can stand inside a line: the usual 25 characters become 24.
  if (len > 0 && text[len - 1] == '\n') len--;
  os.write(text, static_cast<std::streamsize>(len));
  return os;
}
