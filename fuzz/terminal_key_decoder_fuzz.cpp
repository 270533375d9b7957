// The terminal's key decoder fed what a terminal might send, read by read, with time passing as
// the keyboard's reader lets it. Besides not crashing, it must keep to what its tests state:
// - nothing is pending once expire() reached the deadline, and nothing is settled before it;
// - a string (OSC, DCS, APC, PM, SOS), an old mouse report or a report sequence gives no key,
//   and the decoder is back to reading keys right after it;
// - a control byte inside a CSI sequence is its own key and leaves the sequence's key as it is;
// - while replies are expected, the replies among keys are reported, each once, and the keys
//   are those the keys alone give; and reads far enough apart give the same keys either way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/keys/TerminalKeyDecoder.h"

namespace {

using whorls::KeyPress;
using whorls::TerminalKeyDecoder;
using whorls::TerminalReply;
using Clock = TerminalKeyDecoder::Clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr char kEsc = '\x1b';
constexpr int kTimeoutMs = static_cast<int>(TerminalKeyDecoder::kEscapeTimeout.count());
constexpr int kReplyTimeoutMs = static_cast<int>(TerminalKeyDecoder::kReplyTimeout.count());

void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "terminal key decoder: %s\n", property);
  std::abort();
}

bool same(const KeyPress& a, const KeyPress& b) {
  return a.kind == b.kind && a.key == b.key;
}

bool same(const std::vector<KeyPress>& a, const std::vector<KeyPress>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

class Driver {
 public:
  std::vector<KeyPress> keys;
  std::vector<TerminalReply> replies;

  explicit Driver(bool expectReplies = false) { decoder_.expectReplies(expectReplies); }

  // How long an Esc or a string waits for its next byte.
  int timeoutMs() const { return decoder_.expectingReplies() ? kReplyTimeoutMs : kTimeoutMs; }

  // One read: its bytes share its time; its end is marked, or not, as a caller may do.
  void read(const std::string& bytes, bool markEnd = true) {
    for (char byte : bytes)
      decoder_.feed(static_cast<std::uint8_t>(byte), now_);
    if (markEnd) decoder_.endOfDelivery();
    checkKeys();
  }

  // The reader waits no longer than the deadline, and settles what is due before it reads on.
  void wait(int ms) {
    now_ += milliseconds(ms);
    if (decoder_.pending() && now_ >= decoder_.deadline()) {
      decoder_.expire(now_);
      check(!decoder_.pending(), "pending after expire() past the deadline");
      checkKeys();
    }
  }

  // Settles everything, checking on the way that the deadline is the moment it happens.
  void settle() {
    if (!decoder_.pending()) return;
    const Clock::time_point deadline = decoder_.deadline();
    const std::size_t before = keys.size();
    decoder_.expire(deadline - nanoseconds(1));
    check(decoder_.pending() && keys.size() == before, "settled before the deadline");
    decoder_.expire(deadline);
    check(!decoder_.pending(), "pending after expire() at the deadline");
    if (now_ < deadline) now_ = deadline;
    checkKeys();
  }

  bool pending() const { return decoder_.pending(); }

 private:
  // A key string is one character, or 0 and an extended code.
  void checkKeys() {
    for (; checked_ < keys.size(); ++checked_) {
      const KeyPress& press = keys[checked_];
      if (press.kind != KeyPress::Kind::Key) {
        check(press.key.empty(), "a press that is no key carries a key string");
      } else {
        const int size = press.key.size();
        check(size == 1 || (size == 2 && press.key[0] == 0), "malformed key string");
      }
    }
  }

  TerminalKeyDecoder decoder_{[this](KeyPress press) { keys.push_back(press); },
                              [this](const TerminalReply& reply) { replies.push_back(reply); }};
  Clock::time_point now_{};
  std::size_t checked_ = 0;
};

std::vector<KeyPress> decodeAll(const std::string& bytes) {
  Driver driver;
  driver.read(bytes);
  driver.settle();
  return driver.keys;
}

// Any bytes at all, in reads of any size at any pace.
void anyBytes(FuzzedDataProvider& in) {
  Driver driver(in.ConsumeBool());
  while (in.remaining_bytes() > 0) {
    driver.wait(in.ConsumeIntegralInRange(0, 2 * driver.timeoutMs()));
    const std::string bytes = in.ConsumeRandomLengthString(64);
    driver.read(bytes, in.ConsumeBool());
    if (in.ConsumeIntegralInRange(0, 7) == 0) driver.settle();
  }
  driver.settle();
}

// Something that is no key, then a key: the key alone comes out.
void droppedWhole(FuzzedDataProvider& in) {
  Driver driver(in.ConsumeBool());
  driver.read(in.ConsumeRandomLengthString(16), in.ConsumeBool());
  driver.settle();
  check(!driver.pending(), "pending after settling");
  const std::size_t before = driver.keys.size();

  std::string bytes(1, kEsc);
  int maxGapMs = kTimeoutMs - 1;  // a string waits that long for each of its bytes
  std::size_t firstRead = 3;      // a string's introducer with a byte behind it in one read
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const char introducer = in.PickValueInArray({']', 'P', '_', '^', 'X'});
      const bool bel = introducer == ']' && in.ConsumeBool();
      bytes += introducer;
      for (char byte : in.ConsumeRandomLengthString(256)) {
        if (byte != kEsc && !(introducer == ']' && byte == '\a')) bytes += byte;
      }
      bytes += bel ? "\a" : "\x1b\\";
      break;
    }
    case 1:  // an old mouse report: its three bytes can be anything
      bytes += "[M";
      bytes += in.ConsumeBytesAsString(3);
      bytes.resize(6, ' ');
      maxGapMs = 8;  // a sequence has the timeout in all, from its Esc
      firstRead = 1;
      break;
    default: {  // a report: cursor position, device attributes and the like
      bytes += '[';
      bytes += in.PickValueInArray({'<', '=', '>', '?'});
      for (char byte : in.ConsumeRandomLengthString(12))
        bytes += "0123456789;"[static_cast<unsigned char>(byte) % 11];
      bytes += static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7E));
      maxGapMs = 2;  // again the whole of it within the timeout
      firstRead = 1;
      break;
    }
  }

  std::size_t at = 0;
  for (int reads = 0; at < bytes.size(); ++reads) {
    const std::size_t least = reads == 0 ? firstRead : 1;
    std::size_t length = in.ConsumeIntegralInRange<std::size_t>(least, bytes.size() - at);
    if (reads >= 15) length = bytes.size() - at;
    if (reads > 0) driver.wait(in.ConsumeIntegralInRange(0, maxGapMs));
    driver.read(bytes.substr(at, length), reads == 0 || in.ConsumeBool());
    at += length;
  }
  check(driver.keys.size() == before, "a key came out of what is no key");
  check(!driver.pending(), "still pending after the end of what is no key");

  driver.read("x");
  driver.settle();
  check(driver.keys.size() == before + 1 &&
            same(driver.keys.back(), KeyPress::of(whorls::KeyString::character('x'))),
        "the key after what is no key was not read");
}

// Control bytes scattered in a CSI sequence: their keys, then the sequence's own.
void controlsInSequence(FuzzedDataProvider& in) {
  std::string sequence = "\x1b[";
  for (char byte : in.ConsumeRandomLengthString(8))
    sequence += "0123456789;"[static_cast<unsigned char>(byte) % 11];
  char final = static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7E));
  if (final == '[' || final == 'M') final = '~';  // the Linux console's F keys, the mouse report
  sequence += final;

  std::string controls;
  std::string mixed = sequence.substr(0, 2);
  for (std::size_t i = 2; i < sequence.size(); ++i) {
    while (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange(0, 3) == 0) {
      char control = static_cast<char>(in.ConsumeIntegralInRange(0, 0x20));
      if (control == kEsc) control = '\r';
      if (control == 0x20) control = 0x7F;
      controls += control;
      mixed += control;
    }
    mixed += sequence[i];
  }

  std::vector<KeyPress> expected = decodeAll(controls);
  for (const KeyPress& press : decodeAll(sequence))
    expected.push_back(press);
  check(same(decodeAll(mixed), expected), "a control byte changed the sequence's key");
}

int someNumber(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange(0, 9999);
}

// One of the replies to the backend's queries, or a near miss that is none, and what it should
// be reported as.
std::string someReply(FuzzedDataProvider& in, std::vector<TerminalReply>& expected) {
  TerminalReply reply;
  std::string bytes;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      reply.kind = TerminalReply::Kind::PrimaryAttributes;
      reply.ok = true;
      bytes = "\x1b[?" + std::to_string(in.ConsumeIntegralInRange(1, 99));
      for (int count = in.ConsumeIntegralInRange(0, 20); count > 0; --count) {
        const int attribute = in.ConsumeIntegralInRange(0, 50);
        reply.sixel = reply.sixel || attribute == 4;
        bytes += ";" + std::to_string(attribute);
      }
      bytes += "c";
      break;
    }
    case 1: {
      const int id = in.ConsumeBool() ? TerminalReply::kKittyQueryId : someNumber(in);
      std::string message = "OK";
      if (in.ConsumeBool()) {
        message = "E";
        for (char byte : in.ConsumeRandomLengthString(100)) {
          if (byte != kEsc) message += byte;
        }
      }
      bytes = "\x1b_Gi=" + std::to_string(id) + ";" + message + "\x1b\\";
      if (id != TerminalReply::kKittyQueryId) return bytes;
      reply.kind = TerminalReply::Kind::KittyGraphics;
      reply.ok = message == "OK";
      break;
    }
    case 2: {
      const int status = in.ConsumeIntegralInRange(0, 3);
      const int width = someNumber(in);
      const int height = someNumber(in);
      reply.kind = TerminalReply::Kind::SixelGeometry;
      reply.ok = status == 0;
      reply.width = reply.ok ? width : 0;
      reply.height = reply.ok ? height : 0;
      bytes = "\x1b[?2;" + std::to_string(status) + ";" + std::to_string(width) + ";" +
              std::to_string(height) + "S";
      break;
    }
    default: {
      reply.kind = TerminalReply::Kind::CellSize;
      reply.height = someNumber(in);
      reply.width = someNumber(in);
      bytes = "\x1b[6;" + std::to_string(reply.height) + ";" + std::to_string(reply.width) + "t";
      break;
    }
  }
  expected.push_back(reply);
  return bytes;
}

// Replies between typed keys, cut into reads anywhere, all within the reply timeout: the replies
// come out once each and in order, and the keys are those of the keys alone.
void repliesAmongKeys(FuzzedDataProvider& in) {
  // Keys whose bytes never begin a string or wait on their own: no lone Esc, no Alt with a
  // string introducer.
  static const char* const kKeys[] = {"a",       "Z",        "7",        " ",         "\r",
                                      "\x03",    "\x7f",     "\x1b[D",   "\x1b[1;5C", "\x1bOP",
                                      "\x1bO5D", "\x1b[15~", "\x1b[[A",  "\x1b[Z",    "\x1bOM",
                                      "\x1bx",   "\x1bq",    "\xc3\xa9", "\x1b[24;3~"};
  std::string keysAlone;
  std::string mixed;
  std::vector<TerminalReply> expected;
  for (int count = in.ConsumeIntegralInRange(1, 12); count > 0 && in.remaining_bytes() > 0;
       --count) {
    if (in.ConsumeBool()) {
      mixed += someReply(in, expected);
    } else {
      const std::string key = in.PickValueInArray(kKeys);
      keysAlone += key;
      mixed += key;
    }
  }

  Driver driver(true);
  constexpr int kReads = 8;
  std::size_t at = 0;
  for (int reads = 0; at < mixed.size(); ++reads) {
    std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, mixed.size() - at);
    if (reads == kReads - 1) length = mixed.size() - at;
    if (reads > 0) driver.wait(in.ConsumeIntegralInRange(0, kReplyTimeoutMs / kReads - 1));
    driver.read(mixed.substr(at, length), in.ConsumeBool());
    at += length;
  }
  driver.settle();
  check(driver.replies == expected, "the replies among keys were not reported as sent");
  check(same(driver.keys, decodeAll(keysAlone)), "a reply among keys changed the keys");
}

// Any bytes in reads so far apart that every wait is over before the next: expecting replies
// changes no key.
void sameKeysWhenApart(FuzzedDataProvider& in) {
  Driver expecting(true);
  Driver notExpecting(false);
  while (in.remaining_bytes() > 0) {
    const int gap = in.ConsumeIntegralInRange(kReplyTimeoutMs, 2 * kReplyTimeoutMs);
    expecting.wait(gap);
    notExpecting.wait(gap);
    const std::string bytes = in.ConsumeRandomLengthString(64);
    const bool markEnd = in.ConsumeBool();
    expecting.read(bytes, markEnd);
    notExpecting.read(bytes, markEnd);
  }
  expecting.settle();
  notExpecting.settle();
  check(notExpecting.replies.empty(), "a reply came while none was expected");
  check(same(expecting.keys, notExpecting.keys), "expecting replies changed the keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      anyBytes(in);
      break;
    case 1:
      droppedWhole(in);
      break;
    case 2:
      repliesAmongKeys(in);
      break;
    case 3:
      sameKeysWhenApart(in);
      break;
    default:
      controlsInSequence(in);
      break;
  }
  return 0;
}
