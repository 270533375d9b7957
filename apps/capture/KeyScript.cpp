/*
 * Turns the text of a key script into the keys to queue and the polls to queue them at.
 * readKeyScriptFile() fetches the text with a size cap, and parseKeyScript() cuts it at
 * whitespace, giving the part before the colon to whenOf() and the part after it to keyNamed().
 * The first bad item ends the parse with a message that quotes it, so a script is taken whole or
 * not at all.
 */
#include "capture/KeyScript.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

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
  // Accepts the codes 33 to 126. A byte above 127 fails one bound or the other, whether char is
  // signed or not.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
    return KeyPress::of(KeyString::character(static_cast<std::uint8_t>(name[0])));
  }
  return std::nullopt;
}

std::optional<long> wholeNumber(std::string_view text, long smallest) {
  long number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must be the whole text: '12x' stops at the x, '+5' is not read at all, and a value
  // too large for long sets ec.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || number < smallest)
    return std::nullopt;
  return number;
}

// "N", "playback" or "playback+N".
std::optional<ScriptedKey> whenOf(std::string_view when) {
  constexpr std::string_view kPlayback = "playback";
  ScriptedKey key;
  // For 'playback+3' the text left is '+3', which sets poll to 3. 'playback+0' is accepted too, as
  // offsets start at 0.
  if (when.substr(0, kPlayback.size()) == kPlayback) {
    key.from = ScriptedKey::From::Playback;
    when.remove_prefix(kPlayback.size());
    if (when.empty()) return key;
    if (when[0] != '+') return std::nullopt;
    const auto offset = wholeNumber(when.substr(1), 0);
    if (!offset) return std::nullopt;
    key.poll = *offset;
    return key;
  }
  const auto poll = wholeNumber(when, 1);
  if (!poll) return std::nullopt;
  key.poll = *poll;
  return key;
}

}  // namespace

Result<std::vector<ScriptedKey>> parseKeyScript(std::string_view text) {
  using R = Result<std::vector<ScriptedKey>>;
  std::vector<ScriptedKey> script;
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
    // The first colon divides the item, so '@5::' is a colon queued at poll 5, while a lone '@' or
    // ':' is a plain key.
    if (item.size() > 1 && item[0] == '@' && colon != std::string_view::npos) {
      const auto when = whenOf(item.substr(1, colon - 1));
      if (!when) {
        return R::failure("bad poll in key item '" + std::string(item) +
                          "' (expected @N:KEY with N a whole number from 1, @playback:KEY or "
                          "@playback+N:KEY)");
      }
      key = *when;
      name = item.substr(colon + 1);
    }
    const auto press = keyNamed(name);
    if (!press) {
      return R::failure("unknown key '" + std::string(name) + "' in key item '" +
                        std::string(item) +
                        "' (expected enter, esc, left, right, up, break, ctrl-c or one printable "
                        "character)");
    }
    key.press = *press;
    script.push_back(key);
  }
  return script;
}

Result<std::string> readKeyScriptFile(const std::string& path) {
  using R = Result<std::string>;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return R::failure("cannot read key script '" + path + "': " + std::strerror(errno));
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    // Tested after each block, so the text exceeds the limit by one block at most.
    if (text.size() > kMaxKeyScriptBytes) {
      std::fclose(file);
      return R::failure("key script '" + path + "' is larger than " +
                        std::to_string(kMaxKeyScriptBytes) + " bytes");
    }
    // A short read is either the end of the file or an error; ferror() below tells which.
    if (got < sizeof buffer) break;
  }
  // errno is saved before fclose(), which may change it.
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error != 0)
    return R::failure("cannot read key script '" + path + "': " + std::strerror(error));
  return text;
}

}  // namespace whorls::capture
