// Stopping a long call early. A caller that may want to stop a model's
// construction part-way (a Python session's Ctrl-C) hands it a StopCheck;
// the mining path asks it between passes and every kStopEvery transactions
// read or tree nodes counted. Once the check has said true the call stops
// where it is and fails with kInterrupted as its message; whatever it built
// until then is released by the caller as after any other failure.
//
// No check (a null pointer, the default everywhere) costs one comparison per
// transaction or node and never stops anything: the programs pass none.
#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <functional>

// Whether the call is to stop. Called on the calling thread; it may take a
// while (a Python check takes the interpreter's lock), hence the polling.
using StopCheck = std::function<bool()>;

// The message of a call that a StopCheck stopped.
inline constexpr const char* kInterrupted = "interrupted";

// How many transactions or nodes pass between two questions.
inline constexpr int kStopEvery = 4096;

// Asks a StopCheck every kStopEvery ticks and remembers a true answer. One
// poll serves one call on one thread. Borrows the check, which must outlive
// the poll.
class StopPoll {
 public:
  explicit StopPoll(const StopCheck* check) : _check(check) {}
  StopPoll(const StopPoll&) = delete;
  StopPoll& operator=(const StopPoll&) = delete;

  // One unit of work done: true once the call is to stop.
  bool Tick() {
    if (_check == nullptr) return false;
    if (++_ticks < kStopEvery) return _stopped;
    _ticks = 0;
    return Ask();
  }
  // Asks now (between passes): true once the call is to stop.
  bool Ask() {
    if (_check != nullptr && !_stopped) _stopped = (*_check)();
    return _stopped;
  }
  bool Stopped() const { return _stopped; }

 private:
  const StopCheck* _check;
  int _ticks = 0;
  bool _stopped = false;
};

#endif  // INTERRUPT_H
