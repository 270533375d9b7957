#pragma once
#include <windows.h>

#include <chrono>

namespace whorls::sys {

// What a wait for handles, messages or a deadline ended on.
enum class WaitEnd { Handle, Message, Deadline };

// Waits until one of `handles` is signalled, or (with `messages`) a window message arrives for
// this thread, or `deadline` passes. The deadline is kept by a high-resolution waitable timer
// where Windows has one (the default timer tick, 15.6 ms, is longer than a hold's step), so that
// a hold ends on time. `count` is at most MAXIMUM_WAIT_OBJECTS - 1; `index` gets the handle's.
WaitEnd waitForHandles(const HANDLE* handles, DWORD count,
                       std::chrono::steady_clock::time_point deadline, bool messages = false,
                       DWORD* index = nullptr);

}  // namespace whorls::sys
