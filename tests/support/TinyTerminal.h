#pragma once
// Test support: a small terminal that the frame encoders' output is fed to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/Palette.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls::testing {

// Just enough of a terminal to read the frame encoders' output back: cursor moves, SGR colours,
// line feeds, erase, synchronized output, and the glyphs of the pictures (a space, the upper half
// block, the full block, the braille patterns). Anything else is a test failure (reverse video
// among them: a reader of the cells must find the upper pixel in the foreground), and so is output
// that would wrap or scroll.
class TinyTerminal {
 public:
  TinyTerminal(TerminalSize size) : size_(size), screen_(size.columns * size.rows) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (inCsi_) {
        if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '?') {
          csi_ += static_cast<char>(byte);
        } else {
          inCsi_ = false;
          finishCsi(static_cast<char>(byte));
        }
      } else if (escape_) {
        escape_ = false;
        if (byte != '[') ADD_FAILURE() << "ESC followed by " << int(byte);
        inCsi_ = true;
        csi_.clear();
      } else if (byte == 0x1b) {
        escape_ = true;
      } else if (byte == '\r') {
        column_ = 0;
        columnKnown_ = true;
        pendingWrap_ = false;
      } else if (byte == '\n') {
        // Down a row; the column is the first where the terminal's output adds a carriage
        // return (ONLCR) and unchanged where not, so output must set it before relying on it.
        if (row_ == size_.rows - 1) ADD_FAILURE() << "a line feed on the last row scrolls";
        row_ = std::min(row_ + 1, size_.rows - 1);
        columnKnown_ = false;
        pendingWrap_ = false;
      } else if (byte == '\b') {
        expectColumnKnown("a backspace");
        if (column_ > 0) --column_;
        pendingWrap_ = false;
      } else if (byte == ' ') {
        print(U' ');
      } else if (byte == 0xe2 && i + 2 < bytes.size()) {
        const char32_t code = (char32_t(byte & 0x0f) << 12) |
                              (char32_t(static_cast<unsigned char>(bytes[i + 1]) & 0x3f) << 6) |
                              char32_t(static_cast<unsigned char>(bytes[i + 2]) & 0x3f);
        if (code == kUpperHalf || code == kFullBlock || (code >= 0x2800 && code <= 0x28ff)) {
          print(code);
        } else {
          ADD_FAILURE() << "unexpected character U+" << std::hex << int(code);
        }
        i += 2;
      } else {
        ADD_FAILURE() << "unexpected byte " << int(byte);
      }
    }
  }

  static constexpr char32_t kUpperHalf = 0x2580;
  static constexpr char32_t kFullBlock = 0x2588;

  // The colours the cell shows, upper and lower, as palette indices (-1: the default colour).
  std::pair<int, int> halves(int column, int row) const {
    const Screen& cell = at(column, row);
    if (cell.glyph == kUpperHalf) return {cell.fg, cell.bg};
    if (cell.glyph == kFullBlock) return {cell.fg, cell.fg};
    if (cell.glyph != U' ') ADD_FAILURE() << "a braille character among half blocks";
    return {cell.bg, cell.bg};
  }
  // The character of a cell and its colours (-1: the default colour).
  char32_t glyph(int column, int row) const { return at(column, row).glyph; }
  int foreground(int column, int row) const { return at(column, row).fg; }
  int background(int column, int row) const { return at(column, row).bg; }
  // Cells printed since the last call.
  int takePrinted() { return std::exchange(printed_, 0); }

  bool synchronized() const { return synchronized_; }
  bool sawReverseVideo() const { return reverseVideo_; }
  int colourChanges() const { return colourChanges_; }

 private:
  struct Screen {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;
  };

  const Screen& at(int column, int row) const { return screen_[row * size_.columns + column]; }

  std::vector<int> parameters() const {
    std::vector<int> values;
    std::string text = csi_;
    if (!text.empty() && text[0] == '?') text.erase(0, 1);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(';', start);
      const std::string part = text.substr(start, end - start);
      values.push_back(part.empty() ? -1 : std::stoi(part));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return values;
  }

  static int orOne(int value) { return value <= 0 ? 1 : value; }

  void moveTo(int column, int row) {
    if (column < 0 || column >= size_.columns || row < 0 || row >= size_.rows) {
      ADD_FAILURE() << "cursor moved off the screen to " << column << "," << row;
    }
    column_ = std::clamp(column, 0, size_.columns - 1);
    row_ = std::clamp(row, 0, size_.rows - 1);
    pendingWrap_ = false;
  }

  void finishCsi(char final) {
    const std::vector<int> p = parameters();
    const int n = orOne(p[0]);
    if (!csi_.empty() && csi_[0] == '?') {
      if (p.size() != 1 || p[0] != 2026 || (final != 'h' && final != 'l')) {
        ADD_FAILURE() << "unexpected private mode " << csi_ << final;
      }
      synchronized_ = final == 'h';
      return;
    }
    switch (final) {
      case 'H':
        columnKnown_ = true;
        return moveTo(orOne(p.size() > 1 ? p[1] : 1) - 1, n - 1);
      case 'A':
        return moveTo(column_, row_ - n);
      case 'B':
        return moveTo(column_, row_ + n);
      case 'C':
        expectColumnKnown("a move right");
        return moveTo(column_ + n, row_);
      case 'D':
        expectColumnKnown("a move left");
        return moveTo(column_ - n, row_);
      case 'E':
        columnKnown_ = true;
        return moveTo(0, row_ + n);
      case 'G':
        columnKnown_ = true;
        return moveTo(n - 1, row_);
      case 'd':
        return moveTo(column_, n - 1);
      case 'J':
        if (p[0] != 2) ADD_FAILURE() << "erase other than the whole screen";
        for (Screen& cell : screen_)
          cell = Screen{U' ', pen_.fg, pen_.bg};
        return;
      case 'm':
        ++colourChanges_;
        return sgr(p);
      default:
        ADD_FAILURE() << "unexpected sequence CSI " << csi_ << final;
    }
  }

  static int rgbIndex(int r, int g, int b) {
    for (int i = 0; i < 16; ++i) {
      if (kPalette[i] == Rgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}) return i;
    }
    ADD_FAILURE() << "colour " << r << "," << g << "," << b << " is not in the palette";
    return -1;
  }

  // The terminal's standard colours in SGR order, as palette indices.
  static constexpr int kStandard[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  void sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        pen_ = Screen{};
      } else if (v == 7) {
        reverseVideo_ = true;
        ADD_FAILURE() << "reverse video";
      } else if (v >= 30 && v <= 37) {
        pen_.fg = kStandard[v - 30];
      } else if (v >= 90 && v <= 97) {
        pen_.fg = kStandard[v - 90] + 8;
      } else if (v >= 40 && v <= 47) {
        pen_.bg = kStandard[v - 40];
      } else if (v >= 100 && v <= 107) {
        pen_.bg = kStandard[v - 100] + 8;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? pen_.fg : pen_.bg) = rgbIndex(p[i + 2], p[i + 3], p[i + 4]);
        i += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v;
      }
    }
  }

  void expectColumnKnown(const char* what) {
    if (!columnKnown_) ADD_FAILURE() << what << " from a column a line feed left unknown";
  }

  void print(char32_t glyph) {
    expectColumnKnown("a character");
    if (pendingWrap_) {
      ADD_FAILURE() << "output wrapped past the last column";
      return;
    }
    screen_[row_ * size_.columns + column_] = Screen{glyph, pen_.fg, pen_.bg};
    ++printed_;
    if (column_ == size_.columns - 1) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  TerminalSize size_;
  std::vector<Screen> screen_;
  Screen pen_;
  int column_ = 0, row_ = 0;
  bool pendingWrap_ = false;
  bool columnKnown_ = true;
  bool escape_ = false, inCsi_ = false;
  bool synchronized_ = false;
  bool reverseVideo_ = false;
  int colourChanges_ = 0;  // SGR sequences so far
  int printed_ = 0;
  std::string csi_;
};

}  // namespace whorls::testing
