/*
 * Turns colours, cursor moves and glyphs into escape sequences in a ByteSink, picking short ones
 * by what the terminal already has set. The constructor formats the colour parameters once, so
 * drawing only copies them. Between beginFrame() and endFrame(), callers position with moveTo(),
 * colour with setPen() and write with putGlyph(). The tracked pen and cursor decide what may be
 * left out, so other output that changes either would make later frames wrong. clearToBlack()
 * supplies the screen width; until then it is 0 and each glyph makes the cursor unknown.
 */
#include "platform/terminal/TerminalWriter.h"

#include <cstdio>
#include <cstdlib>

#include "display/Palette.h"

namespace whorls {

namespace {

constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";
// A Sequence holds 40 bytes: 8 feeds and a column move fit.
constexpr int kMaxLineFeeds = 8;

// The palette numbers its colour bits blue 1, green 2, red 4; the terminal's standard colours
// number them red 1, green 2, blue 4.
int standardColour(int index) {
  // Bits 1 and 4 trade places and 2 stays: 1 becomes 4, 6 becomes 3. Bit 8 is dropped here; the
  // constructor turns it into brightness.
  return ((index & 1) ? 4 : 0) | (index & 2) | ((index & 4) ? 1 : 0);
}

}  // namespace

ColourMode colourModeFor(const char* colorterm) {
  if (colorterm == nullptr) return ColourMode::Standard16;
  const std::string_view value = colorterm;
  // The match is exact, case included; any other value gets the 16 colours.
  return value == "truecolor" || value == "24bit" ? ColourMode::TrueColour : ColourMode::Standard16;
}

void ByteSink::flush() {
  if (used_ == 0) return;
  // The view points into buffer_, which later put() calls overwrite, so the writer must be done
  // with it when it returns.
  writer_(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

void TerminalWriter::Sequence::add(std::string_view text) {
  for (char byte : text)
    add(byte);
}

void TerminalWriter::Sequence::addCsi(int count, char final) {
  add("\x1b[");
  if (count != 1) addNumber(count);
  add(final);
}

TerminalWriter::TerminalWriter(ColourMode mode, ByteSink& sink) : sink_(sink) {
  for (int i = 0; i < 16; ++i) {
    const Rgb rgb = kPalette[i];
    Parameters& fg = foreground_[i];
    Parameters& bg = background_[i];
    if (mode == ColourMode::TrueColour) {
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "38;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "48;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
    } else {
      // Bright colours lie 60 above the normal ones: index 12 gives 30 + 60 + 1 = 91 as foreground
      // and 101 as background.
      const int bright = (i & 8) ? 60 : 0;
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "%d", 30 + bright + standardColour(i));
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "%d", 40 + bright + standardColour(i));
    }
  }
}

void TerminalWriter::beginFrame() {
  sink_.put(kBeginSynchronized);
}

void TerminalWriter::endFrame() {
  sink_.put(kEndSynchronized);
  // Without the flush the closing mark could stay in the sink, with the terminal still holding the
  // frame back.
  sink_.flush();
}

void TerminalWriter::clearToBlack(int terminalColumns) {
  // Erasing with a black background set paints the margins black too.
  sink_.put("\x1b[0;");
  sink_.put(std::string_view(background_[0].text.data(), background_[0].length));
  sink_.put("m\x1b[2J");
  // The reset changed the foreground too, so it counts as unknown and the next pen that names one
  // sends it.
  pen_ = Pen{-1, 0};
  terminalColumns_ = terminalColumns;
  cursorColumn_ = cursorRow_ = -1;
}

void TerminalWriter::setPen(const Pen& to) {
  const bool foreground = to.foreground >= 0 && to.foreground != pen_.foreground;
  const bool background = to.background >= 0 && to.background != pen_.background;
  if (!foreground && !background) return;
  sink_.put("\x1b[");
  if (foreground) {
    const Parameters& p = foreground_[to.foreground];
    sink_.put(std::string_view(p.text.data(), p.length));
    pen_.foreground = to.foreground;
  }
  if (background) {
    if (foreground) sink_.put(';');
    const Parameters& p = background_[to.background];
    sink_.put(std::string_view(p.text.data(), p.length));
    pen_.background = to.background;
  }
  sink_.put('m');
}

void TerminalWriter::putGlyph(std::string_view bytes) {
  sink_.put(bytes);
  // After the last column the cursor waits to wrap, and where it stands then differs between
  // terminals: the next move must not start from there.
  if (++cursorColumn_ >= terminalColumns_) cursorColumn_ = cursorRow_ = -1;
}

// Appends to `out`, so moveTo() can chain it after a vertical move. `from` must be a known column.
// From 10 to 9, a backspace (1 byte) beats CSI 10 G (5 bytes).
void TerminalWriter::horizontalMove(Sequence& out, int from, int to) const {
  if (from == to) return;
  Sequence best;
  best.addCsi(to + 1, 'G');
  auto consider = [&best](const Sequence& candidate) {
    if (candidate.length < best.length) best = candidate;
  };
  Sequence relative;
  if (to > from) {
    relative.addCsi(to - from, 'C');
  } else if (from - to <= 2) {
    for (int i = to; i < from; ++i)
      relative.add('\b');
  } else {
    relative.addCsi(from - to, 'D');
  }
  consider(relative);
  if (to < from) {
    Sequence fromStart;
    fromStart.add('\r');
    if (to > 0) fromStart.addCsi(to, 'C');
    consider(fromStart);
  }
  out.add(std::string_view(best.bytes.data(), best.length));
}

void TerminalWriter::moveAlong(const Sequence& move, int column) {
  sink_.put(std::string_view(move.bytes.data(), move.length));
  cursorColumn_ = column;
}

void TerminalWriter::moveTo(int column, int row) {
  if (cursorColumn_ == column && cursorRow_ == row) return;
  Sequence best;
  // Omitted parameters default to 1, so the top left corner is just CSI H, and column 5 of row 0
  // is CSI ;6H.
  best.add("\x1b[");
  if (row > 0) best.addNumber(row + 1);
  if (column > 0) {
    best.add(';');
    best.addNumber(column + 1);
  }
  best.add('H');
  auto consider = [&best](const Sequence& candidate) {
    if (candidate.length < best.length) best = candidate;
  };
  // Relative moves need a known starting point; without one the absolute move stands.
  if (cursorColumn_ >= 0 && cursorRow_ >= 0) {
    if (row == cursorRow_) {
      Sequence across;
      horizontalMove(across, cursorColumn_, column);
      consider(across);
    } else {
      Sequence vertical;
      vertical.addCsi(std::abs(row - cursorRow_), row > cursorRow_ ? 'B' : 'A');
      horizontalMove(vertical, cursorColumn_, column);
      consider(vertical);
      Sequence toRow;
      toRow.addCsi(row + 1, 'd');
      horizontalMove(toRow, cursorColumn_, column);
      consider(toRow);
      if (row > cursorRow_) {
        Sequence nextLine;
        // CSI E also returns to the first column, so the horizontal part starts from 0.
        nextLine.addCsi(row - cursorRow_, 'E');
        horizontalMove(nextLine, 0, column);
        consider(nextLine);
      }
      if (row > cursorRow_ && row - cursorRow_ <= kMaxLineFeeds) {
        // A line feed moves down a row, to the first column where the terminal's output adds
        // a carriage return to it (ONLCR) and in the same column where not: the column is set
        // anew after it, so that both are right. It never scrolls: the row is on the screen.
        Sequence feeds;
        for (int r = cursorRow_; r < row; ++r)
          feeds.add('\n');
        // One row down to column 0 costs 2 bytes this way, against 3 for CSI E.
        if (column == 0) {
          feeds.add('\r');
        } else {
          feeds.addCsi(column + 1, 'G');
        }
        consider(feeds);
      }
    }
  }
  sink_.put(std::string_view(best.bytes.data(), best.length));
  cursorColumn_ = column;
  cursorRow_ = row;
}

}  // namespace whorls
