#pragma once
#include <string_view>

#include "display/ScreenStatus.h"

namespace whorls {

// The terminal's title while the picture is up: the same words as the window's title, with the
// user's own title kept on the terminal's title stack (XTWINOPS 22) and put back (23) whenever
// the terminal goes back to the shell, as the other settings are.
inline constexpr std::string_view kPushTitle = "\x1b[22;0t";
inline constexpr std::string_view kPopTitle = "\x1b[23;0t";

// What the terminal named by TERM, with TMUX and STY as the environment has them (null when not
// set), is told beside the picture.
struct TerminalTitleUse {
  // The title: not where the terminal has none (the Linux console), nor in screen, which keeps
  // no title stack, so that a title set there could not be put back.
  bool title = false;
  // The kitty graphics question: not in tmux or screen, which pass no images on and take the
  // question (an APC string) as the window's title.
  bool kittyQuestion = false;
};
TerminalTitleUse terminalTitleUse(const char* term, const char* tmux, const char* sty);

// OSC 2 with the words for `status`, in a fixed buffer (the title changes during the playback).
StatusText titleSequence(const ScreenStatus& status);

}  // namespace whorls
