#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "display/TerminalPicture.h"

namespace whorls {

// The exact palette needs 24-bit colour; other terminals get their 16 standard colours.
enum class ColourMode { TrueColour, Standard16 };

// From the value of COLORTERM (null when it is not set).
ColourMode colourModeFor(const char* colorterm);

// Bytes on their way to the terminal: a fixed buffer, handed to the writer whenever it fills and
// at flush(), so that a frame of any size needs no allocation.
class ByteSink {
 public:
  using Writer = std::function<void(std::string_view)>;
  explicit ByteSink(Writer writer) : writer_(std::move(writer)) {}

  void put(char byte) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = byte;
  }
  void put(std::string_view bytes) {
    for (char byte : bytes)
      put(byte);
  }
  void flush();

 private:
  Writer writer_;
  std::array<char, 16384> buffer_;
  std::size_t used_ = 0;
};

// Turns cell grids into terminal output, sending only the cells that differ from what the
// terminal shows. A cell whose two pixels differ is always the upper half block with the upper
// pixel as foreground and the lower as background, so that whoever reads the terminal's cells
// back finds the pixels where they belong. A cell of one colour is a space on that background
// (its foreground then says nothing about the picture) or a full block in that foreground.
//
// The changed cells go out grouped by the colours they need, in screen order within a group, so
// that each pair of colours is set once a frame: a 24-bit colour costs far more than moving the
// cursor. Between two cells of a group the cursor moves by the shortest sequence, or the cells in
// between are written again when that is shorter. Every frame is wrapped in synchronized output,
// so a terminal never shows half of one.
class TerminalFrameEncoder {
 public:
  TerminalFrameEncoder(ColourMode mode, ByteSink& sink);
  ~TerminalFrameEncoder();

  // The whole terminal anew: black everywhere and the picture on it. For the first frame and
  // whenever the terminal may have lost what was shown (a resize, a return from a stop).
  void drawWhole(const CellGrid& grid);
  // Only what changed since the last frame; nothing at all if nothing did. A grid with another
  // layout than the last one is drawn whole.
  void drawChanges(const CellGrid& grid);

  // What the terminal shows after the frames sent so far.
  const CellGrid& shown() const { return shown_; }

 private:
  struct Pen {
    int foreground = -1;  // colour index, -1 when unknown (or, in a group's pen, any)
    int background = -1;
  };
  enum class Glyph : std::uint8_t { Space, UpperHalf, Full, None };
  // A short byte string built on the stack, to weigh one way of moving against another.
  struct Sequence {
    std::array<char, 40> bytes;
    int length = 0;
    void add(char byte) { bytes[length++] = byte; }
    void add(std::string_view text);
    void addNumber(int value);
    void addCsi(int count, char final);  // CSI n final, leaving out n when it is 1
  };
  struct Parameters {
    std::array<char, 20> text;
    int length = 0;
  };
  struct Plan;  // the frame's cells by group, in storage set up once

  void beginFrame();
  void endFrame();
  void drawCells(const CellGrid& grid);
  void planGroups(const CellGrid& grid, int changedCount);
  void drawGroup(const CellGrid& grid, int group);
  Glyph glyphFor(const Cell& cell, const Pen& pen) const;
  int glyphCost(Glyph glyph) const { return glyph == Glyph::Space ? 1 : 3; }
  void setPen(const Pen& to);
  void putGlyph(Glyph glyph);
  void moveTo(int column, int row);
  void horizontalMove(Sequence& out, int from, int to) const;

  ColourMode mode_;
  ByteSink& sink_;
  CellGrid shown_;
  bool drawn_ = false;
  Pen pen_;
  int cursorColumn_ = -1;  // in terminal cells, -1 when unknown
  int cursorRow_ = -1;
  std::array<Parameters, 16> foreground_{};
  std::array<Parameters, 16> background_{};
  std::unique_ptr<Plan> plan_;
};

}  // namespace whorls
