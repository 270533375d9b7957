/*
 * Shows the page memory in one or more Win32 windows, stretched with GDI, and turns window
 * messages into queued key presses or a request to end. open() makes the windows and stores the
 * object's address in each, so that windowProcedure() can pass their messages to handle(). poll(),
 * hold() and awaitInput() all run pump(), which dispatches messages, reads console keys and, when
 * the page's bytes have changed, copies them to drawnPage_ and repaints; paint() reads only that
 * copy. Once set, ended_ stays set, and request() reports it after each pump.
 */
#include "platform/windows-window/GdiWindowPlatform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/Palette.h"
#include "display/PcKeys.h"
#include "platform/window/PictureGeometry.h"
#include "platform/window/WindowIcon.h"
#include "platform/windows-console/ConsoleKeys.h"
#include "platform/windows-keys/VirtualKeys.h"
#include "system/WindowsWait.h"

namespace whorls {

namespace {

constexpr wchar_t kClassName[] = L"whorls";
constexpr auto kPresentPeriod = std::chrono::microseconds(16'667);
// How far the mouse may move before a screensaver ends: a table's tremor is no movement.
constexpr int kMouseSlack = 4;

// Per-monitor DPI awareness where Windows has it (10 1703 and later), else the system's: with
// it, sizes are the monitor's own pixels and Windows never blurs the picture by scaling it.
void becomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // The function is looked up at run time because a direct import would keep the program from
  // starting on a Windows whose user32 lacks it.
  const HMODULE user = ::GetModuleHandleW(L"user32.dll");
  const auto setContext = user ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                     ::GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                               : nullptr;
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  ::SetProcessDPIAware();
}

// Gives the monitor's full rectangle, or with `work` the part that the taskbar leaves free.
// Without a window it is the primary monitor; with one it is the nearest, so a window dragged off
// every screen still gets an answer.
RECT monitorArea(HWND window, bool work) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR monitor = window ? ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                                  : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ::GetMonitorInfoW(monitor, &info);
  return work ? info.rcWork : info.rcMonitor;
}

BOOL CALLBACK addMonitor(HMONITOR, HDC, LPRECT area, LPARAM monitors) {
  auto* list = reinterpret_cast<std::vector<RECT>*>(monitors);
  list->push_back(*area);
  // TRUE asks for the next monitor; FALSE would end the enumeration here.
  return TRUE;
}

// The window's icon: the same 48 px picture of the figure as the X11 window's.
HICON makeIcon() {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = kWindowIconSize;
  // A negative height puts the top row first in memory, so row y of the icon's text is row y of
  // the pixels.
  header.bV5Height = -kWindowIconSize;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                            DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      const char cell = kWindowIcon[y][x];
      // The cell is a palette index: '0' to '9' give 0 to 9 and letters go on from 'a' as 10, so
      // 'c' is 12. The dot is tested first because its code lies below '0' and would give a
      // negative index.
      const int index = cell == '.' ? 0 : (cell <= '9' ? cell - '0' : cell - 'a' + 10);
      const Rgb rgb = kPalette[index];
      // The pixel is alpha, red, green, blue from the high byte down: red 0xAA, green 0x55 and
      // blue 0 make 0xFFAA5500.
      pixels[y * kWindowIconSize + x] = 0xFF000000u | rgb.r << 16 | rgb.g << 8 | rgb.b;
    }
  }
  // Opaque everywhere: an all-zero mask.
  static const std::uint8_t kOpaque[kWindowIconSize * kWindowIconSize / 8] = {};
  // One bit a pixel: at 48 pixels a row takes 6 bytes, an even number as CreateBitmap expects, so
  // the rows need no padding.
  const HBITMAP mask = ::CreateBitmap(kWindowIconSize, kWindowIconSize, 1, 1, kOpaque);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  // The icon gets its own copies of both bitmaps, so they are deleted here whether or not it could
  // be made.
  const HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return icon;
}

// In GetKeyState's result the high bit means held down and the low bit means switched on, so the
// lock keys are tested with 1 and the others with 0x8000. The state is that of the message being
// handled, not of the keyboard at this instant, so a modifier released since then still counts.
pc_keys::Modifiers heldModifiers() {
  pc_keys::Modifiers held;
  held.shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  held.ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  held.alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
  held.capsLock = (::GetKeyState(VK_CAPITAL) & 1) != 0;
  held.numLock = (::GetKeyState(VK_NUMLOCK) & 1) != 0;
  // AltGr comes as left Ctrl and right Alt together: a sign typed with it is what it types.
  if ((::GetKeyState(VK_RMENU) & 0x8000) != 0 && (::GetKeyState(VK_LCONTROL) & 0x8000) != 0)
    held.ctrl = held.alt = false;
  return held;
}

// What the key types under the user's layout, without disturbing a dead key's state.
std::optional<char> typedBy(WPARAM virtualKey, LPARAM flags) {
  BYTE state[256];
  if (!::GetKeyboardState(state)) return std::nullopt;
  wchar_t typed[4];
  // Bits 16 to 23 of the message's flags are the scan code. The two empty answers differ: '\0'
  // says the key types something that is not printable ASCII, while nullopt says nothing is known.
  // If several characters come, the first one counts.
  const int got =
      ::ToUnicode(static_cast<UINT>(virtualKey), (flags >> 16) & 0xff, state, typed, 4, 0x4);
  if (got < 0) return '\0';  // a dead key
  if (got == 0) return std::nullopt;
  return windows_keys::typedCharacter(typed[0]);
}

}  // namespace

Result<std::unique_ptr<GdiWindowPlatform>> GdiWindowPlatform::open(KeyQueue& queue,
                                                                   ConsoleKeys* keyboard,
                                                                   const Options& options) {
  using R = Result<std::unique_ptr<GdiWindowPlatform>>;
  // Must come before any window is made or monitor measured: otherwise the sizes below could be
  // scaled ones instead of real pixels.
  becomeDpiAware();
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // Any change of size invalidates the whole client area. Without this only the newly uncovered
  // strip would be painted, although the picture moves and scales as a whole.
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hIcon = makeIcon();
  if (!windowClass.hIcon)
    windowClass.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kClassName;
  // A class left registered by an earlier call in the same process is used as it is.
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return R::failure("the window class cannot be registered");

  DWORD style = WS_OVERLAPPEDWINDOW;
  RECT area{};
  if (options.parent) {
    // A parent wins over fullScreen. Its client rectangle starts at 0, 0, which is also how a
    // child window's position is counted.
    style = WS_CHILD;
    ::GetClientRect(options.parent, &area);
  } else if (options.fullScreen) {
    style = WS_POPUP;
    area = monitorArea(nullptr, false);
  } else {
    // The largest whole multiple of 320 x 240 whose window fits the work area.
    const RECT work = monitorArea(nullptr, true);
    // Tries from the largest down. With a work area of 1920 x 1040, scale 5 needs 1200 rows and
    // fails, while scale 4 needs 1280 x 960 plus the frame and fits. Scale 1 is taken even when it
    // does not fit, so `area` is set in every case.
    for (int scale = 8; scale >= 1; --scale) {
      RECT frame{0, 0, kPictureUnitWidth * scale, kPictureUnitHeight * scale};
      ::AdjustWindowRectEx(&frame, style, FALSE, 0);
      if (scale == 1 || (frame.right - frame.left <= work.right - work.left &&
                         frame.bottom - frame.top <= work.bottom - work.top)) {
        // AdjustWindowRectEx moves left and top below zero to make room for the frame, so the
        // outer size is the difference of the edges.
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        // Centres the window: 1296 wide in 1920 starts 312 from the left. If it is larger than the
        // work area, the offset is held at 0 so that the title bar stays on the screen.
        area.left = work.left + std::max(0L, (work.right - work.left - width) / 2);
        area.top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
        area.right = area.left + width;
        area.bottom = area.top + height;
        break;
      }
    }
  }
  const HWND window =
      ::CreateWindowExW(options.fullScreen && !options.parent ? WS_EX_TOPMOST : 0, kClassName,
                        L"whorls", style, area.left, area.top, area.right - area.left,
                        area.bottom - area.top, options.parent, nullptr, instance, nullptr);
  if (!window) return R::failure("no window can be made");
  // Messages sent while the window was being created found no object and went to DefWindowProcW.
  // Once the address is stored they reach handle(), so the object must stay where it is; moving
  // the unique_ptr does not move it.
  std::unique_ptr<GdiWindowPlatform> platform(
      new GdiWindowPlatform(queue, keyboard, options, window));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(platform.get()));
  if (options.fullScreen && options.coverAllMonitors && !options.parent) {
    // One window on each of the other monitors, each with the page at 4:3 in its middle.
    std::vector<RECT> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&monitors));
    for (const RECT& monitor : monitors) {
      // The monitor equal to `area` already has the main window. Monitors beyond the array's room
      // are left uncovered.
      if (::EqualRect(&monitor, &area) || platform->otherCount_ == kMaxOthers) continue;
      const HWND other =
          ::CreateWindowExW(WS_EX_TOPMOST, kClassName, L"whorls", WS_POPUP, monitor.left,
                            monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top,
                            nullptr, nullptr, instance, nullptr);
      // A window that cannot be made is skipped, and the others still open.
      if (!other) continue;
      ::SetWindowLongPtrW(other, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(platform.get()));
      platform->others_[platform->otherCount_++] = other;
    }
  }
  return platform;
}

GdiWindowPlatform::GdiWindowPlatform(KeyQueue& queue, ConsoleKeys* keyboard, const Options& options,
                                     HWND window)
    : queue_(queue), keyboard_(keyboard), options_(options), window_(window) {
  // The header and the colours lie next to each other so that paint() can pass the pair as one
  // BITMAPINFO. GDI takes each row to be padded to 4 bytes, so the page's width must be a multiple
  // of 4 for its bytes to be used directly.
  bitmap_.header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap_.header.biWidth = PageMemory::kWidth;
  bitmap_.header.biHeight = -PageMemory::kHeight;  // top row first, as the page is kept
  bitmap_.header.biPlanes = 1;
  bitmap_.header.biBitCount = 8;
  bitmap_.header.biCompression = BI_RGB;
  // Eight bits a pixel would otherwise mean 256 colours, and GDI would read past the 16 that are
  // here.
  bitmap_.header.biClrUsed = 16;
  for (int i = 0; i < 16; ++i)
    bitmap_.colours[i] = RGBQUAD{kPalette[i].b, kPalette[i].g, kPalette[i].r, 0};
}

GdiWindowPlatform::~GdiWindowPlatform() {
  // The stored address is cleared before each window is destroyed, so the WM_DESTROY that follows
  // goes to DefWindowProcW and not to an object being taken apart.
  for (int i = 0; i < otherCount_; ++i) {
    ::SetWindowLongPtrW(others_[i], GWLP_USERDATA, 0);
    ::DestroyWindow(others_[i]);
  }
  // Null when the window has already been destroyed from outside.
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

LRESULT CALLBACK GdiWindowPlatform::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* platform = reinterpret_cast<GdiWindowPlatform*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (platform) return platform->handle(window, message, w, l);
  return ::DefWindowProcW(window, message, w, l);
}

LRESULT GdiWindowPlatform::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
  // A case that returns has dealt with the message; one that breaks hands it to DefWindowProcW
  // below.
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    // Keys pressed with Alt come as WM_SYSKEYDOWN, so both messages are needed for Alt+Enter.
    // Breaking out on Alt+F4 lets DefWindowProcW turn it into WM_CLOSE.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Alt+F4 closes, as everywhere.
      if (w == VK_F4 && (::GetKeyState(VK_MENU) & 0x8000) != 0) break;
      key(w, l);
      return 0;
    case WM_SYSCHAR:
    case WM_CHAR:
      return 0;  // the keys came with WM_KEYDOWN; no menu, no beep
    case WM_MOUSEMOVE:
      if (options_.endOnInput) {
        // The halves are signed: without the casts, a position of -5 on a monitor to the left
        // would read as 65531.
        const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        // Windows can send a mouse message with no movement, as when a window appears under the
        // pointer, so the first position only sets the reference. Later ones are measured from it,
        // not from each other: from x 100, 104 is still ignored and 105 ends.
        if (!mouseSeen_) {
          firstMouse_ = at;
          mouseSeen_ = true;
        } else if (std::abs(at.x - firstMouse_.x) > kMouseSlack ||
                   std::abs(at.y - firstMouse_.y) > kMouseSlack) {
          ended_ = true;
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (options_.endOnInput) ended_ = true;
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // The window is not destroyed here: the caller learns of the end from the next request(),
      // and the destructor removes the window.
      ended_ = true;
      return 0;
    case WM_DESTROY:
      ended_ = true;
      // Forgetting the handle keeps later calls off a window that is gone; pump() also takes a
      // null window as the end.
      if (window == window_) window_ = nullptr;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, w, l);
}

void GdiWindowPlatform::key(WPARAM virtualKey, LPARAM flags) {
  // Any key ends it, a lone Shift included, and the press is not queued.
  if (options_.endOnInput) {
    ended_ = true;
    return;
  }
  // Bit 24 marks an extended key. Bit 30 says the key was already down, which makes this message
  // an automatic repeat.
  const bool extended = (flags & (1L << 24)) != 0;
  const bool repeat = (flags & (1L << 30)) != 0;
  const pc_keys::Key pressed = windows_keys::keyOf(static_cast<WORD>(virtualKey), extended);
  // The position of the key and the character it types are passed separately, because the user's
  // layout can put another sign on the same key.
  const pc_keys::ScreenKeyAction action =
      pc_keys::screenKeyAction(pressed, heldModifiers(), repeat, typedBy(virtualKey, flags));
  switch (action.kind) {
    case pc_keys::ScreenKeyAction::Kind::Queue:
      queue_.push(action.press);
      break;
    case pc_keys::ScreenKeyAction::Kind::ToggleFullScreen:
      toggleFullScreen();
      break;
    case pc_keys::ScreenKeyAction::Kind::Nothing:
      break;
  }
}

void GdiWindowPlatform::toggleFullScreen() {
  if (options_.parent) return;
  if (!fullScreen_) {
    // The placement holds the normal position and whether the window was maximised, so leaving
    // full screen brings both back. It and the style must be read before either is changed below.
    placement_.length = sizeof placement_;
    ::GetWindowPlacement(window_, &placement_);
    savedStyle_ = ::GetWindowLongPtrW(window_, GWL_STYLE);
    const RECT monitor = monitorArea(window_, false);
    ::SetWindowLongPtrW(window_, GWL_STYLE, (savedStyle_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    ::SetWindowPos(window_, HWND_TOP, monitor.left, monitor.top, monitor.right - monitor.left,
                   monitor.bottom - monitor.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    ::SetWindowLongPtrW(window_, GWL_STYLE, savedStyle_);
    ::SetWindowPlacement(window_, &placement_);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  // Both branches end with SWP_FRAMECHANGED, because Windows keeps using the old frame after a
  // change of style until told to work it out again.
  fullScreen_ = !fullScreen_;
}

void GdiWindowPlatform::paint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
  const HDC dc = ::BeginPaint(window, &paint);
  RECT client;
  ::GetClientRect(window, &client);
  const PictureRect place = pictureRect(client.right, client.bottom);
  const RECT picture{place.x, place.y, place.x + place.width, place.y + place.height};
  const HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  // The top and bottom strips run the full width and the side strips only beside the picture, so
  // nothing overlaps. With a picture of 1440 x 1080 at x 240 in a client area of 1920 x 1080, the
  // first two are empty and skipped, and the sides cover 0 to 240 and 1680 to 1920. Any gap would
  // show old pixels, as WM_ERASEBKGND clears nothing.
  const RECT borders[4] = {{0, 0, client.right, picture.top},
                           {0, picture.bottom, client.right, client.bottom},
                           {0, picture.top, picture.left, picture.bottom},
                           {picture.right, picture.top, client.right, picture.bottom}};
  for (const RECT& border : borders) {
    if (border.right > border.left && border.bottom > border.top) ::FillRect(dc, &border, black);
  }
  // Every screen pixel takes the colour of one page pixel: no smoothing.
  ::SetStretchBltMode(dc, COLORONCOLOR);
  ::StretchDIBits(dc, picture.left, picture.top, picture.right - picture.left,
                  picture.bottom - picture.top, 0, 0, PageMemory::kWidth, PageMemory::kHeight,
                  drawnPage_.data(), reinterpret_cast<const BITMAPINFO*>(&bitmap_), DIB_RGB_COLORS,
                  SRCCOPY);
  ::EndPaint(window, &paint);
}

void GdiWindowPlatform::enterPageMode(const PageMemory& pages) {
  pages_ = &pages;
  // Copied before the window is shown, so the first paint already has the current page.
  drawnPage_ = pages.shown();
  if (!window_) return;
  ::ShowWindow(window_, options_.parent ? SW_SHOWNA : SW_SHOW);
  ::UpdateWindow(window_);
  for (int i = 0; i < otherCount_; ++i)
    ::ShowWindow(others_[i], SW_SHOW);
  if (!options_.parent) ::SetForegroundWindow(window_);
  if (options_.endOnInput && !options_.parent) ::ShowCursor(FALSE);
}

void GdiWindowPlatform::leavePageMode() {
  // Without pages pump() still handles messages but presents nothing. The windows are only hidden,
  // so page mode can be entered again.
  pages_ = nullptr;
  if (window_) ::ShowWindow(window_, SW_HIDE);
  for (int i = 0; i < otherCount_; ++i)
    ::ShowWindow(others_[i], SW_HIDE);
}

void GdiWindowPlatform::pump(Clock::time_point now) {
  MSG message;
  // The null window takes the messages of every window on this thread, the ones on other monitors
  // included. Dispatching them can set ended_ or clear window_, which is why both are looked at
  // only after the loop.
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) ended_ = true;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (keyboard_) keyboard_->takeInput(now);
  // A preview's window belongs to another program, which may destroy it (and ours inside it)
  // while ours is still being made: no WM_DESTROY is then sure to reach us, so we look.
  if (window_ && options_.parent && !::IsWindow(options_.parent)) window_ = nullptr;
  if (!window_) ended_ = true;
  // Only a changed page is drawn again, and no more often than a screen shows frames.
  if (pages_ && window_ && now >= nextPresent_ &&
      std::memcmp(pages_->shown().data(), drawnPage_.data(), drawnPage_.size()) != 0) {
    // A change that comes too early is not lost: the copy stays different until a later pump
    // presents it, and hold() wakes for that. UpdateWindow then paints at once instead of waiting
    // for the next round of messages.
    drawnPage_ = pages_->shown();
    nextPresent_ = now + kPresentPeriod;
    ::InvalidateRect(window_, nullptr, FALSE);
    ::UpdateWindow(window_);
    for (int i = 0; i < otherCount_; ++i) {
      ::InvalidateRect(others_[i], nullptr, FALSE);
      ::UpdateWindow(others_[i]);
    }
  }
}

UserRequest GdiWindowPlatform::poll() {
  pump(Clock::now());
  return request();
}

UserRequest GdiWindowPlatform::hold(Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    // Runs before the deadline is tested, so even a hold whose time has passed handles the waiting
    // messages once.
    pump(now);
    if (ended_ || now >= deadline) return request();
    Clock::time_point until = deadline;
    // The wait is cut short only for a page held back by the frame limit. Otherwise it lasts until
    // the deadline, a key or a message, and each wake goes through the whole loop again.
    if (pages_ && std::memcmp(pages_->shown().data(), drawnPage_.data(), drawnPage_.size()) != 0)
      until = std::min(until, nextPresent_);
    HANDLE handles[2];
    DWORD count = 0;
    if (keyboard_) {
      handles[count++] = reinterpret_cast<HANDLE>(keyboard_->stream().native());
      handles[count++] = keyboard_->wakeEvent();
    }
    sys::waitForHandles(handles, count, until, true);
  }
}

UserRequest GdiWindowPlatform::awaitInput(sys::Stream) {
  // Redirected input is a pipe or a file, which Windows cannot wait on: the read waits.
  pump(Clock::now());
  return request();
}

void GdiWindowPlatform::showStatus(const ScreenStatus& status) {
  // A preview is a child window without a title bar, and the main window may already be gone.
  if (!window_ || options_.parent) return;
  const std::string_view words = titleWords(status).view();
  wchar_t title[256];
  // At most 255 units are written, leaving room for the terminator; a failed conversion gives 0
  // and so an empty title.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), title, 255);
  title[length] = L'\0';
  ::SetWindowTextW(window_, title);
}

}  // namespace whorls
