// whorls-capture: runs the animation on the off-screen display, without waiting, and writes
// the eight pages as PNG files and a trace of every display call into a folder.
//
//   whorls-capture [--keys SCRIPT] [--max-polls M] OUTDIR

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "animation/Animation.h"
#include "capture/KeyScript.h"
#include "capture/OutputFiles.h"
#include "capture/TraceRecorder.h"
#include "display/DisplayServices.h"
#include "platform/OffscreenPlatform.h"

namespace {

using namespace whorls;
using namespace whorls::capture;

constexpr const char* kUsage =
    "usage: whorls-capture [--keys SCRIPT] [--max-polls M] OUTDIR\n"
    "  Runs whorls off-screen and writes page0.png ... page7.png and trace.txt into OUTDIR.\n"
    "  Keys come from standard input, as whorls reads redirected input, unless --keys gives a\n"
    "  script of items [@N:]KEY (KEY: enter esc left right up break ctrl-c, or a character).\n"
    "  The run stops before poll M + 1 (default 20000).\n";

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "whorls-capture: %s\n", message.c_str());
  return status;
}

struct Options {
  std::optional<std::string> keyScript;
  long maxPolls = 20000;
  std::string outputFolder;
};

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  bool haveFolder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--keys") {
      const char* script = value();
      if (!script) return std::nullopt;
      options.keyScript = script;
    } else if (arg == "--max-polls") {
      const char* text = value();
      if (!text) return std::nullopt;
      const std::string_view number = text;
      long polls = -1;
      const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), polls);
      if (number.empty() || ec != std::errc() || ptr != number.data() + number.size() ||
          polls < 0) {
        error = "--max-polls needs a whole number, not '" + std::string(number) + "'";
        return std::nullopt;
      }
      options.maxPolls = polls;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    } else if (haveFolder) {
      error = "only one output folder may be given";
      return std::nullopt;
    } else {
      options.outputFolder = std::string(arg);
      haveFolder = true;
    }
  }
  if (!haveFolder) {
    error = "no output folder given";
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::fputs(kUsage, stderr);
    return fail(error, 2);
  }

  std::optional<KeyScript> script;
  if (options->keyScript) {
    script = KeyScript::parse(*options->keyScript, error);
    if (!script) return fail("bad key script: " + error);
  }
  OutputFolder folder(options->outputFolder);
  if (!folder.prepare(error)) return fail(error);

  // The program's console line is recorded in the trace; the tool's own output stays quiet.
  ConsoleStreams streams;
  streams.output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  streams.outputIsConsole = false;
  streams.inputIsConsole = script.has_value();

  KeyQueue keys;
  std::vector<ScriptedKey> timedKeys;
  if (script) {
    for (const ScriptedKey& key : script->keys) {
      if (key.beforePoll == 0) {
        keys.push(key.press);
      } else {
        timedKeys.push_back(key);
      }
    }
  }
  TraceRecorder trace(script ? &keys : nullptr, std::move(timedKeys), options->maxPolls);
  OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
  DisplayServices display(platform, keys, streams);
  display.setObserver(&trace);
  Animation animation(display);

  int status = 0;
  try {
    animation.runScene();
  } catch (const ProgramEnd& end) {
    status = end.exitStatus;
  } catch (const PollLimitReached&) {
    status = 0;
  }

  for (int page = 0; page < PageMemory::kPageCount; ++page) {
    auto png = encodePagePng(display.pages().page(page));
    if (png.empty()) return fail("cannot encode page " + std::to_string(page) + " as PNG");
    folder.add("page" + std::to_string(page) + ".png", std::move(png));
  }
  folder.add("trace.txt", trace.text());
  if (!folder.commit(error)) return fail(error);
  return status;
}
