#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace whorls {

// The exact palette needs 24-bit colour; other terminals get their 16 standard colours.
enum class ColourMode { TrueColour, Standard16 };

// From the value of COLORTERM (null when it is not set).
ColourMode colourModeFor(const char* colorterm);

// Calls put(char) with the decimal digits of value, the most significant first.
template <class Put>
void forEachDecimalDigit(unsigned value, Put put) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0)
    put(digits[--count]);
}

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
  void putNumber(unsigned value) {
    forEachDecimalDigit(value, [this](char digit) { put(digit); });
  }
  void flush();

 private:
  Writer writer_;
  std::array<char, 16384> buffer_;
  std::size_t used_ = 0;
};

// What the frame encoders share: colours set and glyphs written through a ByteSink, the colours
// and the cursor tracked so that each change costs the fewest bytes, frames in synchronized
// output so that a terminal never shows half of one.
class TerminalWriter {
 public:
  struct Pen {
    int foreground = -1;  // colour index, -1 when unknown (or, in a wanted pen, any)
    int background = -1;
  };
  // A short byte string built on the stack, to weigh one way of moving against another.
  struct Sequence {
    std::array<char, 40> bytes;
    int length = 0;
    void add(char byte) { bytes[length++] = byte; }
    void add(std::string_view text);
    void addNumber(int value) {
      forEachDecimalDigit(static_cast<unsigned>(value), [this](char digit) { add(digit); });
    }
    void addCsi(int count, char final);  // CSI n final, leaving out n when it is 1
  };

  TerminalWriter(ColourMode mode, ByteSink& sink);

  void beginFrame();
  void endFrame();  // and hands the frame on
  // All attributes off, black background, the whole screen erased in it: the margins are black
  // and a space anywhere shows black. The cursor's place is unknown after it.
  void clearToBlack(int terminalColumns);

  const Pen& pen() const { return pen_; }
  void setPen(const Pen& to);
  // The bytes of setting the colour as foreground or background, to weigh one order of colour
  // changes against another.
  int foregroundCost(int colour) const { return foreground_[colour].length; }
  int backgroundCost(int colour) const { return background_[colour].length; }

  void moveTo(int column, int row);
  // The shortest move along the cursor's row to `to`, and its sending.
  void horizontalMove(Sequence& out, int from, int to) const;
  void moveAlong(const Sequence& move, int column);
  // A glyph of one cell at the cursor; the cursor moves on.
  void putGlyph(std::string_view bytes);

  // What rewriting a cell costs where it must not be rewritten: more than any move.
  static constexpr int kNoRewrite = 1 << 16;
  // Takes the cursor to `column` of `row` for a picture whose left edge is `left`. On the
  // cursor's own row, with the cursor in the picture to the left of `column`, writing the cells
  // in between again can be shorter than a jump: `rewriteCost(c)` is what writing picture column
  // c again costs (kNoRewrite where it must not be), and `rewrite(c)` writes it.
  template <typename RewriteCost, typename Rewrite>
  void moveOrRewrite(int column, int row, int left, RewriteCost rewriteCost, Rewrite rewrite) {
    if (cursorRow_ != row || cursorColumn_ < left || cursorColumn_ >= column)
      return moveTo(column, row);
    Sequence jump;
    horizontalMove(jump, cursorColumn_, column);
    const int from = cursorColumn_ - left, to = column - left;
    int cost = 0;
    for (int c = from; c < to && cost < jump.length; ++c)
      cost += rewriteCost(c);
    if (cost >= jump.length) return moveAlong(jump, column);
    for (int c = from; c < to; ++c)
      rewrite(c);
  }

 private:
  struct Parameters {
    std::array<char, 20> text;
    int length = 0;
  };

  ByteSink& sink_;
  Pen pen_;
  int terminalColumns_ = 0;
  int cursorColumn_ = -1;
  int cursorRow_ = -1;
  std::array<Parameters, 16> foreground_{};
  std::array<Parameters, 16> background_{};
};

}  // namespace whorls
