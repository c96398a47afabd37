// Timer: system, user and wall-clock time accumulated over start/stop
// intervals, in clock ticks, reported in seconds. Counter: a named count.
// TimeStamp: a calendar time.
//
// Every report goes to a stream the caller hands in (Display, Output, <<);
// nothing is written to standard output.
//
// A timer is stopped after construction and after Clear. Only closed
// intervals are included in the sums and the report. Start on a running
// timer, Stop on a stopped one, and arithmetic with a running timer are
// programming errors reported through the assertion macro.
#ifndef TIMEUTIL_H
#define TIMEUTIL_H

#include <ctime>
#include <fstream>
#include <iostream>
#include <sys/times.h>

class Timer {
 public:
  Timer();
  explicit Timer(const char* name);
  Timer(const Timer& t);
  ~Timer();
  Timer& operator=(const Timer&) = delete;

  void Start();
  void Stop();
  void Clear();

  Timer& operator+=(const Timer& t);
  Timer& operator-=(const Timer& t);
  Timer operator+(const Timer& t) const;
  Timer operator-(const Timer& t) const;

  double SystemTime() const;
  double UserTime() const;
  double WallClockTime() const;

  // "<name>:<total> ( <user>u <system>s )" (no name: no "<name>:"), or with
  // s the line "<s>:" before it; no newline at the end.
  void Display(std::ostream& os);
  void Display(std::ostream& os, const char* s);
  std::ofstream& Output(std::ofstream& f);

  friend std::ostream& operator<<(std::ostream& os, Timer& t);
  friend std::ofstream& operator<<(std::ofstream& f, Timer& t);

 private:
  void simple_display(std::ostream& os);

  char* name;  // owned; null for an unnamed timer
  int is_running;
  int clock_tick;
  clock_t system_started;
  clock_t user_started;
  clock_t wall_clock_started;
  clock_t system_accum;
  clock_t user_accum;
  clock_t wall_clock_accum;
};

std::ostream& operator<<(std::ostream& os, Timer& t);
std::ofstream& operator<<(std::ofstream& f, Timer& t);

class Counter {
 public:
  explicit Counter(const char* name = nullptr);
  Counter(const Counter& c);
  ~Counter();
  Counter& operator=(const Counter&) = delete;

  Counter& operator+=(const Counter& c);
  Counter& operator-=(const Counter& c);
  Counter operator+(const Counter& c) const;
  Counter operator-(const Counter& c) const;

  void Clear();
  void Inc();
  long Ticks() const;

  // The line "<name>:<count>" ("(Unnamed Counter)" for no name), or with s
  // "<s>: <count>".
  void Display(std::ostream& os);
  void Display(std::ostream& os, const char* s);

  friend std::ostream& operator<<(std::ostream& os, Counter& c);

 private:
  long val;
  char* name;  // owned; may be null
};

std::ostream& operator<<(std::ostream& os, Counter& c);

class TimeStamp {
 public:
  void Set();
  // The time as ctime gives it, newline included.
  void Display(std::ostream& os);
  friend std::ostream& operator<<(std::ostream& os, TimeStamp& t);

 private:
  time_t val = 0;
};

std::ostream& operator<<(std::ostream& os, TimeStamp& t);

#endif  // TIMEUTIL_H
