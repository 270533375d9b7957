/*
 * Turns one page of colour indices into an indexed PNG in memory, enlarging each page pixel to a
 * block of image pixels. WHORLS_HAVE_PNG decides which of two encodePagePng definitions is
 * compiled. With it, libpng takes the rows one by one and hands its output to a callback that
 * appends to a vector. Without it, the rows are packed two pixels to a byte and go to PngWriter as
 * a list of pointers. Both return a failed Result with the encoder's message when encoding fails.
 */
#include "capture/PagePng.h"

#ifdef WHORLS_HAVE_PNG
#include <png.h>
#else
#include "platform/terminal/pictures/PngWriter.h"
#endif

#include <string>

#include "display/Palette.h"

namespace whorls::capture {

namespace {

int widthOf(PixelBlock block) {
  return PageMemory::kWidth * block.width;
}

int heightOf(PixelBlock block) {
  return PageMemory::kHeight * block.height;
}

#ifdef WHORLS_HAVE_PNG

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng requires that an error handler does not return. The text is copied into the caller's
// string first, then the jump lands at the setjmp in writePng, which frees the structures and
// returns false.
void keepMessage(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

#endif

}  // namespace

#ifdef WHORLS_HAVE_PNG

namespace {

// The buffers are the caller's: libpng leaves by longjmp, which must cross no object that a
// constructor made after the setjmp.
bool writePng(const PageMemory::Page& page, PixelBlock block, std::vector<std::uint8_t>& out,
              std::vector<png_byte>& wide, std::string& message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, keepMessage, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The order matters: setjmp runs only once both structures exist, and any error in the libpng
  // calls below comes back here with 1. Neither pointer is changed after this point, so both still
  // hold good values after a jump.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, appendToVector, nullptr);
  png_set_IHDR(png, info, widthOf(block), heightOf(block), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int row = 0; row < PageMemory::kHeight; ++row) {
    const std::uint8_t* pixels = page.data() + row * PageMemory::kWidth;
    // With a block 5 wide, x from 0 to 4 reads page pixel 0 and x = 5 reads pixel 1. At width 1
    // the page's own row is passed on without a copy.
    if (block.width > 1) {
      for (std::size_t x = 0; x < wide.size(); ++x)
        wide[x] = pixels[x / block.width];
      pixels = wide.data();
    }
    // The total must match the height declared in the header: 200 page rows sent 6 times each make
    // 1200.
    for (int i = 0; i < block.height; ++i)
      png_write_row(png, pixels);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePagePng(const PageMemory::Page& page, PixelBlock block) {
  std::vector<std::uint8_t> out;
  std::vector<png_byte> wide(static_cast<std::size_t>(widthOf(block)));
  // Stays as the reason when libpng fails to create its structures without reporting an error.
  std::string message = "libpng cannot start";
  if (!writePng(page, block, out, wide, message))
    return Result<std::vector<std::uint8_t>>::failure("cannot encode a page as PNG: " + message);
  return out;
}

#else

Result<std::vector<std::uint8_t>> encodePagePng(const PageMemory::Page& page, PixelBlock block) {
  using R = Result<std::vector<std::uint8_t>>;
  const int width = widthOf(block);
  const int height = heightOf(block);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) + 1) / 2;
  std::vector<std::uint8_t> packed(rowBytes * PageMemory::kHeight, 0);
  for (int row = 0; row < PageMemory::kHeight; ++row) {
    std::uint8_t* out = packed.data() + row * rowBytes;
    for (int x = 0; x < width; ++x) {
      // PNG puts the left pixel of a pair in the high half of the byte, so colours 3 and 10 become
      // 0x3A. The mask stops a larger value from spilling into its neighbour, and the OR relies on
      // packed starting as zeros.
      const std::uint8_t colour = page[row * PageMemory::kWidth + x / block.width] & 15;
      out[x / 2] |= static_cast<std::uint8_t>(x % 2 ? colour : colour << 4);
    }
  }
  // The repeats of a page row are the same pointer, which the writer sends as "the row above".
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[y] = packed.data() + (y / block.height) * rowBytes;
  PngWriter writer(width, height);
  // Sized for the largest result the writer can give, then cut to the count it reports.
  std::vector<std::uint8_t> out(PngWriter::maxBytes(width, height));
  const Result<std::size_t> written = writer.write(width, rows, out);
  if (!written) return R::failure("cannot encode a page as PNG: " + written.message());
  out.resize(*written);
  return out;
}

#endif

}  // namespace whorls::capture
