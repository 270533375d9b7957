#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/TerminalKeyDecoder.h"

namespace whorls {
namespace {

using Clock = TerminalKeyDecoder::Clock;
using std::chrono::milliseconds;

std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    case KeyPress::Kind::Key:
      break;
  }
  if (press.key.size() == 1) return std::to_string(press.key[0]);
  return "0," + std::to_string(press.key[1]);
}

// The decoder as the keyboard's reader thread drives it: each chunk of bytes arrives at its
// time, and whatever is pending is settled after it and at the end.
struct Chunk {
  std::string bytes;
  int atMs;
};

std::vector<std::string> decode(const std::vector<Chunk>& chunks) {
  std::vector<std::string> keys;
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  const Clock::time_point start{};
  int last = 0;
  for (const Chunk& chunk : chunks) {
    const auto now = start + milliseconds(chunk.atMs);
    decoder.expire(now);
    for (char byte : chunk.bytes)
      decoder.feed(static_cast<std::uint8_t>(byte), now);
    decoder.endOfDelivery();
    decoder.expire(now);
    last = chunk.atMs;
  }
  decoder.expire(start + milliseconds(last + 1000));
  EXPECT_FALSE(decoder.pending());
  return keys;
}

using Keys = std::vector<std::string>;

TEST(TerminalKeyDecoder, TurnsByteSequencesIntoKeys) {
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    Keys keys;
  } cases[] = {
      {"Enter", {{"\r", 0}}, {"13"}},
      {"Ctrl-C", {{"\x03", 0}}, {"3"}},
      {"letters, digits and K", {{"aZ7K", 0}}, {"97", "90", "55", "75"}},
      {"Backspace as DEL", {{"\x7f", 0}}, {"8"}},
      {"lone Esc", {{"\x1b", 0}}, {"27"}},
      {"Esc then a key after the timeout", {{"\x1b", 0}, {"x", 80}}, {"27", "120"}},
      {"Esc Esc", {{"\x1b\x1b", 0}}, {"27", "27"}},
      {"three Esc", {{"\x1b\x1b\x1b", 0}}, {"27", "27", "27"}},
      {"left, CSI", {{"\x1b[D", 0}}, {"0,75"}},
      {"right, CSI", {{"\x1b[C", 0}}, {"0,77"}},
      {"up and down, CSI", {{"\x1b[A\x1b[B", 0}}, {"0,72", "0,80"}},
      {"left, SS3", {{"\x1bOD", 0}}, {"0,75"}},
      {"right, SS3", {{"\x1bOC", 0}}, {"0,77"}},
      {"left split in three reads", {{"\x1b", 0}, {"[", 10}, {"D", 20}}, {"0,75"}},
      {"right split after ESC O", {{"\x1bO", 0}, {"C", 30}}, {"0,77"}},
      {"Ctrl-Left, CSI", {{"\x1b[1;5D", 0}}, {"0,115"}},
      {"Ctrl-Right, SS3 with modifier", {{"\x1bO5C", 0}}, {"0,116"}},
      {"Ctrl-Up has no key string", {{"\x1b[1;5A", 0}}, {"unlisted"}},
      {"keypad Enter", {{"\x1bOM", 0}}, {"13"}},
      {"Shift-Tab", {{"\x1b[Z", 0}}, {"0,15"}},
      {"F1, SS3", {{"\x1bOP", 0}}, {"0,59"}},
      {"F5 and F12", {{"\x1b[15~\x1b[24~", 0}}, {"0,63", "0,134"}},
      {"F1 and F5, Linux console", {{"\x1b[[A\x1b[[E", 0}}, {"0,59", "0,63"}},
      {"Alt-x", {{"\x1bx", 0}}, {"0,45"}},
      {"Alt-O alone", {{"\x1bO", 0}}, {"0,24"}},
      {"bracketed paste marks dropped", {{"\x1b[200~a\x1b[201~", 0}}, {"97"}},
      {"device report dropped whole", {{"\x1b[?1;2c", 0}}, {}},
      {"focus report dropped whole", {{"\x1b[I", 0}}, {}},
      {"key release report dropped whole", {{"\x1b[1;5:3D", 0}}, {}},
      {"unknown tilde key dropped whole", {{"\x1b[99~b", 0}}, {"98"}},
      {"sequence cut off by the timeout", {{"\x1b[1;", 0}, {"x", 100}}, {"120"}},
      {"sequence broken by a control byte", {{"\x1b[1\r", 0}}, {"13"}},
      {"character beyond ASCII", {{"\xc3\xa9", 0}}, {"unlisted"}},
      {"character split over reads",
       {{"\x1b", 0}, {"\xe2\x82", 500}, {"\xac", 510}},
       {"27", "unlisted"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
  }
}

// Esc on its own waits for the timeout, so that it cannot be the start of a sequence, but no
// longer; the first of two Esc is known at once.
TEST(TerminalKeyDecoder, LoneEscWaitsOnlyForTheTimeout) {
  Keys keys;
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  const Clock::time_point start{};
  decoder.feed(27, start);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline(), start + TerminalKeyDecoder::kEscapeTimeout);
  decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout - milliseconds(1));
  EXPECT_TRUE(keys.empty());
  decoder.feed(27, start + milliseconds(10));
  EXPECT_EQ(keys, Keys{"27"});
  decoder.expire(start + milliseconds(10) + TerminalKeyDecoder::kEscapeTimeout);
  EXPECT_EQ(keys, (Keys{"27", "27"}));
  EXPECT_FALSE(decoder.pending());
}

// Two Esc presses that arrive in one delivery both reach the queue at once: waiting out the
// timeout for the second would let a playback poll take the first alone, and drop it.
TEST(TerminalKeyDecoder, EscPressesDeliveredTogetherAreSettledAtOnce) {
  struct Case {
    const char* name;
    std::string delivery;
    Keys atOnce;  // what the end of the delivery settles, before any timeout
    Keys inAll;
  };
  const Case cases[] = {
      {"LoneEscWaits", "\x1b", {}, {"27"}},
      {"TwoEsc", "\x1b\x1b", {"27", "27"}, {"27", "27"}},
      {"ThreeEsc", "\x1b\x1b\x1b", {"27", "27", "27"}, {"27", "27", "27"}},
      {"EscThenArrow", "\x1b\x1b[D", {"27", "0,75"}, {"27", "0,75"}},
      {"KeyThenEscWaits", "x\x1b", {"120"}, {"120", "27"}},
  };
  for (const Case& c : cases) {
    Keys keys;
    TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
    const Clock::time_point start{};
    for (char byte : c.delivery)
      decoder.feed(static_cast<std::uint8_t>(byte), start);
    decoder.endOfDelivery();
    EXPECT_EQ(keys, c.atOnce) << c.name;
    decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout);
    EXPECT_EQ(keys, c.inAll) << c.name;
    EXPECT_FALSE(decoder.pending()) << c.name;
  }
}

}  // namespace
}  // namespace whorls
