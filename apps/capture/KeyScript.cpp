#include "capture/KeyScript.h"

#include <cctype>
#include <charconv>

namespace whorls::capture {

namespace {

std::optional<KeyPress> keyNamed(std::string_view name) {
  if (name == "enter") return KeyPress::of(keys::kEnter);
  if (name == "esc") return KeyPress::of(keys::kEsc);
  if (name == "left") return KeyPress::of(keys::kLeft);
  if (name == "right") return KeyPress::of(keys::kRight);
  if (name == "up") return KeyPress::of(keys::kUp);
  if (name == "break") return KeyPress::ctrlBreak();
  if (name == "ctrl-c") return KeyPress::of(keys::kCtrlC);
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
    return KeyPress::of(KeyString::character(static_cast<std::uint8_t>(name[0])));
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyScript> KeyScript::parse(std::string_view text, std::string& error) {
  KeyScript script;
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    const std::string_view item = text.substr(at, end - at);
    at = end;

    ScriptedKey key;
    std::string_view name = item;
    const std::size_t colon = item.find(':');
    if (item.size() > 1 && item[0] == '@' && colon != std::string_view::npos) {
      const std::string_view number = item.substr(1, colon - 1);
      long poll = 0;
      const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), poll);
      if (number.empty() || ec != std::errc() || ptr != number.data() + number.size() || poll < 1) {
        error = "bad poll number in key item '" + std::string(item) +
                "' (expected @N:KEY with N a whole number from 1)";
        return std::nullopt;
      }
      key.beforePoll = poll;
      name = item.substr(colon + 1);
    }
    const auto press = keyNamed(name);
    if (!press) {
      error = "unknown key '" + std::string(name) + "' in key item '" + std::string(item) +
              "' (expected enter, esc, left, right, up, break, ctrl-c or one printable character)";
      return std::nullopt;
    }
    key.press = *press;
    script.keys.push_back(key);
  }
  return script;
}

}  // namespace whorls::capture
