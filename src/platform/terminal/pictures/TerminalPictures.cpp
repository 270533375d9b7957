/*
 * Keeps one output for each picture mode and hands the caller the one that suits the terminal. The
 * text outputs render a page into a grid of cells and send it whole or by its changes; the image
 * outputs only remember the page and send it as one image in encode(). An output is used in the
 * order resize(), render(), encode(). choose() does the resizing, and makes the output it leaves
 * take its images away.
 */
#include "platform/terminal/pictures/TerminalPictures.h"

#include <cstdio>
#include <string_view>

#include "platform/terminal/pictures/BrailleFrameEncoder.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/KittyEncoder.h"
#include "platform/terminal/pictures/SixelEncoder.h"
#include "platform/terminal/pictures/TerminalFrameEncoder.h"

namespace whorls {

namespace {

using std::chrono::microseconds;

// Whole microseconds: 16666 for text and 33333 for images.
constexpr microseconds kTextFramePeriod{1'000'000 / 60};
constexpr microseconds kImageFramePeriod{1'000'000 / 30};

// Synchronized output: a terminal that knows this mode holds back what it shows until the end
// mark, so a cleared screen or half an image is not seen.
constexpr std::string_view kBeginFrame = "\x1b[?2026h";
constexpr std::string_view kEndFrame = "\x1b[?2026l";

// Half blocks or braille: the page rendered into cells, and only the changed cells sent.
template <typename Picture, typename Grid, typename Encoder>
class TextOutput final : public PictureOutput {
 public:
  TextOutput(ColourMode colours, ByteSink& sink) : encoder_(colours, sink) {}

  void resize(TerminalSize terminal, const ImageLayout&) override { picture_.resize(terminal); }
  void render(const PageMemory::Page& page) override { picture_.render(page, grid_); }
  // Cells cannot fail to be made, so the status is success in both cases.
  Status encode(bool whole) override {
    if (whole) {
      encoder_.drawWhole(grid_);
    } else {
      encoder_.drawChanges(grid_);
    }
    return {};
  }
  microseconds framePeriod() const override { return kTextFramePeriod; }

 private:
  Picture picture_;
  Grid grid_;
  Encoder encoder_;
};

using HalfBlockOutput = TextOutput<TerminalPicture, CellGrid, TerminalFrameEncoder>;
using BrailleOutput = TextOutput<BraillePicture, BrailleGrid, BrailleFrameEncoder>;

// Sixel or kitty: the whole page as one image at its place, every frame.
class ImageOutput : public PictureOutput {
 public:
  ImageOutput(ColourMode colours, ByteSink& sink) : colours_(colours), sink_(sink) {}

  void resize(TerminalSize, const ImageLayout& image) override { image_ = image; }
  // Only the address is kept: the page is read in encode(), so it must still exist then, and
  // render() must have been called before the first encode().
  void render(const PageMemory::Page& page) override { page_ = &page; }
  // The order matters: old images and text go first, then the cursor moves to the image's corner,
  // because the encoders draw where the cursor is.
  Status encode(bool whole) override {
    sink_.put(kBeginFrame);
    if (whole) {
      clear();
      // Erasing with a black background set paints the whole screen black, never the
      // terminal's own background.
      sink_.put(colours_ == ColourMode::TrueColour ? "\x1b[0;48;2;0;0;0m\x1b[2J"
                                                   : "\x1b[0;40m\x1b[2J");
    }
    // Terminal positions count from 1, the layout from 0. Two ints of up to 11 characters with the
    // rest of the sequence take at most 27 bytes with the terminator, so the text is never cut
    // short and `length` is its true length.
    char move[32];
    const int length =
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", image_.row + 1, image_.column + 1);
    sink_.put(std::string_view(move, static_cast<std::size_t>(length)));
    const Status drawn = putImage(*page_, image_.scale);
    // Sent even when putImage() failed, so that the terminal does not go on holding its output
    // back; the failure is returned after the flush.
    sink_.put(kEndFrame);
    sink_.flush();
    return drawn;
  }
  bool sendsImages() const override { return true; }
  microseconds framePeriod() const override { return kImageFramePeriod; }

 protected:
  // Takes the images shown away, for a whole frame.
  virtual void clear() {}
  // Draws the image at the cursor. encode() calls it between the frame marks and passes its status
  // on to the caller.
  virtual Status putImage(const PageMemory::Page& page, int scale) = 0;

  ByteSink& sink() { return sink_; }

 private:
  ColourMode colours_;
  ByteSink& sink_;
  ImageLayout image_;
  const PageMemory::Page* page_ = nullptr;
};

class SixelOutput final : public ImageOutput {
 public:
  // The base and the encoder write to the same sink, which keeps the cursor move ahead of the
  // image.
  SixelOutput(ColourMode colours, ByteSink& sink) : ImageOutput(colours, sink), encoder_(sink) {}

 private:
  Status putImage(const PageMemory::Page& page, int scale) override {
    encoder_.encode(page, scale);
    return {};
  }

  SixelEncoder encoder_;
};

// A kitty image stays above the text until it is deleted.
class KittyOutput final : public ImageOutput {
 public:
  KittyOutput(ColourMode colours, ByteSink& sink) : ImageOutput(colours, sink), encoder_(sink) {}
  // No frame of this output need follow, so the deletion is flushed here rather than left to
  // encode().
  void withdraw() override {
    clear();
    sink().flush();
  }

 private:
  void clear() override {
    // Nothing is sent unless an image was drawn since the last deletion.
    if (shown_) encoder_.deleteAll();
    shown_ = false;
  }
  Status putImage(const PageMemory::Page& page, int scale) override {
    Status drawn = encoder_.encode(page, scale);
    // A failed image does not reset the flag: one drawn earlier and not yet deleted still has to
    // be taken away later.
    shown_ = shown_ || drawn.ok();
    return drawn;
  }

  KittyEncoder encoder_;
  bool shown_ = false;
};

}  // namespace

// Each output sits at the index of its mode's value, which choose() uses without a check, so a new
// mode needs an entry here too. All of them exist from the start and share the sink; a change of
// mode only picks another.
TerminalPictures::TerminalPictures(const Settings& settings, ColourMode colours, ByteSink& sink)
    : settings_(settings) {
  outputs_[static_cast<int>(TerminalPictureMode::HalfBlocks)] =
      std::make_unique<HalfBlockOutput>(colours, sink);
  outputs_[static_cast<int>(TerminalPictureMode::Braille)] =
      std::make_unique<BrailleOutput>(colours, sink);
  outputs_[static_cast<int>(TerminalPictureMode::Sixel)] =
      std::make_unique<SixelOutput>(colours, sink);
  outputs_[static_cast<int>(TerminalPictureMode::Kitty)] =
      std::make_unique<KittyOutput>(colours, sink);
}

TerminalPictures::~TerminalPictures() = default;

TerminalPictures::Chosen TerminalPictures::choose(const TerminalAbilities& abilities,
                                                  TerminalSize terminal, CellPixels cell) {
  const PictureChoice next = choosePicture(settings_.request, abilities, terminal, cell,
                                           settings_.text.braille, settings_.brailleFont);
  PictureOutput& picture = *outputs_[static_cast<int>(next.mode)];
  // Compared before choice_ and terminal_ are overwritten below. Going from 80 x 24 to 100 x 30
  // cells in the same mode counts as a change and resizes the output, but withdraws nothing.
  const bool changed = !chosen_ || !(next == choice_) || !(terminal == terminal_);
  // The old output is found through choice_, which must therefore still hold the previous mode.
  // Going from kitty to half blocks deletes the image that would otherwise stay above the text.
  if (chosen_ && next.mode != choice_.mode) outputs_[static_cast<int>(choice_.mode)]->withdraw();
  // A choice without an image place passes an empty layout, which the text outputs ignore.
  if (changed) picture.resize(terminal, next.image.value_or(ImageLayout{}));
  choice_ = next;
  terminal_ = terminal;
  chosen_ = true;
  return {picture, changed};
}

}  // namespace whorls
