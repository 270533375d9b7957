/*
 * Sends key presses of different kinds through encodeKeyPress and back through decodeKeyPress, and
 * requires the same kind and key at the other end. A text form of the press being tried goes with
 * each check, so a failure in the loop tells which one it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/web/WebKeys.h"

namespace whorls {
namespace {

// Only the Key kind leaves the switch and has its values listed, parted by spaces; the other two
// return a fixed word and ignore the key.
std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "ctrl-break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    case KeyPress::Kind::Key:
      break;
  }
  std::string text;
  for (int i = 0; i < press.key.size(); ++i)
    text.append(i ? " " : "").append(std::to_string(press.key[i]));
  return text;
}

// The page queues a key press as one number; it must come back as it went.
TEST(WebKeys, KeyPressesSurviveThePagesQueue) {
  const KeyPress presses[] = {KeyPress::of(keys::kEnter),
                              KeyPress::of(keys::kLeft),
                              KeyPress::of(KeyString::character(255)),
                              KeyPress::of(KeyString::extended(140)),
                              KeyPress::ctrlBreak(),
                              KeyPress::unlisted()};
  for (const KeyPress& press : presses) {
    const int code = encodeKeyPress(press);
    // A code below zero fails even if it would decode correctly.
    EXPECT_GE(code, 0) << describe(press);
    const KeyPress back = decodeKeyPress(code);
    // Kind and key are compared separately, since two presses of the Key kind differ in the key
    // alone.
    EXPECT_EQ(back.kind, press.kind) << describe(press);
    EXPECT_EQ(back.key, press.key) << describe(press);
  }
}

}  // namespace
}  // namespace whorls
