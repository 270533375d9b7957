/*
 * Draws the page memory into a Windows console through a picture encoder and paces the redraws.
 * open() tests the console and builds the object; enterPageMode() saves the console's state,
 * switches it over and draws the first frame. From then on poll(), hold() and awaitInput() all
 * pass through takeIn(), which reads keys, follows a resize and redraws once a frame is both
 * wanted and due. The pages are kept by pointer, so they must outlive page mode. leavePageMode()
 * puts the console back, and the destructor calls it.
 */
#include "platform/windows-console/ConsolePlatform.h"

#include <cstdlib>
#include <cstring>

#include "system/WindowsWait.h"

namespace whorls {

namespace {

// Alternate screen, cursor hidden, no autowrap, as in a terminal.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
// Undoes that; ST first ends a sixel image that an end cut short.
constexpr const char* kLeaveScreen = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace

Result<std::unique_ptr<ConsolePlatform>> ConsolePlatform::open(HANDLE output, ConsoleKeys* keys) {
  using R = Result<std::unique_ptr<ConsolePlatform>>;
  DWORD mode = 0;
  // The mode query doubles as the test: it fails on a handle that is a pipe or a file.
  if (!::GetConsoleMode(output, &mode)) return R::failure("standard output is not a console");
  if (!::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT |
                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                    DISABLE_NEWLINE_AUTO_RETURN)) {
    return R::failure("the console has no virtual terminal processing (Windows 10 and later)");
  }
  // Put back at once: the page mode sets it again, and until then the console is as it was.
  ::SetConsoleMode(output, mode);
  std::vector<std::string> notices;
  // An unknown picture name does not stop the start: it becomes a notice for takeNotices(), and
  // the automatic choice is used.
  auto request = pictureRequestNamed(std::getenv(kPictureVariable));
  if (!request) notices.push_back("whorls: " + request.message());
  TerminalPictures::Settings settings;
  settings.request = request ? *request : PictureRequest::Automatic;
  settings.text.braille = true;  // the console takes UTF-8 once its code page is set so
  std::unique_ptr<ConsolePlatform> platform(new ConsolePlatform(output, mode, keys, settings));
  platform->notices_ = std::move(notices);
  return platform;
}

ConsolePlatform::ConsolePlatform(HANDLE output, DWORD mode, ConsoleKeys* keys,
                                 const TerminalPictures::Settings& settings)
    : output_(output),
      savedMode_(mode),
      keys_(keys),
      sink_([this](std::string_view bytes) { write(bytes); }),
      pictures_(settings, ColourMode::TrueColour, sink_) {}

ConsolePlatform::~ConsolePlatform() {
  leavePageMode();
}

void ConsolePlatform::write(std::string_view bytes) {
  // WriteFile may accept only part of the bytes, so the rest is offered again. An error or a write
  // of nothing drops the remainder, which keeps the loop from spinning.
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0)
      return;
    bytes.remove_prefix(written);
  }
}

void ConsolePlatform::querySize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output_, &info)) return;
  // The window's edges are inclusive, hence the + 1: Left 0 and Right 119 make 120 columns. A
  // failed query or an empty size leaves the last known values in place.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns > 0 && rows > 0) terminal_ = TerminalSize{columns, rows};
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  if (::GetCurrentConsoleFontEx(output_, FALSE, &font) && font.dwFontSize.X > 0 &&
      font.dwFontSize.Y > 0)
    cell_ = {font.dwFontSize.X, font.dwFontSize.Y};
}

void ConsolePlatform::choosePicture() {
  const auto chosen = pictures_.choose(TerminalAbilities{}, terminal_, cell_);
  // drawFrame() uses picture_ without a null check, so this must have run before the first frame.
  picture_ = &chosen.picture;
  if (chosen.changed) wholeFrameDue_ = true;
}

void ConsolePlatform::enterPageMode(const PageMemory& pages) {
  if (active_) return;
  pages_ = &pages;
  active_ = true;
  savedTitle_.assign(1024, L'\0');
  // The call returns the title's length, so the buffer shrinks to the text without its terminator;
  // leavePageMode() appends one again.
  savedTitle_.resize(::GetConsoleTitleW(savedTitle_.data(), 1024));
  const UINT codePage = ::GetConsoleOutputCP();
  console_restore::saveOutput(output_, savedMode_, codePage, kLeaveScreen);
  ::SetConsoleMode(output_, savedMode_ | ENABLE_PROCESSED_OUTPUT |
                                ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  ::SetConsoleOutputCP(CP_UTF8);
  write(kEnterScreen);
  querySize();
  choosePicture();
  drawFrame(Clock::now());
}

void ConsolePlatform::leavePageMode() {
  if (!active_) return;
  // Cleared first, so a second call, such as the destructor's, does nothing.
  active_ = false;
  console_restore::restore();
  savedTitle_.push_back(L'\0');
  ::SetConsoleTitleW(savedTitle_.data());
  failure_.say();
}

void ConsolePlatform::showStatus(const ScreenStatus& status) {
  const std::string_view words = titleWords(status).view();
  wchar_t title[256];
  // The limit of 255 leaves the last element for the terminator. A failed conversion returns 0,
  // which gives an empty title.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), title, 255);
  title[length] = L'\0';
  ::SetConsoleTitleW(title);
}

UserRequest ConsolePlatform::poll() {
  takeIn(Clock::now());
  return UserRequest::None;
}

UserRequest ConsolePlatform::hold(Clock::time_point deadline) {
  waitUntil(deadline);
  return UserRequest::None;
}

UserRequest ConsolePlatform::awaitInput(sys::Stream) {
  // Redirected input is a pipe or a file, which Windows cannot wait on: the read waits.
  takeIn(Clock::now());
  return UserRequest::None;
}

void ConsolePlatform::waitUntil(Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    takeIn(now);
    if (now >= deadline) return;
    Clock::time_point until = deadline;
    // A held-back frame shortens the sleep: with the deadline 50 ms away and the next frame 10 ms
    // away, the wait ends after 10.
    if (frameWanted()) until = std::min(until, nextFrame_);
    HANDLE handles[2];
    DWORD count = 0;
    if (keys_) {
      handles[count++] = reinterpret_cast<HANDLE>(keys_->stream().native());
      handles[count++] = keys_->wakeEvent();
    }
    sys::waitForHandles(handles, count, until);
  }
}

void ConsolePlatform::takeIn(Clock::time_point now) {
  if (keys_) {
    keys_->takeInput(now);
    // takeResized() is asked even outside page mode; a resize taken then loses nothing, as
    // enterPageMode() queries the size itself.
    if (keys_->takeResized() && active_) {
      querySize();
      choosePicture();
      wholeFrameDue_ = true;
    }
  }
  if (active_ && now >= nextFrame_ && frameWanted()) drawFrame(now);
}

bool ConsolePlatform::frameWanted() const {
  // active_ is tested first because pages_ is null until page mode is first entered.
  return active_ && (wholeFrameDue_ || std::memcmp(pages_->shown().data(), drawnPage_.data(),
                                                   drawnPage_.size()) != 0);
}

void ConsolePlatform::drawFrame(Clock::time_point now) {
  // The copy is what gets rendered and what frameWanted() later compares with, so both speak of
  // the same page.
  drawnPage_ = pages_->shown();
  nextFrame_ = now + picture_->framePeriod();
  picture_->render(drawnPage_);
  failure_.remember(picture_->encode(wholeFrameDue_));
  wholeFrameDue_ = false;
}

}  // namespace whorls
