// What the screensaver settings dialog does for its preview, for the Windows test: a window
// "whorls preview host" whose client area whorls.scr /p HWND draws into. When the window is
// closed (and with it destroyed, its child too) it waits for whorls.scr to end and ends with its
// status, or with 3 if it does not end. Once whorls.scr has made its window inside, the host's
// title becomes "whorls preview host showing". With --gone, the host's window is destroyed as
// soon as whorls.scr is started, as when the dialog moves on as the preview begins.
//
//   whorls-preview-host.exe [--gone] PATH-OF-WHORLS.SCR

#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER && ::GetWindow(window, GW_CHILD)) {
    ::KillTimer(window, w);
    ::SetWindowTextW(window, L"whorls preview host showing");
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const bool gone = argc == 3 && std::wstring(argv[1]) == L"--gone";
  if (argc != (gone ? 3 : 2)) return 2;
  const wchar_t* saver = argv[argc - 1];
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = L"whorls-preview-host";
  ::RegisterClassW(&windowClass);
  RECT frame{0, 0, 400, 300};
  ::AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND window =
      ::CreateWindowW(L"whorls-preview-host", L"whorls preview host",
                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
  std::wstring command =
      L"\"" + std::wstring(saver) + L"\" /p " + std::to_wstring(reinterpret_cast<INT_PTR>(window));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return 2;
  if (gone)
    ::DestroyWindow(window);
  else
    ::SetTimer(window, 1, 100, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (::WaitForSingleObject(process.hProcess, 20'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 3);
    return 3;
  }
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
