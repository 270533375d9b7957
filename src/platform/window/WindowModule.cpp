/*
 * Flattens the opener's Result into a raw pointer that the caller owns, or null plus text.
 */
#include "platform/window/WindowModule.h"

#include <cstring>

#include "platform/window/WindowPlatform.h"

extern "C" __attribute__((visibility("default"))) whorls::Platform* whorls_open_window(
    whorls::KeyQueue* keys, whorls::InputDevice* keyboard, char* message, std::size_t messageSize) {
  if (messageSize > 0) message[0] = '\0';
  auto opened = whorls::openWindowPlatform(*keys, keyboard);
  if (!opened) {
    if (messageSize > 0) {
      std::strncpy(message, opened.message().c_str(), messageSize - 1);
      // strncpy adds no terminator when it cuts: size 8 keeps 7 characters.
      message[messageSize - 1] = '\0';
    }
    return nullptr;
  }
  return opened->release();
}
