/*
 * Encodes a page as a PNG with libpng, passing its bytes row by row as palette indices. libpng
 * hands finished output to one callback, which appends it to a vector, and errors to another,
 * which stores the text and jumps back into the encoder. That jump is what turns a libpng error
 * into a failed Result.
 */
#include "capture/PagePng.h"

#include <png.h>

#include <string>

#include "display/Palette.h"

namespace whorls::capture {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void keepMessage(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  // libpng requires that its error handler does not return.
  png_longjmp(png, 1);
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePagePng(const PageMemory::Page& page) {
  using R = Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> out;
  std::string message = "libpng cannot start";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, keepMessage, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // setjmp gives 0 at first and 1 after keepMessage jumps, so errors in the calls below also end
  // here, where both structs are freed.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return R::failure("cannot encode a page as PNG: " + message);
  }
  png_set_write_fn(png, &out, appendToVector, nullptr);
  png_set_IHDR(png, info, PageMemory::kWidth, PageMemory::kHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int row = 0; row < PageMemory::kHeight; ++row) {
    png_write_row(png, page.data() + row * PageMemory::kWidth);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace whorls::capture
