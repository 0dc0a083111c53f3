// File facts. Every frame is decoded once (into one scratch buffer) so that
// "truncated" tells the truth about all of them.
#include "info.h"

#include <optional>
#include <string>
#include <vector>

#include "decode.h"
#include "source.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// Gathers the facts of a GIF in two stages, split by the GIL. Gather runs without it: one Reader
// steps through the frames, and Examine decodes each into a scratch vector they share and notes
// the results in plain C++ structs. Info then holds the GIL again and turns those structs into
// Python dicts and lists. The structs therefore must not hold Python objects, and a failure on one
// frame fails the whole call.
struct FrameFacts {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  uint32_t delay = 0;
  uint32_t disposal = 0;
  bool interlaced = false;
  std::optional<uint8_t> transparent;
  bool truncated = false;
};

struct FileFacts {
  std::string version;
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  uint32_t background = 0;
  // Info shows a negative value as None, so 0 remains a loop count of its own.
  int32_t loop = -1;
  std::vector<FrameFacts> frames;
};

// Expects the frame to be selected already. NextRead comes first because it refuses a frame past
// the limit before scratch grows.
FrameFacts Examine(Reader &reader, std::vector<uint8_t> &scratch) {
  FrameFacts f;
  const Geometry g = reader.NextRead();
  f.width = g.width;
  f.height = g.height;
  f.bpp = g.bpp;
  // Only grows: frames of 12000, 5000 and 20000 bytes resize it twice. Old pixels may stay in it,
  // as nobody looks at the decoded image.
  if (scratch.size() < g.bytes()) scratch.resize(g.bytes());
  reader.Read(scratch.data());
  // Asked after Read, since decoding is what finds out that the data end early.
  f.truncated = reader.Query(RUVATTR_GIF_TRUNCATED) != 0;
  f.left = reader.Query(RUVATTR_GIF_FRAME_LEFT);
  f.top = reader.Query(RUVATTR_GIF_FRAME_TOP);
  f.delay = reader.Query(RUVATTR_GIF_DELAY) * kMillisecondsPerDelayUnit;
  f.disposal = reader.Query(RUVATTR_GIF_DISPOSAL);
  f.interlaced = reader.Interlaced();
  f.transparent = reader.Transparent();
  return f;
}

FileFacts Gather(const Source &source, Limit limit) {
  py::gil_scoped_release unlocked;
  Reader reader(source.bytes(), source.context(), limit, false);
  FileFacts facts;
  facts.version = Version(source.bytes());
  const uint32_t count = reader.Query(RUVATTR_GIF_FRAME_COUNT);
  facts.screen_width = reader.Query(RUVATTR_GIF_SCREEN_WIDTH);
  facts.screen_height = reader.Query(RUVATTR_GIF_SCREEN_HEIGHT);
  facts.background = reader.Query(RUVATTR_GIF_BACKGROUND);
  facts.loop = reader.QuerySigned(RUVATTR_GIF_LOOP_COUNT);
  std::vector<uint8_t> scratch;
  for (uint32_t k = 0; k < count; ++k) {
    reader.Select(k);
    facts.frames.push_back(Examine(reader, scratch));
  }
  return facts;
}

py::dict FrameDict(const FrameFacts &f, size_t index) {
  py::dict d;
  d["index"] = index;
  d["left"] = f.left;
  d["top"] = f.top;
  d["width"] = f.width;
  d["height"] = f.height;
  d["bpp"] = f.bpp;
  d["delay"] = f.delay;
  d["disposal"] = f.disposal;
  d["interlaced"] = f.interlaced;
  // A bpp of 3 gives 8 colours.
  d["colours"] = uint32_t{1} << f.bpp;
  d["transparent"] = OptionalIndex(f.transparent);
  d["truncated"] = f.truncated;
  return d;
}

}  // namespace

py::dict Info(const py::handle &source, Limit limit) {
  // Must stay alive through Gather, whose Reader borrows these bytes.
  const Source bytes = Source::From(source, "ruvgif.info");
  const FileFacts facts = Gather(bytes, limit);
  py::dict d;
  d["version"] = facts.version;
  // The top-level keys describe the first frame; a file without frames reports zeros and None
  // here.
  const FrameFacts first = facts.frames.empty() ? FrameFacts{} : facts.frames.front();
  d["width"] = first.width;
  d["height"] = first.height;
  d["bpp"] = first.bpp;
  d["interlaced"] = first.interlaced;
  // Without the test a bpp of 0 would give 1 << 0, one colour, for a file that has no frame.
  d["colours"] = first.bpp != 0 ? uint32_t{1} << first.bpp : 0;
  d["transparent"] = OptionalIndex(first.transparent);
  d["frames"] = facts.frames.size();
  d["loop"] = facts.loop >= 0 ? py::object(py::int_(facts.loop)) : py::object(py::none());
  py::list screen;
  screen.append(facts.screen_width);
  screen.append(facts.screen_height);
  d["screen"] = screen;
  d["background"] = facts.background;
  bool truncated = false;
  py::list frames;
  for (size_t k = 0; k < facts.frames.size(); ++k) {
    // One truncated frame marks the whole file.
    truncated = truncated || facts.frames[k].truncated;
    frames.append(FrameDict(facts.frames[k], k));
  }
  d["truncated"] = truncated;
  d["frame_list"] = frames;
  return d;
}

}  // namespace ruvgif_python
