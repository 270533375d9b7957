/*
 * Finds the window module on disk, loads it at run time and asks its entry for a platform.
 * openWindowModule only gets the library's handle; loadWindowPlatform checks the environment
 * before that, then looks up the entry and turns its pointer and message into a Result.
 */
#include "platform/window/WindowLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/window/WindowModule.h"

namespace whorls {

namespace {

// A variable set to an empty string counts as unset.
bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::string programFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the text is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  // A program directly under / gives an empty folder, and the paths built from it still start at
  // the root.
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

bool displayServerNamed() {
  return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("SDL_VIDEODRIVER");
}

Result<void*> openWindowModule(const char* fromProgram) {
  const std::string folder = programFolder();
  const std::string places[] = {folder + "/whorls-window.so", folder + "/" + fromProgram};
  void* module = nullptr;
  std::string problem;
  for (const std::string& path : places) {
    // Never unloaded: SDL and the graphics driver stay until the program ends.
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    // Read at once, as the next dlopen may replace the text. The first file that is present but
    // does not load supplies the reason.
    const char* error = ::dlerror();
    // A module that is there but does not load (SDL2 missing) is the reason worth telling.
    if (problem.empty() && ::access(path.c_str(), F_OK) == 0) problem = error ? error : path;
  }
  if (!module && problem.empty())
    problem = "neither " + places[0] + " nor " + places[1] + " exists";
  if (!module) return Result<void*>::failure("the window module cannot be loaded: " + problem);
  return module;
}

Result<std::unique_ptr<Platform>> loadWindowPlatform(KeyQueue& keys, InputDevice* keyboard) {
  using R = Result<std::unique_ptr<Platform>>;
  if (!displayServerNamed()) return std::unique_ptr<Platform>();
  auto opened = openWindowModule(WHORLS_WINDOW_MODULE_FROM_PROGRAM);
  if (!opened) return R::failure(opened.message());
  void* module = *opened;
  const auto open = reinterpret_cast<OpenWindowFunction>(::dlsym(module, kWindowModuleEntry));
  if (!open) {
    const char* error = ::dlerror();
    return R::failure("the window module has no entry " + std::string(kWindowModuleEntry) +
                      (error ? std::string(": ") + error : std::string()));
  }
  char message[512];
  // Deleting the platform runs code inside the module, which therefore has to stay loaded.
  std::unique_ptr<Platform> platform(open(&keys, keyboard, message, sizeof message));
  // Null with an empty message is no failure: it is passed on as a null platform.
  if (!platform && message[0] != '\0') return R::failure(message);
  return platform;
}

}  // namespace whorls
