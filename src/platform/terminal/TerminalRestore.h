#pragma once
#include <termios.h>

namespace whorls::terminal_restore {

// Puts the terminal back as the program found it on every way out that leaves anything to run:
// the normal end, a fatal error, an exit() from deep inside a library, and every signal whose
// default action ends the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT, the crashes SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS, and SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT and the real-time signals),
// unless the program was started with it ignored. After SIGKILL nothing can run. What it does
// in a signal handler is async-signal-safe and never blocks: tcflush() of the output the
// terminal has not read, one write() of a fixed byte string to a descriptor that is
// non-blocking while the picture is up, fcntl() and tcsetattr(), then the signal is raised
// again with its default action.

// Remembers the settings to go back to and installs the signal handlers (once).
void saveSettings(int fd, const termios& settings);
// The bytes that undo the output side (leave the alternate screen, show the cursor, ...),
// written to `fd` before the settings are restored. At most 255 bytes; empty to write nothing.
void setRestoreSequence(const char* bytes, int fd = 1);
// The file status flags of `fd` to go back to (the terminal's open file is shared with the
// shell, which expects it blocking).
void saveFileFlags(int fd, int flags);
// Drops the output the terminal has not read yet, writes the restore sequence and puts the file
// flags back, at most once until they are set again; the terminal's settings stay as they are.
// Async-signal-safe.
void restoreOutput();
// Everything: restoreOutput(), then the settings, at most once until saveSettings() is called
// again. Async-signal-safe.
void restoreNow();
// Gives the terminal back as it was found (restoreNow) and stops the program for real, as
// SIGTSTP's default action does; returns once it is continued, with nothing set up again.
void stopUntilContinued();
// A job-control stop (SIGTSTP) puts the saved settings back while the program is stopped, and
// `running` again when it is continued. A backend that shows a picture in the terminal takes
// SIGTSTP over for as long as it does (it has the screen to put back too).
void handleJobControl(const termios& running);
// Installs the handlers without any saved settings (for output-only use of the terminal).
void installSignalHandlers();

}  // namespace whorls::terminal_restore
