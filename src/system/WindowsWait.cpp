/*
 * Turns a deadline into one more handle to wait on, a shared timer placed after the caller's
 * handles, and reads from the index that woke the wait what ended it. If the timer cannot be had
 * or set, the wait's own millisecond timeout stands in.
 */
#include "system/WindowsWait.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace whorls::sys {

namespace {

// Made once, at the first wait, and kept for the program's life.
HANDLE deadlineTimer() {
  static const HANDLE timer = [] {
    HANDLE made = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                           TIMER_ALL_ACCESS);
    // Before Windows 10 1803 there is no high-resolution timer: the ordinary one then.
    if (made == nullptr) made = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return made;
  }();
  return timer;
}

}  // namespace

WaitEnd waitForHandles(const HANDLE* handles, DWORD count,
                       std::chrono::steady_clock::time_point deadline, bool messages,
                       DWORD* index) {
  using std::chrono::steady_clock;
  HANDLE waited[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i)
    waited[i] = handles[i];
  DWORD all = count;
  DWORD timeout = INFINITE;
  const HANDLE timer = deadlineTimer();
  if (deadline != steady_clock::time_point::max()) {
    const auto now = steady_clock::now();
    if (now >= deadline) return WaitEnd::Deadline;
    // Never past a minute in one wait: the caller looks again.
    const auto left = std::min<steady_clock::duration>(deadline - now, std::chrono::minutes(1));
    // Rounded up so that the timer does not fire early; 1.5 ms gives 15,000 ticks.
    const auto ticks =
        std::chrono::ceil<std::chrono::duration<long long, std::ratio<1, 10'000'000>>>(left);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ticks.count());  // relative, in 100 ns units
    // Setting the timer again also clears a signal left by an earlier wait that a handle ended.
    if (timer != nullptr && ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      waited[all++] = timer;
    } else {
      timeout = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
  }
  // With no handle, message or time limit, nothing could ever end the wait.
  if (all == 0 && !messages && timeout == INFINITE) return WaitEnd::Deadline;
  // WaitForMultipleObjects refuses an empty list, hence the Sleep. MWMO_INPUTAVAILABLE also wakes
  // for messages already seen but still queued.
  const DWORD woke = messages ? ::MsgWaitForMultipleObjectsEx(all, waited, timeout, QS_ALLINPUT,
                                                              MWMO_INPUTAVAILABLE)
                              : (all == 0 ? (::Sleep(timeout), WAIT_TIMEOUT)
                                          : ::WaitForMultipleObjects(all, waited, FALSE, timeout));
  // With two handles and the timer, 0 and 1 are the caller's, 2 is the timer and 3 a message; the
  // timer and a timeout both fall through to Deadline.
  if (woke < WAIT_OBJECT_0 + count) {
    if (index) *index = woke - WAIT_OBJECT_0;
    return WaitEnd::Handle;
  }
  if (messages && woke == WAIT_OBJECT_0 + all) return WaitEnd::Message;
  return WaitEnd::Deadline;
}

}  // namespace whorls::sys
