#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/KeyQueue.h"

namespace whorls::capture {

// The keys of a capture run: whitespace-separated items [@N:]KEY. An item without @N: is
// queued before the first poll; one with @N: just before poll N (counted from 1).
struct ScriptedKey {
  long beforePoll = 0;  // 0: queued before the run starts
  KeyPress press;
};

struct KeyScript {
  std::vector<ScriptedKey> keys;  // in script order

  // The parsed script, or nothing with `error` set to a message naming the bad item.
  static std::optional<KeyScript> parse(std::string_view text, std::string& error);
};

}  // namespace whorls::capture
