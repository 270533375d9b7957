// whorls and whorls-capture started as a user starts them: from a shell with redirected input,
// and in a terminal.

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>

#include <algorithm>

#include <ostream>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "animation/Animation.h"
#include "display/Palette.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/TerminalPicture.h"
#include "support/ProgramStart.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using testing::makeTempDir;
using testing::readFile;
using testing::runProgram;
using testing::writeFile;

// Both paths are macros that the build has to define as string literals.
const std::string kWhorls = WHORLS_BINARY;
const std::string kCapture = WHORLS_CAPTURE_BINARY;

// Splits at line feeds alone, so a carriage return stays in its line. A final line feed adds no
// empty last element, which the exact line counts further down depend on.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// rfind with position 0 can match only at the start of the line, so this is a prefix test that
// does not search the rest. The comparison adds 0 or 1.
long countPrefix(const std::vector<std::string>& trace, const std::string& prefix) {
  long n = 0;
  for (const std::string& line : trace)
    n += line.rfind(prefix, 0) == 0;
  return n;
}

// A folder that cannot be opened gives the same empty list as an empty one, so tests use this to
// show that nothing was written even where the folder may not exist. readdir promises no order;
// sort the result before comparing it with a list.
std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

// A PNG page as colour indices, checking that its palette is the display's.
std::optional<PageMemory::Page> readPage(const std::string& path) {
  // libpng's simplified interface needs the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  if (image.width != 320 || image.height != 200) return std::nullopt;
  // Reading the header fills in the file's own format. Replacing it here asks for conversion to
  // three bytes per pixel, and it must come before PNG_IMAGE_SIZE, which computes the buffer size
  // from it: 320 x 200 x 3 = 192000 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
  PageMemory::Page page{};
  for (int i = 0; i < PageMemory::kPixels; ++i) {
    const Rgb colour{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    int index = 0;
    // Takes the first of the 16 palette entries that equals the colour exactly. Reaching 16 means
    // that no entry matches, and one such pixel rejects the whole page.
    while (index < 16 && !(kPalette[index] == colour))
      ++index;
    if (index == 16) return std::nullopt;
    page[i] = static_cast<std::uint8_t>(index);
  }
  return page;
}

std::string wholeFigureInput() {
  const std::string dir = makeTempDir();
  // The count is tied to the trace expected in Capture.WholeFigure: every 'x' read shows there as
  // "poll 78", and the input has to run out just after the "hold 23" near the end. Another length
  // would move the "poll eof".
  writeFile(dir + "/keys", std::string(3062, 'x'));
  return dir + "/keys";
}

TEST(Whorls, RedirectedRunWritesTheLineAndEndsWithZero) {
  // The second set of arguments shows that the program gives the same output and status whatever
  // options it gets here.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "-x", "7"}}) {
    const auto result = runProgram(kWhorls, args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "1\r\n");
    EXPECT_EQ(result.errors, "");
  }
}

TEST(Whorls, EnterFromAFileStartsThePlaybackAndItsEndEndsTheProgram) {
  const std::string dir = makeTempDir();
  // Enter is the single byte 0d. The file ends right after it, and the program still has to finish
  // with status 0 and print nothing beyond the first line.
  writeFile(dir + "/keys", "\r");
  const auto result = runProgram(kWhorls, {}, dir + "/keys");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "1\r\n");
}

// Standard descriptors closed, full or unreadable: an empty input is an ordinary end, and
// anything lost is reported on standard error with a non-zero status, never passed off.
struct StreamCase {
  const char* name;
  testing::ProgramStreams streams;
  int exitStatus;
  std::string output;
  std::string errorText;  // what standard error must say ("" for nothing at all)
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class WhorlsStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WhorlsStreams, EndCleanlyOrSayWhatWasLost) {
  const StreamCase& c = GetParam();
  const auto result = testing::runProgramWith(kWhorls, {}, c.streams);
  // A program killed by a signal has no exit status of its own, so this is checked apart from the
  // status.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
  // Output sent to a closed descriptor, a device or a broken pipe cannot be read back, so the
  // `output` of those cases is not compared.
  if (c.streams.output.kind == testing::Redirection::Kind::Captured) {
    EXPECT_EQ(result.output, c.output);
  }
  if (c.errorText.empty()) {
    EXPECT_EQ(result.errors, "");
  } else {
    EXPECT_NE(result.errors.find(c.errorText), std::string::npos) << result.errors;
    // One line feed means that the loss is reported once, as a single complete line.
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  }
}

// Lets a table row state its redirections in one expression. `ignoreSigpipe` matters for a broken
// pipe: by default the write would kill the program with SIGPIPE, whereas with the signal ignored
// the write fails with EPIPE and the program can report it.
testing::ProgramStreams streamsOf(testing::Redirection input, testing::Redirection output,
                                  bool ignoreSigpipe = false) {
  testing::ProgramStreams streams;
  streams.input = std::move(input);
  streams.output = std::move(output);
  streams.ignoreSigpipe = ignoreSigpipe;
  return streams;
}

using testing::Redirection;
// The devices supply the conditions: /dev/null reads as an immediate end of input, /dev/full fails
// writes with ENOSPC, and a folder can be opened but reading it gives EISDIR. The folder case
// still expects "1\r\n", because that line is written although the input fails.
INSTANTIATE_TEST_SUITE_P(
    Redirections, WhorlsStreams,
    ::testing::Values(
        StreamCase{"ClosedInputIsAnEmptyOne",
                   streamsOf(Redirection::closed(), Redirection::captured()), 0, "1\r\n", ""},
        StreamCase{"ClosedOutput", streamsOf(Redirection::file("/dev/null"), Redirection::closed()),
                   1, "", "standard output is closed"},
        StreamCase{"FullOutput",
                   streamsOf(Redirection::file("/dev/null"), Redirection::file("/dev/full")), 1, "",
                   "No space left on device"},
        StreamCase{"ClosedPipeWithSigpipeIgnored",
                   streamsOf(Redirection::file("/dev/null"), Redirection::brokenPipe(), true), 1,
                   "", "Broken pipe"},
        StreamCase{"InputIsAFolder", streamsOf(Redirection::file("/"), Redirection::captured()), 1,
                   "1\r\n", "standard input cannot be read (Is a directory)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, WholeFigure) {
  const std::string out = makeTempDir() + "/figure";
  const auto result = runProgram(kCapture, {out}, wholeFigureInput());
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  // Guards the fixed offsets below: seven lines from the front, trace[7], and six from the back.
  ASSERT_GT(trace.size(), 10u);
  // The start of the trace is compared as exact text, hexadecimal words included, so a change of
  // one bit in a coordinate or one reordered call fails.
  const std::vector<std::string> head(trace.begin(), trace.begin() + 7);
  EXPECT_EQ(head,
            (std::vector<std::string>{"print 1", "clear", "select 1 0", "clear", "foreground 7",
                                      "window 00000000 3f800000 44160000 43c80000", "clear"}));
  EXPECT_EQ(trace[7], "plot c3958000 43480000 9");
  EXPECT_EQ(countPrefix(trace, "plot "), 27040);
  EXPECT_EQ(countPrefix(trace, "select "), 1 + Animation::kDrawingBatches);
  // The input runs out while the program is in the playback, and "end" follows that poll directly:
  // the end of the input ends the program.
  const std::vector<std::string> tail(trace.end() - 6, trace.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"poll 78", "copy 1 0", "poll 78", "hold 23", "poll eof",
                                            "end"}));

  // The pages are the figure, pixel for pixel, as the animation draws it here.
  testing::TestDisplayOptions options;
  options.keys = testing::TestDisplayOptions::Keys::Script;
  testing::TestDisplay screen(options);
  Animation animation(screen.display());
  // The run inside this process has no input file to run out, so an Esc due in the playback ends
  // it. By then the figure is drawn, and its pages stay in `screen` for the comparison below.
  screen.script().add(ScriptedKey{ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)});
  screen.exitStatusOf([&] { animation.runScene(); });
  for (int page = 0; page < 8; ++page) {
    const auto png = readPage(out + "/page" + std::to_string(page) + ".png");
    ASSERT_TRUE(png) << "page " << page;
    EXPECT_TRUE(*png == screen.display().pages().page(page)) << "page " << page;
  }
  // The comparison above would also pass if both programs drew on page 7 in the same way. This
  // demands that it be blank in its own right.
  long lit7 = 0;
  const auto page7 = readPage(out + "/page7.png");
  for (std::uint8_t value : *page7)
    lit7 += value != 0;
  EXPECT_EQ(lit7, 0);
}

struct ScriptCase {
  const char* name;
  std::string script;
  // Kept as text because it goes onto the command line unchanged.
  std::string maxPolls;
  std::vector<std::string> expectedPolls;  // the first polls of the trace
  long pollCount;                          // polls in all; -1 if not checked
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureKeys : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CaptureKeys, ScriptedKeysArriveAtTheirPolls) {
  const ScriptCase& c = GetParam();
  const std::string out = makeTempDir() + "/run";
  const auto result = runProgram(kCapture, {"--keys", c.script, "--max-polls", c.maxPolls, out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  std::vector<std::string> polls;
  for (const std::string& line : trace) {
    if (line.rfind("poll ", 0) == 0) polls.push_back(line);
  }
  // Has to stop the test if it fails, since the next line takes that many elements from `polls`.
  ASSERT_GE(polls.size(), c.expectedPolls.size());
  // Compares the leading polls only; `pollCount` covers the total where a case gives one.
  EXPECT_EQ(std::vector<std::string>(polls.begin(), polls.begin() + c.expectedPolls.size()),
            c.expectedPolls);
  if (c.pollCount >= 0) {
    EXPECT_EQ(static_cast<long>(polls.size()), c.pollCount);
  }
  // A run stopped by the poll limit closes its trace in the same way as one ended by a key.
  EXPECT_EQ(trace.back(), "end");
}

// Polls show the key in hexadecimal, "-" for no key, and a leading 00 for the arrow keys, which is
// how left (004b) differs from K (4b). In TimedKeysKeepTheirOrder the untimed d is due at once and
// takes poll 1, and b takes poll 2. Then a and c are both due at poll 3: a comes first in the
// script and takes it, c waits for poll 4, and poll 5 finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Scripts, CaptureKeys,
    ::testing::Values(
        ScriptCase{"NoKeysStopsAtTheLimit", "", "5", {"poll -", "poll -"}, 5},
        ScriptCase{
            "EveryKeyName",
            "esc left right up ctrl-c K enter",
            "7",
            {"poll 1b", "poll 004b", "poll 004d", "poll 0048", "poll 03", "poll 4b", "poll 0d"},
            7},
        ScriptCase{"BreakIsSkipped", "break x break", "3", {"poll 78", "poll -", "poll -"}, 3},
        ScriptCase{"TimedKeysKeepTheirOrder",
                   "@3:a @2:b @3:c d",
                   "5",
                   {"poll 64", "poll 62", "poll 61", "poll 63", "poll -"},
                   5},
        ScriptCase{"EscInTheHoldEndsTheProgram", "enter esc", "100", {"poll 0d", "poll 1b"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps the order of the trace, so element i is the run's poll number i + 1.
std::vector<std::string> pollsOf(const std::vector<std::string>& trace) {
  std::vector<std::string> polls;
  for (const std::string& line : trace) {
    if (line.rfind("poll ", 0) == 0) polls.push_back(line);
  }
  return polls;
}

TEST(Capture, AThousandKeysDueAtOnePollAreTakenOnePerPoll) {
  const std::string dir = makeTempDir();
  std::string script;
  // The keys are due at poll 5, so polls 1 to 4 find nothing and the first key lands at index 4.
  std::vector<std::string> expected(4, "poll -");
  for (int i = 0; i < 1000; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    script += std::string("@5:") + key + "\n";
    // Two hexadecimal digits and the terminator; the letters run from 61 to 7a.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", key);
    expected.push_back(std::string("poll ") + hex);
  }
  // Four empty polls and 1000 keys make 1004 entries. The remaining 96 must be empty, which shows
  // that no key is delivered twice.
  expected.resize(1100, "poll -");
  writeFile(dir + "/keys", script);
  const auto result =
      runProgram(kCapture, {"--keys-file", dir + "/keys", "--max-polls", "1100", dir + "/out"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(pollsOf(lines(readFile(dir + "/out/trace.txt"))), expected);
  std::filesystem::remove_all(dir);
}

TEST(Capture, AKeysFileLongerThanACommandLineCanBe) {
  const std::string dir = makeTempDir();
  constexpr long kPolls = 70000;
  std::string script;
  // An entry is its poll number's digits plus four characters, so 70000 of them come to 618894
  // bytes, well above the limit checked below. One key for each poll also means that a lost or
  // delayed key leaves a visible "poll -".
  for (long poll = 1; poll <= kPolls; ++poll)
    script.append("@").append(std::to_string(poll)).append(":x ");
  ASSERT_GT(script.size(), 128u * 1024);  // the kernel's limit on one argument
  writeFile(dir + "/keys", script);
  const auto result = runProgram(kCapture, {"--keys-file", dir + "/keys", "--max-polls",
                                            std::to_string(kPolls), dir + "/out"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(pollsOf(lines(readFile(dir + "/out/trace.txt"))),
            std::vector<std::string>(kPolls, "poll 78"));
  std::filesystem::remove_all(dir);
}

// Keys typed into a terminal would arrive as redirected bytes, one wait each: the capture says
// how keys are given instead, and writes nothing.
TEST(Capture, OnATerminalWithoutKeysSaysHowToGiveThem) {
  const std::string dir = makeTempDir();
  int master = -1, slave = -1;
  char name[128];
  // openpty fills in the path of the terminal end, by which the started program is given its
  // terminal.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::vector<std::string> command = testing::programCommand(kCapture);
  command.push_back(dir + "/out");
  testing::ProgramStart start;
  start.onTerminal(name);
  // The program needs neither of the test's descriptors, as it gets the terminal by name. A copy
  // left open in it would be one more holder of the terminal.
  start.close(master);
  start.close(slave);
  const Result<pid_t> started = start.start(command);
  ASSERT_TRUE(started) << started.message();
  const pid_t pid = *started;
  // The read loop below ends when nobody holds the terminal end any more. If the test kept its own
  // copy, the read would block for ever after the program's exit.
  close(slave);
  std::string screen;
  char buffer[4096];
  // The terminal's end reads as an error (EIO) once the program has gone.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    screen.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  // Waiting comes after the reading: a program that filled the terminal's buffer would block in
  // its write, and waiting for it first could hang.
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(screen.find("keys come from --keys SCRIPT, --keys-file FILE or from redirected "
                        "standard input"),
            std::string::npos)
      << screen;
  // Not even the output folder may have been created.
  EXPECT_TRUE(folderEntries(dir).empty());
  std::filesystem::remove_all(dir);
}

TEST(Capture, EnterAbandonsTheDrawingAtTheNextAdvance) {
  const std::string out = makeTempDir() + "/run";
  const auto result = runProgram(kCapture, {"--keys", "@3:enter @6:esc", out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  // Enter is taken at the third poll, with eight plots for each poll up to then: 24 in all,
  // against 27040 for the whole figure.
  EXPECT_EQ(countPrefix(trace, "plot "), 3 * 8);
  ASSERT_GE(trace.size(), 10u);
  // Read against the script: poll 3 takes Enter (0d), the drawing stops and the pages are shown at
  // once. Polls 4 and 5 find nothing, and poll 6 takes the Esc (1b), which is followed by "end".
  // No plot appears after the Enter.
  const std::vector<std::string> tail(trace.end() - 10, trace.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"select 2 0", "copy 2 0", "poll 0d", "copy 1 0", "poll -",
                                      "hold 23", "poll -", "copy 2 0", "poll 1b", "end"}));
}

TEST(Capture, PgmPagesHoldTheColourIndicesOfThePngPages) {
  const std::string dir = makeTempDir();
  // Enter at poll 2000 cuts the drawing short, and the limit of 2300 polls ends the run without
  // another key.
  const std::vector<std::string> run = {"--keys", "@2000:enter", "--max-polls", "2300"};
  // Both runs start from the same arguments and then differ in the page format and the folder, so
  // their traces and pages must agree.
  std::vector<std::string> pngArgs = run, pgmArgs = run;
  pngArgs.push_back(dir + "/png");
  pgmArgs.insert(pgmArgs.begin(), "--pgm-pages");
  pgmArgs.push_back(dir + "/pgm");
  for (const auto* args : {&pngArgs, &pgmArgs}) {
    const auto result = runProgram(kCapture, *args);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
  }
  std::vector<std::string> names = folderEntries(dir + "/pgm");
  // The list is compared whole, so a PNG written beside the PGM pages would fail the test as well.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"page0.pgm", "page1.pgm", "page2.pgm", "page3.pgm",
                                             "page4.pgm", "page5.pgm", "page6.pgm", "page7.pgm",
                                             "trace.txt"}));
  EXPECT_EQ(readFile(dir + "/pgm/trace.txt"), readFile(dir + "/png/trace.txt"));
  // The header of a binary PGM with 15 as its largest value. A value below 256 takes one byte per
  // pixel, so a page file is 14 header bytes and 64000 pixels, 64014 in all.
  const std::string header = "P5\n320 200\n15\n";
  long lit = 0;
  for (int page = 0; page < 8; ++page) {
    const std::string name = "/page" + std::to_string(page);
    const std::string pgm = readFile(dir + "/pgm" + name + ".pgm");
    const auto png = readPage(dir + "/png" + name + ".png");
    ASSERT_TRUE(png) << name;
    ASSERT_EQ(pgm.size(), header.size() + PageMemory::kPixels) << name;
    EXPECT_EQ(pgm.substr(0, header.size()), header) << name;
    EXPECT_TRUE(
        std::equal(png->begin(), png->end(), pgm.begin() + header.size(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        << name;
    for (std::uint8_t value : *png)
      lit += value != 0;
  }
  EXPECT_GT(lit, 1000);  // a figure half drawn, not blank pages that would match anyway
}

// A cell dump's screen as cells; empty if the text is not rows x columns cells of hex digits.
std::vector<std::vector<Cell>> parseCells(const std::vector<std::string>& rows, TerminalSize size) {
  // Accepts lower-case digits only and gives -1 for anything else, which makes parseCells reject
  // the whole screen.
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::vector<std::vector<Cell>> screen;
  if (static_cast<int>(rows.size()) != size.rows) return {};
  for (const std::string& row : rows) {
    // A cell is two digits, its upper half and then its lower one: "0f" is colour 0 above colour
    // 15.
    if (static_cast<int>(row.size()) != 2 * size.columns) return {};
    std::vector<Cell>& cells = screen.emplace_back();
    for (int i = 0; i < size.columns; ++i) {
      const int upper = digit(row[2 * i]), lower = digit(row[2 * i + 1]);
      if (upper < 0 || lower < 0) return {};
      cells.push_back(Cell{static_cast<std::uint8_t>(upper), static_cast<std::uint8_t>(lower)});
    }
  }
  return screen;
}

TEST(Capture, TerminalCellsAreTheTerminalPictureOfEachPlaybackPage) {
  const std::string out = makeTempDir() + "/cells";
  // A terminal that shrinks the page and one that repeats its rows.
  const std::vector<TerminalSize> sizes = {{80, 24}, {330, 130}};
  // The option is given twice, and each size gets a file of its own from the one run.
  const auto result = runProgram(kCapture, {"--keys", "@playback:esc", "--terminal-cells", "80x24",
                                            "--terminal-cells", "330x130", out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  for (const TerminalSize& size : sizes) {
    const std::string name =
        "cells-" + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".txt";
    SCOPED_TRACE(name);
    const auto text = lines(readFile(out + "/" + name));
    // One heading, then six pages of a title line and the rows: 1 + 6 x 25 = 151 lines for 80 x
    // 24, and 787 for 330 x 130. The exact count also keeps the iterator arithmetic below within
    // the text.
    ASSERT_EQ(static_cast<int>(text.size()), 1 + 6 * (1 + size.rows));
    EXPECT_EQ(text[0],
              "terminal " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
    TerminalPicture picture;
    picture.resize(size);
    const PictureLayout& layout = picture.layout();
    static CellGrid grid;
    long lit = 0;
    for (int page = 1; page <= 6; ++page) {
      // Points at the title line of the page. For 24 rows, page 1 starts at index 1 and page 2 at
      // index 26.
      const auto first = text.begin() + 1 + (page - 1) * (1 + size.rows);
      ASSERT_EQ(*first, "page " + std::to_string(page));
      const auto screen =
          parseCells(std::vector<std::string>(first + 1, first + 1 + size.rows), size);
      ASSERT_FALSE(screen.empty())
          << "page " << page << " is not " << size.rows << " rows of " << size.columns << " cells";
      // The expected cells are rendered here from the PNG page of the same run, so the dump and
      // the page files are checked against each other.
      const auto png = readPage(out + "/page" + std::to_string(page) + ".png");
      ASSERT_TRUE(png);
      picture.render(*png, grid);
      for (int row = 0; row < size.rows; ++row) {
        for (int column = 0; column < size.columns; ++column) {
          // The dump covers the whole terminal, while the grid counts from the picture's own
          // corner. Subtracting the margins gives grid coordinates, and a cell that falls outside
          // the picture has to be a default one.
          const int c = column - layout.left, r = row - layout.top;
          const bool inPicture = c >= 0 && c < layout.width && r >= 0 && r < layout.cellRows();
          const Cell want = inPicture ? grid.at(c, r) : Cell{};
          const Cell got = screen[row][column];
          ASSERT_EQ(got, want) << "page " << page << ", cell " << column << "," << row;
          lit += got.upper != 0 || got.lower != 0;
        }
      }
    }
    // Without this, blank pages and blank dumps would agree and the test would pass.
    EXPECT_GT(lit, 0);
  }
}

// A braille dump's line of characters as cells' dots; empty if it is not `columns` cells of
// braille patterns (U+2801 to U+28FF, in UTF-8) and spaces.
std::vector<int> parseBrailleCharacters(const std::string& line, int columns) {
  std::vector<int> dots;
  // Advances by one byte for a space and by three for a braille character, so the loop header has
  // no step of its own.
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      dots.push_back(0);
      ++i;
      continue;
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(line[k]); };
    // Checks the length first, so that a character cut off at the line's end is not read past it.
    // U+2800 to U+28FF are encoded as e2, then a0 to a3, then 80 to bf, and the masks accept
    // exactly those.
    if (i + 2 >= line.size() || byte(i) != 0xe2 || (byte(i + 1) & 0xfc) != 0xa0 ||
        (byte(i + 2) & 0xc0) != 0x80)
      return {};
    // The second byte carries the top two bits of the pattern and the third the lower six. U+28C1
    // is e2 a3 81, which gives (3 << 6) | 1 = 193, or hexadecimal c1.
    const int pattern = ((byte(i + 1) & 0x03) << 6) | (byte(i + 2) & 0x3f);
    // A cell without dots must be written as a space, so the blank pattern U+2800 is refused.
    if (pattern == 0) return {};
    dots.push_back(pattern);
    i += 3;
  }
  if (static_cast<int>(dots.size()) != columns) return {};
  return dots;
}

TEST(Capture, BrailleCellsAreTheBraillePictureOfEachPlaybackPage) {
  const std::string out = makeTempDir() + "/braille";
  const std::vector<TerminalSize> sizes = {{80, 24}, {200, 70}};
  const auto result = runProgram(kCapture, {"--keys", "@playback:esc", "--braille-cells", "80x24",
                                            "--braille-cells", "200x70", out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  for (const TerminalSize& size : sizes) {
    const std::string name =
        "braille-" + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".txt";
    SCOPED_TRACE(name);
    const auto text = lines(readFile(out + "/" + name));
    // A page has two blocks of rows, the characters and then their colours: 1 + 6 x 49 = 295 lines
    // for 80 x 24, and 847 for 200 x 70.
    ASSERT_EQ(static_cast<int>(text.size()), 1 + 6 * (1 + 2 * size.rows));
    EXPECT_EQ(text[0], "braille " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
    BraillePicture picture;
    picture.resize(size);
    const BrailleLayout& layout = picture.layout();
    static BrailleGrid grid;
    long lit = 0;
    for (int page = 1; page <= 6; ++page) {
      const auto first = text.begin() + 1 + (page - 1) * (1 + 2 * size.rows);
      ASSERT_EQ(*first, "page " + std::to_string(page));
      const auto png = readPage(out + "/page" + std::to_string(page) + ".png");
      ASSERT_TRUE(png);
      picture.render(*png, grid);
      for (int row = 0; row < size.rows; ++row) {
        const std::vector<int> dots = parseBrailleCharacters(first[1 + row], size.columns);
        // The colour rows follow all the character rows. With 24 rows, row 0 has its characters at
        // first[1] and its colours at first[25].
        const std::string& colours = first[1 + size.rows + row];
        // parseBrailleCharacters reports a malformed line as an empty list, which fails here
        // before any column is indexed.
        ASSERT_EQ(static_cast<int>(dots.size()), size.columns) << "page " << page << " row " << row;
        ASSERT_EQ(static_cast<int>(colours.size()), size.columns)
            << "page " << page << " row " << row;
        for (int column = 0; column < size.columns; ++column) {
          const int c = column - layout.left, r = row - layout.top;
          const bool inPicture =
              c >= 0 && c < layout.cellColumns() && r >= 0 && r < layout.cellRows();
          const BrailleCell want = inPicture ? grid.at(c, r) : BrailleCell{};
          ASSERT_EQ(dots[column], want.dots)
              << "page " << page << ", cell " << column << "," << row;
          // A colour is written as one lower-case hexadecimal digit, and a cell outside the
          // picture must show the default cell's colour.
          ASSERT_EQ(colours[column], "0123456789abcdef"[want.colour])
              << "page " << page << ", cell " << column << "," << row;
          lit += want.dots != 0;
        }
      }
    }
    EXPECT_GT(lit, 0);
  }
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // OUTDIR is appended unless `outdir` names it
  bool appendOutdir;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadRun& c, std::ostream* os) {
  *os << c.name;
}

class CaptureErrors : public ::testing::TestWithParam<BadRun> {};

TEST_P(CaptureErrors, SayWhatIsWrongAndWriteNothing) {
  const std::string base = makeTempDir();
  // The one file that exists beforehand. It stands in the way of cases that name it, or a path
  // below it, as the output folder.
  writeFile(base + "/plainfile", "x");
  std::vector<std::string> args = GetParam().args;
  // The folder's name is known only when the test runs, so the table holds placeholder words that
  // are replaced here.
  for (std::string& arg : args) {
    if (arg == "FILE") arg = base + "/plainfile";
    if (arg == "UNDERFILE") arg = base + "/plainfile/out";
    if (arg == "GIF") arg = base + "/playback.gif";
  }
  if (GetParam().appendOutdir) args.push_back(base + "/out");
  const auto result = runProgram(kCapture, args);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.errors.find("whorls-capture: "), std::string::npos) << result.errors;
  // Holds if the folder is missing as well as if it is empty; the next check demands that it is
  // missing.
  EXPECT_TRUE(folderEntries(base + "/out").empty());
  // Also catches a GIF left behind by the runs that ask for one and then fail over their cell
  // dumps.
  EXPECT_EQ(folderEntries(base).size(), 1u);  // only the plain file
}

// KeysWithoutScript must not get an output folder appended, because the folder would be taken as
// the script. The WithoutOutdir cases give valid keys, a GIF and a valid size, so the missing
// folder is the one thing wrong with them. A size of 1001 is refused for rows and for columns.
INSTANTIATE_TEST_SUITE_P(
    Runs, CaptureErrors,
    ::testing::Values(BadRun{"UnknownKey", {"--keys", "enter foo"}, true},
                      BadRun{"PollZero", {"--keys", "@0:enter"}, true},
                      BadRun{"PollMissing", {"--keys", "@:enter"}, true},
                      BadRun{"PollNotANumber", {"--keys", "@x1:enter"}, true},
                      BadRun{"TimedWithoutKey", {"--keys", "@4:"}, true},
                      BadRun{"TwoCharacters", {"--keys", "ab"}, true},
                      BadRun{"BadMaxPolls", {"--max-polls", "ten"}, true},
                      BadRun{"KeysWithoutScript", {"--keys"}, false},
                      BadRun{"UnknownOption", {"--fast"}, true}, BadRun{"NoOutdir", {}, false},
                      BadRun{"OutdirIsAFile", {"FILE"}, false},
                      BadRun{"OutdirUnderAFile", {"UNDERFILE"}, false},
                      BadRun{"TerminalCellsWithoutX", {"--terminal-cells", "80"}, true},
                      BadRun{"TerminalCellsZeroColumns", {"--terminal-cells", "0x24"}, true},
                      BadRun{"TerminalCellsNoRows", {"--terminal-cells", "80x"}, true},
                      BadRun{"TerminalCellsTooTall", {"--terminal-cells", "80x1001"}, true},
                      BadRun{"TerminalCellsThreeSides", {"--terminal-cells", "80x24x2"}, true},
                      BadRun{"TerminalCellsNegative", {"--terminal-cells", "-80x24"}, true},
                      BadRun{"TerminalCellsWithoutOutdir",
                             {"--keys", "", "--gif", "GIF", "--terminal-cells", "80x24"},
                             false},
                      BadRun{"BrailleCellsWithoutX", {"--braille-cells", "80"}, true},
                      BadRun{"BrailleCellsTooWide", {"--braille-cells", "1001x24"}, true},
                      BadRun{"BrailleCellsWithoutOutdir",
                             {"--keys", "", "--gif", "GIF", "--braille-cells", "80x24"},
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

// whorls in a terminal, driven through a pseudo-terminal as a user's keyboard would.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef WHORLS_PROGRAM_PREFIX
    // Skipping returns from SetUp at once with `master_` still -1, and TearDown relies on that to
    // do nothing.
    GTEST_SKIP() << "a terminal run under the emulator says nothing of the program; the native "
                    "build runs these";
#endif
    char name[128];
    winsize size{};
    size.ws_col = 330;  // room for the whole picture at one pixel per half cell
    size.ws_row = 110;
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, &size), 0);
    // Taken before the program starts, so that expectTerminalAsBefore has settings the program
    // cannot have changed.
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    testing::ProgramStart start;
    start.onTerminal(name);
    start.close(master_);
    // Closes the program's copy alone. The test keeps its own `slave_` open, so the terminal
    // outlives the program and its settings can still be read afterwards.
    start.close(slave_);
    // Without these two variables the program finds no graphical display to connect to, whatever
    // desktop the test is run from.
    start.unsetEnvironment("DISPLAY");
    start.unsetEnvironment("WAYLAND_DISPLAY");
    start.setEnvironment("TERM", "xterm-256color");
    // The picture is UTF-8, and the machine running the test may have no locale set.
    start.setEnvironment("LANG", "C.UTF-8");
    // LC_ALL and LC_CTYPE take precedence over LANG, so a value inherited from the test's own
    // environment would defeat the line above.
    start.unsetEnvironment("LC_ALL");
    start.unsetEnvironment("LC_CTYPE");
    const Result<pid_t> started = start.start(testing::programCommand(kWhorls));
    ASSERT_TRUE(started) << started.message();
    pid_ = *started;
  }

  void TearDown() override {
    if (master_ < 0) return;
    // Once pump has collected the exit status, the process number may belong to another process,
    // so it must not be signalled any more.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads what the program wrote for `duration`; true if it exited meanwhile.
  bool pump(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      // Waits at most 10 ms for output, so an exit is noticed soon even if the program writes
      // nothing.
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
      }
      int status = 0;
      // Collects the exit status, which can be done once per process. A test must therefore not
      // pump again after it has returned true: the call would run out its time and return false.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        return true;
      }
    }
    return false;
  }

  void type(const std::string& bytes) {
    // What is written to the master end reaches the program as typed keys. A short write would
    // lose some of them, so the full length is demanded.
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The processor time the program has used, in clock ticks.
  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses, which may itself contain spaces or
    // parentheses. Starting after the last ')' and the space behind it makes field 3 the first one
    // read.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      // Fields 14 and 15 are the time spent in user mode and in the kernel. Their sum covers all
      // the processor time of the process itself.
      if (i >= 14) ticks += std::stol(field);  // utime, stime
    }
    return ticks;
  }

  void waitForStart() {
    // Waits up to 100 x 20 ms for the first screen clear and stops early once it has been read.
    for (int i = 0; i < 100 && screen_.find("\x1b[2J") == std::string::npos; ++i)
      pump(20ms);
    // The terminal's own output processing may add a carriage return before the line feed.
    ASSERT_EQ(screen_.rfind("1\r", 0), 0u) << screen_;
    // The drawing keeps a processor busy, the playback mostly sleeps: it has started once the
    // program sits idle for most of a fifth of a second (however slow a sanitizer makes it).
    for (int i = 0; i < 50; ++i) {
      // At the usual 100 ticks per second, 200 ms is 20 ticks, so up to 5 means the program was
      // busy for at most a quarter of the time. Fifty tries allow about ten seconds.
      const long before = cpuTicks();
      pump(200ms);
      if (cpuTicks() - before <= 5) return;
    }
    FAIL() << "the program never went idle: the playback did not start";
  }

  // Reads the settings through the test's own `slave_`, which works after the program has gone.
  // The flag words are compared one by one, so a failure names the group that was not restored.
  void expectTerminalAsBefore() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
  }

  // -1 marks descriptors that were not opened and a program that was not started; TearDown tests
  // for both.
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
  // Set by pump together with `status_`, which holds a meaningful value only from then on.
  bool exited_ = false;
  int status_ = 0;
};

TEST_F(TerminalRun, EnterInThePlaybackEndsCleanly) {
  waitForStart();
  type("\x03");  // Ctrl-C is a key like any other: no interruption
  // Still running after 300 ms, so the byte was taken as a key and raised no signal.
  EXPECT_FALSE(pump(300ms));
  type("\r");
  ASSERT_TRUE(pump(3000ms));
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
  expectTerminalAsBefore();
  // The screen is left blank: the last thing written is the clear.
  EXPECT_EQ(screen_.substr(screen_.size() - 4), "\x1b[2J");
}

TEST_F(TerminalRun, TwoQuickEscPressesEnd) {
  waitForStart();
  // Both wait in the queue together: the poll after a hold takes the first and drops it, the
  // next hold's poll takes the second and ends the program.
  type("\x1b\x1b");
  ASSERT_TRUE(pump(1000ms));
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
  expectTerminalAsBefore();
}

TEST_F(TerminalRun, ALoneEscDuringAHoldIsDropped) {
  waitForStart();
  type("\x1b");
  // The Esc has been taken and dropped within this time, so the Enter that follows is what ends
  // the program.
  EXPECT_FALSE(pump(600ms));
  type("\r");
  ASSERT_TRUE(pump(1000ms));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
}

TEST_F(TerminalRun, TerminationSignalRestoresTheTerminal) {
  waitForStart();
  termios during{};
  // The settings belong to the terminal and not to a descriptor, so the test sees here what the
  // program has set.
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & ISIG, 0u);  // raw while it runs
  kill(pid_, SIGTERM);
  ASSERT_TRUE(pump(3000ms));
  // The program must restore the terminal and still die of the signal, so that whoever started it
  // sees a termination and not an ordinary exit.
  EXPECT_TRUE(WIFSIGNALED(status_));
  expectTerminalAsBefore();
}

}  // namespace
}  // namespace whorls
