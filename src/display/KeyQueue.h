#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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

// First-in first-out queue of key presses, filled by the backends at the polls and holds and
// read by the polls. Fixed capacity, like a keyboard buffer: presses beyond it are dropped.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  void push(KeyPress press) {
    if (count_ == kCapacity) return;
    ring_[(head_ + count_) % kCapacity] = press;
    ++count_;
  }

  std::optional<KeyPress> take() {
    if (count_ == 0) return std::nullopt;
    KeyPress press = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return press;
  }

  std::size_t size() const { return count_; }

 private:
  std::array<KeyPress, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace whorls
