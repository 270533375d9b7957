#include <windows.h>

#include <atomic>
#include <cstring>

#include "system/EndingSignals.h"

namespace whorls::sys {

namespace {

constexpr std::size_t kMaxPath = 32768;

// Plain arrays, as on POSIX: the handler runs on a thread of its own while the program goes on,
// and must find every entry complete. The lock is what BlockedEndingSignals holds; the handler
// takes it and never gives it back, so that nothing is made after it has cleaned up.
char files[ending_signals::kMaxFiles][kMaxPath];
std::atomic<std::intptr_t> openFiles[ending_signals::kMaxFiles];
std::atomic<int> fileCount{0};
char folder[kMaxPath];
std::atomic<bool> haveFolder{false};
CRITICAL_SECTION lock;
std::atomic<bool> installed{false};

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  ::EnterCriticalSection(&lock);
  const int count = fileCount.load();
  // Windows removes no file that is open: each is closed first.
  for (int i = 0; i < count; ++i) {
    const std::intptr_t open = openFiles[i].exchange(-1);
    if (open != -1) ::CloseHandle(reinterpret_cast<HANDLE>(open));
    ::DeleteFileA(files[i]);
  }
  if (haveFolder.load()) ::RemoveDirectoryA(folder);
  // And then the end the program would have had, the default handler's: for Ctrl-C and
  // Ctrl-Break that status (the console's closing ends the process anyway).
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return FALSE;
}

bool copyPath(char (&to)[kMaxPath], const std::string& path) {
  if (path.size() >= kMaxPath) return false;
  std::memcpy(to, path.c_str(), path.size() + 1);
  return true;
}

void ensureLock() {
  // Made before any block is asked for: the handler is installed first thing.
  static const bool made = [] {
    ::InitializeCriticalSection(&lock);
    return true;
  }();
  (void)made;
}

}  // namespace

namespace ending_signals {

void install() {
  ensureLock();
  if (!installed.exchange(true)) ::SetConsoleCtrlHandler(onControl, TRUE);
}

bool registerFile(const std::string& path, std::intptr_t open) {
  const int count = fileCount.load();
  if (count == kMaxFiles || !copyPath(files[count], path)) return false;
  openFiles[count].store(open);
  fileCount.store(count + 1);
  return true;
}

bool registerFolder(const std::string& path) {
  if (haveFolder.load() || !copyPath(folder, path)) return false;
  haveFolder.store(true);
  return true;
}

void forgetOpen(std::intptr_t open) {
  for (auto& file : openFiles) {
    std::intptr_t expected = open;
    file.compare_exchange_strong(expected, -1);
  }
}

void clear() {
  fileCount.store(0);
  haveFolder.store(false);
}

}  // namespace ending_signals

BlockedEndingSignals::BlockedEndingSignals() {
  ensureLock();
  ::EnterCriticalSection(&lock);
}

BlockedEndingSignals::~BlockedEndingSignals() {
  ::LeaveCriticalSection(&lock);
}

}  // namespace whorls::sys
