#pragma once
#include <chrono>

#include "display/PageMemory.h"
#include "display/Result.h"
#include "platform/terminal/pictures/ImageLayout.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// How the page is shown in a terminal.
enum class TerminalPictureMode { HalfBlocks, Braille, Sixel, Kitty };

// One way of showing the page in a terminal, as the terminal backend uses each of them: sized to
// the terminal, the page rendered, the frame sent, at most as often as its kind allows. The
// output goes to the sink the picture was made with; every frame is flushed.
class PictureOutput {
 public:
  virtual ~PictureOutput() = default;

  // Fits the picture to a terminal of `terminal` cells; images take `image`, the place the
  // choice found for them.
  virtual void resize(TerminalSize terminal, const ImageLayout& image) = 0;
  // Takes the page the next frame shows.
  virtual void render(const PageMemory::Page& page) = 0;
  // Sends what changed since the last frame, or the whole picture on a black screen when
  // `whole` (the first frame, and whenever the terminal may have lost what it showed). A failure
  // (an image that could not be made) sends nothing and leaves the last frame on the screen.
  virtual Status encode(bool whole) = 0;
  // Takes away what the picture left on the screen that text does not cover (images), before
  // another picture is drawn.
  virtual void withdraw() {}
  // Whether the picture sends images: then the end must also close an image cut short and
  // delete the images shown.
  virtual bool sendsImages() const { return false; }

  // The least time from one frame to the next: an image is the whole picture every time, so
  // there are fewer of them.
  virtual std::chrono::microseconds framePeriod() const = 0;
};

}  // namespace whorls
