#include "platform/terminal/TerminalTitle.h"

namespace whorls {

TerminalTitleUse terminalTitleUse(const char* term, const char* tmux, const char* sty) {
  const std::string_view type = term != nullptr ? term : "";
  const bool inTmux = tmux != nullptr && *tmux != '\0';
  // tmux sets TERM to screen or tmux; a screen-like TERM without TMUX may still be tmux (over
  // ssh), and is taken as screen.
  const bool screenLike = type.starts_with("screen") || type.starts_with("tmux");
  const bool inScreen = (sty != nullptr && *sty != '\0') || (screenLike && !inTmux);
  const bool hasTitle = !type.empty() && type != "dumb" && type != "linux";
  return {hasTitle && !inScreen, !inTmux && !inScreen};
}

StatusText titleSequence(const ScreenStatus& status) {
  StatusText text;
  return text << "\x1b]2;" << titleWords(status).view() << "\x1b\\";
}

}  // namespace whorls
