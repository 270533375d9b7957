#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "display/Result.h"

namespace whorls {

// A PNG of 4-bit palette pixels whose palette is the 16 colours of kPalette, exactly, written into
// a buffer of the caller's. zlib compresses the image data; a build without zlib (WebAssembly)
// stores it uncompressed, which every reader takes alike. All storage is set up once, for images
// up to the size given at construction; writing an image allocates nothing.
//
// Rows go unfiltered, except a row given by the same pointer as the row above: that is the same
// row again, and goes "up" filtered, all zeros.
class PngWriter {
 public:
  PngWriter(int maxWidth, int maxHeight);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // What `out` must hold for an image of width x height, whatever its pixels.
  static std::size_t maxBytes(int width, int height);

  // Writes the image whose rows are `rows` (one pointer per row, top first, each row
  // (width + 1) / 2 bytes with the left pixel in the high nibble) and gives the PNG's length.
  // Fails, with nothing written, for a size beyond the storage or an `out` shorter than
  // maxBytes(width, rows.size()).
  Result<std::size_t> write(int width, std::span<const std::uint8_t* const> rows,
                            std::span<std::uint8_t> out);

 private:
  struct Compressor;

  int maxWidth_;
  int maxHeight_;
  std::unique_ptr<std::uint8_t[]> filtered_;  // the rows with their filter bytes
  std::unique_ptr<Compressor> compressor_;
};

}  // namespace whorls
