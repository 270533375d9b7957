// whorls.scr: the figure as a Windows screensaver, on the window backend. It grows the figure
// over a while, plays it back, and starts over on a black page every few minutes.
//
//   whorls.scr /s          full screen over every monitor, until a key or the mouse moves
//   whorls.scr /p HWND     in the settings dialog's preview, until that window goes
//   whorls.scr /c[:HWND]   the settings (none here: says where they are kept)
//
// The settings are whorls-saver's options, kept in whorls.ini beside whorls.scr:
//   [whorls]
//   drawing=20   ; seconds the figure takes to grow (1 to 600)
//   speed=115    ; the playback's frame length in milliseconds (5 to 10000)
//   cycle=5      ; minutes before it starts again (0.05 to 1440)

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows-window/GdiWindowPlatform.h"
#include "saver/SaverOptions.h"
#include "saver/SaverTurn.h"

namespace {

using namespace whorls;
using namespace whorls::saver;

constexpr wchar_t kSettingsText[] =
    L"whorls has nothing to set here.\n\n"
    L"Its settings go in whorls.ini beside whorls.scr:\n\n"
    L"[whorls]\n"
    L"drawing=20   (seconds the figure takes to grow, 1 to 600)\n"
    L"speed=115    (the playback's frame length in milliseconds, 5 to 10000)\n"
    L"cycle=5      (minutes before it starts again, 0.05 to 1440)";

std::wstring iniPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring ini(path, length);
  const std::size_t separator = ini.find_last_of(L"\\/");
  ini.erase(separator == std::wstring::npos ? 0 : separator + 1);
  return ini + L"whorls.ini";
}

// The ini file's settings as whorls-saver's options, read by its own parser.
Result<SaverOptions> readSettings() {
  const std::wstring ini = iniPath();
  std::vector<std::string> words;
  for (const char* name : {"drawing", "speed", "cycle"}) {
    wchar_t value[64];
    const std::wstring key(name, name + std::strlen(name));
    const DWORD length =
        ::GetPrivateProfileStringW(L"whorls", key.c_str(), L"", value, 64, ini.c_str());
    if (length == 0) continue;
    words.push_back(std::string("-") + name);
    words.emplace_back(value, value + length);
  }
  const std::vector<std::string_view> args(words.begin(), words.end());
  return parseOptions(args, nullptr);
}

// "/p 1234", "/p:1234", "-P 1234": the letter, and the window that follows, if any.
struct Mode {
  wchar_t letter = L'c';
  HWND window = nullptr;
};

Mode modeOf(int argc, wchar_t** argv) {
  Mode mode;
  if (argc < 2) return mode;
  const wchar_t* arg = argv[1];
  if (arg[0] == L'/' || arg[0] == L'-') ++arg;
  mode.letter = static_cast<wchar_t>(std::towlower(arg[0]));
  const wchar_t* number = arg[0] != 0 && arg[1] == L':' ? arg + 2 : (argc > 2 ? argv[2] : nullptr);
  if (number)
    mode.window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(number, nullptr, 10)));
  return mode;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const Mode mode = modeOf(argc, argv);
  const auto settings = readSettings();
  if (mode.letter == L'c' || mode.letter == L'a') {
    std::wstring text = kSettingsText;
    if (!settings) {
      const std::string message = settings.message();
      text += L"\n\nwhorls.ini is not read: " + std::wstring(message.begin(), message.end());
    }
    ::MessageBoxW(mode.window, text.c_str(), L"whorls", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (mode.letter != L's' && mode.letter != L'p') {
    ::MessageBoxW(nullptr, L"whorls.scr takes /s, /p HWND or /c.", L"whorls", MB_OK | MB_ICONERROR);
    return 2;
  }
  if (mode.letter == L'p' && !::IsWindow(mode.window)) return 2;
  const SaverOptions options = settings ? *settings : SaverOptions{};

  KeyQueue noKeys;
  GdiWindowPlatform::Options window;
  if (mode.letter == L'p') {
    window.parent = mode.window;
  } else {
    window.fullScreen = true;
    window.coverAllMonitors = true;
    window.endOnInput = true;
  }
  auto opened = GdiWindowPlatform::open(noKeys, nullptr, window);
  if (!opened) {
    // A preview's window may go before ours is made in it (the settings dialog closed or moved
    // to another saver): that ends the preview, and a box nobody asked for would wait forever.
    if (mode.letter == L'p') return ::IsWindow(mode.window) ? 1 : 2;
    ::MessageBoxW(nullptr, L"whorls.scr cannot make its window.", L"whorls", MB_OK | MB_ICONERROR);
    return 1;
  }
  std::unique_ptr<GdiWindowPlatform> screen = std::move(*opened);

  // There is no console: the line "1" of the start goes nowhere, and no key is read.
  ConsoleStreams streams;
  streams.input = sys::Stream();
  streams.inputIsConsole = true;
  streams.output = sys::Stream::discard();
  streams.outputIsConsole = false;
  return runTurns(*screen, options, streams, noKeys);
}
