#include "display/DisplayServices.h"

#include <unistd.h>
#include <cerrno>

namespace whorls {

namespace {
bool isPageNumber(int page) {
  return page >= 0 && page < PageMemory::kPageCount;
}
}  // namespace

DisplayServices::DisplayServices(Platform& platform, KeyQueue& keys, const ConsoleStreams& streams)
    : platform_(platform), keys_(keys), streams_(streams), console_(streams) {}

void DisplayServices::printLine(std::string_view text) {
  if (observer_) observer_->onPrint(text);
  console_.printLine(text);
}

void DisplayServices::clearDrawPage() {
  if (observer_) observer_->onClear();
  if (pageMode_) {
    pages_.fill(drawPage_, kBackgroundColor);
  } else {
    console_.clearScreen();
  }
}

void DisplayServices::selectPages(int drawPage, int shownPage) {
  if (observer_) observer_->onSelect(drawPage, shownPage);
  if (!isPageNumber(drawPage) || !isPageNumber(shownPage)) illegalFunctionCall();
  if (!pageMode_) {
    pages_.clearAll();
    window_.clear();
    foregroundColor_ = kPageModeForeground;
    drawPage_ = drawPage;
    pages_.setShownPage(shownPage);
    pageMode_ = true;
    platform_.enterPageMode(pages_);
    return;
  }
  if (drawPage == drawPage_ && shownPage == pages_.shownPage()) return;
  // Moving the pages keeps every pixel and the world window: the animation relies on each
  // page keeping all that was ever drawn on it.
  foregroundColor_ = kPageModeForeground;
  drawPage_ = drawPage;
  pages_.setShownPage(shownPage);
}

void DisplayServices::copyPage(int source, int destination) {
  if (observer_) observer_->onCopy(source, destination);
  if (!isPageNumber(source) || !isPageNumber(destination)) illegalFunctionCall();
  pages_.copy(source, destination);
}

void DisplayServices::setForeground(int colour) {
  if (observer_) observer_->onForeground(colour);
  if (colour < 0 || colour > 15) illegalFunctionCall();
  foregroundColor_ = colour;
}

void DisplayServices::setWorldWindow(float x1, float y1, float x2, float y2) {
  if (observer_) observer_->onWindow(x1, y1, x2, y2);
  if (!pageMode_ || x1 == x2 || y1 == y2) illegalFunctionCall();
  window_.set(x1, y1, x2, y2);
}

void DisplayServices::plotPoint(float x, float y, int colour) {
  if (observer_) observer_->onPlot(x, y, colour);
  if (!pageMode_) illegalFunctionCall();
  // Only the low byte of the colour counts, and anything above 15 is drawn as 15.
  const int low = colour & 0xFF;
  const auto drawn = static_cast<std::uint8_t>(low > 15 ? 15 : low);
  if (const auto pixel = window_.toPixel(x, y)) {
    pages_.setPixel(drawPage_, pixel->column, pixel->row, drawn);
  }
}

KeyString DisplayServices::pollKey() {
  ++polls_;
  if (observer_) observer_->beforePoll(polls_);
  if (keys_.endRequested()) endProgram();
  const KeyString key = streams_.inputIsConsole ? takeQueuedKey() : readRedirectedByte();
  if (observer_) observer_->onPoll(key);
  return key;
}

KeyString DisplayServices::takeQueuedKey() {
  while (const auto press = keys_.take()) {
    switch (press->kind) {
      case KeyPress::Kind::Key:
        return press->key;
      case KeyPress::Kind::Unlisted:
        return KeyString();
      case KeyPress::Kind::CtrlBreak:
        continue;  // taken without a trace; the poll looks at the next key
    }
  }
  return KeyString();
}

KeyString DisplayServices::readRedirectedByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = ::read(streams_.input, &byte, 1);
    if (got == 1) return KeyString::character(byte);
    if (got < 0 && errno == EINTR) continue;
    // The end of redirected input (or an input that cannot be read) ends the program the way
    // endProgram does.
    if (observer_) observer_->onInputEnd();
    endProgram();
  }
}

void DisplayServices::holdSteps(long steps) {
  if (observer_) observer_->onHold(steps);
  platform_.waitSteps(steps);
}

void DisplayServices::endProgram() {
  if (observer_) observer_->onEnd();
  leave(0);
}

void DisplayServices::leave(int exitStatus) {
  if (!ended_) {
    ended_ = true;
    if (pageMode_) platform_.leavePageMode();
    console_.clearScreen();
  }
  throw ProgramEnd{exitStatus};
}

void DisplayServices::illegalFunctionCall() {
  if (!ended_) {
    ended_ = true;
    if (pageMode_) platform_.leavePageMode();
  }
  console_.writeError("Illegal function call");
  throw ProgramEnd{1};
}

}  // namespace whorls
