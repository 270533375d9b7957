#pragma once
#include <termios.h>

namespace whorls::terminal_restore {

// Puts the terminal back as the program found it on every way out: the normal end, a fatal
// error, SIGTERM, SIGHUP, SIGQUIT, a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), and an
// exit() from deep inside a library. What
// it does in a signal handler is async-signal-safe: one write() of a fixed byte string and one
// tcsetattr(), then the signal is raised again with its default action.

// Remembers the settings to go back to and installs the signal handlers (once).
void saveSettings(int fd, const termios& settings);
// The bytes that undo the output side (leave the alternate screen, show the cursor, ...),
// written to `fd` before the settings are restored. At most 255 bytes; empty to write nothing.
void setRestoreSequence(const char* bytes, int fd = 1);
// Restores now, at most once until saveSettings() is called again. Async-signal-safe.
void restoreNow();
// Installs the handlers without any saved settings (for output-only use of the terminal).
void installSignalHandlers();

}  // namespace whorls::terminal_restore
