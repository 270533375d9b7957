/*
 * Turns pages of palette indexes into the bytes of one animated GIF, which giflib hands to
 * append() and which pile up in memory. The constructor writes the header and the looping
 * extension, addFrame() stores the rectangle that changed against the previous page, and finish()
 * closes the encoder and gives the bytes away. The first failure stays in error_: frames after it
 * are refused, and finish() returns it. playbackDelays() stands apart and needs no writer.
 */
#include "capture/GifWriter.h"

#include <gif_lib.h>

#include <algorithm>

#include "display/Palette.h"

namespace whorls::capture {

GifWriter::GifWriter(int scale) : scale_(scale), line_(static_cast<std::size_t>(width())) {
  int code = 0;
  gif_ = EGifOpen(this, &GifWriter::append, &code);
  if (!gif_) {
    fail("cannot start a GIF", code);
    return;
  }
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  if (!map) {
    fail("cannot make the colour map", E_GIF_ERR_NOT_ENOUGH_MEM);
    return;
  }
  // The looping extension and the frame delays are GIF89 features.
  EGifSetGifVersion(gif_, true);
  // Sixteen colours need 4 bits. giflib copies the map, so ours is freed whether the call worked
  // or not.
  const bool ok = EGifPutScreenDesc(gif_, width(), height(), 4, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) {
    fail("cannot write the screen descriptor", gif_->Error);
    return;
  }
  // NETSCAPE2.0 with a loop count of 0: loop for ever.
  static const std::uint8_t kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) != GIF_OK ||
      EGifPutExtensionTrailer(gif_) != GIF_OK) {
    fail("cannot write the looping extension", gif_->Error);
  }
}

GifWriter::~GifWriter() {
  // finish() sets gif_ to null, so this closes only a GIF that was never finished; bytes_ still
  // exists here for what giflib writes on closing.
  if (gif_) EGifCloseFile(gif_, nullptr);
}

int GifWriter::append(GifFileType* gif, const std::uint8_t* data, int length) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  self->bytes_.insert(self->bytes_.end(), data, data + length);
  return length;
}

bool GifWriter::fail(const char* what, int code) {
  if (error_.empty()) {
    const char* reason = GifErrorString(code);
    error_ = std::string(what) + " (" + (reason ? reason : "giflib error") + ")";
  }
  return false;
}

bool GifWriter::addFrame(const PageMemory::Page& page, int centiseconds) {
  if (!error_.empty()) return false;

  // The changed rectangle in page pixels; the first frame is stored whole.
  int left = 0, top = 0, right = PageMemory::kWidth - 1, bottom = PageMemory::kHeight - 1;
  if (started_) {
    // The bounds start inside out, so that the first differing pixel sets all four and right stays
    // -1 if none differs.
    left = PageMemory::kWidth;
    top = PageMemory::kHeight;
    right = bottom = -1;
    for (int row = 0; row < PageMemory::kHeight; ++row) {
      for (int column = 0; column < PageMemory::kWidth; ++column) {
        const int i = row * PageMemory::kWidth + column;
        if (page[i] == previous_[i]) continue;
        left = std::min(left, column);
        right = std::max(right, column);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
    }
    // An unchanged page still needs a frame for its delay: one pixel of it.
    if (right < 0) left = right = top = bottom = 0;
  }
  started_ = true;
  previous_ = page;

  // The output rows that show page rows top to bottom. At scale 1, page row 0 is shown by rows 0
  // and 1, so a change in it alone gives firstRow 0 and lastRow 1.
  int firstRow = 0;
  while (pageRowOf(firstRow) < top)
    ++firstRow;
  int lastRow = firstRow;
  while (lastRow + 1 < height() && pageRowOf(lastRow + 1) <= bottom)
    ++lastRow;
  const int x = left * scale_;
  const int w = (right - left + 1) * scale_;

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = std::clamp(centiseconds, 0, kMaxGifDelay);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) != GIF_OK)
    return fail("cannot write a frame delay", gif_->Error);
  if (EGifPutImageDesc(gif_, x, firstRow, w, lastRow - firstRow + 1, false, nullptr) != GIF_OK)
    return fail("cannot write a frame descriptor", gif_->Error);
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::uint8_t* source = page.data() + pageRowOf(row) * PageMemory::kWidth;
    for (int i = 0; i < w; ++i)
      line_[static_cast<std::size_t>(i)] = source[(x + i) / scale_];
    if (EGifPutLine(gif_, line_.data(), w) != GIF_OK)
      return fail("cannot write a frame", gif_->Error);
  }
  return true;
}

Result<std::vector<std::uint8_t>> GifWriter::finish() {
  if (error_.empty() && !started_) error_ = "a GIF needs at least one frame";
  if (gif_) {
    int code = 0;
    // Closing writes the GIF's trailer through append(), so bytes_ is complete only now. gif_ is
    // cleared even after a failure, and no frame may follow.
    const bool closed = EGifCloseFile(gif_, &code) == GIF_OK;
    gif_ = nullptr;
    if (!closed) fail("cannot finish the GIF", code);
  }
  if (!error_.empty()) return Result<std::vector<std::uint8_t>>::failure(error_);
  return std::move(bytes_);
}

PlaybackDelays playbackDelays(long holdSteps, long stepMilliseconds) {
  PlaybackDelays delays;
  const long frameMs = std::max(1L, holdSteps) * stepMilliseconds;
  long shown = 0;  // centiseconds handed out so far
  // With frameMs 25, due runs 3, 5, 8, 10, 13, 15 and the delays are 3, 2, 3, 2, 3, 2: 15 cs for
  // 150 ms.
  for (int k = 0; k < 6; ++k) {
    const long due = ((k + 1) * frameMs + 5) / 10;
    delays.centiseconds[k] = static_cast<int>(std::min<long>(due - shown, kMaxGifDelay));
    shown = due;
  }
  // With 15 ms frames the second delay would be 1, so all six become 2 and the cycle lasts 12 cs
  // instead of 9.
  if (*std::min_element(delays.centiseconds.begin(), delays.centiseconds.end()) < kMinGifDelay) {
    delays.centiseconds.fill(kMinGifDelay);
    delays.slowed = true;
  }
  return delays;
}

}  // namespace whorls::capture
