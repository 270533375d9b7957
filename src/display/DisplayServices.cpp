#include "display/DisplayServices.h"

#include <cstring>
#include <string>

namespace whorls {

namespace {
bool isPageNumber(int page) {
  return page >= 0 && page < PageMemory::kPageCount;
}
}  // namespace

DisplayServices::DisplayServices(Platform& platform, KeySource& keys, const ConsoleStreams& streams)
    : platform_(platform), keys_(keys), console_(streams) {}

void DisplayServices::printLine(std::string_view text) {
  notify([&](DisplayObserver& o) { o.onPrint(text); });
  // A line that cannot be written must not pass for one that was.
  if (Status printed = console_.printLine(text); !printed) fail("whorls: " + printed.message());
}

void DisplayServices::clearDrawPage() {
  notify([](DisplayObserver& o) { o.onClear(); });
  if (pageMode_) {
    pages_.fill(drawPage_, kBackgroundColor);
  } else {
    console_.clearScreen();
  }
}

void DisplayServices::selectPages(int drawPage, int shownPage) {
  notify([&](DisplayObserver& o) { o.onSelect(drawPage, shownPage); });
  if (!isPageNumber(drawPage) || !isPageNumber(shownPage)) illegalFunctionCall();
  if (!pageMode_) {
    pages_.clearAll();
    window_.clear();
    foregroundColor_ = kPageModeForeground;
    drawPage_ = drawPage;
    pages_.setShownPage(shownPage);
    pageMode_ = true;
    platform_.enterPageMode(pages_);
    platform_.showStatus(ScreenStatus::drawing());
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
  notify([&](DisplayObserver& o) { o.onCopy(source, destination); });
  if (!isPageNumber(source) || !isPageNumber(destination)) illegalFunctionCall();
  pages_.copy(source, destination);
}

void DisplayServices::setForeground(int colour) {
  notify([&](DisplayObserver& o) { o.onForeground(colour); });
  if (colour < 0 || colour > 15) illegalFunctionCall();
  foregroundColor_ = colour;
}

void DisplayServices::setWorldWindow(float x1, float y1, float x2, float y2) {
  notify([&](DisplayObserver& o) { o.onWindow(x1, y1, x2, y2); });
  if (!pageMode_ || x1 == x2 || y1 == y2) illegalFunctionCall();
  window_.set(x1, y1, x2, y2);
}

void DisplayServices::plotPoint(float x, float y, int colour) {
  notify([&](DisplayObserver& o) { o.onPlot(x, y, colour); });
  if (!pageMode_) illegalFunctionCall();
  // Only the low byte of the colour counts, and anything above 15 is drawn as 15.
  const int low = colour & 0xFF;
  const auto drawn = static_cast<std::uint8_t>(low > 15 ? 15 : low);
  const Pixel pixel = window_.pixelOrOff(x, y);
  if (pixel.column >= 0) pages_.setPixel(drawPage_, pixel.column, pixel.row, drawn);
}

KeyString DisplayServices::pollKey() {
  ++polls_;
  notify([&](DisplayObserver& o) { o.beforePoll(polls_); });
  // The backend's turn: what the user did since the last poll, and a frame if one is due.
  if (platform_.poll() == UserRequest::End) endProgram();
  const KeyTake taken = keys_.take(polls_);
  switch (taken.kind) {
    case KeyTake::Kind::Key:
      break;
    case KeyTake::Kind::InputEnd:
      // The end of redirected input ends the program the way endProgram does.
      notify([](DisplayObserver& o) { o.onInputEnd(); });
      endProgram();
    case KeyTake::Kind::InputFailed:
      fail("whorls: standard input cannot be read (" + std::string(sys::errorText(taken.error)) +
           ")");
    case KeyTake::Kind::End:
      endProgram();
  }
  notify([&](DisplayObserver& o) { o.onPoll(taken.key); });
  return taken.key;
}

void DisplayServices::holdSteps(long steps) {
  notify([&](DisplayObserver& o) { o.onHold(steps); });
  if (steps != statusSteps_) {
    statusSteps_ = steps;
    platform_.showStatus(ScreenStatus::playback(
        std::chrono::duration_cast<std::chrono::milliseconds>(steps * kHoldStep)));
  }
  if (platform_.hold(Clock::now() + steps * kHoldStep) == UserRequest::End) endProgram();
}

void DisplayServices::endProgram() {
  notify([](DisplayObserver& o) { o.onEnd(); });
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

void DisplayServices::fail(const std::string& message) {
  if (!ended_) {
    ended_ = true;
    if (pageMode_) platform_.leavePageMode();
  }
  console_.writeError(message);
  throw ProgramEnd{1};
}

void DisplayServices::illegalFunctionCall() {
  fail("Illegal function call");
}

}  // namespace whorls
