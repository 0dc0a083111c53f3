/*
 * Reads BMP files into indexed or RGBA pictures and writes both kinds. ParseHeader turns the raw
 * headers into one checked Header; BytesNeeded and Parse both go through it, so a size is given
 * under the same rules as a file is decoded. Parse then picks a decoder by bit depth and
 * compression. Failures travel as text: with a non-empty error, the rest of the result is not to
 * be used. The writers append little-endian fields to a vector and narrow sizes to 32 bits, so
 * FitsFile has to hold for the picture first.
 */
#include "bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace bmp {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte colours
constexpr uint32_t kInfoHeaderSize = 40;    // BITMAPINFOHEADER and its longer successors
constexpr uint32_t kV4HeaderSize = 108;     // with colour masks and a colour space
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// Little-endian and without a bounds check, which is left to the caller. The result is 32 bits
// wide so that Get32 can shift it by 16 without running into a sign bit.
uint32_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}

uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The size counts from the header's own size field. 52 bytes add three colour masks to the basic
// 40, and 56 a fourth for alpha, hence the threshold in ReadMasks.
bool KnownInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

std::string CompressionName(uint32_t compression) {
  switch (compression) {
    case 4:
      return "JPEG-compressed BMP";
    case 5:
      return "PNG-compressed BMP";
    default:
      return "BMP compression " + std::to_string(compression);
  }
}

// Everything the headers say, checked against each other.
struct Header {
  uint32_t offBits = 0;
  uint32_t headerSize = 0;
  uint32_t width = 0;
  uint32_t rows = 0;
  bool topDown = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colours = 0;  // colour table entries
  size_t paletteAt = 0;
  size_t entrySize = 4;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  uint64_t dataBytes = 0;  // pixel data from offBits
  // Empty when the headers were accepted; otherwise the other fields are left at their defaults.
  std::string error;
};

Header Refuse(std::string why) {
  Header h;
  h.error = std::move(why);
  return h;
}

// For bitmaps that bring no masks: 5 bits a channel at 16 bits per pixel, else 8. Alpha stays 0,
// which Channel::Get takes as absent.
void DefaultMasks(Header &h) {
  if (h.bpp == 16) {
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  } else {
    h.masks[0] = 0x00FF0000;
    h.masks[1] = 0x0000FF00;
    h.masks[2] = 0x000000FF;
  }
}

// Reads the masks of a bit-field bitmap: inside a long header, else in the
// 12 (or 16) bytes after a 40-byte one.
bool ReadMasks(std::span<const uint8_t> b, Header &h) {
  // Byte 54 in both cases, because a longer header continues the 40-byte one at the same place.
  // Behind a 40-byte header the masks lie beyond what ParseHeader has measured, so the size is
  // checked again here.
  const size_t at = kFileHeaderSize + kInfoHeaderSize;
  const size_t count = h.headerSize >= 56 || h.compression == kAlphaBitFields ? 4 : 3;
  if (b.size() < at + 4 * count) return false;
  for (size_t i = 0; i < count; ++i) h.masks[i] = Get32(b, at + 4 * i);
  return true;
}

// Looks at the headers alone, not at palette or pixels, so the head of a file is enough. Sizes are
// checked in steps: 18 bytes to learn the header's length, then the whole header, then the masks.
Header ParseHeader(std::span<const uint8_t> b) {
  if (b.size() < kFileHeaderSize + 4 || b[0] != 'B' || b[1] != 'M') return Refuse("not a BMP file");
  Header h;
  h.offBits = Get32(b, 10);
  h.headerSize = Get32(b, 14);
  if (h.headerSize != kCoreHeaderSize && !KnownInfoHeader(h.headerSize)) {
    return Refuse("unknown BMP header of " + std::to_string(h.headerSize) + " bytes");
  }
  if (b.size() < kFileHeaderSize + h.headerSize) return Refuse("BMP header cut short");
  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t imageSize = 0;
  if (h.headerSize == kCoreHeaderSize) {
    width = Get16(b, 18);
    height = Get16(b, 20);
    planes = Get16(b, 22);
    h.bpp = Get16(b, 24);
    h.entrySize = 3;
  } else {
    // Signed here, unlike in the core header: a negative height marks rows stored top first. The
    // 64-bit variables hold both kinds and let height be negated without overflow.
    width = static_cast<int32_t>(Get32(b, 18));
    height = static_cast<int32_t>(Get32(b, 22));
    planes = Get16(b, 26);
    h.bpp = Get16(b, 28);
    h.compression = Get32(b, 30);
    imageSize = Get32(b, 34);
    h.colours = Get32(b, 46);
  }
  if (planes != 1) return Refuse("BMP with " + std::to_string(planes) + " planes");
  if (width <= 0) return Refuse("BMP width " + std::to_string(width) + " is not positive");
  if (height == 0 || height == INT32_MIN) return Refuse("BMP has no rows");
  h.width = static_cast<uint32_t>(width);
  h.topDown = height < 0;
  h.rows = static_cast<uint32_t>(h.topDown ? -height : height);

  const bool known = h.bpp == 1 || h.bpp == 2 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 ||
                     h.bpp == 24 || h.bpp == 32;
  if (!known) return Refuse(std::to_string(h.bpp) + "-bit BMP is not supported");
  switch (h.compression) {
    case kRgb:
      DefaultMasks(h);
      break;
    case kRle8:
    case kRle4:
      if (h.bpp != (h.compression == kRle8 ? 8u : 4u)) {
        return Refuse("RLE" + std::to_string(h.compression == kRle8 ? 8 : 4) + " BMP of " +
                      std::to_string(h.bpp) + " bits per pixel");
      }
      if (h.topDown) return Refuse("a top-down BMP cannot be RLE-compressed");
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (h.bpp != 16 && h.bpp != 32) {
        return Refuse("BMP with bit-field masks at " + std::to_string(h.bpp) + " bits per pixel");
      }
      if (!ReadMasks(b, h)) return Refuse("BMP header cut short");
      break;
    default:
      return Refuse(CompressionName(h.compression) + " is not supported");
  }

  // Only a 40-byte header has its masks behind it, so the table or the pixels start no earlier
  // than byte 54, or 66 after three masks and 70 after four.
  h.paletteAt = kFileHeaderSize + h.headerSize;
  if (h.headerSize == kInfoHeaderSize && (h.compression == kBitFields)) h.paletteAt += 12;
  if (h.headerSize == kInfoHeaderSize && (h.compression == kAlphaBitFields)) h.paletteAt += 16;
  if (h.bpp <= 8) {
    const uint32_t maxColours = 1u << h.bpp;
    // Zero stands for a full table, and a larger count is cut to what an index can reach.
    if (h.colours == 0 || h.colours > maxColours) h.colours = maxColours;
    // Old writers give fewer entries than 2^bpp without saying so: the
    // table ends where the pixels begin.
    if (h.offBits >= h.paletteAt) {
      // With the table at 54 and offBits 118, an 8-bit file gets (118 - 54) / 4 = 16 entries. This
      // also keeps ReadPalette in front of offBits, which Parse checks against the file's size.
      h.colours = std::min<uint32_t>(
          h.colours, static_cast<uint32_t>((h.offBits - h.paletteAt) / h.entrySize));
    }
  } else {
    h.colours = 0;
  }
  if (h.offBits < h.paletteAt) {
    return Refuse("BMP pixel offset " + std::to_string(h.offBits) + " is inside its headers");
  }
  if (h.compression == kRle8 || h.compression == kRle4) {
    const uint32_t fileSize = Get32(b, 2);
    // The length of run-length data does not follow from width and rows. It comes from the image
    // size field or, where that is 0, from the file size field less offBits.
    h.dataBytes = imageSize != 0 ? imageSize : fileSize > h.offBits ? fileSize - h.offBits : 0;
    if (h.dataBytes == 0) return Refuse("RLE-compressed BMP without the size of its data");
  } else {
    h.dataBytes = ruvgif::detail::row_bytes(h.width, h.bpp) * h.rows;
  }
  return h;
}

// Channel values of a bit-field mask scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = static_cast<uint32_t>(std::countr_zero(m));
    max = (m >> shift) == UINT32_MAX ? UINT32_MAX : (m >> shift);
  }
  // Rounds to the nearest value: 16 in a 5-bit channel gives (16 * 255 + 15) / 31 = 132. The
  // product needs 64 bits for wide masks, and the early return also avoids dividing by a max of 0.
  uint8_t Get(uint32_t pixel, uint8_t none) const {
    if (mask == 0) return none;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// The result is RGBA with the top row first, whichever way the file stores its rows.
picture::Rgba DecodeTrueColour(std::span<const uint8_t> data, const Header &h) {
  picture::Rgba out;
  out.width = h.width;
  out.height = h.rows;
  out.pixels.resize(static_cast<size_t>(h.width) * h.rows * 4);
  const size_t stride = ruvgif::row_stride(h.width, h.bpp);
  const Channel r(h.masks[0]), g(h.masks[1]), b(h.masks[2]);
  // A plain 32-bit bitmap carries no alpha, but many writers put it in the
  // fourth byte: it counts when any pixel has one.
  uint32_t alphaMask = h.masks[3];
  // If all fourth bytes are 0, the mask stays 0 and every pixel comes out opaque. A single
  // non-zero byte turns alpha on for the whole picture, so pixels with 0 there become transparent.
  if (h.bpp == 32 && h.compression == kRgb) {
    for (size_t y = 0; y < h.rows && alphaMask == 0; ++y) {
      const uint8_t *row = data.data() + y * stride;
      for (size_t x = 0; x < h.width; ++x) {
        if (row[4 * x + 3] != 0) {
          alphaMask = 0xFF000000;
          break;
        }
      }
    }
  }
  const Channel a(alphaMask);
  const size_t bytes = h.bpp / 8;
  for (uint32_t y = 0; y < h.rows; ++y) {
    const uint8_t *src = data.data() + static_cast<size_t>(h.topDown ? y : h.rows - 1 - y) * stride;
    uint8_t *dst = out.pixels.data() + static_cast<size_t>(y) * h.width * 4;
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 4) {
      // Stored blue, green, red; masks play no part, as bit fields at this depth were refused.
      if (h.bpp == 24) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
        continue;
      }
      const uint32_t p = h.bpp == 16 ? Get16({src, 2}, 0) : Get32({src, 4}, 0);
      dst[0] = r.Get(p, 0);
      dst[1] = g.Get(p, 0);
      dst[2] = b.Get(p, 0);
      dst[3] = a.Get(p, 255);
    }
  }
  return out;
}

// Run-length data into one index a pixel, top row first; pixels the data
// skip stay 0. Runs past a row's end are cut there.
bool DecodeRle(std::span<const uint8_t> data, const Header &h, std::vector<uint8_t> &indices) {
  indices.assign(static_cast<size_t>(h.width) * h.rows, 0);
  const bool four = h.compression == kRle4;
  uint64_t x = 0;
  uint64_t y = 0;  // counted from the bottom, as stored
  size_t i = 0;
  const auto put = [&](uint8_t v) {
    // The position follows codes from the file and may leave the picture, so this test keeps the
    // write in bounds. x advances even then.
    if (x < h.width && y < h.rows) indices[(h.rows - 1 - y) * h.width + x] = v;
    ++x;
  };
  while (i + 1 < data.size() && y < h.rows) {
    const uint8_t count = data[i];
    const uint8_t value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count; ++k) {
        // An RLE4 run alternates its two nibbles: count 5 with value 0x3A gives 3, A, 3, A, 3.
        put(four ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    // A count of 0 is an escape: 0 ends the row, 1 the bitmap, 2 moves right and up by the next
    // two bytes, and 3 or more announces that many literal pixels.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 1 >= data.size()) return false;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (i + bytes > data.size()) return false;
      for (uint32_t k = 0; k < value; ++k) {
        const uint8_t byte = data[i + (four ? k / 2 : k)];
        put(four ? (k % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
      }
      // Literals are padded to an even length: 5 RLE4 pixels fill 3 bytes but skip 4. If the last
      // pad byte is absent, i passes the end and the loop stops.
      i += (bytes + 1) / 2 * 2;
    }
  }
  return y >= h.rows || i + 1 >= data.size();
}

// Entries are blue, green, red, and a fourth byte is ignored. Nothing is checked here: Parse must
// have found offBits within the file first.
std::vector<ruvgif::Rgb> ReadPalette(std::span<const uint8_t> b, const Header &h) {
  std::vector<ruvgif::Rgb> palette(h.colours);
  for (uint32_t i = 0; i < h.colours; ++i) {
    const size_t at = h.paletteAt + i * h.entrySize;
    palette[i] = {b[at + 2], b[at + 1], b[at]};
  }
  return palette;
}

// Uncompressed 1, 4 and 8-bit rows are the library's rows already.
ruvgif::Image CopyIndexed(std::span<const uint8_t> data, const Header &h,
                          std::vector<ruvgif::Rgb> palette) {
  ruvgif::Image image = ruvgif::Image::create(h.width, h.rows, h.bpp);
  const size_t stride = image.stride;
  for (uint32_t r = 0; r < h.rows; ++r) {
    // The library keeps the bottom row first, like a BMP of positive height, so only a top-down
    // file is flipped.
    const uint32_t to = h.topDown ? h.rows - 1 - r : r;
    std::memcpy(image.pixels.data() + static_cast<size_t>(to) * stride, data.data() + r * stride,
                stride);
  }
  // A short table is filled up with default entries to the size the image was created with.
  palette.resize(image.palette.size());
  image.palette = std::move(palette);
  return image;
}

// 2-bit rows, one index a pixel, top row first.
std::vector<uint8_t> UnpackTwoBit(std::span<const uint8_t> data, const Header &h) {
  const size_t stride = ruvgif::row_stride(h.width, 2);
  std::vector<uint8_t> indices(static_cast<size_t>(h.width) * h.rows);
  for (uint32_t y = 0; y < h.rows; ++y) {
    const uint8_t *row = data.data() + static_cast<size_t>(h.topDown ? y : h.rows - 1 - y) * stride;
    for (uint32_t x = 0; x < h.width; ++x) {
      // The leftmost pixel sits in the top bits: x = 5 is in byte 1, shifted down by 4.
      indices[static_cast<size_t>(y) * h.width + x] = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    }
  }
  return indices;
}

ParseResult Failed(std::string why) {
  ParseResult result;
  result.error = std::move(why);
  return result;
}

}  // namespace

namespace {

std::string PixelLimit(const Header &h, uint64_t maxPixels) {
  // In 32 bits, 65536 x 65536 would come out as 0. A picture of exactly maxPixels passes.
  const uint64_t pixels = uint64_t{h.width} * h.rows;
  if (pixels <= maxPixels) return "";
  return std::to_string(h.width) + " x " + std::to_string(h.rows) + " is " +
         std::to_string(pixels) + " pixels, more than --max-pixels " + std::to_string(maxPixels);
}

}  // namespace

// Tells from the first bytes how much of the file Parse needs. 138 bytes cover the longest header
// accepted; a head that cuts the header short is refused, not answered with a larger size. The
// result is 0 exactly when why is set.
uint64_t BytesNeeded(std::span<const uint8_t> head, uint64_t maxPixels, std::string &why) {
  const Header h = ParseHeader(head);
  why = h.error.empty() ? PixelLimit(h, maxPixels) : h.error;
  return why.empty() ? h.offBits + h.dataBytes : 0;
}

ParseResult Parse(std::span<const uint8_t> file, uint64_t maxPixels) {
  const Header h = ParseHeader(file);
  if (!h.error.empty()) return Failed(h.error);
  // Comes before decoding because the decoders allocate by width and rows, and a few RLE bytes can
  // claim a huge picture.
  if (const std::string limit = PixelLimit(h, maxPixels); !limit.empty()) return Failed(limit);
  // offBits is compared first so that the subtraction after it cannot wrap.
  if (h.offBits > file.size() || h.dataBytes > file.size() - h.offBits) {
    return Failed("BMP pixel data cut short: the headers promise " +
                  std::to_string(uint64_t{h.offBits} + h.dataBytes) + " bytes, the file holds " +
                  std::to_string(file.size()));
  }
  const std::span<const uint8_t> data = file.subspan(h.offBits, static_cast<size_t>(h.dataBytes));
  ParseResult result;
  if (h.bpp > 8) {
    result.picture.rgba = DecodeTrueColour(data, h);
  } else if (h.compression == kRle8 || h.compression == kRle4) {
    std::vector<uint8_t> indices;
    if (!DecodeRle(data, h, indices)) return Failed("RLE data of the BMP cut short");
    result.picture.indexed =
        picture::FromIndices(h.width, h.rows, indices, ReadPalette(file, h), h.bpp);
  } else if (h.bpp == 2) {
    // The indices go into a 4-bit image, with at most four colours from the file.
    result.picture.indexed =
        picture::FromIndices(h.width, h.rows, UnpackTwoBit(data, h), ReadPalette(file, h), 4);
  } else {
    result.picture.indexed = CopyIndexed(data, h, ReadPalette(file, h));
  }
  result.ok = true;
  return result;
}

bool FitsFile(uint32_t width, uint32_t height, uint32_t bpp) {
  // Counts the V4 header for indexed pictures too, although Serialize writes the 40-byte one, so
  // the limit is 68 bytes stricter there. Width and height must also fit signed fields.
  const uint64_t offBits = kFileHeaderSize + kV4HeaderSize + (bpp <= 8 ? 4u << bpp : 0);
  return offBits + ruvgif::row_stride(width, bpp) * uint64_t{height} <= UINT32_MAX &&
         width <= INT32_MAX && height <= INT32_MAX;
}

namespace {

void PutFileHeader(std::vector<uint8_t> &out, uint32_t offBits, size_t imageSize) {
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(offBits + imageSize));
  Put32(out, 0);
  Put32(out, offBits);
}

// Writes 40 bytes whatever size says; for a V4 header the caller appends the other 68. Height goes
// out positive, so the rows have to follow bottom first.
void PutInfoHeader(std::vector<uint8_t> &out, uint32_t size, uint32_t width, uint32_t height,
                   uint32_t bpp, uint32_t compression, size_t imageSize, uint32_t colours) {
  Put32(out, size);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, bpp);
  Put32(out, compression);
  Put32(out, static_cast<uint32_t>(imageSize));
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, colours);
  Put32(out, 0);
}

}  // namespace

// The table is always written in full: at 4 bits it has 16 entries, and the pixels start at 14 +
// 40 + 64 = 118.
std::vector<uint8_t> Serialize(const ruvgif::Image &image) {
  const uint32_t colours = 1u << image.bpp;
  const uint32_t offBits = static_cast<uint32_t>(kFileHeaderSize) + kInfoHeaderSize + 4 * colours;
  const size_t imageSize = image.stride * image.height;
  std::vector<uint8_t> out;
  out.reserve(offBits + imageSize);
  PutFileHeader(out, offBits, imageSize);
  PutInfoHeader(out, kInfoHeaderSize, image.width, image.height, image.bpp, kRgb, imageSize,
                colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const ruvgif::Rgb c = i < image.palette.size() ? image.palette[i] : ruvgif::Rgb{};
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  }
  // Surplus pixel bytes are dropped and lacking ones become zeros in the resize, so the file is as
  // long as its header says.
  const size_t have = std::min(imageSize, image.pixels.size());
  out.insert(out.end(), image.pixels.begin(), image.pixels.begin() + static_cast<ptrdiff_t>(have));
  out.resize(offBits + imageSize);
  return out;
}

// Takes the V4 header because that has room for an alpha mask. Rows of 32-bit pixels are multiples
// of four bytes and need no padding.
std::vector<uint8_t> SerializeRgba(const picture::Rgba &image) {
  constexpr uint32_t kSrgb = 0x73524742;  // 'sRGB'
  const uint32_t offBits = static_cast<uint32_t>(kFileHeaderSize) + kV4HeaderSize;
  const size_t imageSize = static_cast<size_t>(image.width) * image.height * 4;
  std::vector<uint8_t> out;
  out.reserve(offBits + imageSize);
  PutFileHeader(out, offBits, imageSize);
  PutInfoHeader(out, kV4HeaderSize, image.width, image.height, 32, kBitFields, imageSize, 0);
  for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, mask);
  Put32(out, kSrgb);
  // 74 bytes are written so far, and 48 zeros bring the headers to 122.
  out.resize(offBits, 0);  // end points and gamma, unused with sRGB
  out.resize(offBits + imageSize);
  uint8_t *dst = out.data() + offBits;
  // Bottom row first. Testing before the decrement ends the unsigned count after row 0 and skips
  // the loop at height 0.
  for (uint32_t y = image.height; y-- > 0;) {
    const uint8_t *p = image.At(0, y);
    for (uint32_t x = 0; x < image.width; ++x, p += 4, dst += 4) {
      dst[0] = p[2];
      dst[1] = p[1];
      dst[2] = p[0];
      dst[3] = p[3];
    }
  }
  return out;
}

}  // namespace bmp
