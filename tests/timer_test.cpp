/*
 * Checks a timer that sums process time over start and stop intervals, an event counter and a time
 * stamp, mostly through the text they print. Timer tests burn real processor time between Start
 * and Stop, since short intervals could measure as zero. Expected reports are built from the
 * object's own getters, so they hold whatever the clock measured. Misuse of a timer, such as
 * starting it twice, must end the process, which the death tests check by the assertion text.
 */
#include "timeutil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/times.h>
#include <unistd.h>

#include "test_util.h"

namespace {

// Spins until the process has used at least one more tick of user time and
// one more tick of real time, so an interval around it is never empty.
void BurnATick() {
  struct tms t;
  clock_t wall0 = times(&t);
  clock_t user0 = t.tms_utime;
  // volatile makes the compiler carry out the additions; without it the loop could be removed and
  // use no user time. The sum may wrap, which is well defined for unsigned values.
  volatile unsigned long sink = 0;
  for (;;) {
    for (int k = 0; k < 100000; k++) sink = sink + k;
    clock_t wall = times(&t);
    // Both clocks are needed: real time goes on while the process is waiting, and user time can
    // lag behind it on a busy machine.
    if (t.tms_utime > user0 && wall > wall0) break;
  }
}

std::string Report(Timer& t) {
  std::ostringstream os;
  os << t;
  return os.str();
}

std::string ExpectedReport(const std::string& name, double sys, double user,
                           double wall) {
  std::ostringstream os;
  // The values go through a stream with default formatting, as in Report, so both sides round
  // alike. The total is added before it is printed; adding the rounded figures could differ in the
  // last digit.
  os << name << " Sys: " << sys << " User: " << user << " Total: " << sys + user
     << " Wall: " << wall << "\n";
  return os.str();
}

std::string Captured(const std::function<void()>& print) {
  testing::internal::CaptureStdout();
  print();
  // Text may still sit in the buffer of std::cout, so it is flushed before the capture is read. As
  // captures of one stream can't be nested, print must not start its own.
  std::cout.flush();
  return testing::internal::GetCapturedStdout();
}

// What display writes on the stream it is given; nothing may reach
// standard output.
std::string Shown(const std::function<void(std::ostream&)>& display) {
  std::ostringstream os;
  EXPECT_EQ(Captured([&] { display(os); }), "");
  return os.str();
}

std::string TimerReport(const std::string& expr) {
  // This is a regular expression, matched against what the dying process prints. The line number
  // is left open, and callers must escape special characters in expr, as they do with the dot in
  // "t\\.is_running". The opening quote ties expr to the start of the asserted condition.
  return "timer/timeutil:[0-9]+: failed assertion `" + expr + "'";
}

}  // namespace

// ---- Timer -------------------------------------------------------------------

TEST(Timer, NeverStartedReportsZero) {
  Timer named("build");
  Timer unnamed;
  for (Timer* t : {&named, &unnamed}) {
    EXPECT_EQ(t->SystemTime(), 0.0);
    EXPECT_EQ(t->UserTime(), 0.0);
    EXPECT_EQ(t->WallClockTime(), 0.0);
  }
  EXPECT_EQ(Report(named), "build Sys: 0 User: 0 Total: 0 Wall: 0\n");
  // With an empty name the separating space remains, so the line starts with a blank.
  EXPECT_EQ(Report(unnamed), " Sys: 0 User: 0 Total: 0 Wall: 0\n");
}

TEST(Timer, IntervalsAccumulateAndClearResets) {
  Timer t("phase");
  t.Start();
  BurnATick();
  t.Stop();
  double user1 = t.UserTime();
  double wall1 = t.WallClockTime();
  EXPECT_GT(user1, 0.0);
  EXPECT_GT(wall1, 0.0);
  // The burning runs in user mode, so system time may well stay at 0 and just a lower bound is
  // certain.
  EXPECT_GE(t.SystemTime(), 0.0);

  t.Start();
  BurnATick();
  t.Stop();
  EXPECT_GT(t.UserTime(), user1);
  EXPECT_GT(t.WallClockTime(), wall1);

  t.Clear();
  EXPECT_EQ(t.SystemTime(), 0.0);
  EXPECT_EQ(t.UserTime(), 0.0);
  EXPECT_EQ(t.WallClockTime(), 0.0);
  EXPECT_EQ(Report(t), "phase Sys: 0 User: 0 Total: 0 Wall: 0\n");
  t.Start();  // Clear leaves the timer stopped
  t.Stop();
}

TEST(Timer, OpenIntervalIsNotCounted) {
  Timer t;
  t.Start();
  BurnATick();
  // The sums change at Stop, so a running timer still shows its earlier total, here 0. To read an
  // interval, stop the timer first.
  EXPECT_EQ(t.UserTime(), 0.0);
  EXPECT_EQ(t.WallClockTime(), 0.0);
  EXPECT_EQ(Report(t), " Sys: 0 User: 0 Total: 0 Wall: 0\n");
  t.Stop();
  EXPECT_GT(t.UserTime(), 0.0);
}

TEST(Timer, ClearStopsARunningTimer) {
  Timer t;
  t.Start();
  t.Clear();
  t.Start();  // would abort if Clear had left it running
  t.Stop();
}

TEST(Timer, ReportIsOneLineInBothForms) {
  TempDir dir;
  Timer t("Tree building");
  t.Start();
  BurnATick();
  t.Stop();
  std::string expected = ExpectedReport("Tree building", t.SystemTime(),
                                        t.UserTime(), t.WallClockTime());
  EXPECT_EQ(Report(t), expected);
  EXPECT_EQ(Captured([&] { std::cout << t; }), expected);
  {
    // The inner block ends the life of the file stream, which writes out its buffer and closes it
    // before the file is read back.
    std::ofstream f(dir.File("report"));
    f << t;
  }
  EXPECT_EQ(ReadFile(dir.File("report")), expected);
}

TEST(Timer, ReportInsideALongerLine) {
  Timer t("x");
  std::ostringstream os;
  os << "Tree building time for block " << 3 << " ::: " << t;
  EXPECT_EQ(os.str(),
            "Tree building time for block 3 ::: x Sys: 0 User: 0 Total: 0 "
            "Wall: 0\n");
}

TEST(Timer, OutputWritesTabSeparatedFields) {
  TempDir dir;
  Timer t("ignored");
  t.Start();
  BurnATick();
  t.Stop();
  {
    std::ofstream f(dir.File("out"));
    // Output returns the stream it was given so that calls can be chained. It writes no name and
    // puts the system time first, whereas Display puts the total first.
    std::ofstream& same = t.Output(f);
    EXPECT_EQ(&same, &f);
  }
  std::ostringstream expected;
  expected << t.SystemTime() << "\t" << t.UserTime() << "\t"
           << t.SystemTime() + t.UserTime() << "\t" << t.WallClockTime()
           << "\n";
  EXPECT_EQ(ReadFile(dir.File("out")), expected.str());
}

TEST(Timer, DisplayForms) {
  Timer named("load");
  Timer unnamed;
  EXPECT_EQ(Shown([&](std::ostream& os) { named.Display(os); }),
            "load:0 ( 0u 0s )");
  EXPECT_EQ(Shown([&](std::ostream& os) { unnamed.Display(os); }),
            "0 ( 0u 0s )");
  // A label passed to Display takes the place of the timer's name and stands on a line of its own.
  // None of these forms ends with a newline, so the caller has to add one.
  EXPECT_EQ(Shown([&](std::ostream& os) { named.Display(os, "Counting"); }),
            "Counting:\n0 ( 0u 0s )");

  named.Start();
  BurnATick();
  named.Stop();
  std::ostringstream shortForm;
  shortForm << named.SystemTime() + named.UserTime() << " ( "
            << named.UserTime() << "u " << named.SystemTime() << "s )";
  EXPECT_EQ(Shown([&](std::ostream& os) { named.Display(os); }),
            "load:" + shortForm.str());
}

TEST(Timer, CopyKeepsNameSumsAndRunningState) {
  Timer t("copied");
  t.Start();
  BurnATick();
  t.Stop();
  Timer stopped(t);
  EXPECT_EQ(Report(stopped), Report(t));

  t.Start();
  // Copying a running timer is allowed. From here on the two run independently, and each needs its
  // own Stop.
  Timer running(t);
  BurnATick();
  // Had the copy been made as stopped, this call would abort. Its sum is the earlier total plus
  // the new interval, hence larger than that of the first copy.
  running.Stop();  // the copy carries the start of the open interval
  EXPECT_GT(running.UserTime(), stopped.UserTime());
  t.Stop();
}

TEST(Timer, ArithmeticOnSums) {
  Timer a("a");
  Timer b("b");
  a.Start();
  BurnATick();
  BurnATick();
  a.Stop();
  b.Start();
  BurnATick();
  b.Stop();
  const std::string aBefore = Report(a);
  const std::string bBefore = Report(b);

  Timer sum = a + b;
  EXPECT_EQ(Report(a), aBefore);  // operands unchanged
  EXPECT_EQ(Report(b), bBefore);
  // The comparison allows a tiny rounding difference, as the sum may be formed before or after
  // conversion to seconds.
  EXPECT_DOUBLE_EQ(sum.UserTime(), a.UserTime() + b.UserTime());
  EXPECT_DOUBLE_EQ(sum.SystemTime(), a.SystemTime() + b.SystemTime());
  EXPECT_DOUBLE_EQ(sum.WallClockTime(), a.WallClockTime() + b.WallClockTime());
  // The result of a binary operator carries the left operand's name, as rfind at position 0
  // checks.
  EXPECT_EQ(Report(sum).rfind("a Sys: ", 0), 0u);

  Timer diff = a - b;
  EXPECT_DOUBLE_EQ(diff.UserTime(), a.UserTime() - b.UserTime());
  EXPECT_DOUBLE_EQ(diff.WallClockTime(), a.WallClockTime() - b.WallClockTime());
  EXPECT_EQ(Report(diff).rfind("a Sys: ", 0), 0u);

  Timer zero = a - a;
  EXPECT_EQ(zero.SystemTime(), 0.0);
  EXPECT_EQ(zero.UserTime(), 0.0);
  EXPECT_EQ(zero.WallClockTime(), 0.0);

  Timer acc("acc");
  // Compound operators keep the name of the timer they change, so acc stays "acc". Starting from
  // zero, a + b - b must lead back to a.
  acc += a;
  acc += b;
  EXPECT_DOUBLE_EQ(acc.UserTime(), sum.UserTime());
  acc -= b;
  EXPECT_DOUBLE_EQ(acc.UserTime(), a.UserTime());
  EXPECT_DOUBLE_EQ(acc.WallClockTime(), a.WallClockTime());
  EXPECT_EQ(Report(acc).rfind("acc Sys: ", 0), 0u);
}

TEST(TimerDeathTest, StartTwiceAndStopWhenStopped) {
  // The statement runs in a child process, so the abort doesn't end the test program. The timer is
  // created inside it to start from a known state.
  EXPECT_DEATH(
      {
        Timer t;
        t.Start();
        t.Start();
      },
      TimerReport("is_running == FALSE"));
  EXPECT_DEATH(
      {
        Timer t;
        t.Stop();
      },
      TimerReport("is_running == TRUE"));
  EXPECT_DEATH(
      {
        Timer t;
        t.Start();
        t.Stop();
        t.Stop();
      },
      TimerReport("is_running == TRUE"));
}

TEST(TimerDeathTest, ArithmeticWithARunningTimer) {
  // The operand is checked first, then the timer itself.
  struct Case {
    const char* op;
    std::function<void(Timer&, Timer&)> apply;
  } cases[] = {
      {"+=", [](Timer& l, Timer& r) { l += r; }},
      {"-=", [](Timer& l, Timer& r) { l -= r; }},
      {"+", [](Timer& l, Timer& r) { Timer x = l + r; }},
      {"-", [](Timer& l, Timer& r) { Timer x = l - r; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("operator ") + c.op);
    EXPECT_DEATH(
        {
          Timer l;
          Timer r;
          r.Start();
          c.apply(l, r);
        },
        TimerReport("t\\.is_running == FALSE"));
    // With r stopped, the complaint is about the timer itself. The quote in front of the pattern
    // keeps it from matching the operand's "t.is_running" message.
    EXPECT_DEATH(
        {
          Timer l;
          Timer r;
          l.Start();
          c.apply(l, r);
        },
        TimerReport("is_running == FALSE"));
    // Both are running, so the message shows which check comes first: it has to name the operand
    // t.
    EXPECT_DEATH(
        {
          Timer l;
          Timer r;
          l.Start();
          r.Start();
          c.apply(l, r);
        },
        TimerReport("t\\.is_running == FALSE"));
  }
}

// ---- Counter -----------------------------------------------------------------

TEST(Counter, ArithmeticTable) {
  Counter a("a");
  Counter b("b");
  for (int k = 0; k < 7; k++) a.Inc();
  for (int k = 0; k < 3; k++) b.Inc();
  struct Case {
    const char* what;
    long got;
    long expected;
  } cases[] = {
      {"a + b", (a + b).Ticks(), 10},
      {"a - b", (a - b).Ticks(), 4},
      {"b - a", (b - a).Ticks(), -4},
      {"a - a", (a - a).Ticks(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(a.Ticks(), 7);  // operands unchanged
  EXPECT_EQ(b.Ticks(), 3);

  Counter c(a);
  c += b;
  EXPECT_EQ(c.Ticks(), 10);
  // Subtracting twice gives 10 - 3 - 3 = 4, so b must be unchanged by its use as an operand.
  c -= b;
  c -= b;
  EXPECT_EQ(c.Ticks(), 4);
}

TEST(Counter, ResultsCarryTheLeftName) {
  Counter a("hits");
  Counter b("misses");
  a.Inc();
  Counter sum = a + b;
  EXPECT_EQ(Shown([&](std::ostream& os) { sum.Display(os); }), "hits:1\n");
  Counter diff = b - a;
  EXPECT_EQ(Shown([&](std::ostream& os) { diff.Display(os); }), "misses:-1\n");
}

TEST(Counter, ClearIncAndTicks) {
  Counter c("c");
  EXPECT_EQ(c.Ticks(), 0);
  c.Inc();
  c.Inc();
  EXPECT_EQ(c.Ticks(), 2);
  c.Clear();
  EXPECT_EQ(c.Ticks(), 0);
}

TEST(Counter, DisplayForms) {
  Counter named("scans");
  Counter unnamed;
  for (int k = 0; k < 5; k++) named.Inc();
  unnamed.Inc();
  EXPECT_EQ(Shown([&](std::ostream& os) { named.Display(os); }), "scans:5\n");
  EXPECT_EQ(Shown([&](std::ostream& os) { unnamed.Display(os); }),
            "(Unnamed Counter):1\n");
  // The label replaces the name and is followed by a colon and a space, while the counter's own
  // name is followed by the colon alone.
  EXPECT_EQ(Shown([&](std::ostream& os) { named.Display(os, "Blocks read"); }),
            "Blocks read: 5\n");
  // A copy of an unnamed counter must still count as unnamed and show the same placeholder.
  Counter copy(unnamed);
  EXPECT_EQ(Shown([&](std::ostream& os) { copy.Display(os); }),
            "(Unnamed Counter):1\n");
  std::ostringstream os;
  os << named;
  EXPECT_EQ(os.str(), "5");
}

// ---- TimeStamp ---------------------------------------------------------------

TEST(TimeStamp, UnsetStampShowsTheEpoch) {
  TimeStamp stamp;
  time_t zero = 0;
  // ctime gives local time, so the expected text comes from the same call and not from a fixed
  // string. It ends with a newline, which Display keeps and the stream operator leaves out.
  std::string text = std::ctime(&zero);
  EXPECT_EQ(Shown([&](std::ostream& os) { stamp.Display(os); }), text);
  std::ostringstream os;
  os << stamp;
  EXPECT_EQ(os.str() + "\n", text);
}

TEST(TimeStamp, SetTakesTheCurrentTime) {
  TimeStamp stamp;
  time_t before = std::time(nullptr);
  stamp.Set();
  time_t after = std::time(nullptr);
  std::ostringstream os;
  os << stamp;
  // ctime returns a shared static buffer that the next call overwrites, so each result is copied
  // into a string at once.
  std::string lo = std::ctime(&before);
  std::string hi = std::ctime(&after);
  lo.pop_back();
  hi.pop_back();
  // The clock may pass to the next second between the two readings, so the stamp may match either
  // end.
  EXPECT_TRUE(os.str() == lo || os.str() == hi) << os.str();
  std::string shown = Shown([&](std::ostream& out) { stamp.Display(out); });
  EXPECT_EQ(shown, os.str() + "\n");
}
