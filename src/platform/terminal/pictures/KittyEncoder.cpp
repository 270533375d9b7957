/*
 * Encodes a page as a PNG in preallocated buffers and sends it to the sink as base64 in kitty
 * graphics escape sequences. Encoding packs the page rows to 4 bits a pixel, points the image rows
 * at them and runs the PNG writer; the PNG is complete before the first byte goes out. The id last
 * shown is kept between calls, so that the next image takes the other id and the old one can then
 * be deleted.
 */
#include "platform/terminal/pictures/KittyEncoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/terminal/pictures/PngWriter.h"

namespace whorls {

namespace {

constexpr int kUnitHeight = PageMemory::kWidth * 3 / 4;
// Base64 characters per escape sequence: the protocol's limit, a whole number of 4-character
// groups, so every chunk but the last carries 3072 bytes without padding.
constexpr std::size_t kChunkCharacters = 4096;
constexpr std::size_t kChunkBytes = kChunkCharacters / 4 * 3;

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two pixels share a byte. The page width is even, so the division is exact at odd scales too: 160
// bytes at scale 1, 480 at scale 3.
std::size_t rowBytes(int scale) {
  return static_cast<std::size_t>(PageMemory::kWidth) * scale / 2;
}

}  // namespace

// Each page row is packed once; the image rows that show it point at it, so that the writer sees
// the repeats as the same row again.
struct KittyEncoder::PngWork {
  explicit PngWork(int maxScale)
      : writer(PageMemory::kWidth * maxScale, kUnitHeight * maxScale),
        pageRows(new std::uint8_t[rowBytes(maxScale) * PageMemory::kHeight]),
        rows(new const std::uint8_t*[static_cast<std::size_t>(kUnitHeight) * maxScale]),
        pngCapacity(PngWriter::maxBytes(PageMemory::kWidth * maxScale, kUnitHeight * maxScale)),
        png(new std::uint8_t[pngCapacity]) {}

  PngWriter writer;
  std::unique_ptr<std::uint8_t[]> pageRows;
  std::unique_ptr<const std::uint8_t*[]> rows;
  // Declared before png because members are initialized in declaration order and png's size is
  // read from it.
  std::size_t pngCapacity;
  std::unique_ptr<std::uint8_t[]> png;
  std::size_t pngSize = 0;

  Status write(const PageMemory::Page& page, int scale);
};

Status KittyEncoder::PngWork::write(const PageMemory::Page& page, int scale) {
  const std::size_t bytes = rowBytes(scale);
  for (int pageRow = 0; pageRow < PageMemory::kHeight; ++pageRow) {
    const std::uint8_t* source = page.data() + pageRow * PageMemory::kWidth;
    std::uint8_t* out = pageRows.get() + pageRow * bytes;
    // At an even scale each page pixel fills whole bytes, 2 of them at scale 4, so no byte mixes
    // two colours.
    if (scale % 2 == 0) {
      const std::size_t pixelBytes = static_cast<std::size_t>(scale / 2);
      for (int column = 0; column < PageMemory::kWidth; ++column, out += pixelBytes) {
        // Multiplying by 0x11 puts the colour in both halves: 5 becomes 0x55.
        const auto byte = static_cast<std::uint8_t>((source[column] & 15) * 0x11);
        if (pixelBytes == 1) {
          *out = byte;  // the common scale, where a call to memset would cost more than the store
        } else {
          std::memset(out, byte, pixelBytes);
        }
      }
      continue;
    }
    // At an odd scale pixels straddle bytes, so the position is counted in half bytes along the
    // row: at scale 3, column 0 takes half bytes 0 to 2 and column 1 starts in the low half of
    // byte 1.
    int nibble = 0;
    for (int column = 0; column < PageMemory::kWidth; ++column) {
      const std::uint8_t colour = source[column] & 15;
      for (int i = 0; i < scale; ++i, ++nibble) {
        std::uint8_t& byte = out[nibble >> 1];
        // The left pixel is the high half. Storing it overwrites the whole byte, which clears what
        // the previous page left there; the right pixel can then be ORed in.
        byte = (nibble & 1) ? static_cast<std::uint8_t>(byte | colour)
                            : static_cast<std::uint8_t>(colour << 4);
      }
    }
  }
  const int height = kUnitHeight * scale;
  // At scale 1, image rows 0 and 1 both show page row 0 (200 / 240 rounds down to 0) and row 2
  // shows page row 1, so 200 rows spread over 240.
  for (int y = 0; y < height; ++y) {
    // y * 200 / (240k), in integers: the exact floor decides which page row a pixel row shows.
    rows[y] = pageRows.get() + (y * PageMemory::kHeight / height) * bytes;
  }
  const Result<std::size_t> written =
      writer.write(PageMemory::kWidth * scale, {rows.get(), static_cast<std::size_t>(height)},
                   {png.get(), pngCapacity});
  if (!written) return Status::failure(written.message());
  pngSize = *written;
  return {};
}

KittyEncoder::KittyEncoder(ByteSink& sink, int maxScale)
    : sink_(sink), maxScale_(std::max(maxScale, 1)), work_(std::make_unique<PngWork>(maxScale_)) {}

// Defined here, where PngWork is a complete type, as the unique_ptr needs to delete it.
KittyEncoder::~KittyEncoder() = default;

void KittyEncoder::putBase64(const std::uint8_t* data, std::size_t length) {
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    sink_.put(kBase64Digits[group >> 18]);
    sink_.put(kBase64Digits[(group >> 12) & 63]);
    sink_.put(kBase64Digits[(group >> 6) & 63]);
    sink_.put(kBase64Digits[group & 63]);
  }
  // One byte left over gives two digits and "==", two bytes give three digits and "=": the single
  // byte 0x4d becomes "TQ==".
  if (i < length) {
    const bool two = i + 1 < length;
    const std::uint32_t group = (data[i] << 16) | (two ? data[i + 1] << 8 : 0);
    sink_.put(kBase64Digits[group >> 18]);
    sink_.put(kBase64Digits[(group >> 12) & 63]);
    sink_.put(two ? kBase64Digits[(group >> 6) & 63] : '=');
    sink_.put('=');
  }
}

// Sends the PNG that the last successful write() left in work_. The id and the display keys go
// with the first chunk alone; m=1 announces another chunk and m=0 ends the image, so a PNG of 5000
// bytes goes as 3072 with m=1 and 1928 with m=0.
void KittyEncoder::transmit(std::uint32_t id) {
  const std::uint8_t* data = work_->png.get();
  const std::size_t size = work_->pngSize;
  for (std::size_t offset = 0; offset < size; offset += kChunkBytes) {
    const std::size_t length = std::min(kChunkBytes, size - offset);
    const bool more = offset + length < size;
    if (offset == 0) {
      sink_.put("\x1b_Ga=T,f=100,i=");
      sink_.putNumber(id);
      sink_.put(",q=2,C=1,m=");
    } else {
      sink_.put("\x1b_Gm=");
    }
    sink_.put(more ? '1' : '0');
    sink_.put(';');
    putBase64(data + offset, length);
    sink_.put("\x1b\\");
  }
}

Status KittyEncoder::encode(const PageMemory::Page& page, int scale) {
  // The buffers are sized for maxScale_, so a larger scale would write past their ends.
  if (scale < 1 || scale > maxScale_) {
    return Status::failure("cannot show the picture at scale " + std::to_string(scale) +
                           " as a kitty image: the encoder was set up for 1 to " +
                           std::to_string(maxScale_));
  }
  if (const Status written = work_->write(page, scale); !written) {
    return Status::failure("cannot encode the page as PNG: " + written.message());
  }
  const std::uint32_t id = shownId_ == kFirstImageId ? kSecondImageId : kFirstImageId;
  transmit(id);
  if (shownId_ != 0) {
    sink_.put("\x1b_Ga=d,d=I,i=");
    sink_.putNumber(shownId_);
    sink_.put(",q=2\x1b\\");
  }
  shownId_ = id;
  return {};
}

void KittyEncoder::deleteAll() {
  sink_.put("\x1b_Ga=d,d=A,q=2\x1b\\");
  // The next encode() then starts again with the first id and sends no delete.
  shownId_ = 0;
}

}  // namespace whorls
