/*
 * Opens the window module at run time, looks up its saver entry by name and has that build the
 * Platform, passing on a message if a step fails.
 */
#include "platform/window/SaverLoader.h"

#include <dlfcn.h>

#include <string>

#include "platform/window/SaverModule.h"
#include "platform/window/WindowLoader.h"

namespace whorls {

Result<std::unique_ptr<Platform>> loadSaverPlatform(unsigned long window, bool root) {
  using R = Result<std::unique_ptr<Platform>>;
  auto opened = openWindowModule(WHORLS_WINDOW_MODULE_FROM_SAVER);
  if (!opened) return R::failure(opened.message());
  const auto open = reinterpret_cast<OpenSaverFunction>(::dlsym(*opened, kSaverModuleEntry));
  if (!open) return R::failure("the window module has no entry: " + std::string(::dlerror()));
  char message[512];
  // The unique_ptr takes ownership of the raw pointer at once; null means failure, with the reason
  // read from message.
  std::unique_ptr<Platform> platform(open(window, root ? 1 : 0, message, sizeof message));
  if (!platform) return R::failure(message);
  return platform;
}

}  // namespace whorls
