#include "bmp.h"

#include <algorithm>
#include <cstring>

namespace bmp {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte colours
constexpr uint32_t kInfoHeaderSize = 40;    // BITMAPINFOHEADER and its longer successors
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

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

ParseResult Refuse(std::string why) {
  ParseResult result;
  result.error = std::move(why);
  return result;
}

ParseResult Unsupported(const std::string &what) {
  return Refuse(what + " is not supported; " + kSupported);
}

// The compressions of BITMAPINFOHEADER other than none, in words.
std::string CompressionName(uint32_t compression) {
  switch (compression) {
    case 1:
      return "RLE8-compressed BMP";
    case 2:
      return "RLE4-compressed BMP";
    case 3:
    case 6:
      return "BMP with bit-field masks";
    case 4:
      return "JPEG-compressed BMP";
    case 5:
      return "PNG-compressed BMP";
    default:
      return "BMP compression " + std::to_string(compression);
  }
}

bool KnownInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

}  // namespace

ParseResult Parse(std::span<const uint8_t> file) {
  if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') {
    return Refuse("not a BMP file");
  }
  const uint32_t offBits = Get32(file, 10);
  const uint32_t headerSize = Get32(file, 14);
  if (headerSize != kCoreHeaderSize && !KnownInfoHeader(headerSize)) {
    return Refuse("unknown BMP header of " + std::to_string(headerSize) + " bytes");
  }
  if (file.size() < kFileHeaderSize + headerSize) return Refuse("BMP header cut short");

  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t bpp = 0;
  uint32_t compression = 0;
  uint32_t colours = 0;
  size_t entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    width = Get16(file, 18);
    height = Get16(file, 20);
    planes = Get16(file, 22);
    bpp = Get16(file, 24);
    entrySize = 3;
  } else {
    width = static_cast<int32_t>(Get32(file, 18));
    height = static_cast<int32_t>(Get32(file, 22));
    planes = Get16(file, 26);
    bpp = Get16(file, 28);
    compression = Get32(file, 30);
    colours = Get32(file, 46);
  }

  if (bpp != 1 && bpp != 4 && bpp != 8) {
    return Unsupported(std::to_string(bpp) + "-bit BMP");
  }
  if (compression != 0) return Unsupported(CompressionName(compression));
  if (planes != 1) return Refuse("BMP with " + std::to_string(planes) + " planes");
  if (width <= 0) return Refuse("BMP width " + std::to_string(width) + " is not positive");
  if (height == 0) return Refuse("BMP has no rows");

  const bool topDown = height < 0;
  const uint64_t rows = static_cast<uint64_t>(topDown ? -height : height);
  const uint32_t maxColours = 1u << bpp;
  if (colours == 0 || colours > maxColours) colours = maxColours;
  // Old writers give fewer entries than 2^bpp without saying so: the table
  // ends where the pixels begin.
  const size_t paletteAt = kFileHeaderSize + headerSize;
  if (offBits < paletteAt || offBits > file.size()) {
    return Refuse("BMP pixel offset " + std::to_string(offBits) + " is outside the file");
  }
  colours = std::min<uint32_t>(colours, static_cast<uint32_t>((offBits - paletteAt) / entrySize));

  ParseResult result;
  Bitmap &bitmap = result.bitmap;
  bitmap.width = static_cast<uint32_t>(width);
  bitmap.height = static_cast<uint32_t>(rows);
  bitmap.bpp = bpp;
  const uint64_t stride = Bitmap::RowStride(bitmap.width, bpp);
  if (rows > (file.size() - offBits) / stride) return Refuse("BMP pixel data cut short");

  bitmap.palette.resize(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t at = paletteAt + i * entrySize;
    bitmap.palette[i] = Colour{file[at + 2], file[at + 1], file[at]};
  }
  bitmap.pixels.resize(static_cast<size_t>(stride * rows));
  const uint8_t *src = file.data() + offBits;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t to = topDown ? rows - 1 - r : r;
    std::memcpy(bitmap.pixels.data() + to * stride, src + r * stride, static_cast<size_t>(stride));
  }
  result.ok = true;
  return result;
}

bool FitsFile(const Bitmap &bitmap) {
  const uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + 4u * (1u << bitmap.bpp);
  return offBits + static_cast<uint64_t>(bitmap.Stride()) * bitmap.height <= UINT32_MAX &&
         bitmap.width <= INT32_MAX && bitmap.height <= INT32_MAX;
}

std::vector<uint8_t> Serialize(const Bitmap &bitmap) {
  const uint32_t colours = 1u << bitmap.bpp;
  const uint32_t offBits = static_cast<uint32_t>(kFileHeaderSize) + kInfoHeaderSize + 4 * colours;
  const size_t imageSize = bitmap.Stride() * bitmap.height;
  std::vector<uint8_t> out;
  out.reserve(offBits + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(offBits + imageSize));
  Put32(out, 0);
  Put32(out, offBits);

  Put32(out, kInfoHeaderSize);
  Put32(out, bitmap.width);
  Put32(out, bitmap.height);
  Put16(out, 1);
  Put16(out, bitmap.bpp);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(imageSize));
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, colours);
  Put32(out, 0);

  for (uint32_t i = 0; i < colours; ++i) {
    const Colour c = i < bitmap.palette.size() ? bitmap.palette[i] : Colour{};
    out.insert(out.end(), {c.blue, c.green, c.red, 0});
  }
  const size_t have = std::min(imageSize, bitmap.pixels.size());
  out.insert(out.end(), bitmap.pixels.begin(),
             bitmap.pixels.begin() + static_cast<ptrdiff_t>(have));
  out.resize(offBits + imageSize);
  return out;
}

}  // namespace bmp
