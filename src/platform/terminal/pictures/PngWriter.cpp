#include "platform/terminal/pictures/PngWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "display/Palette.h"

namespace whorls {

namespace {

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

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// ---- The fixed Huffman codes and the length and distance symbols of deflate -----------------

struct Code {
  std::uint16_t bits;  // bit-reversed: deflate sends Huffman codes from their top bit
  std::uint8_t length;
};

constexpr std::uint16_t reversed(std::uint32_t code, int length) {
  std::uint32_t result = 0;
  for (int i = 0; i < length; ++i, code >>= 1)
    result = (result << 1) | (code & 1);
  return static_cast<std::uint16_t>(result);
}

constexpr std::array<Code, 288> kFixedLiteralCodes = [] {
  std::array<Code, 288> codes{};
  for (int symbol = 0; symbol < 288; ++symbol) {
    int length = 0;
    std::uint32_t code = 0;
    if (symbol < 144) {
      length = 8;
      code = 0x30 + symbol;
    } else if (symbol < 256) {
      length = 9;
      code = 0x190 + (symbol - 144);
    } else if (symbol < 280) {
      length = 7;
      code = symbol - 256;
    } else {
      length = 8;
      code = 0xc0 + (symbol - 280);
    }
    codes[symbol] = {reversed(code, length), static_cast<std::uint8_t>(length)};
  }
  return codes;
}();

constexpr int kFixedDistanceCodeLength = 5;
constexpr int kEndOfBlock = 256;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kWindow = 32768;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Index: the match length. Value: the length's code, 0 for symbol 257.
constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthCode = [] {
  std::array<std::uint8_t, kMaxMatch + 1> codes{};
  int code = 0;
  for (int length = kMinMatch; length <= kMaxMatch; ++length) {
    while (code + 1 < 29 && kLengthBase[code + 1] <= length)
      ++code;
    codes[length] = static_cast<std::uint8_t>(code);
  }
  return codes;
}();

// Distances up to 256 by distance - 1, the longer ones by (distance - 1) / 128 from entry 256:
// above 256 every distance code spans a multiple of 128.
constexpr std::array<std::uint8_t, 512> kDistanceCode = [] {
  std::array<std::uint8_t, 512> codes{};
  for (int code = 0; code < 30; ++code) {
    const int first = kDistanceBase[code];
    const int last = first + (1 << kDistanceExtra[code]) - 1;
    for (int distance = first; distance <= last; ++distance) {
      const int index = distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7);
      codes[index] = static_cast<std::uint8_t>(code);
    }
  }
  return codes;
}();

int distanceCodeOf(int distance) {
  return kDistanceCode[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
}

// ---- The PNG's layout -----------------------------------------------------------------------

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kHeaderLength = 13;
constexpr std::size_t kPaletteLength = 16 * 3;
constexpr std::size_t kZlibOverhead = 2 + 4;  // header, Adler-32
// The input of one block: at most what a stored block holds, and what the token buffer holds.
constexpr std::size_t kBlockBytes = 32768;

std::size_t rowBytesOf(int width) {
  return (static_cast<std::size_t>(width) + 1) / 2;
}

std::size_t filteredBytesOf(int width, std::size_t height) {
  return (rowBytesOf(width) + 1) * height;
}

}  // namespace

// ---- Deflate --------------------------------------------------------------------------------

struct PngWriter::Deflate {
  static constexpr int kHashBits = 15;
  static constexpr int kMaxChain = 16;     // candidates tried per position
  static constexpr int kNiceLength = 128;  // a match this long ends the search
  static constexpr int kInsertedMatchEnd = 32;
  static constexpr std::uint32_t kWindowMask = kWindow - 1;

  struct Token {
    std::uint16_t lengthOrLiteral;
    std::uint16_t distance;  // 0: a literal
  };

  std::array<std::int32_t, std::size_t{1} << kHashBits> head;
  std::array<std::int32_t, kWindow> previous;  // by position modulo the window
  std::array<Token, kBlockBytes> tokens;

  std::uint8_t* out = nullptr;
  std::size_t used = 0;
  std::uint64_t bits = 0;
  int bitCount = 0;

  static std::uint32_t hashOf(const std::uint8_t* at) {
    const std::uint32_t key = (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  static int matchLength(const std::uint8_t* earlier, const std::uint8_t* here, int limit) {
    int length = 0;
    for (; length + 8 <= limit; length += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, earlier + length, 8);
      std::memcpy(&b, here + length, 8);
      if (a != b) {
        if constexpr (std::endian::native == std::endian::little) {
          return length + std::countr_zero(a ^ b) / 8;
        } else {
          return length + std::countl_zero(a ^ b) / 8;
        }
      }
    }
    while (length < limit && earlier[length] == here[length])
      ++length;
    return length;
  }

  void putBits(std::uint32_t value, int count) {
    bits |= std::uint64_t{value} << bitCount;
    bitCount += count;
    while (bitCount >= 8) {
      out[used++] = static_cast<std::uint8_t>(bits);
      bits >>= 8;
      bitCount -= 8;
    }
  }

  void alignToByte() {
    if (bitCount > 0) putBits(0, 8 - bitCount);
  }

  void insert(const std::uint8_t* data, std::int32_t position) {
    const std::uint32_t hash = hashOf(data + position);
    previous[position & kWindowMask] = head[hash];
    head[hash] = position;
  }

  // The deflate stream of data into `destination`, which holds enough for every block stored;
  // gives its length.
  std::size_t compress(const std::uint8_t* data, std::size_t size, std::uint8_t* destination);
  void putFixedBlock(std::size_t tokenCount, bool last);
  void putStoredBlock(const std::uint8_t* data, std::size_t length, bool last);
};

std::size_t PngWriter::Deflate::compress(const std::uint8_t* data, std::size_t size,
                                         std::uint8_t* destination) {
  head.fill(-1);
  out = destination;
  used = 0;
  bits = 0;
  bitCount = 0;
  const auto end = static_cast<std::int32_t>(size);
  std::int32_t position = 0;
  do {
    const std::int32_t blockStart = position;
    const std::int32_t blockEnd =
        std::min<std::int32_t>(end, blockStart + static_cast<std::int32_t>(kBlockBytes));
    std::size_t tokenCount = 0;
    std::size_t fixedBits = 3 + kFixedLiteralCodes[kEndOfBlock].length;
    while (position < blockEnd) {
      int bestLength = 0;
      int bestDistance = 0;
      if (position + kMinMatch <= end) {
        const int limit = std::min(kMaxMatch, blockEnd - position);
        std::int32_t candidate = head[hashOf(data + position)];
        for (int chain = kMaxChain; candidate >= 0 && position - candidate <= kWindow && chain > 0;
             --chain) {
          if (data[candidate + bestLength] == data[position + bestLength]) {
            const int length = matchLength(data + candidate, data + position, limit);
            if (length > bestLength) {
              bestLength = length;
              bestDistance = position - candidate;
              if (length >= std::min(limit, kNiceLength)) break;
            }
          }
          const std::int32_t next = previous[candidate & kWindowMask];
          if (next >= candidate) break;  // a slot taken over by a later position
          candidate = next;
        }
        insert(data, position);
      }
      if (bestLength >= kMinMatch) {
        tokens[tokenCount++] = {static_cast<std::uint16_t>(bestLength),
                                static_cast<std::uint16_t>(bestDistance)};
        const int lengthCode = kLengthCode[bestLength];
        fixedBits += kFixedLiteralCodes[257 + lengthCode].length + kLengthExtra[lengthCode] +
                     kFixedDistanceCodeLength + kDistanceExtra[distanceCodeOf(bestDistance)];
        // Of a long match, mostly a run or a row repeated, only the end goes into the table: what
        // follows it finds its repeat there, and its inside costs more time than it saves bytes.
        const std::int32_t matchEnd = position + bestLength;
        position = std::max(position + 1, matchEnd - kInsertedMatchEnd);
        for (; position < matchEnd; ++position) {
          if (position + kMinMatch <= end) insert(data, position);
        }
      } else {
        tokens[tokenCount++] = {data[position], 0};
        fixedBits += kFixedLiteralCodes[data[position]].length;
        ++position;
      }
    }
    const bool last = position == end;
    const std::size_t length = static_cast<std::size_t>(blockEnd - blockStart);
    const std::size_t storedBits = 3 + (8 - (bitCount + 3) % 8) % 8 + 32 + 8 * length;
    if (fixedBits <= storedBits) {
      putFixedBlock(tokenCount, last);
    } else {
      putStoredBlock(data + blockStart, length, last);
    }
  } while (position < end);
  alignToByte();
  return used;
}

void PngWriter::Deflate::putFixedBlock(std::size_t tokenCount, bool last) {
  putBits(last ? 1 : 0, 1);
  putBits(1, 2);
  for (std::size_t i = 0; i < tokenCount; ++i) {
    const Token token = tokens[i];
    if (token.distance == 0) {
      const Code code = kFixedLiteralCodes[token.lengthOrLiteral];
      putBits(code.bits, code.length);
      continue;
    }
    const int lengthCode = kLengthCode[token.lengthOrLiteral];
    const Code code = kFixedLiteralCodes[257 + lengthCode];
    putBits(code.bits, code.length);
    putBits(token.lengthOrLiteral - kLengthBase[lengthCode], kLengthExtra[lengthCode]);
    const int distanceCode = distanceCodeOf(token.distance);
    putBits(reversed(static_cast<std::uint32_t>(distanceCode), kFixedDistanceCodeLength),
            kFixedDistanceCodeLength);
    putBits(token.distance - kDistanceBase[distanceCode], kDistanceExtra[distanceCode]);
  }
  const Code end = kFixedLiteralCodes[kEndOfBlock];
  putBits(end.bits, end.length);
}

void PngWriter::Deflate::putStoredBlock(const std::uint8_t* data, std::size_t length, bool last) {
  putBits(last ? 1 : 0, 1);
  putBits(0, 2);
  alignToByte();
  const auto length16 = static_cast<std::uint16_t>(length);
  putBits(length16, 16);
  putBits(static_cast<std::uint16_t>(~length16), 16);
  std::memcpy(out + used, data, length);
  used += length;
}

// ---- The PNG --------------------------------------------------------------------------------

PngWriter::PngWriter(int maxWidth, int maxHeight)
    : maxWidth_(std::max(maxWidth, 1)),
      maxHeight_(std::max(maxHeight, 1)),
      filtered_(new std::uint8_t[filteredBytesOf(maxWidth_, maxHeight_)]),
      deflate_(std::make_unique<Deflate>()) {}

PngWriter::~PngWriter() = default;

std::size_t PngWriter::maxBytes(int width, int height) {
  const std::size_t raw = filteredBytesOf(std::max(width, 0), std::max(height, 0));
  const std::size_t blocks = std::max<std::size_t>(1, (raw + kBlockBytes - 1) / kBlockBytes);
  // A stored block is at most 3 header bits, 7 bits to the byte, LEN and NLEN over its bytes;
  // a fixed one is written only where it is no longer. Then up to 7 bits to the last byte.
  const std::size_t deflate = raw + (blocks * 42 + 7 + 7) / 8;
  return sizeof kSignature + kChunkOverhead * 4 + kHeaderLength + kPaletteLength + kZlibOverhead +
         deflate;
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
  std::uint8_t* zlib = chunk + 8;
  zlib[0] = 0x78;  // deflate with a 32 KiB window
  zlib[1] = 0x01;  // no dictionary, and the check bits that make 0x7801 a multiple of 31
  const std::size_t deflated = deflate_->compress(filtered_.get(), filteredBytes, zlib + 2);
  putBigEndian(zlib + 2 + deflated, adlerOf(filtered_.get(), filteredBytes));
  finishChunk(chunk, 2 + deflated + 4);

  chunk = at;
  std::memcpy(chunk + 4, "IEND", 4);
  finishChunk(chunk, 0);
  return static_cast<std::size_t>(at - start);
}

}  // namespace whorls
