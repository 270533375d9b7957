#include "platform/terminal/pictures/PngWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifdef WHORLS_HAVE_ZLIB
#include <zlib.h>
#else
#include <array>
#endif

#include "display/Palette.h"

namespace whorls {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kHeaderLength = 13;
constexpr std::size_t kPaletteLength = 16 * 3;

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

std::size_t rowBytesOf(int width) {
  return (static_cast<std::size_t>(width) + 1) / 2;
}

std::size_t filteredBytesOf(int width, std::size_t height) {
  return (rowBytesOf(width) + 1) * height;
}

#ifdef WHORLS_HAVE_ZLIB

// Level 1 with run-length matches only: the images are runs of a colour and rows repeated, which
// this finds as well as a full search, in a fraction of the time (terminal_image_bench).
constexpr int kLevel = 1;
constexpr int kStrategy = Z_RLE;

std::uint32_t crcOf(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

std::size_t zlibBound(std::size_t raw) {
  return compressBound(static_cast<uLong>(raw));
}

#else

// Without zlib the data goes in stored blocks, each at most 65535 bytes behind a 5-byte header,
// with the checksums of the formats computed here.
constexpr std::size_t kStoredBlock = 65535;

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crcOf(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < length; ++i)
    crc = kCrcTable[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

std::uint32_t adlerOf(const std::uint8_t* data, std::size_t length) {
  // 5552 bytes is the most that can be summed before the sums must be reduced to stay in 32 bits.
  constexpr std::uint32_t kModulus = 65521;
  constexpr std::size_t kRun = 5552;
  std::uint32_t a = 1, b = 0;
  while (length > 0) {
    const std::size_t run = std::min(length, kRun);
    for (std::size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
    data += run;
    length -= run;
  }
  return (b << 16) | a;
}

std::size_t zlibBound(std::size_t raw) {
  const std::size_t blocks = std::max<std::size_t>(1, (raw + kStoredBlock - 1) / kStoredBlock);
  return 2 + raw + 5 * blocks + 4;  // header, blocks, Adler-32
}

#endif

}  // namespace

#ifdef WHORLS_HAVE_ZLIB

// One stream, set up at construction and reset for each image: a reset allocates nothing.
struct PngWriter::Compressor {
  z_stream stream{};
  bool ready = false;

  Compressor() { ready = deflateInit2(&stream, kLevel, Z_DEFLATED, 15, 8, kStrategy) == Z_OK; }
  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }

  Result<std::size_t> compress(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                               std::size_t capacity) {
    using R = Result<std::size_t>;
    if (!ready || deflateReset(&stream) != Z_OK) return R::failure("zlib cannot start a stream");
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(capacity);
    const int status = deflate(&stream, Z_FINISH);
    if (status != Z_STREAM_END) {
      return R::failure("zlib cannot compress the image (" +
                        std::string(stream.msg ? stream.msg : "no room for its output") + ")");
    }
    return static_cast<std::size_t>(stream.total_out);
  }
};

#else

struct PngWriter::Compressor {
  Result<std::size_t> compress(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                               std::size_t /*capacity: zlibBound(size)*/) {
    std::uint8_t* at = out;
    *at++ = 0x78;  // deflate with a 32 KiB window
    *at++ = 0x01;  // no dictionary, and the check bits that make 0x7801 a multiple of 31
    std::size_t done = 0;
    do {
      const std::size_t length = std::min(size - done, kStoredBlock);
      const auto length16 = static_cast<std::uint16_t>(length);
      at[0] = done + length == size ? 1 : 0;  // the last block's mark; type 0, stored
      at[1] = static_cast<std::uint8_t>(length16);
      at[2] = static_cast<std::uint8_t>(length16 >> 8);
      at[3] = static_cast<std::uint8_t>(~length16);
      at[4] = static_cast<std::uint8_t>(~length16 >> 8);
      std::memcpy(at + 5, data + done, length);
      at += 5 + length;
      done += length;
    } while (done < size);
    putBigEndian(at, adlerOf(data, size));
    return static_cast<std::size_t>(at + 4 - out);
  }
};

#endif

PngWriter::PngWriter(int maxWidth, int maxHeight)
    : maxWidth_(std::max(maxWidth, 1)),
      maxHeight_(std::max(maxHeight, 1)),
      filtered_(new std::uint8_t[filteredBytesOf(maxWidth_, maxHeight_)]),
      compressor_(std::make_unique<Compressor>()) {}

PngWriter::~PngWriter() = default;

std::size_t PngWriter::maxBytes(int width, int height) {
  const std::size_t raw = filteredBytesOf(std::max(width, 0), std::max(height, 0));
  return sizeof kSignature + kChunkOverhead * 4 + kHeaderLength + kPaletteLength + zlibBound(raw);
}

Result<std::size_t> PngWriter::write(int width, std::span<const std::uint8_t* const> rows,
                                     std::span<std::uint8_t> out) {
  using R = Result<std::size_t>;
  const auto height = static_cast<int>(std::min<std::size_t>(rows.size(), maxHeight_ + 1u));
  if (width < 1 || width > maxWidth_ || rows.empty() || height > maxHeight_) {
    return R::failure("cannot write a PNG of " + std::to_string(width) + " x " +
                      std::to_string(rows.size()) + " pixels: the writer was set up for 1 to " +
                      std::to_string(maxWidth_) + " x 1 to " + std::to_string(maxHeight_));
  }
  const std::size_t needed = maxBytes(width, height);
  if (out.size() < needed) {
    return R::failure("cannot write a PNG of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels into " + std::to_string(out.size()) +
                      " bytes: it may take " + std::to_string(needed));
  }

  const std::size_t rowBytes = rowBytesOf(width);
  std::uint8_t* filtered = filtered_.get();
  for (int y = 0; y < height; ++y, filtered += rowBytes + 1) {
    if (y > 0 && rows[y] == rows[y - 1]) {
      filtered[0] = 2;
      std::memset(filtered + 1, 0, rowBytes);
    } else {
      filtered[0] = 0;
      std::memcpy(filtered + 1, rows[y], rowBytes);
    }
  }
  const std::size_t filteredBytes = filteredBytesOf(width, height);

  std::uint8_t* const start = out.data();
  std::uint8_t* at = start;
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;
  // Each chunk: its length, then the type and data that the CRC covers.
  auto finishChunk = [&at](std::uint8_t* chunk, std::size_t length) {
    putBigEndian(chunk, static_cast<std::uint32_t>(length));
    putBigEndian(chunk + 8 + length, crcOf(chunk + 4, 4 + length));
    at = chunk + kChunkOverhead + length;
  };

  std::uint8_t* chunk = at;
  std::memcpy(chunk + 4, "IHDR", 4);
  putBigEndian(chunk + 8, static_cast<std::uint32_t>(width));
  putBigEndian(chunk + 12, static_cast<std::uint32_t>(height));
  const std::uint8_t depthAndType[5] = {4, 3, 0, 0, 0};  // 4 bits, palette, deflate, no interlace
  std::memcpy(chunk + 16, depthAndType, sizeof depthAndType);
  finishChunk(chunk, kHeaderLength);

  chunk = at;
  std::memcpy(chunk + 4, "PLTE", 4);
  for (int i = 0; i < 16; ++i) {
    chunk[8 + 3 * i] = kPalette[i].r;
    chunk[9 + 3 * i] = kPalette[i].g;
    chunk[10 + 3 * i] = kPalette[i].b;
  }
  finishChunk(chunk, kPaletteLength);

  chunk = at;
  std::memcpy(chunk + 4, "IDAT", 4);
  // The room left for the zlib stream: what maxBytes counts for it, and the IEND chunk after it.
  const std::size_t room =
      out.size() - static_cast<std::size_t>(chunk + 8 - start) - 4 - kChunkOverhead;
  const Result<std::size_t> compressed =
      compressor_->compress(filtered_.get(), filteredBytes, chunk + 8, room);
  if (!compressed) return R::failure("cannot write a PNG: " + compressed.message());
  finishChunk(chunk, compressed.value());

  chunk = at;
  std::memcpy(chunk + 4, "IEND", 4);
  finishChunk(chunk, 0);
  return static_cast<std::size_t>(at - start);
}

}  // namespace whorls
