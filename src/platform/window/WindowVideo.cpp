#include "platform/window/WindowVideo.h"

#include <SDL2/SDL.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "display/Palette.h"
#include "platform/window/SaverX11.h"
#include "platform/window/WindowIcon.h"
#include "platform/window/X11Support.h"

namespace whorls {

namespace {

Status sdlFailure(const char* what) {
  return Status::failure(std::string(what) + ": " + SDL_GetError());
}

// Whether an OpenGL renderer is drawn by the CPU (as on a virtual X server, or a desktop without
// a GPU driver).
bool drawnByCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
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

// A window without its icon is still a window: a failure here is not worth failing over.
void setWindowIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, kWindowIconSize, kWindowIconSize, 32,
                                                     SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  for (int y = 0; y < kWindowIconSize; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(icon->pixels) +
                                                 y * icon->pitch);
    for (int x = 0; x < kWindowIconSize; ++x) {
      const char digit = kWindowIcon[y][x];
      const int index = digit == '.' ? 0 : digit <= '9' ? digit - '0' : digit - 'a' + 10;
      const Rgb colour = kPalette[static_cast<std::size_t>(index)];
      out[x] = SDL_MapRGBA(icon->format, colour.r, colour.g, colour.b, 255);
    }
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

WindowVideo::~WindowVideo() {
  close();
}

Status WindowVideo::open(unsigned long foreignWindow) {
  // Marked started before it is: a start that fails half-way is still taken down by SDL_Quit.
  started_ = true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return sdlFailure("SDL cannot start its video");
  SDL_Rect usable{0, 0, 2 * kPictureUnitWidth, 2 * kPictureUnitHeight};
  SDL_GetDisplayUsableBounds(0, &usable);
  openingScale_ = openingScale(usable.w, usable.h);
  if (foreignWindow != 0) {
    // SDL's software renderer draws into a window of any visual; OpenGL needs one made for it.
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(foreignWindow));
    if (!window_) return sdlFailure("cannot draw into that window");
    followForeignWindow(window_);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return sdlFailure("no renderer for the window");
  } else if (Status made = createRenderer(); !made) {
    return made;
  }
  // The page's texture in the window's own pixel format, so that a present copies and scales
  // but never converts (converting was most of what a present cost).
  pixelFormat_ = SDL_GetWindowPixelFormat(window_);
  SDL_PixelFormat* format = SDL_AllocFormat(pixelFormat_);
  if (!format || SDL_BYTESPERPIXEL(pixelFormat_) != 4) {
    if (format) SDL_FreeFormat(format);
    pixelFormat_ = SDL_PIXELFORMAT_ARGB8888;
    format = SDL_AllocFormat(pixelFormat_);
  }
  if (!format) return sdlFailure("no pixel format for the page");
  for (std::size_t i = 0; i < palette_.size(); ++i)
    palette_[i] = SDL_MapRGB(format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
  SDL_FreeFormat(format);
  page_ = SDL_CreateTexture(renderer_, pixelFormat_, SDL_TEXTUREACCESS_STREAMING,
                            PageMemory::kWidth, PageMemory::kHeight);
  if (!page_) return sdlFailure("no texture for the page");
  // Nearest-neighbour on every renderer: where the picture is no whole multiple of the page,
  // some rows and columns are a pixel wider than others, but every pixel is a palette colour.
  SDL_SetTextureScaleMode(page_, SDL_ScaleModeNearest);

  // The window system's own events, for a window that another program destroys.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  eventFd_ = connectionFd(window_);
  x11Title_ = X11Title(window_);

  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    refreshPeriodMs_ =
        std::max<std::uint32_t>(1, 1000 / static_cast<std::uint32_t>(mode.refresh_rate));
  }
  return {};
}

// A GPU renderer where there is one, without vsync: a present must never wait for the display,
// and the presents are paced at the refresh rate instead. OpenGL that the CPU draws itself (a
// virtual X server, a desktop without a GPU driver) spends several times what SDL's own
// software renderer needs for this picture, and loading it alone takes a tenth of a second and
// leaves a thread per core behind: so the renderer is chosen before one is made, from whether
// the X server offers direct rendering, and a GPU renderer that turns out to be drawn by the
// CPU anyway is the last resort's only case. A renderer named in SDL_RENDER_DRIVER is taken.
Status WindowVideo::createRenderer() {
  if (!createWindow()) return sdlFailure("no window");
  const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (!chosen && !offersDirectRendering(window_)) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  } else {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && !chosen && drawnByCpu(renderer_)) {
      // A fresh window, so that the OpenGL library and its threads go away with the old one.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      if (!createWindow()) return sdlFailure("no window");
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) return sdlFailure("no renderer for the window");
  return {};
}

bool WindowVideo::createWindow() {
  // High DPI makes a big difference on scaled screens: the drawable gets every device pixel.
  window_ = SDL_CreateWindow("whorls", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             openingScale_ * kPictureUnitWidth, openingScale_ * kPictureUnitHeight,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, kPictureUnitWidth, kPictureUnitHeight);
  setWindowIcon(window_);
  return true;
}

void WindowVideo::close() {
  if (page_) SDL_DestroyTexture(page_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  page_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  eventFd_ = -1;
  x11Title_ = {};
  if (started_) SDL_Quit();
  started_ = false;
}

bool WindowVideo::destroyedBy(const SDL_Event& event) const {
  return window_ && destroysWindow(event, window_);
}

void WindowVideo::show() {
  SDL_ShowWindow(window_);
}

bool WindowVideo::fitFrame() {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0 ||
      top + left + bottom + right == 0) {
    return false;
  }
  // A window the user has made full screen meanwhile is where the user wants it.
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) return true;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &usable) != 0)
    return true;
  const int scale = openingScale(usable.w - left - right, usable.h - top - bottom);
  const int width = scale * kPictureUnitWidth, height = scale * kPictureUnitHeight;
  int x = 0, y = 0, shownWidth = 0, shownHeight = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &shownWidth, &shownHeight);
  const bool inside = x - left >= usable.x && y - top >= usable.y &&
                      x + shownWidth + right <= usable.x + usable.w &&
                      y + shownHeight + bottom <= usable.y + usable.h;
  if (inside && shownWidth == width && shownHeight == height) return true;
  SDL_SetWindowSize(window_, width, height);
  SDL_SetWindowPosition(window_, usable.x + left + (usable.w - left - right - width) / 2,
                        usable.y + top + (usable.h - top - bottom - height) / 2);
  return true;
}

void WindowVideo::setTitle(std::string_view title) {
  std::array<char, 256> text{};
  const std::size_t length = std::min(title.size(), text.size() - 1);
  std::copy_n(title.data(), length, text.data());
  // SDL copies a title it is given: on X, where SDL's own would be mangled, it is not given.
  if (!x11Title_.set(text.data())) SDL_SetWindowTitle(window_, text.data());
}

void WindowVideo::toggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

void WindowVideo::present(const PageMemory::Page& page) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(page_, nullptr, &pixels, &pitch) == 0) {
    for (int row = 0; row < PageMemory::kHeight; ++row) {
      auto* out =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + row * pitch);
      const std::uint8_t* in = page.data() + row * PageMemory::kWidth;
      for (int column = 0; column < PageMemory::kWidth; ++column)
        out[column] = palette_[in[column] & 15];
    }
    SDL_UnlockTexture(page_);
  }
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
    return;
  const PictureRect picture = pictureRect(width, height);
  // Only the border is cleared: the picture covers the rest.
  const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
  const SDL_Rect border[] = {
      {0, 0, width, picture.y},
      {0, picture.y + picture.height, width, height - picture.y - picture.height},
      {0, picture.y, picture.x, picture.height},
      {picture.x + picture.width, picture.y, width - picture.x - picture.width, picture.height}};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderFillRects(renderer_, border, 4);
  SDL_RenderCopy(renderer_, page_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void WindowVideo::waitForEvents(Clock::time_point until, Clock::time_point now, int first,
                                int second) const {
  if (eventFd_ < 0) {
    // No connection to wait on: SDL's own wait, which leaves the event in its queue. It cannot
    // watch a descriptor too (the terminal's keys, redirected input, the end), so it wakes this
    // often to let the caller look at them.
    constexpr auto kDescriptorSlice = std::chrono::milliseconds(10);
    if (first >= 0 || second >= 0) until = std::min(until, now + kDescriptorSlice);
    SDL_WaitEventTimeout(nullptr, millisecondsUntil(until, now));
    return;
  }
  SDL_PumpEvents();
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
  pollfd watched[3] = {{eventFd_, POLLIN, 0}, {first, POLLIN, 0}, {second, POLLIN, 0}};
  ::poll(watched, 3, millisecondsUntil(until, now));
}

}  // namespace whorls
