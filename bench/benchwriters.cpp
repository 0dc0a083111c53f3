/*
 * Encodes one image into a Sink through giflib or through our handler, each by way of a callback
 * that appends the encoded bytes. WriteGiflib builds and closes an encoder in each call, while
 * RuvWriter sets up its stream, handler and attributes once and Write reuses them.
 */
#include "benchwriters.h"

#include "xio/xiobase.h"

namespace ruvbench {

namespace {

// Returns the full count, since giflib takes a short one as a failed write.
int GiflibWrite(GifFileType *gif, const GifByteType *data, int n) {
  auto *sink = static_cast<Sink *>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + n);
  return n;
}

// A host-made layer that appends what is written to a Sink.
QKRC SinkWrite(XIOLAYER *layer, const void *data, int32_t cb, int32_t *pcbWritten) {
  auto *sink = reinterpret_cast<Sink *>(layer->aulBackend[0]);
  const auto *p = static_cast<const uint8_t *>(data);
  sink->bytes.insert(sink->bytes.end(), p, p + cb);
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return QK_OK;
}

}  // namespace

// Not inlined, so that callgrind-ipp.sh finds each writer's cost.
[[gnu::noinline]] size_t WriteGiflib(const Image &im, Sink *sink,
                                     const std::vector<const uint8_t *> &rows) {
  sink->bytes.clear();
  int err = 0;
  GifFileType *gif = EGifOpen(sink, GiflibWrite, &err);
  // Reads 1 << bpp entries, so colors must hold at least that many: 16 at 4 bits.
  ColorMapObject *map = GifMakeMapObject(1 << im.bpp, im.colors.data());
  const int bits = static_cast<int>(im.bpp);
  // giflib copies the map here, so ours is still to be freed at the end.
  EGifPutScreenDesc(gif, static_cast<int>(im.width), static_cast<int>(im.height), bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(im.width), static_cast<int>(im.height),
                   im.interlaced, nullptr);
  for (const uint8_t *row : rows) {
    EGifPutLine(gif, const_cast<GifPixelType *>(row), static_cast<int>(im.width));
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return sink->bytes.size();
}

RuvWriter::RuvWriter(const Image &im, Sink *sink) {
  XioCreate(&hXio, XIO_WRITE);
  XIOLAYER layer{};
  // The layer holds a bare pointer, so the sink must outlive the writer.
  layer.aulBackend[0] = reinterpret_cast<uintptr_t>(sink);
  layer.pfnWrite = SinkWrite;
  XioPushLayer(hXio, &layer, "memory", 0);
  RuvOpenXio(hXio, &handler, RUVOPEN_WRITE);
  const uint32_t attrs[4][2] = {{RUVATTR_WIDTH, im.width},
                                {RUVATTR_HEIGHT, im.height},
                                {RUVATTR_BPP, im.bpp},
                                {RUVATTR_GIF_INTERLACE, im.interlaced}};
  for (const auto &a : attrs) GifSetAttr(handler, a[0], 4, &a[1]);
  std::vector<uint32_t> map(im.colors.size());
  for (size_t i = 0; i < map.size(); ++i) {
    // Packed as 0xRRGGBB: red 1, green 2, blue 3 give 0x010203.
    map[i] =
        uint32_t{im.colors[i].Red} << 16 | uint32_t{im.colors[i].Green} << 8 | im.colors[i].Blue;
  }
  GifSetAttr(handler, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data());
}

RuvWriter::~RuvWriter() {
  // The handler was opened on hXio, so it is closed before the stream.
  GifClose(handler);
  XioClose(hXio);
}

[[gnu::noinline]] QKRC RuvWriter::Write(const Image &im, Sink *sink) {
  // Output goes to the constructor's sink, so the same one must be passed here for the clear to
  // work. The image must also match the constructor's, as size, depth and colours are not set
  // again.
  sink->bytes.clear();
  return GifWrite(handler, im.buffer.data());
}

}  // namespace ruvbench
