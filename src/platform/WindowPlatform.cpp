// The window backend: page 0 in a desktop window, drawn with SDL on a thread of its own.
//
// Implemented features:
//  [x] The 320 x 200 page in the exact palette, filling a 4:3 picture centred in black.
//  [x] Follows page 0 by itself at the display's pace, from whole-page snapshots: never torn.
//  [x] Vsync where the renderer offers it; paced by timed event waits, never a spin.
//  [x] Crisp pixels: a whole-multiple nearest-neighbour prescale, then linear to the picture.
//  [x] High-DPI screens: the picture is sized by the drawable, not by the window.
//  [x] Opens at the largest whole multiple of 320 x 240 that fits the usable display area;
//      resizable; Alt+Enter and F11 toggle desktop full screen.
//  [x] Nothing is rendered while the window is minimised.
//  [x] Key presses go into the key queue (WindowKeys); the close button ends the program.
//  [ ] No text input method: the shifted signs of non-letter keys follow the US layout.

#define SDL_MAIN_HANDLED
#include "platform/WindowPlatform.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "display/Display.h"
#include "display/Palette.h"
#include "platform/WindowKeys.h"
#include "platform/X11Errors.h"

namespace whorls {

namespace {

constexpr int kPictureUnitWidth = 320;  // 4:3 at the page's width
constexpr int kPictureUnitHeight = 240;

// The largest 4:3 rectangle that fits the drawable, centred.
SDL_Rect pictureRect(int width, int height) {
  SDL_Rect rect{0, 0, width, height};
  if (width * 3 >= height * 4) {
    rect.w = height * 4 / 3;
  } else {
    rect.h = width * 3 / 4;
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

constexpr std::array<std::uint32_t, 16> kArgbPalette = [] {
  std::array<std::uint32_t, 16> argb{};
  for (std::size_t i = 0; i < argb.size(); ++i) {
    argb[i] = 0xFF000000u | std::uint32_t{kPalette[i].r} << 16 | std::uint32_t{kPalette[i].g} << 8 |
              kPalette[i].b;
  }
  return argb;
}();

class WindowPlatform final : public Platform {
 public:
  explicit WindowPlatform(KeyQueue& keys) : keys_(keys) {}
  ~WindowPlatform() override { stop(); }
  WindowPlatform(const WindowPlatform&) = delete;
  WindowPlatform& operator=(const WindowPlatform&) = delete;

  // Starts the SDL thread and waits for it to say whether a window can be had.
  bool start() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return phase_ != Phase::Probing; });
    if (phase_ == Phase::Ready) return true;
    lock.unlock();
    thread_.join();
    return false;
  }

  void enterPageMode(const PageMemory& pages) override {
    {
      std::lock_guard lock(mutex_);
      pages_ = &pages;
      if (phase_ == Phase::Ready) phase_ = Phase::Showing;
    }
    changed_.notify_all();
  }

  void leavePageMode() override { stop(); }

  void waitSteps(long steps) override {
    // A condition variable rather than a sleep: the close button ends a long hold at once.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, steps * kHoldStep, [this] { return keys_.endRequested(); });
  }

 private:
  enum class Phase { Probing, Ready, Failed, Showing, Closing };

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Ready || phase_ == Phase::Showing) phase_ = Phase::Closing;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Phase phase() {
    std::lock_guard lock(mutex_);
    return phase_;
  }

  void setPhase(Phase phase) {
    {
      std::lock_guard lock(mutex_);
      phase_ = phase;
    }
    changed_.notify_all();
  }

  // Everything below runs on the SDL thread: it alone calls SDL.
  void run() {
    if (!openHidden()) {
      closeDown();
      setPhase(Phase::Failed);
      return;
    }
    setPhase(Phase::Ready);
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return phase_ != Phase::Ready; });
    }
    if (phase() == Phase::Showing) {
      SDL_ShowWindow(window_);
      eventLoop();
    }
    closeDown();
  }

  bool openHidden() {
    // Ctrl-C is a key of the program, not a signal for SDL to turn into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the desktop display servers the environment names: the console-grabbing drivers are
    // not a window, and probing a server that is not there makes its library complain on
    // standard error. The SDL_VIDEODRIVER environment variable still overrides this.
    const auto named = [](const char* variable) {
      const char* value = std::getenv(variable);
      return value != nullptr && *value != '\0';
    };
    std::string drivers;
    if (named("WAYLAND_DISPLAY")) drivers = "wayland";
    if (named("DISPLAY")) drivers = drivers.empty() ? "x11" : "x11," + drivers;
    if (drivers.empty() && !named("SDL_VIDEODRIVER")) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The software renderer writes straight into the window, not through yet another renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetMainReady();
    const bool errorsGuarded = named("DISPLAY") && dropErrorsOnDestroyedWindows();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    sdlStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!errorsGuarded && driver && std::strcmp(driver, "x11") == 0) dropErrorsOnDestroyedWindows();

    SDL_Rect usable{0, 0, 2 * kPictureUnitWidth, 2 * kPictureUnitHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    openingScale_ =
        std::max(1, std::min(usable.w / kPictureUnitWidth, usable.h / kPictureUnitHeight));
    if (!createRenderer()) return false;
    SDL_RendererInfo info{};
    sharpBilinear_ = SDL_GetRendererInfo(renderer_, &info) == 0 &&
                     (info.flags & SDL_RENDERER_SOFTWARE) == 0 &&
                     SDL_RenderTargetSupported(renderer_);

    page_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              PageMemory::kWidth, PageMemory::kHeight);
    if (!page_) return false;
    SDL_SetTextureScaleMode(page_, SDL_ScaleModeNearest);

    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
      framePeriodMs_ =
          std::max<std::uint32_t>(1, 1000 / static_cast<std::uint32_t>(mode.refresh_rate));
    }
    // The keys are read as key symbols; composing text would only get in their way.
    SDL_StopTextInput();
    return true;
  }

  // A GPU renderer with vsync where there is one. An OpenGL that the CPU draws itself (as on a
  // virtual X server, or a desktop without a GPU driver) spends several times what SDL's own
  // software renderer needs for this picture, so that one is taken then; a renderer chosen
  // in SDL_RENDER_DRIVER is left alone.
  bool createRenderer() {
    if (!createWindow()) return false;
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && drawnByCpu()) {
      // A fresh window, so that the OpenGL library and its threads go away with the old one.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_DestroyWindow(window_);
      if (!createWindow()) return false;
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    return renderer_ != nullptr;
  }

  bool createWindow() {
    // High DPI makes a big difference on scaled screens: the drawable gets every device pixel.
    window_ =
        SDL_CreateWindow("whorls", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         openingScale_ * kPictureUnitWidth, openingScale_ * kPictureUnitHeight,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_) SDL_SetWindowMinimumSize(window_, kPictureUnitWidth, kPictureUnitHeight);
    return window_ != nullptr;
  }

  bool drawnByCpu() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
      if (std::strstr(name, software)) return true;
    }
    return false;
  }

  void closeDown() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (page_) SDL_DestroyTexture(page_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    prescaled_ = page_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (sdlStarted_) SDL_Quit();
    sdlStarted_ = false;
  }

  void eventLoop() {
    std::uint64_t nextFrame = SDL_GetTicks64();
    for (;;) {
      const std::uint64_t now = SDL_GetTicks64();
      // Minimised, only the events matter; the closing flag is still looked at now and then.
      const std::uint64_t wait =
          minimised_ ? kMinimisedWaitMs : (nextFrame > now ? nextFrame - now : 0);
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(wait))) {
        handle(event);
        while (SDL_PollEvent(&event))
          handle(event);
        if (burstSize_ > 0) finishKeyBurst();
      }
      if (phase() == Phase::Closing) return;
      const std::uint64_t after = SDL_GetTicks64();
      if (after < nextFrame) continue;
      if (!minimised_ && (dirty_ || pages_->shownVersion() != presentedVersion_)) present();
      nextFrame += framePeriodMs_;
      if (nextFrame <= after) nextFrame = after + framePeriodMs_;
    }
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        endProgram();
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            endProgram();
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            minimised_ = true;
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_SHOWN:
            minimised_ = false;
            dirty_ = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            dirty_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN: {
        const WindowKeyAction action = windowKeyAction(event.key.keysym, event.key.repeat != 0);
        if (action.kind == WindowKeyAction::Kind::Queue) {
          if (burstSize_ == burst_.size()) flushKeyBurst();
          burst_[burstSize_++] = action.press;
        }
        if (action.kind == WindowKeyAction::Kind::ToggleFullScreen) toggleFullScreen();
        break;
      }
      case SDL_RENDER_TARGETS_RESET:
        dirty_ = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        dirty_ = true;
        presentedVersion_ = 0;
        break;
      default:
        break;
    }
  }

  // Keys pressed together reach the queue together. Two quick presses arrive from the display
  // server a moment apart, and a playback poll in that moment would take the first on its own
  // (and drop it): so the presses of a burst, a few milliseconds apart at most, are queued at
  // once.
  void finishKeyBurst() {
    const std::uint64_t start = SDL_GetTicks64();
    SDL_Event event;
    while (SDL_GetTicks64() - start < kKeyBurstLimitMs &&
           SDL_WaitEventTimeout(&event, kKeyBurstGapMs)) {
      handle(event);
      while (SDL_PollEvent(&event))
        handle(event);
    }
    flushKeyBurst();
  }

  void flushKeyBurst() {
    keys_.pushAll(burst_.data(), burstSize_);
    burstSize_ = 0;
  }

  // The close button: the program ends at its next key poll, as endProgram ends it.
  void endProgram() {
    keys_.requestEnd();
    { std::lock_guard lock(mutex_); }  // so that a hold cannot miss the wake-up
    changed_.notify_all();
  }

  void toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    dirty_ = true;
  }

  void upload() {
    presentedVersion_ = pages_->snapshotShownPage(snapshot_);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(page_, nullptr, &pixels, &pitch) != 0) return;
    for (int row = 0; row < PageMemory::kHeight; ++row) {
      auto* out =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + row * pitch);
      const std::uint8_t* in = snapshot_.data() + row * PageMemory::kWidth;
      for (int column = 0; column < PageMemory::kWidth; ++column)
        out[column] = kArgbPalette[in[column] & 15];
    }
    SDL_UnlockTexture(page_);
  }

  // Sharp bilinear: whole-multiple nearest-neighbour copies keep every pixel square-edged, and
  // only the last, less-than-double stretch is linear, which softens the seams by at most a
  // pixel instead of making rows of uneven height. The software renderer's linear stretch
  // costs the CPU twice what the whole picture costs otherwise, so it scales nearest-neighbour.
  void preparePrescaled(const SDL_Rect& picture) {
    const int factorX = std::max(1, picture.w / PageMemory::kWidth);
    const int factorY = std::max(1, picture.h / PageMemory::kHeight);
    if (prescaled_ && factorX == prescaleX_ && factorY == prescaleY_) return;
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = nullptr;
    prescaleX_ = factorX;
    prescaleY_ = factorY;
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   factorX * PageMemory::kWidth, factorY * PageMemory::kHeight);
    if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  }

  void present() {
    if (pages_->shownVersion() != presentedVersion_) upload();
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
      return;
    const SDL_Rect picture = pictureRect(width, height);
    if (sharpBilinear_) preparePrescaled(picture);
    SDL_Texture* source = page_;
    if (prescaled_ && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_RenderCopy(renderer_, page_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = prescaled_;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &picture);
    SDL_RenderPresent(renderer_);
    dirty_ = false;
  }

  static constexpr std::uint64_t kMinimisedWaitMs = 50;
  // A burst of key presses: the longest gap between two of them, and the longest burst.
  static constexpr int kKeyBurstGapMs = 5;
  static constexpr std::uint64_t kKeyBurstLimitMs = 25;

  KeyQueue& keys_;
  std::mutex mutex_;
  std::condition_variable changed_;  // the phase, and the end of a hold
  Phase phase_ = Phase::Probing;
  const PageMemory* pages_ = nullptr;
  std::thread thread_;

  // The SDL thread's own.
  bool sdlStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* page_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  int openingScale_ = 1;
  int prescaleX_ = 0, prescaleY_ = 0;
  bool sharpBilinear_ = false;
  std::uint32_t framePeriodMs_ = 16;
  bool minimised_ = false;
  bool dirty_ = true;
  std::uint64_t presentedVersion_ = 0;
  std::array<KeyPress, 16> burst_{};
  std::size_t burstSize_ = 0;
  PageMemory::Page snapshot_{};
};

}  // namespace

std::unique_ptr<Platform> openWindowPlatform(KeyQueue& keys) {
  auto platform = std::make_unique<WindowPlatform>(keys);
  if (!platform->start()) return nullptr;
  return platform;
}

}  // namespace whorls
