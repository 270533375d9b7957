#pragma once
#include <cstdint>
#include <vector>

#include "display/DisplayObserver.h"
#include "display/KeyQueue.h"
#include "display/KeyString.h"
#include "display/Platform.h"

namespace whorls {

// What one poll gets from its key source: a key string (empty when no key was waiting), the end
// of redirected input, input that cannot be read, or the end of the run.
struct KeyTake {
  enum class Kind : std::uint8_t { Key, InputEnd, InputFailed, End };
  Kind kind = Kind::Key;
  KeyString key;
  int error = 0;  // the errno value of InputFailed

  static constexpr KeyTake of(KeyString key) { return {Kind::Key, key, 0}; }
  static constexpr KeyTake inputEnd() { return {Kind::InputEnd, {}, 0}; }
  static constexpr KeyTake inputFailed(int error) { return {Kind::InputFailed, {}, error}; }
  static constexpr KeyTake end() { return {Kind::End, {}, 0}; }
};

// Where the polls get their keys: the keyboard's queue, redirected standard input, or a script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The key for poll number `pollNumber`, counted from 1. Waits only for redirected input.
  virtual KeyTake take(long pollNumber) = 0;
};

// The keys of the keyboard's queue (terminal and window) under the poll's rules: Ctrl-Break is
// taken without a trace and the poll looks at the next key; a key without a key string uses up
// the poll, which then reports no key.
class QueuedKeys final : public KeySource {
 public:
  explicit QueuedKeys(KeyQueue& queue) : queue_(queue) {}
  KeyTake take(long pollNumber) override;

 private:
  KeyQueue& queue_;
};

// Redirected standard input: one byte per poll, waited for if need be (the backend goes on
// presenting meanwhile); its end ends the program. Exactly one byte is read at a time, so that
// whatever follows in a shared pipe stays there for whoever reads it next.
class RedirectedInput final : public KeySource {
 public:
  RedirectedInput(sys::Stream input, Platform& platform) : input_(input), platform_(platform) {}
  KeyTake take(long pollNumber) override;

 private:
  sys::Stream input_;
  Platform& platform_;
};

// A key of a script, queued just before a given poll: counted from the start of the run
// (poll 0 being before the first), or from the first poll of the playback (0 being that poll).
struct ScriptedKey {
  enum class From : std::uint8_t { Start, Playback };
  From from = From::Start;
  long poll = 0;
  KeyPress press;
};

// Keys from a script, for the capture tool, tests and benchmarks. Keys due at the same poll wait
// in script order, and any number may wait. It must also watch the display calls
// (DisplayServices::addObserver) to see where the playback starts: the first page copy that no
// page selection since the last poll came before.
class ScriptedKeys final : public KeySource, public DisplayObserver {
 public:
  explicit ScriptedKeys(std::vector<ScriptedKey> script);

  KeyTake take(long pollNumber) override;
  // One more key, before the poll it is due at (a key due at a poll already made waits for
  // the next one).
  void add(const ScriptedKey& key);
  // The first poll of the playback, or 0 while it has not started.
  long playbackStart() const { return playbackStart_; }

  void onSelect(int drawPage, int shownPage) override;
  void onCopy(int source, int destination) override;

 private:
  void admitDue(long pollNumber);

  std::vector<ScriptedKey> fromStart_;     // by poll, script order kept within a poll
  std::vector<ScriptedKey> fromPlayback_;  // the same
  std::size_t nextFromStart_ = 0;
  std::size_t nextFromPlayback_ = 0;
  std::vector<KeyPress> waiting_;  // room for the whole script, taken from the front
  std::size_t nextWaiting_ = 0;
  long lastPoll_ = 0;
  bool selectedSinceLastPoll_ = false;
  long playbackStart_ = 0;
};

// Ends the run just before poll `maxPolls` + 1, as the program's end would.
class PollLimit final : public KeySource {
 public:
  PollLimit(KeySource& keys, long maxPolls) : keys_(keys), maxPolls_(maxPolls) {}
  KeyTake take(long pollNumber) override {
    if (pollNumber <= maxPolls_) return keys_.take(pollNumber);
    reached_ = true;
    return KeyTake::end();
  }
  void setMaxPolls(long maxPolls) { maxPolls_ = maxPolls; }
  // Whether the run ended at the limit.
  bool reached() const { return reached_; }

 private:
  KeySource& keys_;
  long maxPolls_;
  bool reached_ = false;
};

}  // namespace whorls
