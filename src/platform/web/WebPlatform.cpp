#include "platform/web/WebPlatform.h"

#include <emscripten.h>

#include <cstring>
#include <string_view>

#include "display/Palette.h"
#include "platform/web/WebKeys.h"

namespace {

// The keydown handler writes an event's code and key here before it asks for its key press.
constexpr int kKeyTextSize = 32;
char keyText[2 * kKeyTextSize];

// The one platform of the page, which the page's paint asks for the picture.
whorls::WebPlatform* painted = nullptr;

}  // namespace

// The page's side: the key queue that the keydown handler fills, and the picture, an ImageData
// over the program's own bytes, which the page scales onto its canvas (Module.onFrame) at the
// next animation frame, so at most once per display refresh.
// clang-format off
EM_JS(void, whorls_web_open, (char* keyText, int keyTextSize, const void* rgba), {
  var s = Module.whorlsScreen = {
    keys: [], open: true, frameRequested: false, frames: 0,
    image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200),
    status: {polls: 0, holds: 0, holdMs: 0, playbackStartPoll: 0, drawingMs: 0}
  };
  s.onKey = function(e) {
    stringToUTF8(e.code || "", keyText, keyTextSize);
    stringToUTF8(e.key || "", keyText + keyTextSize, keyTextSize);
    var state = function(name) { return e.getModifierState && e.getModifierState(name); };
    var bits = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
               (state("CapsLock") ? 8 : 0) | (state("NumLock") ? 16 : 0) | (e.repeat ? 32 : 0);
    var action = _whorls_web_key(bits);
    if (action == -2) {
      e.preventDefault();
      if (Module.toggleFullScreen && !e.synthetic) Module.toggleFullScreen();
      return;
    }
    if (!s.open) return;
    if (action >= 0 && s.keys.length < 256) s.keys.push(action);
    // The browser keeps its own shortcuts: Ctrl and Meta combinations, the function keys but
    // F11, and Tab, which takes the focus to the page's buttons and out of a page that embeds
    // this one, reach the program and do what they do in the browser too. A held F11 or
    // Alt+Enter toggles once, and the browser does not take over its repeats.
    if (!e.ctrlKey && !e.metaKey && e.code != "Tab" && !(/^F[0-9]/.test(e.code) && e.code != "F11"))
      e.preventDefault();
  };
  // What the page's own buttons press: the key's presses, as if typed.
  s.press = function(code, times) {
    for (var i = 0; i < times; i++) s.onKey({code: code, key: code, synthetic: true, preventDefault: function() {}});
  };
  (Module.keyTarget || window).addEventListener("keydown", s.onKey);
});

EM_JS(int, whorls_web_take_key, (), {
  var keys = Module.whorlsScreen.keys;
  return keys.length ? keys.shift() : -1;
});

EM_JS(void, whorls_web_show, (), {
  var s = Module.whorlsScreen;
  if (s.frameRequested) return;
  s.frameRequested = true;
  requestAnimationFrame(function() {
    s.frameRequested = false;
    if (!s.open || !_whorls_web_paint()) return;
    s.frames++;
    if (Module.onFrame) Module.onFrame();
  });
});

// Gives the browser its thread until it has painted the next animation frame (the program goes
// on in a task of its own, after the paint), or for a tenth of a second on a hidden page, which
// has no animation frames. Chromium, handed the thread only for a zero-length timer, paints the
// growing figure a couple of times at most.
EM_ASYNC_JS(void, whorls_web_await_paint, (), {
  await new Promise(function(resume) {
    var resumed = false;
    var resumeAfterPaint = function() {
      if (resumed) return;
      resumed = true;
      setTimeout(resume, 0);
    };
    requestAnimationFrame(resumeAfterPaint);
    setTimeout(resumeAfterPaint, 100);
  });
});

EM_JS(void, whorls_web_report, (double polls, double holds, double holdMs, double playbackStartPoll,
                                double drawingMs, double drawingHandBacks, double drawingAwayMs), {
  var status = Module.whorlsScreen.status;
  status.polls = polls;
  status.holds = holds;
  status.holdMs = holdMs;
  status.playbackStartPoll = playbackStartPoll;
  status.drawingMs = drawingMs;
  status.drawingHandBacks = drawingHandBacks;
  status.drawingAwayMs = drawingAwayMs;
});

EM_JS(void, whorls_web_leave, (), {
  var s = Module.whorlsScreen;
  s.open = false;
  s.keys.length = 0;
  if (Module.onFrame) Module.onFrame();
});

EM_JS(void, whorls_web_status, (int playback, double frameMs, const char* speed, int speedLength,
                                const char* keys, int keysLength), {
  if (Module.onWhorlsStatus) {
    Module.onWhorlsStatus({playback: !!playback, frameMs: frameMs,
                           speed: UTF8ToString(speed, speedLength),
                           keys: UTF8ToString(keys, keysLength)});
  }
});

EM_JS(void, whorls_web_notice, (const char* text), {
  var words = UTF8ToString(text);
  console.warn(words);
  if (Module.onWhorlsNotice) Module.onWhorlsNotice(words);
});

EM_JS(void, whorls_web_end, (int exitStatus), {
  if (Module.onWhorlsEnd) Module.onWhorlsEnd(exitStatus);
});
// clang-format on

// At the browser's paint: converts the shown page for the canvas if it has changed since the
// last paint, and says whether it has.
extern "C" EMSCRIPTEN_KEEPALIVE int whorls_web_paint() {
  return painted && painted->convertShownPage() ? 1 : 0;
}

// What a keydown of the page does: -1 nothing, -2 the full-screen toggle, or the key press for
// the queue (encodeKeyPress).
extern "C" EMSCRIPTEN_KEEPALIVE int whorls_web_key(unsigned bits) {
  using whorls::WebKeyAction;
  const std::string_view code(keyText, strnlen(keyText, kKeyTextSize));
  const std::string_view key(keyText + kKeyTextSize, strnlen(keyText + kKeyTextSize, kKeyTextSize));
  const WebKeyAction action = whorls::webKeyAction(whorls::WebKeyEvent::of(code, key, bits));
  switch (action.kind) {
    case WebKeyAction::Kind::Nothing:
      return -1;
    case WebKeyAction::Kind::ToggleFullScreen:
      return -2;
    case WebKeyAction::Kind::Queue:
      break;
  }
  return whorls::encodeKeyPress(action.press);
}

namespace whorls {

namespace {

// The drawing hands the thread to the browser once per display refresh, until the frame is
// painted, so that its picture is seen as it grows and the keys typed meanwhile come in. A share
// of a 60 Hz refresh, so that the drawing and the paint fit in one.
constexpr auto kYieldPeriod = std::chrono::milliseconds(12);

// The steady clock read straight from the page. The library's steady_clock::now goes out to
// JavaScript twice, once through an exception trampoline, which costs microseconds a reading
// while the page's code is young; this is the same clock (performance.now), so its time points
// and the library's mix.
Clock::time_point clockNow() {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(emscripten_get_now())));
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// ImageData's bytes, red first, as one little-endian word per pixel.
constexpr std::array<std::uint32_t, 16> kRgba = [] {
  std::array<std::uint32_t, 16> words{};
  for (int i = 0; i < 16; ++i) {
    words[i] = kPalette[i].r | kPalette[i].g << 8 | kPalette[i].b << 16 | 0xFFu << 24;
  }
  return words;
}();

}  // namespace

WebPlatform::WebPlatform(KeyQueue& keys) : keys_(keys) {
  whorls_web_open(keyText, kKeyTextSize, rgba_.data());
  painted = this;
}

WebPlatform::~WebPlatform() {
  painted = nullptr;
}

void WebPlatform::enterPageMode(const PageMemory& pages) {
  pages_ = &pages;
  entered_ = lastYield_ = clockNow();
  show();
}

void WebPlatform::leavePageMode() {
  pages_ = nullptr;
  whorls_web_leave();
}

UserRequest WebPlatform::poll() {
  ++status_.polls;
  // Keys arrive only while the browser has the thread, and are taken as it hands it back.
  // Reading the clock is a call out to JavaScript, dear while the page's code is still young,
  // and a batch takes microseconds: every eighth poll looks.
  if (status_.polls % 8 == 0 && clockNow() - lastYield_ >= kYieldPeriod) yieldUntilPainted();
  return UserRequest::None;
}

UserRequest WebPlatform::hold(Clock::time_point deadline) {
  auto now = clockNow();
  if (status_.holds++ == 0) {
    status_.playbackStartPoll = status_.polls;
    status_.drawingMilliseconds = milliseconds(now - entered_);
  }
  status_.holdMilliseconds = milliseconds(deadline - now);
  while (now < deadline) {
    yieldFor(millisecondsUntil(deadline, now));
    now = clockNow();
  }
  return UserRequest::None;
}

UserRequest WebPlatform::awaitInput(sys::Stream) {
  return UserRequest::None;
}

// A paced drawing's wait: the browser has the thread meanwhile and paints the growing figure,
// once per display refresh; the batches that fall due in between are drawn together.
UserRequest WebPlatform::pause(Clock::time_point until) {
  while (clockNow() < until)
    yieldUntilPainted();
  return UserRequest::None;
}

void WebPlatform::showStatus(const ScreenStatus& status) {
  const StatusText speed = speedWords(status);
  const StatusText keys = keyWords(status);
  whorls_web_status(status.phase == ScreenStatus::Phase::Playback ? 1 : 0,
                    static_cast<double>(status.frame.count()), speed.view().data(),
                    static_cast<int>(speed.view().size()), keys.view().data(),
                    static_cast<int>(keys.view().size()));
}

void WebPlatform::takeKeys() {
  for (int code = whorls_web_take_key(); code >= 0; code = whorls_web_take_key())
    keys_.push(decodeKeyPress(code));
}

void WebPlatform::yieldFor(int milliseconds) {
  show();
  report();
  emscripten_sleep(static_cast<unsigned>(milliseconds));
  lastYield_ = clockNow();
  takeKeys();
}

void WebPlatform::yieldUntilPainted() {
  show();
  report();
  const auto away = clockNow();
  whorls_web_await_paint();
  lastYield_ = clockNow();
  if (status_.holds == 0) {
    ++status_.drawingHandBacks;
    status_.drawingAwayMilliseconds += milliseconds(lastYield_ - away);
  }
  takeKeys();
}

void WebPlatform::report() {
  whorls_web_report(status_.polls, status_.holds, status_.holdMilliseconds,
                    status_.playbackStartPoll, status_.drawingMilliseconds,
                    status_.drawingHandBacks, status_.drawingAwayMilliseconds);
}

// The picture is converted at the browser's paint, not here: a hidden page, which has no
// paints, then costs nothing but its timers.
void WebPlatform::show() {
  if (pages_) whorls_web_show();
}

bool WebPlatform::convertShownPage() {
  if (!pages_) return false;
  const PageMemory::Page& shown = pages_->shown();
  if (shownOnce_ && std::memcmp(shown.data(), presented_.data(), presented_.size()) == 0)
    return false;
  shownOnce_ = true;
  presented_ = shown;
  for (int i = 0; i < PageMemory::kPixels; ++i)
    rgba_[i] = kRgba[presented_[i] & 15];
  return true;
}

void showNotice(const char* text) {
  whorls_web_notice(text);
}

void notifyProgramEnd(int exitStatus) {
  whorls_web_end(exitStatus);
}

}  // namespace whorls
