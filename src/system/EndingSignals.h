#pragma once
#include <cstdint>
#include <string>

#include "system/Files.h"

namespace whorls::sys {

// The capture's temporaries must not outlive it. While the run goes, what ends the program from
// outside first removes the registered temporaries, then ends the program as it would have:
// on POSIX the signals SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2
// (unless the program was started with one ignored), on Windows Ctrl-C, Ctrl-Break and the
// console's closing. While the files are put in place they are held back instead
// (BlockedEndingSignals), so that one takes effect only when that is done. SIGXFSZ is ignored,
// so that a file grown past the size limit is a write error that the capture reports.
namespace ending_signals {

// At most this many temporary files can be registered, besides one folder.
inline constexpr int kMaxFiles = 4;

void install();
// Registers a file for removal, or the folder, which is removed after the files (it must then
// hold nothing else). `open` is the file's descriptor or handle while it is open: Windows
// removes no open file, so it is closed first there. Call with the signals blocked, in the same
// block as the temporary is made, so that nothing falls between the two. False if there is no
// room or the path is too long.
bool registerFile(const std::string& path, std::intptr_t open = -1);
// The same for a file this program has open.
inline bool registerFile(const std::string& path, const NewFile& open) {
  return registerFile(path, open.native());
}
bool registerFolder(const std::string& path);
// The file registered as open with `open` is being closed: the ending no longer closes it (on
// Windows, where the handle's value could meanwhile name something else).
void forgetOpen(std::intptr_t open);
// Forgets every registered temporary (once they are removed or put in place).
void clear();

}  // namespace ending_signals

// Holds the ending signals back for its lifetime; one that arrives meanwhile takes effect after.
class BlockedEndingSignals {
 public:
  BlockedEndingSignals();
  ~BlockedEndingSignals();
  BlockedEndingSignals(const BlockedEndingSignals&) = delete;
  BlockedEndingSignals& operator=(const BlockedEndingSignals&) = delete;

 private:
  // The signal mask it replaced (a sigset_t on POSIX).
  alignas(8) unsigned char previous_[128];
};

}  // namespace whorls::sys
