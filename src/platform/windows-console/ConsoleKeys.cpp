/*
 * Switches a Windows console to raw key events, turns them into key presses on a queue, and puts
 * the console's modes back at the end. open() saves the old input mode and installs the control
 * and crash handlers; takeInput() then drains first the handler's counts and after them the
 * console's records. The handlers are plain functions without an object, so what they need lives
 * in file-wide variables, and the destructor, the control handler and the crash filter share one
 * restore().
 */
#include "platform/windows-console/ConsoleKeys.h"

#include <atomic>
#include <cstring>

#include "display/PcKeys.h"
#include "platform/windows-keys/VirtualKeys.h"

namespace whorls {

namespace {

// The control handler runs on a thread of its own: it only counts, and wakes the main thread.
std::atomic<int> breaks{0};
std::atomic<int> interrupts{0};
// Null while no ConsoleKeys is open, or when its event could not be made; onControl then only
// counts.
std::atomic<HANDLE> wakeHandle{nullptr};

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      breaks.fetch_add(1);
      break;
    case CTRL_C_EVENT:
      // Only when something turned the console's processing of it back on.
      interrupts.fetch_add(1);
      break;
    default:
      // The console is closing, or the session ending: the process goes, the console stays.
      console_restore::restore();
      return FALSE;
  }
  // Signalled after the count has gone up, so that the woken thread finds the press. Returning
  // TRUE keeps Windows from going on to its default handler, which would end the process.
  if (const HANDLE wake = wakeHandle.load()) ::SetEvent(wake);
  return TRUE;
}

// Continuing the search leaves the crash to be handled as it would have been without this filter.
LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
  console_restore::restore();
  return EXCEPTION_CONTINUE_SEARCH;
}

// Each flag is stored after the fields it covers, so a thread that sees it set also sees their
// values.
struct Saved {
  std::atomic<bool> haveInput{false}, haveOutput{false};
  HANDLE input = nullptr, output = nullptr;
  DWORD inputMode = 0, outputMode = 0;
  UINT codePage = 0;
  char leave[256] = {};
};
Saved saved;

pc_keys::Modifiers modifiersOf(DWORD state) {
  pc_keys::Modifiers held;
  held.shift = (state & SHIFT_PRESSED) != 0;
  held.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  held.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  held.capsLock = (state & CAPSLOCK_ON) != 0;
  held.numLock = (state & NUMLOCK_ON) != 0;
  // AltGr comes as Ctrl and right Alt together: a sign typed with it is what it types.
  if ((state & RIGHT_ALT_PRESSED) != 0 && (state & LEFT_CTRL_PRESSED) != 0)
    held.ctrl = held.alt = false;
  return held;
}

}  // namespace

namespace console_restore {

void saveInput(HANDLE input, DWORD mode) {
  saved.input = input;
  saved.inputMode = mode;
  saved.haveInput.store(true);
}

void saveOutput(HANDLE output, DWORD mode, UINT codePage, const char* leave) {
  saved.output = output;
  saved.outputMode = mode;
  saved.codePage = codePage;
  // Copies at most 255 bytes and never touches the last one, which stays zero and ends the text.
  std::strncpy(saved.leave, leave, sizeof saved.leave - 1);
  saved.haveOutput.store(true);
}

void restore() {
  // The exchange lets one caller alone do the work, even when the control handler's thread and the
  // destructor arrive together. `leave` goes out before the mode and code page change, as both
  // affect how the console reads it.
  if (saved.haveOutput.exchange(false)) {
    DWORD written = 0;
    ::WriteFile(saved.output, saved.leave, static_cast<DWORD>(std::strlen(saved.leave)), &written,
                nullptr);
    ::SetConsoleMode(saved.output, saved.outputMode);
    ::SetConsoleOutputCP(saved.codePage);
  }
  if (saved.haveInput.exchange(false)) ::SetConsoleMode(saved.input, saved.inputMode);
}

bool consoleIsOwn() {
  DWORD processes[2];
  // The count covers every process attached to the console. Started from a shell it is at least 2,
  // and on failure 0, so only an exact 1 means nobody else is there.
  return ::GetConsoleProcessList(processes, 2) == 1 && ::IsWindowVisible(::GetConsoleWindow());
}

void letConsoleGo() {
  ::FreeConsole();
}

}  // namespace console_restore

Result<std::unique_ptr<ConsoleKeys>> ConsoleKeys::open(HANDLE input, KeyQueue& queue) {
  using R = Result<std::unique_ptr<ConsoleKeys>>;
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return R::failure("standard input is not a console");
  // Key events only, as they come: no line editing, no echo, and Ctrl-C a key. Size changes are
  // events too.
  if (!::SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS))
    return R::failure("the console's input mode cannot be set");
  // Saved only after the new mode was accepted: a failed open leaves nothing to put back.
  console_restore::saveInput(input, mode);
  // An auto-reset event: the wait that it ends also clears it.
  const HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  wakeHandle.store(wake);
  ::SetConsoleCtrlHandler(onControl, TRUE);
  ::SetUnhandledExceptionFilter(onCrash);
  return std::unique_ptr<ConsoleKeys>(new ConsoleKeys(input, queue, wake));
}

ConsoleKeys::ConsoleKeys(HANDLE input, KeyQueue& queue, HANDLE wake)
    : input_(input), queue_(queue), wake_(wake) {}

ConsoleKeys::~ConsoleKeys() {
  ::SetConsoleCtrlHandler(onControl, FALSE);
  // Withdrawn before the handle is closed below, so that a later control event finds null.
  wakeHandle.store(nullptr);
  console_restore::restore();
  if (wake_) ::CloseHandle(wake_);
}

sys::Stream ConsoleKeys::stream() const {
  return sys::Stream(reinterpret_cast<sys::Stream::Native>(input_));
}

bool ConsoleKeys::takeResized() {
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

void ConsoleKeys::takeInput(Clock::time_point) {
  // Taking the count and zeroing it is one step, so a press that arrives meanwhile is kept for the
  // next call.
  for (int n = breaks.exchange(0); n > 0; --n)
    queue_.push(KeyPress::ctrlBreak());
  for (int n = interrupts.exchange(0); n > 0; --n)
    queue_.push(KeyPress::of(KeyString::character(3)));
  for (;;) {
    DWORD waiting = 0;
    // ReadConsoleInputW blocks on an empty buffer, hence the count first. With 100 records
    // waiting, one pass takes up to 64 and the next the rest.
    if (!::GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputW(input_, records, 64, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // Several size changes before takeResized() merge into one.
        resized_ = true;
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (!key.bKeyDown) continue;
      const pc_keys::Key pressed =
          windows_keys::keyOf(key.wVirtualKeyCode, (key.dwControlKeyState & ENHANCED_KEY) != 0);
      const pc_keys::Outcome outcome =
          pc_keys::pressOf(pressed, modifiersOf(key.dwControlKeyState),
                           windows_keys::typedCharacter(key.uChar.UnicodeChar));
      if (!outcome) continue;
      // A repeat count of 3 queues three presses; a count of 0 still queues one.
      for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat)
        queue_.push(*outcome);
    }
  }
}

}  // namespace whorls
