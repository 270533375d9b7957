/*
 * Hands the outcome of openSaverPlatform through a C entry point, as a bare pointer the caller
 * owns or as null with the reason copied into the caller's buffer.
 */
#include "platform/window/SaverModule.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/SaverPlatform.h"
#include "platform/window/SaverX11.h"

namespace {

whorls::Platform* failure(const std::string& text, char* message, std::size_t messageSize) {
  if (messageSize > 0) {
    // strncpy adds no terminator to a text that is cut: with a size of 4, three characters are
    // copied and byte 3 ends them.
    std::strncpy(message, text.c_str(), messageSize - 1);
    message[messageSize - 1] = '\0';
  }
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) whorls::Platform* whorls_open_saver(
    unsigned long window, int root, char* message, std::size_t messageSize) {
  if (messageSize > 0) message[0] = '\0';
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return failure("no X display is named (DISPLAY is not set)", message, messageSize);
  }
  // A 0 must stop here: openSaverPlatform would take it as a request for a window of its own.
  if (root != 0 && (window = whorls::defaultRootWindow()) == 0) {
    return failure(std::string("cannot open the X display ") + display, message, messageSize);
  }
  auto opened = whorls::openSaverPlatform(window);
  if (!opened) return failure(opened.message(), message, messageSize);
  if (!*opened) return failure("no X display is named", message, messageSize);
  return opened->release();
}
