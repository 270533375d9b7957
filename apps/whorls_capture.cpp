// whorls-capture: runs the animation on the off-screen display, without waiting, and writes
// the eight pages as PNG files and a trace of every display call into a folder, and the
// playback or the growth of the figure as GIFs.
//
//   whorls-capture [--keys SCRIPT] [--max-polls M] [--gif FILE] [--growth-gif FILE]
//                  [--gif-scale K] [OUTDIR]

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "animation/Animation.h"
#include "capture/GifWriter.h"
#include "capture/GrowthRecorder.h"
#include "capture/KeyScript.h"
#include "capture/ObserverFanOut.h"
#include "capture/OutputFiles.h"
#include "capture/TraceRecorder.h"
#include "display/DisplayServices.h"
#include "platform/OffscreenPlatform.h"

namespace {

using namespace whorls;
using namespace whorls::capture;

constexpr const char* kUsage =
    "usage: whorls-capture [--keys SCRIPT] [--max-polls M] [--gif FILE] [--growth-gif FILE]\n"
    "                      [--gif-scale K] [OUTDIR]\n"
    "  Runs whorls off-screen and writes page0.png ... page7.png and trace.txt into OUTDIR.\n"
    "  Keys come from standard input, as whorls reads redirected input, unless --keys gives a\n"
    "  script of items [@N:]KEY (KEY: enter esc left right up break ctrl-c, or a character).\n"
    "  The run stops before poll M + 1 (default 20000).\n"
    "  --gif FILE         the playback as the screen shows it after the run: pages 1 to 6, each\n"
    "                     for one frame at the speed the run ended with, as a looping GIF\n"
    "  --growth-gif FILE  the figure as it grows: the screen after every n-th frame advance,\n"
    "                     n = 6m + 1 chosen so that the file stays under 2 MB\n"
    "  --gif-scale K      GIF pictures of 320K x 240K pixels (K 1 to 8, default 1)\n"
    "  OUTDIR may be left out when a GIF is asked for. Nothing is written unless all is.\n";

constexpr int kMaxGifScale = 8;

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "whorls-capture: %s\n", message.c_str());
  return status;
}

struct Options {
  std::optional<std::string> keyScript;
  long maxPolls = 20000;
  std::optional<std::string> outputFolder;
  std::optional<std::string> playbackGif;
  std::optional<std::string> growthGif;
  int gifScale = 1;
};

std::optional<long> wholeNumber(std::string_view text) {
  long number = -1;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || number < 0)
    return std::nullopt;
  return number;
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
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
      const auto polls = wholeNumber(text);
      if (!polls) {
        error = "--max-polls needs a whole number, not '" + std::string(text) + "'";
        return std::nullopt;
      }
      options.maxPolls = *polls;
    } else if (arg == "--gif" || arg == "--growth-gif") {
      const char* path = value();
      if (!path) return std::nullopt;
      (arg == "--gif" ? options.playbackGif : options.growthGif) = path;
    } else if (arg == "--gif-scale") {
      const char* text = value();
      if (!text) return std::nullopt;
      const auto scale = wholeNumber(text);
      if (!scale || *scale < 1 || *scale > kMaxGifScale) {
        error = "--gif-scale needs a whole number from 1 to " + std::to_string(kMaxGifScale) +
                ", not '" + text + "'";
        return std::nullopt;
      }
      options.gifScale = static_cast<int>(*scale);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    } else if (options.outputFolder) {
      error = "only one output folder may be given";
      return std::nullopt;
    } else {
      options.outputFolder = std::string(arg);
    }
  }
  if (!options.outputFolder && !options.playbackGif && !options.growthGif) {
    error = "no output folder given";
    return std::nullopt;
  }
  if (options.playbackGif && options.growthGif && *options.playbackGif == *options.growthGif) {
    error = "--gif and --growth-gif name the same file";
    return std::nullopt;
  }
  return options;
}

// The steps of one playback hold, counted down as the animation counts them.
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
  for (const auto* gif : {&options->playbackGif, &options->growthGif}) {
    if (*gif && !checkFileTarget(**gif, error)) return fail(error);
  }
  if (options->outputFolder && !prepareFolder(*options->outputFolder, error)) return fail(error);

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
  // The growth recorder goes first: at the poll limit the trace recorder stops the run, and
  // the advance made just before that poll is on screen.
  std::optional<GrowthRecorder> growth;
  ObserverFanOut observers;
  if (options->growthGif) observers.add(&growth.emplace(display.pages()));
  observers.add(&trace);
  display.setObserver(&observers);
  Animation animation(display);

  int status = 0;
  try {
    animation.runScene();
  } catch (const ProgramEnd& end) {
    status = end.exitStatus;
  } catch (const PollLimitReached&) {
    status = 0;
  }

  OutputFiles files;
  if (options->outputFolder) {
    for (int page = 0; page < PageMemory::kPageCount; ++page) {
      auto png = encodePagePng(display.pages().page(page));
      if (png.empty()) return fail("cannot encode page " + std::to_string(page) + " as PNG");
      files.add(joinPath(*options->outputFolder, "page" + std::to_string(page) + ".png"),
                std::move(png));
    }
    files.add(joinPath(*options->outputFolder, "trace.txt"), trace.text());
  }
  if (options->playbackGif) {
    const long steps = Animation::countDownSteps(animation.state().holdCount);
    const PlaybackDelays delays = playbackDelays(steps, kHoldStep.count());
    if (delays.slowed) {
      std::fprintf(stderr,
                   "whorls-capture: note: a hold of %ld steps (%ld ms a frame) is faster than GIF "
                   "viewers show; the GIF gives each frame %d ms\n",
                   steps, steps * static_cast<long>(kHoldStep.count()), kMinGifDelay * 10);
    }
    GifWriter gif(options->gifScale);
    for (int k = 0; k < 6; ++k)
      gif.addFrame(display.pages().page(k + 1), delays.centiseconds[k]);
    auto bytes = gif.finish(error);
    if (bytes.empty()) return fail("cannot encode the playback GIF: " + error);
    files.add(*options->playbackGif, std::move(bytes));
  }
  if (options->growthGif) {
    long every = 1;
    auto bytes = growth->encodeUnderLimit(options->gifScale, every, error);
    if (bytes.empty()) return fail("cannot encode the growth GIF: " + error);
    files.add(*options->growthGif, std::move(bytes));
  }
  if (!files.commit(error)) return fail(error);
  return status;
}
