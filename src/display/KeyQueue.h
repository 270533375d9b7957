#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

#include "display/KeyString.h"

namespace whorls {

// One key press as the keyboard delivers it. Ctrl-Break and the keys without a key string are
// queued like the others, because a poll must take them out of the queue in their turn.
struct KeyPress {
  enum class Kind : std::uint8_t { Key, CtrlBreak, Unlisted };
  Kind kind = Kind::Key;
  KeyString key;

  static constexpr KeyPress of(KeyString key) { return {Kind::Key, key}; }
  static constexpr KeyPress ctrlBreak() { return {Kind::CtrlBreak, {}}; }
  static constexpr KeyPress unlisted() { return {Kind::Unlisted, {}}; }
};

// First-in first-out queue of key presses, filled from any thread, read only by the polls.
// Fixed capacity, like a keyboard buffer: presses beyond it are dropped. Nothing here waits.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  void push(KeyPress press) { pushAll(&press, 1); }

  // Several presses at once: no poll can come between them.
  void pushAll(const KeyPress* presses, std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count && count_ < kCapacity; ++i) {
      ring_[(head_ + count_) % kCapacity] = presses[i];
      ++count_;
    }
  }

  std::optional<KeyPress> take() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    KeyPress press = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return press;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // A way out that is not a key, such as the window's close button: the next poll ends the
  // program as if the animation had called for its end.
  void requestEnd() { endRequested_.store(true); }
  bool endRequested() const { return endRequested_.load(); }

 private:
  mutable std::mutex mutex_;
  std::array<KeyPress, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::atomic<bool> endRequested_{false};
};

}  // namespace whorls
