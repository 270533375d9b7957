// whorls-capture: runs the animation on the off-screen display, without waiting, and writes
// the eight pages as PNG files and a trace of every display call into a folder, and the
// playback or the growth of the figure as GIFs.
//
//   whorls-capture [--keys SCRIPT | --keys-file FILE] [--max-polls M] [--pgm-pages] [--aspect]
//                  [--gif FILE] [--growth-gif FILE] [--gif-scale K]
//                  [--terminal-cells COLUMNSxROWS]... [--braille-cells COLUMNSxROWS]... [OUTDIR]

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animation/Animation.h"
#ifdef WHORLS_HAVE_GIF
#include "capture/GifWriter.h"
#include "capture/GrowthRecorder.h"
#endif
#include "capture/KeyScript.h"
#include "capture/OutputFiles.h"
#include "capture/PagePng.h"
#include "capture/TerminalCells.h"
#include "capture/TraceRecorder.h"
#include "display/DisplayServices.h"
#include "display/PacedDrawing.h"
#include "platform/offscreen/OffscreenPlatform.h"
#include "system/EndingSignals.h"
#include "system/Stream.h"

namespace {

using namespace whorls;
using namespace whorls::capture;

// The limits, defaults and names stand here as plain text: 10000000 is kMaxPolls, 20000 the
// default of Options::maxPolls, 8 is kMaxGifScale and trace.txt is kTraceName. A change to one of
// them has to be made here as well.
constexpr const char* kUsage =
    "usage: whorls-capture [--keys SCRIPT | --keys-file FILE] [--max-polls M] [--pgm-pages]\n"
    "                      [--aspect] [--gif FILE] [--growth-gif FILE] [--gif-scale K]\n"
    "                      [--terminal-cells COLUMNSxROWS]... [--braille-cells COLUMNSxROWS]...\n"
    "                      [OUTDIR]\n"
    "  Runs whorls off-screen and writes page0.png ... page7.png and trace.txt into OUTDIR.\n"
    "  Keys come from standard input, as whorls reads redirected input, unless --keys gives a\n"
    "  script of items [@WHEN:]KEY, WHEN a poll number N, playback (the first poll of the\n"
    "  playback) or playback+N, KEY enter esc left right up break ctrl-c, or a character.\n"
    "  --keys-file FILE   the script from a file (at most 1 MiB)\n"
    "  --max-polls M      the run stops before poll M + 1 (M 0 to 10000000, default 20000)\n"
    "  --pgm-pages        page0.pgm ... page7.pgm instead: binary PGM, each pixel's grey level\n"
    "                     its colour index (0 to 15)\n"
    "  --aspect           also page0-1600x1200.png ... page7-1600x1200.png: each page as a 4:3\n"
    "                     still, every page pixel a block 5 wide and 6 tall\n"
    "  --gif FILE         the playback as the screen shows it after the run: pages 1 to 6, each\n"
    "                     for one frame at the speed the run ended with, as a looping GIF\n"
    "  --growth-gif FILE  the figure as it grows: the screen after every n-th frame advance,\n"
    "                     n = 6m + 1 chosen so that the file stays under 2 MB\n"
    "  --gif-scale K      GIF pictures of 320K x 240K pixels (K 1 to 8, default 1)\n"
    "  --terminal-cells COLUMNSxROWS\n"
    "                     also OUTDIR/cells-COLUMNSxROWS.txt: pages 1 to 6 as the terminal\n"
    "                     picture shows them on a terminal of that size (sides 1 to 1000; may\n"
    "                     be repeated): a line 'terminal COLUMNSxROWS', then for each page a\n"
    "                     line 'page N' and ROWS lines of COLUMNS cells, each two hex digits,\n"
    "                     its upper and its lower colour index (00 around the picture)\n"
    "  --braille-cells COLUMNSxROWS\n"
    "                     also OUTDIR/braille-COLUMNSxROWS.txt: the same in braille, as the\n"
    "                     terminal shows it when it uses braille: a line 'braille COLUMNSxROWS',\n"
    "                     then for each page a line 'page N', ROWS lines of COLUMNS characters\n"
    "                     (UTF-8 braille patterns, or spaces) and ROWS lines of COLUMNS hex\n"
    "                     digits, each cell's colour index (0 for a space); all on black\n"
    "  OUTDIR may be left out when only GIFs are asked for. Nothing is written unless all is:\n"
    "  OUTDIR is replaced whole, so it must be new or hold only files of these names (and GIFs\n"
    "  asked for there), and an interrupted run leaves everything as it was.\n"
#ifndef WHORLS_HAVE_GIF
    "  This build has no GIF encoder (built without giflib): --gif and --growth-gif fail.\n"
#endif
    ;

// The trace streamed into OUTDIR while the run goes.
constexpr const char* kTraceName = "trace.txt";
// A bound on the run: the trace of the longest one is about 150 MB.
constexpr long kMaxPolls = 10'000'000;
constexpr int kMaxGifScale = 8;

bool standardInputIsTerminal() {
#ifdef __EMSCRIPTEN__
  // Under Node the C library takes every standard stream for a terminal; Node itself knows.
  return EM_ASM_INT({ return require("tty").isatty(0) ? 1 : 0; }) == 1;
#else
  return sys::Stream::standardInput().isConsole();
#endif
}

// Returns the status it is given, so that a caller can report and leave in one statement.
// runCapture passes 2 for a missing key source, clashing outputs or a bad WHORLS_DRAWING_SECONDS,
// and keeps 1 for its other failures.
int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "whorls-capture: %s\n", message.c_str());
  return status;
}

// An empty optional means that the option was not given. In what parseOptions returns, at least
// one of outputFolder, playbackGif and growthGif is set, and keyScript and keyScriptFile are never
// both set.
struct Options {
  std::optional<std::string> keyScript;
  std::optional<std::string> keyScriptFile;
  long maxPolls = 20000;
  std::optional<std::string> outputFolder;
  bool pgmPages = false;
  bool aspectPages = false;
  std::optional<std::string> playbackGif;
  std::optional<std::string> growthGif;
  int gifScale = 1;
  std::vector<TerminalSize> terminalCells;  // no size twice
  std::vector<TerminalSize> brailleCells;   // no size twice
};

// The whole text must be one decimal number that fits a long: "12" gives 12, while "", "12x",
// "+5", " 7", "-3" and a number too large all give nullopt.
std::optional<long> wholeNumber(std::string_view text) {
  long number = -1;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops without an error at the first character it cannot use, so the end pointer has
  // to be compared too: for "12x" it points at the x.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || number < 0)
    return std::nullopt;
  return number;
}

// On failure returns nullopt with the reason in `error`, which main prints. When an option with a
// single value is repeated, the last value wins; a second output folder is an error.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument whatever it looks like, so "--gif --aspect" names a GIF file
    // "--aspect". Advancing i keeps the loop from reading the value again as an option. At the end
    // of the arguments it sets `error` and returns null.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--keys" || arg == "--keys-file") {
      const char* script = value();
      if (!script) return std::nullopt;
      (arg == "--keys" ? options.keyScript : options.keyScriptFile) = script;
    } else if (arg == "--max-polls") {
      const char* text = value();
      if (!text) return std::nullopt;
      const auto polls = wholeNumber(text);
      if (!polls || *polls > kMaxPolls) {
        error = "--max-polls needs a whole number from 0 to " + std::to_string(kMaxPolls) +
                ", not '" + std::string(text) + "'";
        return std::nullopt;
      }
      options.maxPolls = *polls;
    } else if (arg == "--pgm-pages") {
      options.pgmPages = true;
    } else if (arg == "--aspect") {
      options.aspectPages = true;
    } else if (arg == "--gif" || arg == "--growth-gif") {
      const char* path = value();
      if (!path) return std::nullopt;
#ifndef WHORLS_HAVE_GIF
      // A build without the encoder refuses the option here, before anything is run or opened, and
      // never reaches the assignment below.
      error = std::string(arg) + ": this build of whorls-capture has no GIF encoder (giflib)";
      return std::nullopt;
#endif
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
      // The range check above has bounded the value, so the narrowing from long to int loses
      // nothing.
      options.gifScale = static_cast<int>(*scale);
    } else if (arg == "--terminal-cells" || arg == "--braille-cells") {
      const char* text = value();
      if (!text) return std::nullopt;
      const auto size = parseTerminalSize(text);
      if (!size) {
        error = std::string(arg) + ": " + size.message();
        return std::nullopt;
      }
      auto& sizes = arg == "--terminal-cells" ? options.terminalCells : options.brailleCells;
      // The size makes the file name, so keeping a repeated size would put the same name into
      // OUTDIR twice.
      if (std::find(sizes.begin(), sizes.end(), *size) == sizes.end()) sizes.push_back(*size);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // Ends the program at once, so arguments after --help are not looked at, while a mistake
      // before it has already been reported.
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and is taken as the output folder's name.
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    } else if (options.outputFolder) {
      error = "only one output folder may be given";
      return std::nullopt;
    } else {
      options.outputFolder = std::string(arg);
    }
  }
  // Checks that involve several options wait until the loop is done, because the options may come
  // in any order: "--aspect OUTDIR" is as good as "OUTDIR --aspect".
  if (!options.outputFolder && !options.playbackGif && !options.growthGif) {
    error = "no output folder given";
    return std::nullopt;
  }
  if (!options.outputFolder && !options.terminalCells.empty()) {
    error = "--terminal-cells writes into OUTDIR, and none is given";
    return std::nullopt;
  }
  if (!options.outputFolder && options.aspectPages) {
    error = "--aspect writes into OUTDIR, and none is given";
    return std::nullopt;
  }
  if (!options.outputFolder && !options.brailleCells.empty()) {
    error = "--braille-cells writes into OUTDIR, and none is given";
    return std::nullopt;
  }
  if (options.keyScript && options.keyScriptFile) {
    error = "--keys and --keys-file cannot both be given";
    return std::nullopt;
  }
  return options;
}

// The plan made before the run and the files added after it both take their names from here, so
// the two agree. Page 3 is page3.png, or page3.pgm with --pgm-pages.
std::string pageFileName(const Options& options, int page) {
  return "page" + std::to_string(page) + (options.pgmPages ? ".pgm" : ".png");
}

// These stills are PNG even with --pgm-pages. The size in the name is fixed text that has to match
// kAspectBlock: 320 by 200 page pixels, each 5 wide and 6 tall, make 1600 by 1200.
std::string aspectFileName(int page) {
  return "page" + std::to_string(page) + "-1600x1200.png";
}

// The names the run writes into OUTDIR, besides the GIFs asked for there.
std::vector<std::string> folderFileNames(const Options& options) {
  // Has to list each name that runCapture later passes to openInFolder or addToFolder. With
  // --aspect and one --terminal-cells size that is 8 + 8 + 1 + 1 = 18 names.
  std::vector<std::string> names;
  for (int page = 0; page < PageMemory::kPageCount; ++page)
    names.push_back(pageFileName(options, page));
  if (options.aspectPages) {
    for (int page = 0; page < PageMemory::kPageCount; ++page)
      names.push_back(aspectFileName(page));
  }
  names.push_back(kTraceName);
  for (const TerminalSize& size : options.terminalCells)
    names.push_back(cellsFileName(size));
  for (const TerminalSize& size : options.brailleCells)
    names.push_back(brailleFileName(size));
  return names;
}

// Settles keys, output plan and pacing first, then runs the scene, then encodes the results from
// the final pages, and commits last. Returns the program's own exit status when all is written,
// else that of the failure.
int runCapture(const Options& options) {
  std::optional<ScriptedKeys> script;
  if (options.keyScript || options.keyScriptFile) {
    // Wrapping the command line's script in a Result lets both sources share the error check and
    // the parser below.
    auto text = options.keyScript ? Result<std::string>(*options.keyScript)
                                  : readKeyScriptFile(*options.keyScriptFile);
    if (!text) return fail(text.message());
    auto keys = parseKeyScript(*text);
    if (!keys) return fail("bad key script: " + keys.message());
    script.emplace(std::move(*keys));
  } else if (standardInputIsTerminal()) {
    // The keys would be read from the terminal as redirected bytes, waiting for each one.
    return fail(
        "keys come from --keys SCRIPT, --keys-file FILE or from redirected standard input, e.g. "
        "whorls-capture --keys '@playback:esc' OUTDIR",
        2);
  }

  // Every output is settled before the run, so that a long run does not end in a write that
  // was bound to fail, or in one that would overwrite another.
  OutputRequest request;
  // Each GIF goes in under its option's name, the same label that addFile is given with the
  // finished bytes after the run.
  request.folder = options.outputFolder;
  if (options.outputFolder) request.folderFiles = folderFileNames(options);
  if (options.playbackGif) request.files.push_back({"--gif", *options.playbackGif});
  if (options.growthGif) request.files.push_back({"--growth-gif", *options.growthGif});
  auto plan = planOutputs(request);
  if (!plan) return fail(plan.message());
  // Clashes are looked for before the targets are checked, so a command line with both problems is
  // reported as a clash, with status 2.
  if (Status clash = findClashes(*plan); !clash) return fail(clash.message(), 2);
  if (Status usable = checkTargets(*plan); !usable) return fail(usable.message());

  // Read before the outputs are begun, so a bad length fails without having started any file.
  // Without the variable the length stays empty and the run is not paced.
  std::optional<std::chrono::milliseconds> drawingLength;
  if (const char* seconds = std::getenv("WHORLS_DRAWING_SECONDS")) {
    auto length = PacedDrawing::parseLength(seconds);
    if (!length) return fail("WHORLS_DRAWING_SECONDS: " + length.message(), 2);
    drawingLength = *length;
  }

  // Installed before begin() starts the outputs, so that a signal arriving at any later stage
  // meets the handlers already in place.
  sys::ending_signals::install();
  OutputFiles files(std::move(*plan));
  if (Status begun = files.begin(); !begun) return fail(begun.message());
  // Set only when there is an output folder; the code after the run tests it to decide whether the
  // folder's files are to be made.
  std::optional<TraceRecorder> trace;
  if (options.outputFolder) {
    auto file = files.openInFolder(kTraceName);
    if (!file) return fail(file.message());
    trace.emplace(**file, joinPath(*options.outputFolder, kTraceName));
  }

  // The program's console line is recorded in the trace; the tool's own output stays quiet.
  ConsoleStreams streams;
  streams.output = sys::Stream::discard();
  if (!streams.output.valid())
    return fail(std::string("cannot open a stream to discard output: ") + sys::errorText(errno));
  streams.outputIsConsole = false;
  // Scripted keys count as typed at a console; without a script, standard input is treated as
  // redirected.
  streams.inputIsConsole = script.has_value();

  OffscreenPlatform offscreen(OffscreenPlatform::Pace::Immediate);
  // Paced as whorls paces its drawing, the capture takes that long and writes the same files.
  Platform* platform = &offscreen;
  // Declared outside the if because `platform` points into it for the rest of the run.
  std::optional<PacedDrawing> paced;
  if (drawingLength)
    platform = &paced.emplace(offscreen, *drawingLength, Animation::kDrawingBatches);
  RedirectedInput standardInput(sys::Stream::standardInput(), *platform);
  // The cast gives both arms of the conditional the type KeySource, since the two sources are of
  // different classes. PollLimit wraps whichever is chosen, so --max-polls bounds scripted and
  // redirected runs alike.
  PollLimit keys(script ? static_cast<KeySource&>(*script) : standardInput, options.maxPolls);
  DisplayServices display(*platform, keys, streams);
  // The growth recorder goes first: at the poll limit the run ends at the start of a poll, and
  // the advance made just before that poll is on screen.
#ifdef WHORLS_HAVE_GIF
  std::optional<GrowthRecorder> growth;
  if (options.growthGif) display.addObserver(&growth.emplace(display.pages()));
#endif
  if (trace) display.addObserver(&*trace);
  // The script has two roles: it supplies the keys and also observes the display calls.
  if (script) display.addObserver(&*script);
  Animation animation(display);

  int status = 0;
  // Only ProgramEnd is handled here. Any other exception leaves runCapture before the commit and,
  // if it is a std::exception, main reports it.
  try {
    animation.runScene();
  } catch (const ProgramEnd& end) {
    // A nonzero status does not stop the outputs: they are still encoded and committed, and the
    // status is returned after that.
    status = end.exitStatus;
  }

  if (trace) {
    // The trace is finished first, so that a failed write to it ends the run before any page is
    // encoded.
    if (Status written = trace->finish(); !written) return fail(written.message());
    for (int page = 0; page < PageMemory::kPageCount; ++page) {
      if (options.aspectPages) {
        auto still = encodePagePng(display.pages().page(page), kAspectBlock);
        if (!still) return fail("page " + std::to_string(page) + ": " + still.message());
        files.addToFolder(aspectFileName(page), std::move(*still));
      }
      if (options.pgmPages) {
        files.addToFolder(pageFileName(options, page), encodePagePgm(display.pages().page(page)));
        // The 4:3 still, if asked for, has been added by now, so this skips only the page's plain
        // PNG.
        continue;
      }
      auto png = encodePagePng(display.pages().page(page));
      if (!png) return fail("page " + std::to_string(page) + ": " + png.message());
      files.addToFolder(pageFileName(options, page), std::move(*png));
    }
    for (const TerminalSize& size : options.terminalCells) {
      const std::string text = terminalCellsText(display.pages(), size);
      files.addToFolder(cellsFileName(size), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    for (const TerminalSize& size : options.brailleCells) {
      const std::string text = brailleCellsText(display.pages(), size);
      // The text is UTF-8, in which a braille pattern takes three bytes, and it is copied byte for
      // byte, so the file is longer than its count of characters.
      files.addToFolder(brailleFileName(size), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
  }
#ifdef WHORLS_HAVE_GIF
  if (options.playbackGif) {
    // The hold count is read after the run, so speed changes made by keys during it are included.
    // The steps times kHoldStep give a frame's length in milliseconds.
    const long steps = Animation::countDownSteps(animation.state().holdCount);
    const PlaybackDelays delays = playbackDelays(steps, kHoldStep.count());
    if (delays.slowed) {
      // Only a note: the GIF is still written and the exit status stays as it was. GIF delays
      // count hundredths of a second, hence the times 10 for milliseconds; a delay of 12 would
      // read as 120 ms.
      std::fprintf(stderr,
                   "whorls-capture: note: a hold of %ld steps (%ld ms a frame) is faster than GIF "
                   "viewers show; the GIF gives each frame %d ms\n",
                   steps, steps * static_cast<long>(kHoldStep.count()), kMinGifDelay * 10);
    }
    GifWriter gif(options.gifScale);
    // Delays count from 0 and the played pages from 1: k = 0 pairs the first delay with page 1,
    // and k = 5 the last with page 6.
    for (int k = 0; k < 6; ++k)
      gif.addFrame(display.pages().page(k + 1), delays.centiseconds[k]);
    auto bytes = gif.finish();
    if (!bytes) return fail("cannot encode the playback GIF: " + bytes.message());
    files.addFile("--gif", std::move(*bytes));
  }
  if (options.growthGif) {
    long every = 1;
    // `growth` was filled before the run under the same condition, growthGif being set, so it
    // holds a recorder here.
    auto bytes = growth->encodeUnderLimit(options.gifScale, every);
    if (!bytes) return fail("cannot encode the growth GIF: " + bytes.message());
    files.addFile("--growth-gif", std::move(*bytes));
  }
#endif
  // The failure returns above all come before this call, so a page or GIF that cannot be encoded
  // leaves the earlier contents of OUTDIR in place.
  if (Status committed = files.commit(); !committed) return fail(committed.message());
  return status;
}

}  // namespace

// Status 2 means that the command line was refused; fail's own return value is dropped in that
// case. Otherwise the status is runCapture's, or 1 after an exception.
int main(int argc, char** argv) {
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    fail(error);
    std::fputs("Try 'whorls-capture --help'\n", stderr);
    return 2;
  }
  try {
    return runCapture(*options);
  } catch (const std::exception& e) {
    // Out of memory, say: the temporaries are removed as the stack unwinds.
    return fail(e.what());
  }
}
