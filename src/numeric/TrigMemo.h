#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace whorls {

// An angle's sine and cosine, as one lookup gives them.
template <typename Value>
struct SineCosine {
  Value sine, cosine;
};

// Sine and cosine are pure functions of their argument's bits, and the drawing asks for the
// same few angles again and again (a whorl's direction at every one of its dots, the eight
// directions of the rings at every ring): so each pair is computed once and remembered, and a
// remembered pair is bit for bit what computing it again would give.
template <typename Value>
class TrigMemo {
 public:
  // The argument's bits: its 64-bit significand, and sign, exponent and kind together.
  struct Key {
    std::uint64_t significand = 0;
    std::uint32_t rest = 0;
    friend constexpr bool operator==(const Key&, const Key&) = default;
  };
  using Pair = SineCosine<Value>;

  // The pair for `x` (whose bits are `key`), computed by `compute(x)` when not remembered.
  template <typename Compute>
  const Pair& of(const Value& x, Key key, Compute compute) {
    Entry& entry = entries_[slotOf(key)];
    if (!entry.used || !(entry.key == key)) {
      entry.pair = compute(x);
      entry.key = key;
      entry.used = true;
    }
    return entry.pair;
  }

 private:
  // Direct-mapped: enough slots for the angles the figure repeats, and a clash only costs a
  // computation.
  static constexpr std::size_t kSlots = 512;
  struct Entry {
    Key key;
    bool used = false;
    Pair pair{};
  };

  static std::size_t slotOf(const Key& key) {
    std::uint64_t h = key.significand ^ (std::uint64_t{key.rest} << 40);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (kSlots - 1);
  }

  std::array<Entry, kSlots> entries_{};
};

}  // namespace whorls
