#pragma once
#include <signal.h>

#include <string>

namespace whorls::capture {

// The capture's temporaries must not outlive it. While the run goes, a signal that ends the
// program (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, unless the
// program was started with it ignored) first removes the registered temporaries, then ends the
// program with the signal's default action. While the files are put in place the same signals
// are blocked instead (BlockedEndingSignals), so that a signal then takes effect only when that
// is done. SIGXFSZ is ignored, so that a file grown past the size limit is a write error that
// the capture reports.
namespace ending_signals {

// At most this many temporary files can be registered, besides one folder.
inline constexpr int kMaxFiles = 4;

void install();
// Registers a file for removal, or the folder, which is removed after the files (it must then
// hold nothing else). Call with the signals blocked, in the same block as the temporary is made,
// so that no signal falls between the two. False if there is no room or the path is too long.
bool registerFile(const std::string& path);
bool registerFolder(const std::string& path);
// Forgets every registered temporary (once they are removed or put in place).
void clear();

}  // namespace ending_signals

// Blocks the ending signals for its lifetime; one that arrives meanwhile is delivered after.
class BlockedEndingSignals {
 public:
  BlockedEndingSignals();
  ~BlockedEndingSignals();
  BlockedEndingSignals(const BlockedEndingSignals&) = delete;
  BlockedEndingSignals& operator=(const BlockedEndingSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace whorls::capture
