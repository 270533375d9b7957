/*
 * Drives a TerminalKeyDecoder with hand-written byte strings and checks the key presses and
 * terminal replies it hands to its callbacks. Time is passed in as made-up time points, so
 * timeouts are tested to the millisecond without sleeping. The helpers imitate a reader's loop:
 * settle what has timed out, feed the bytes of one read, mark the end of the read, and finally run
 * the clock far ahead so that nothing stays pending. Presses are turned into short strings and
 * compared in order with tables of expected strings. The replies to terminal queries go through a
 * parameterized suite that repeats each case whole, split and between keys.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/terminal/keys/TerminalKeyDecoder.h"

namespace whorls {
namespace {

using Clock = TerminalKeyDecoder::Clock;
using std::chrono::milliseconds;
using namespace std::string_literals;

// Gives a press as text that can be compared and read in a failure message: Enter becomes "13",
// Left becomes "0,75". A listed key is expected to have one or two elements; with two, the first
// is written as 0 and the second in decimal.
std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    case KeyPress::Kind::Key:
      break;
  }
  // std::to_string turns the element into its number, so 'a' gives "97" and not the letter.
  if (press.key.size() == 1) return std::to_string(press.key[0]);
  return "0," + std::to_string(press.key[1]);
}

// The decoder as the keyboard drives it at the polls: each chunk of bytes arrives at its
// time, and whatever is pending is settled after it and at the end.
struct Chunk {
  // A std::string, so that a chunk can hold a NUL byte; such a chunk needs the s suffix on its
  // literal, since a plain literal would end at the NUL.
  std::string bytes;
  // Milliseconds since the start of the case, not since the chunk before: chunks at 0, 40 and 80
  // are 40 ms apart. The times must not go backwards.
  int atMs;
};

// Runs one case through a fresh decoder, so that nothing pending leaks from one row of a table to
// the next, and returns the presses in the order they came out.
std::vector<std::string> decode(const std::vector<Chunk>& chunks) {
  std::vector<std::string> keys;
  // The callback writes to keys by reference, which is why keys is declared before the decoder and
  // outlives it.
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  // The clock's epoch serves as time zero; the real clock is not read.
  const Clock::time_point start{};
  int last = 0;
  for (const Chunk& chunk : chunks) {
    const auto now = start + milliseconds(chunk.atMs);
    // Has to come before the new bytes are fed. With Esc at 0 and x at 80 this settles the Esc
    // first, giving "27", "120"; without it the x could still join the Esc and give Alt-x, "0,45".
    decoder.expire(now);
    // The cast keeps bytes above 127 in range: where char is signed, \xc3 would otherwise be a
    // negative number instead of 195.
    for (char byte : chunk.bytes)
      decoder.feed(static_cast<std::uint8_t>(byte), now);
    // Tells the decoder that no more bytes came in this read. ESC P depends on it: with nothing
    // behind it in the read it is Alt-P, otherwise it opens a string.
    decoder.endOfDelivery();
    decoder.expire(now);
    last = chunk.atMs;
  }
  // A second after the last chunk is meant to be past the timeout, so a trailing Esc still comes
  // out as "27" and an unfinished sequence is let go.
  decoder.expire(start + milliseconds(last + 1000));
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_FALSE(decoder.pending());
  return keys;
}

using Keys = std::vector<std::string>;

// Each row is a list of reads and the presses they must give; an empty list means that the bytes
// vanish without a key. Many rows end in an ordinary x, which must come out as "120" and so shows
// where the dropped part ended. The rows with pauses count on an escape timeout longer than 40 ms:
// the string sent at 0, 40 and 80 must survive both gaps.
TEST(TerminalKeyDecoder, TurnsByteSequencesIntoKeys) {
  const struct {
    const char* name;
    // Mind the literals when adding rows. In the NUL row the literal is broken after \0, because
    // "\02" would be read as a single octal escape, and the s suffix keeps the bytes behind the
    // NUL.
    std::vector<Chunk> chunks;
    // In the order the presses are completed. For ESC [ 1 ; CR 5 D that is "13", "0,115": the
    // Enter inside the sequence comes out first, and the sequence still ends as Ctrl-Left.
    Keys keys;
  } cases[] = {
      {"Enter", {{"\r", 0}}, {"13"}},
      {"Ctrl-C", {{"\x03", 0}}, {"3"}},
      {"Ctrl-Z", {{"\x1a", 0}}, {"26"}},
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

      {"OSC ended by BEL dropped whole", {{"\x1b]11;rgb:0000/0000/0000\ax", 0}}, {"120"}},
      {"OSC ended by ST dropped whole", {{"\x1b]0;title\x1b\\x", 0}}, {"120"}},
      {"DCS dropped whole", {{"\x1bP1$r0m\x1b\\x", 0}}, {"120"}},
      {"BEL does not end a DCS", {{"\x1bPab\acd\x1b\\x", 0}}, {"120"}},
      {"APC, PM and SOS dropped whole",
       {{"\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\x", 0}},
       {"120"}},
      {"control bytes inside a string", {{"\x1b_a\r\t\x03\x1b\\x", 0}}, {"120"}},
      {"string split over reads",
       {{"\x1b]11;rgb:", 0}, {"ffff/0000\x1b", 10}, {"\\x", 20}},
       {"120"}},
      {"string whose bytes keep coming outlasts the timeout",
       {{"\x1b]11;", 0}, {"ab", 40}, {"cd\ax", 80}},
       {"120"}},
      {"string given up after a pause", {{"\x1b]11;", 0}, {"ab", 100}}, {"97", "98"}},
      {"an Esc inside a string ends it", {{"\x1b]11;ab\x1b[D", 0}}, {"0,75"}},
      {"long string dropped whole",
       {{"\x1b]52;c;"s + std::string(100000, 'Q') + "\ax", 0}},
       {"120"}},
      {"Alt-P (ESC P) at the end of a read", {{"\x1bP", 0}}, {"0,25"}},
      {"Alt-X (ESC X), then a key in the next read", {{"\x1bX", 0}, {"y", 10}}, {"0,45", "121"}},
      {"Alt-], Alt-^ and Alt-_ have no key string",
       {{"\x1b]", 0}, {"\x1b^", 10}, {"\x1b_", 20}},
       {"unlisted", "unlisted", "unlisted"}},

      {"Enter inside a sequence", {{"\x1b[1;\r5D", 0}}, {"13", "0,115"}},
      {"NUL and DEL inside a sequence",
       {{"\x1b[\0"
         "2\x7f~"s,
         0}},
       {"0,3", "8", "0,82"}},
      {"an Esc inside a sequence starts a new one", {{"\x1b[1;\x1b[C", 0}}, {"0,77"}},

      {"old mouse report dropped whole", {{"\x1b[M !!x", 0}}, {"120"}},
      {"old mouse report of bytes that look like keys", {{"\x1b[Mabcd", 0}}, {"100"}},
      {"old mouse report split over reads", {{"\x1b[M", 0}, {" !", 5}, {"!x", 10}}, {"120"}},
      {"old mouse report cut off by the timeout", {{"\x1b[M !", 0}, {"x", 100}}, {"120"}},
      {"SGR mouse report dropped whole", {{"\x1b[<0;10;5Mx", 0}}, {"120"}},
      {"CSI M with a parameter is no mouse report", {{"\x1b[2Mxy", 0}}, {"120", "121"}},
  };
  for (const auto& c : cases) {
    // The name goes into the message because the loop carries on after a mismatch and the line
    // number is the same for each row.
    EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
  }
}

// Esc on its own waits for the timeout, so that it cannot be the start of a sequence, but no
// longer; the first of two Esc is known at once.
TEST(TerminalKeyDecoder, LoneEscWaitsOnlyForTheTimeout) {
  Keys keys;
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  const Clock::time_point start{};
  // 27 is the Esc byte, and no endOfDelivery follows here: the timeout has to work for a caller
  // that does not mark its reads.
  decoder.feed(27, start);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline(), start + TerminalKeyDecoder::kEscapeTimeout);
  // One millisecond short of the deadline must change nothing; this pins the boundary from below.
  decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout - milliseconds(1));
  EXPECT_TRUE(keys.empty());
  // The second Esc settles the first and starts a wait of its own, counted from 10 ms and not from
  // the start.
  decoder.feed(27, start + milliseconds(10));
  EXPECT_EQ(keys, Keys{"27"});
  // The deadline itself counts as expired, so the press is due exactly here and not a tick later.
  decoder.expire(start + milliseconds(10) + TerminalKeyDecoder::kEscapeTimeout);
  // The extra parentheses keep the preprocessor from taking the comma in the braces as one between
  // macro arguments.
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
    // The whole list after the timeout, including what atOnce already holds: for x and Esc in one
    // read, "120" at once and "120", "27" in the end.
    Keys inAll;
  };
  // What follows the second Esc decides what the first one is. Before x the first is a press and
  // the second makes Alt-x, "27", "0,45"; before [D both belong to one press, Alt-Left, which has
  // no key string.
  const Case cases[] = {
      {"LoneEscWaits", "\x1b", {}, {"27"}},
      {"TwoEsc", "\x1b\x1b", {"27", "27"}, {"27", "27"}},
      {"ThreeEsc", "\x1b\x1b\x1b", {"27", "27", "27"}, {"27", "27", "27"}},
      {"EscThenAltKey", "\x1b\x1bx", {"27", "0,45"}, {"27", "0,45"}},
      {"EscInFrontOfArrowIsAltArrow", "\x1b\x1b[D", {"unlisted"}, {"unlisted"}},
      {"KeyThenEscWaits", "x\x1b", {"120"}, {"120", "27"}},
  };
  for (const Case& c : cases) {
    Keys keys;
    TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
    const Clock::time_point start{};
    // The bytes share one time point, so whatever is settled before the expire below is settled by
    // the bytes and the end of the delivery, not by the clock.
    for (char byte : c.delivery)
      decoder.feed(static_cast<std::uint8_t>(byte), start);
    decoder.endOfDelivery();
    EXPECT_EQ(keys, c.atOnce) << c.name;
    decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout);
    EXPECT_EQ(keys, c.inAll) << c.name;
    EXPECT_FALSE(decoder.pending()) << c.name;
  }
}

// Some terminals send Alt with a cursor or function key as Esc and the key's sequence, in one
// write: that is the key with Alt, as xterm's own form of it gives.
TEST(TerminalKeyDecoder, EscInFrontOfAKeySequenceAddsAlt) {
  // Both spellings of a row must give the same keys. In xterm's form the modifier parameter is 1
  // plus 2 for Alt and 4 for Ctrl, so Alt is 3, Ctrl is 5, and an Esc in front of 1;5R equals
  // 1;7R.
  const struct {
    const char* name;
    const char* escInFront;
    const char* xtermForm;
    // With Ctrl and Alt together Alt decides: the F3 row expects "0,106", which lies in the Alt
    // row of codes that has F1 at 104 and F5 at 108.
    Keys keys;
  } cases[] = {
      {"Alt-Left", "\x1b\x1b[D", "\x1b[1;3D", {"unlisted"}},
      {"Alt-F1, SS3", "\x1b\x1bOP", "\x1b[1;3P", {"0,104"}},
      {"Alt-F5", "\x1b\x1b[15~", "\x1b[15;3~", {"0,108"}},
      {"Alt-F12", "\x1b\x1b[24~", "\x1b[24;3~", {"0,140"}},
      {"Alt with Ctrl-F3", "\x1b\x1b[1;5R", "\x1b[1;7R", {"0,106"}},
      {"Alt-Home", "\x1b\x1b[1~", "\x1b[1;3~", {"unlisted"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode({{c.escInFront, 0}}), c.keys) << c.name;
    EXPECT_EQ(decode({{c.xtermForm, 0}}), c.keys) << c.name;
  }
}

// In front of what is not a key, or in a read of its own, the Esc stays the Esc key.
TEST(TerminalKeyDecoder, EscInFrontOfWhatIsNoKeyIsEsc) {
  // The Esc comes out first and the rest is treated as if it stood alone: a report or string
  // vanishes, a bare ESC O is Alt-O. The last row shows that the end of a read separates too: Esc
  // and ESC [ D, 10 ms apart, are "27", "0,75" although the timeout has not passed.
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    Keys keys;
  } cases[] = {
      {"focus report", {{"\x1b\x1b[I", 0}}, {"27"}},
      {"old mouse report", {{"\x1b\x1b[M !!x", 0}}, {"27", "120"}},
      {"OSC string", {{"\x1b\x1b]0;t\ax", 0}}, {"27", "120"}},
      {"sequence cut off by the timeout", {{"\x1b\x1b[1;", 0}, {"x", 100}}, {"27", "120"}},
      {"bare ESC O", {{"\x1b\x1bO", 0}}, {"27", "0,24"}},
      {"Esc, then Left in the next read", {{"\x1b", 0}, {"\x1b[D", 10}}, {"27", "0,75"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
  }
}

// ESC P (and the other string introducers) is Alt with its letter unless a byte follows it in
// the same read, or within the timeout when the ends of reads are not marked.
TEST(TerminalKeyDecoder, AStringIntroducerAloneIsAltWithItsLetter) {
  struct Step {
    std::string bytes;
    int atMs;
    // False leaves out endOfDelivery, so the decoder has just the timeout to tell Alt-P from the
    // start of a string.
    bool endsRead;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    Keys atOnce;  // before any timeout after the last step
    // Cumulative like atOnce, so equal lists mean that the timeout adds no key. A string left open
    // adds none: ESC P 1$r is given up silently.
    Keys inAll;
  } cases[] = {
      {"ending a read: Alt-P at once", {{"\x1bP", 0, true}}, {"0,25"}, {"0,25"}},
      {"reads not marked: Alt-P at the timeout", {{"\x1bP", 0, false}}, {}, {"0,25"}},
      {"more within the timeout: a string",
       {{"\x1bP", 0, false}, {"1$r\x1b\\", 10, false}},
       {},
       {}},
      {"more in the same read: a string", {{"\x1bP1$r", 0, true}}, {}, {}},
      {"more after the timeout: Alt-P and a key",
       {{"\x1bP", 0, false}, {"x", 60, false}},
       {"0,25", "120"},
       {"0,25", "120"}},
  };
  for (const auto& c : cases) {
    Keys keys;
    TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
    const Clock::time_point start{};
    Clock::time_point now = start;
    for (const Step& step : c.steps) {
      now = start + milliseconds(step.atMs);
      decoder.expire(now);  // as the keyboard's reader does before it reads on
      for (char byte : step.bytes)
        decoder.feed(static_cast<std::uint8_t>(byte), now);
      if (step.endsRead) decoder.endOfDelivery();
    }
    EXPECT_EQ(keys, c.atOnce) << c.name;
    // Rows already settled have no deadline to test. For the others the decoder's own deadline is
    // used, since later bytes may have moved it.
    if (decoder.pending()) {
      decoder.expire(decoder.deadline() - milliseconds(1));
      EXPECT_EQ(keys, c.atOnce) << c.name;
      decoder.expire(decoder.deadline());
    }
    EXPECT_EQ(keys, c.inAll) << c.name;
    EXPECT_FALSE(decoder.pending()) << c.name;
  }
}

// The decoder as the keyboard drives it while the backend waits for the replies to its queries.
struct Decoded {
  // Keys and replies are kept in separate lists, so a test sees the order within each but not how
  // the two interleave.
  Keys keys;
  std::vector<TerminalReply> replies;
};

// Same loop as decode, with a second callback for replies. With expected false that callback stays
// attached, so an empty reply list shows that the decoder held the replies back and not that
// nobody was listening.
Decoded decodeExpectingReplies(const std::vector<Chunk>& chunks, bool expected = true) {
  Decoded out;
  TerminalKeyDecoder decoder([&out](KeyPress press) { out.keys.push_back(describe(press)); },
                             [&out](const TerminalReply& reply) { out.replies.push_back(reply); });
  // Set before the first byte, because it changes how long an Esc or a string introducer waits at
  // the end of a read.
  decoder.expectReplies(expected);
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
  // Must be later than the reply timeout here, which is the one that applies to an Esc while
  // replies are expected.
  decoder.expire(start + milliseconds(last + 1000));
  EXPECT_FALSE(decoder.pending());
  return out;
}

// The fields not set here keep their defaults, and the comparison with the decoded reply relies on
// that; the same goes for the two builders below.
TerminalReply attributes(bool sixel) {
  TerminalReply reply;
  reply.kind = TerminalReply::Kind::PrimaryAttributes;
  reply.ok = true;
  reply.sixel = sixel;
  return reply;
}

// True for the message OK, false for an error message; a string without a message or with another
// id is no reply at all.
TerminalReply kitty(bool ok) {
  TerminalReply reply;
  reply.kind = TerminalReply::Kind::KittyGraphics;
  reply.ok = ok;
  return reply;
}

// Takes width before height, whatever the order on the wire: ESC [ 6 ; 20 ; 10 t carries the
// height first and is expected as 10 by 20.
TerminalReply sized(TerminalReply::Kind kind, bool ok, int width, int height) {
  TerminalReply reply;
  reply.kind = kind;
  reply.ok = ok;
  reply.width = width;
  reply.height = height;
  return reply;
}

struct ReplyCase {
  // Becomes the last part of the generated test's name, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  std::string bytes;
  std::optional<TerminalReply> reply;  // nothing: no reply of ours, dropped all the same
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of dumping the
// raw escape bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace

// Stands outside the unnamed namespace on purpose: argument-dependent lookup searches the
// namespace of the type and does not follow it into an unnamed one nested there. Without it a
// mismatch would be printed in gtest's fallback form.
void PrintTo(const TerminalReply& reply, std::ostream* out) {
  *out << "{kind " << static_cast<int>(reply.kind) << ", ok " << reply.ok << ", sixel "
       << reply.sixel << ", " << reply.width << "x" << reply.height << "}";
}

namespace {

class TerminalKeyDecoderReplies : public ::testing::TestWithParam<ReplyCase> {
 protected:
  // One reply or none, as a vector, so the tests compare the whole list and also catch a reply
  // that is delivered twice.
  std::vector<TerminalReply> expected() const {
    if (!GetParam().reply) return {};
    return {*GetParam().reply};
  }
};

TEST_P(TerminalKeyDecoderReplies, WholeIsTheReplyAndNoKey) {
  const Decoded decoded = decodeExpectingReplies({{GetParam().bytes, 0}});
  EXPECT_EQ(decoded.keys, Keys{});
  EXPECT_EQ(decoded.replies, expected());
}

TEST_P(TerminalKeyDecoderReplies, SplitOverTwoReadsIsTheReplyAndNoKey) {
  const std::string& bytes = GetParam().bytes;
  // Runs from 1 to size - 1 so that neither part is empty: the 7 bytes of ESC [ ? 1 ; 2 c are
  // split in 6 ways. The first split leaves a bare Esc at the end of a read, which must not turn
  // into a key.
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    const Decoded decoded =
        decodeExpectingReplies({{bytes.substr(0, at), 0}, {bytes.substr(at), 10}});
    EXPECT_EQ(decoded.keys, Keys{}) << "split after byte " << at;
    EXPECT_EQ(decoded.replies, expected()) << "split after byte " << at;
  }
}

TEST_P(TerminalKeyDecoderReplies, BetweenKeysLeavesTheKeys) {
  // The letters on both sides show that the decoder takes neither a byte too many nor one too few.
  // The splits below also fall between a letter and the reply.
  const std::string bytes = "a" + GetParam().bytes + "b";
  const Decoded whole = decodeExpectingReplies({{bytes, 0}});
  EXPECT_EQ(whole.keys, (Keys{"97", "98"}));
  EXPECT_EQ(whole.replies, expected());
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    const Decoded decoded =
        decodeExpectingReplies({{bytes.substr(0, at), 0}, {bytes.substr(at), 10}});
    EXPECT_EQ(decoded.keys, (Keys{"97", "98"})) << "split after byte " << at;
    EXPECT_EQ(decoded.replies, expected()) << "split after byte " << at;
  }
}

TEST_P(TerminalKeyDecoderReplies, NotExpectedIsDroppedWhole) {
  // Even unwanted, a reply must be swallowed to its last byte; a stray remainder would show up as
  // keys between "97" and "98".
  const Decoded decoded = decodeExpectingReplies({{"a" + GetParam().bytes + "b", 0}}, false);
  EXPECT_EQ(decoded.keys, (Keys{"97", "98"}));
  EXPECT_EQ(decoded.replies, std::vector<TerminalReply>{});
}

using Kind = TerminalReply::Kind;

// Several rows are near misses. In ?4;6c the 4 is the terminal's class and not the sixel
// attribute, in ?62;44;14c it is just a digit of 44, and i=310 merely begins like the awaited id
// 31. Cell size is expected with ok false, because the decoder leaves that flag unset for it.
INSTANTIATE_TEST_SUITE_P(
    Replies, TerminalKeyDecoderReplies,
    ::testing::Values(
        ReplyCase{"AttributesWithSixel", "\x1b[?62;1;2;4;6;9;15;16;17;18;21;22;28c",
                  attributes(true)},
        ReplyCase{"AttributesWithSixelSecond", "\x1b[?65;4;1;2;6;21;22;17;28c", attributes(true)},
        ReplyCase{"AttributesWithSixelLast", "\x1b[?63;1;2;6;9;15;16;17;18;21;22;28;4c",
                  attributes(true)},
        ReplyCase{"AttributesWithoutSixel", "\x1b[?62;1;2;6;9;15;16;17;18;21;22;28c",
                  attributes(false)},
        ReplyCase{"AttributesOfAVt100", "\x1b[?1;2c", attributes(false)},
        ReplyCase{"AttributesOfClassFourAreNoSixel", "\x1b[?4;6c", attributes(false)},
        ReplyCase{"AttributeFortyFourIsNoSixel", "\x1b[?62;44;14c", attributes(false)},
        ReplyCase{"SixelGeometry", "\x1b[?2;0;1000;800S",
                  sized(Kind::SixelGeometry, true, 1000, 800)},
        ReplyCase{"SixelGeometryError", "\x1b[?2;3;0S", sized(Kind::SixelGeometry, false, 0, 0)},
        ReplyCase{"CellSize", "\x1b[6;20;10t", sized(Kind::CellSize, false, 10, 20)},
        ReplyCase{"TextAreaPixelsAreNotAsked", "\x1b[4;600;800t", std::nullopt},
        ReplyCase{"KittyOk", "\x1b_Gi=31;OK\x1b\\", kitty(true)},
        ReplyCase{"KittyOkWithMoreKeys", "\x1b_Gi=31,p=2;OK\x1b\\", kitty(true)},
        ReplyCase{"KittyNotSupported", "\x1b_Gi=31;ENOTSUPPORTED:no graphics here\x1b\\",
                  kitty(false)},
        ReplyCase{"KittyInvalid", "\x1b_Gi=31;EINVAL:Zero width/height not allowed\x1b\\",
                  kitty(false)},
        ReplyCase{"KittyErrorLongerThanKept",
                  "\x1b_Gi=31;EINVAL:" + std::string(200, 'e') + "\x1b\\", kitty(false)},
        ReplyCase{"KittyOkOfAnotherQuery", "\x1b_Gi=1;OK\x1b\\", std::nullopt},
        ReplyCase{"KittyOkOfAnotherLongerId", "\x1b_Gi=310;OK\x1b\\", std::nullopt},
        ReplyCase{"KittyWithoutMessage", "\x1b_Gi=31\x1b\\", std::nullopt},
        ReplyCase{"SecondaryAttributes", "\x1b[>41;354;0c", std::nullopt},
        ReplyCase{"ColourRegisters", "\x1b[?1;0;256S", std::nullopt},
        ReplyCase{"ModeReport", "\x1b[?2026;2$y", std::nullopt},
        ReplyCase{"WindowSizeInCells", "\x1b[8;24;80t", std::nullopt},
        ReplyCase{"StatusString", "\x1bP1$r0m\x1b\\", std::nullopt}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// All four replies as a terminal writes them, in the order of the queries, with keys between.
TEST(TerminalKeyDecoder, RepliesComeInTheirOrder) {
  // The first read breaks off inside the cell size report, after ESC [ 6 ; 16 ; 8, and the second
  // starts with its final t. The Left that follows directly must not be drawn into the report.
  const Decoded decoded = decodeExpectingReplies(
      {{"\x1b_Gi=31;OK\x1b\\x\x1b[?2;0;1024;1024S\x1b[6;16;8", 0}, {"t\x1b[D\x1b[?62;4;22c", 20}});
  EXPECT_EQ(decoded.keys, (Keys{"120", "0,75"}));
  EXPECT_EQ(decoded.replies,
            (std::vector<TerminalReply>{kitty(true), sized(Kind::SixelGeometry, true, 1024, 1024),
                                        sized(Kind::CellSize, false, 8, 16), attributes(true)}));
}

// While replies are expected, ESC P and ESC _ at the end of a read wait for the rest of a
// string; typed alone they are still Alt-P and Alt-_, once the reply timeout is up.
TEST(TerminalKeyDecoder, AltWithAReplyIntroducerWaitsForTheReplyTimeout) {
  const struct {
    const char* name;
    std::string bytes;
    bool expected;
    Keys atOnce;
    // Time from the bytes to the deadline. Zero marks the rows that the end of the read settles;
    // they skip the deadline checks below.
    std::chrono::milliseconds wait;
    Keys inAll;
  } cases[] = {
      {"Alt-P expecting replies", "\x1bP", true, {}, TerminalKeyDecoder::kReplyTimeout, {"0,25"}},
      {"Alt-_ expecting replies",
       "\x1b_",
       true,
       {},
       TerminalKeyDecoder::kReplyTimeout,
       {"unlisted"}},
      {"Esc expecting replies", "\x1b", true, {}, TerminalKeyDecoder::kReplyTimeout, {"27"}},
      {"Alt-X does not wait", "\x1bX", true, {"0,45"}, milliseconds(0), {"0,45"}},
      {"Alt-P not expecting replies", "\x1bP", false, {"0,25"}, milliseconds(0), {"0,25"}},
      {"Esc not expecting replies", "\x1b", false, {}, TerminalKeyDecoder::kEscapeTimeout, {"27"}},
  };
  for (const auto& c : cases) {
    Keys keys;
    std::vector<TerminalReply> replies;
    TerminalKeyDecoder decoder(
        [&keys](KeyPress press) { keys.push_back(describe(press)); },
        [&replies](const TerminalReply& reply) { replies.push_back(reply); });
    decoder.expectReplies(c.expected);
    const Clock::time_point start{};
    for (char byte : c.bytes)
      decoder.feed(static_cast<std::uint8_t>(byte), start);
    decoder.endOfDelivery();
    EXPECT_EQ(keys, c.atOnce) << c.name;
    if (decoder.pending()) {
      // Checks which of the two timeouts was chosen: for a lone Esc it is the reply timeout while
      // replies are expected and the escape timeout otherwise.
      EXPECT_EQ(decoder.deadline(), start + c.wait) << c.name;
      decoder.expire(start + c.wait - milliseconds(1));
      EXPECT_EQ(keys, c.atOnce) << c.name;
      decoder.expire(start + c.wait);
    }
    EXPECT_EQ(keys, c.inAll) << c.name;
    EXPECT_FALSE(decoder.pending()) << c.name;
    // A plain key afterwards must come through as itself, which shows that giving up the wait left
    // no half-open sequence or string behind.
    decoder.feed('y', start + c.wait + milliseconds(5));
    EXPECT_EQ(keys.back(), "121") << c.name;
    EXPECT_TRUE(replies.empty()) << c.name;
  }
}

// Once the replies are no longer expected the keys are read as before, the pending ones too.
TEST(TerminalKeyDecoder, RepliesNoLongerExpectedAreDropped) {
  Keys keys;
  std::vector<TerminalReply> replies;
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  // Attaches the reply callback after construction, the other way to the constructor's second
  // argument; it has to be in place before the first reply arrives.
  decoder.setReplySink([&replies](const TerminalReply& reply) { replies.push_back(reply); });
  const Clock::time_point start{};
  // Feeds one read and marks its end but does not expire anything, so each timeout in this test is
  // an explicit step.
  const auto deliver = [&decoder](const std::string& bytes, Clock::time_point now) {
    for (char byte : bytes)
      decoder.feed(static_cast<std::uint8_t>(byte), now);
    decoder.endOfDelivery();
  };
  decoder.expectReplies(true);
  deliver("\x1b[?62;4c", start);
  EXPECT_EQ(replies, std::vector<TerminalReply>{attributes(true)});
  // This Esc arrives while replies are expected and so begins with the long wait.
  deliver("\x1b", start);
  decoder.expectReplies(false);
  // Switching off shortens the wait of the Esc already pending, and the new deadline counts from
  // when the Esc arrived.
  EXPECT_EQ(decoder.deadline(), start + TerminalKeyDecoder::kEscapeTimeout);
  decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout);
  // The reply string is now swallowed, and ESC P at the end of the read is Alt-P at once, so
  // "0,25" is there without another expire.
  deliver("\x1b_Gi=31;OK\x1b\\\x1bP", start + milliseconds(100));
  EXPECT_EQ(keys, (Keys{"27", "0,25"}));
  // Still just the attributes reply from the beginning: the OK that came after the switch was not
  // passed on.
  EXPECT_EQ(replies.size(), 1u);
}

}  // namespace
}  // namespace whorls
