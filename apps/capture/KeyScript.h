#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "display/KeySource.h"
#include "display/Result.h"

namespace whorls::capture {

// The keys of a capture run: whitespace-separated items [@WHEN:]KEY. WHEN is a poll number N
// (counted from 1: the key is queued just before poll N), "playback" (just before the first poll
// of the playback) or "playback+N" (N polls after that); an item without it is queued before the
// first poll. KEY is enter, esc, left, right, up, break, ctrl-c or one printable character.
Result<std::vector<ScriptedKey>> parseKeyScript(std::string_view text);

// The largest key script that --keys-file reads: room for a key at every poll of a long run,
// while a file given by mistake (a disk image, say) is refused before it fills the memory.
inline constexpr std::size_t kMaxKeyScriptBytes = 1 << 20;

// The text of a key script file; fails if it cannot be read or is larger than
// kMaxKeyScriptBytes.
Result<std::string> readKeyScriptFile(const std::string& path);

}  // namespace whorls::capture
