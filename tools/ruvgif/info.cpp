// info and check: what a GIF holds, and whether every frame of it decodes.
#include <optional>
#include <sstream>

#include "commands.h"
#include "gifread.h"
#include "gifwalk.h"
#include "load.h"

namespace commands {

namespace {

// An unknown value prints as the JSON word null, which keeps it apart from a real 0.
std::string Optional(const std::optional<uint32_t> &v) { return v ? std::to_string(*v) : "null"; }

std::string JsonBool(const std::optional<bool> &v) { return v ? (*v ? "true" : "false") : "null"; }

const char *DisposalName(uint32_t d) {
  constexpr const char *kNames[] = {"none", "keep", "background", "previous"};
  // The test guards the four-entry table; larger values all read as reserved.
  return d < 4 ? kNames[d] : "reserved";
}

// Keeps four cases apart: no answer from the library, no loop extension (negative), endless (0),
// and a count, so 1 gives "1 time" and 3 gives "3 times".
std::string LoopText(const std::optional<int32_t> &loop) {
  if (!loop) return "unknown";
  if (*loop < 0) return "none";
  if (*loop == 0) return "forever";
  return std::to_string(*loop) + (*loop == 1 ? " time" : " times");
}

// Everything info and check tell of one file.
struct Survey {
  // Comes from walking the raw bytes, not from the library, so the two views can disagree on a
  // damaged file.
  gifwalk::Structure structure;
  gifread::FileFacts file;
  std::vector<gifread::FrameFacts> frames;
  // Empty while no frame got an answer from the library, false when the frames that did were
  // whole, true once one was cut.
  std::optional<bool> truncated;
  // The first cut frame; set together with truncated becoming true, so it can be read whenever
  // that is true.
  std::optional<uint32_t> truncatedFrame;
};

// Opens the file once and decodes every frame the library can select, so
// that data ending early anywhere is found.
bool Examine(const options::Options &o, const std::string &path, Survey &s, report::Failure &why) {
  std::vector<uint8_t> bytes;
  // Declared after bytes, so it is destroyed before the buffer it reads from.
  gifread::File gif;
  if (!load::Gif(path, load::LimitsFor(o.maxPixels), bytes, gif, why)) return false;
  s.structure = gifwalk::Walk(bytes);
  std::error_code ec;
  s.file = gif.Facts();
  // When the library does not count frames, the count stays 1 and the loop handles frame 0 alone.
  for (uint32_t n = 0; n < s.file.frames; ++n) {
    // Breaking out leaves ec set, and the test after the loop turns it into the failure.
    if (!gif.Select(n, false, o.maxPixels, ec)) break;
    const gifread::FrameFacts f = gif.Frame();
    s.frames.push_back(f);
    // Checked before ReadRaw, so no pixel buffer is allocated for a frame over the limit. The
    // product is taken in 64 bits: 70000 x 70000 is 4900000000, which would wrap in 32.
    if (uint64_t{f.width} * f.height > o.maxPixels) {
      why = report::FailureOf("TOO_MANY_PIXELS",
                              "frame " + std::to_string(n) + " has " + std::to_string(f.width) +
                                  " x " + std::to_string(f.height) +
                                  " pixels, more than --max-pixels " + std::to_string(o.maxPixels));
      return false;
    }
    std::optional<bool> cut;
    // The image is thrown away; the read is done for its error and for the truncation answer.
    gif.ReadRaw(nullptr, cut, ec);
    if (ec) break;
    if (cut) {
      // The first answer sets false, and the first cut frame changes that to true. With answers
      // no, yes, yes for frames 0 to 2, the result is true with truncatedFrame 1, since the later
      // yes finds it already set.
      if (!s.truncated) s.truncated = false;
      if (*cut && !s.truncatedFrame) {
        s.truncated = true;
        s.truncatedFrame = n;
      }
    }
  }
  if (ec) {
    why = report::FailureOf(ec);
    return false;
  }
  return true;
}

// The table that applies to a frame: its local one if it has entries, otherwise the global one.
// With a local count of 0 and a global count of 256 the answer is 256; with neither it is 0. The
// bounds test matters because the walk may have stopped before this image.
uint32_t StoredTable(const Survey &s, size_t frame) {
  if (frame < s.structure.localTables.size() && s.structure.localTables[frame] != 0) {
    return s.structure.localTables[frame];
  }
  return s.structure.globalTable;
}

// Joins two sources by position: the library's frame i and the walk's image i. If the walk found
// fewer images, local_colours is 0.
std::string FrameJson(const Survey &s, size_t i) {
  const gifread::FrameFacts &f = s.frames[i];
  std::ostringstream j;
  j << "{\"index\": " << i << ", \"left\": " << f.left << ", \"top\": " << f.top
    << ", \"width\": " << f.width << ", \"height\": " << f.height << ", \"bpp\": " << f.bpp
    << ", \"delay\": " << Optional(f.delay) << ", \"disposal\": " << Optional(f.disposal)
    << ", \"interlaced\": " << (f.interlaced ? "true" : "false")
    << ", \"transparent\": " << (f.transparent ? std::to_string(*f.transparent) : "null")
    << ", \"local_colours\": "
    << (i < s.structure.localTables.size() ? s.structure.localTables[i] : 0) << "}";
  return j.str();
}

std::string InfoJson(const options::Options &o, const std::string &file, const Survey &s) {
  // The top-level size, depth, interlace and transparency describe frame 0, while the screen size
  // is listed separately. Without a frame they fall back to zeros and null.
  const gifread::FrameFacts first = s.frames.empty() ? gifread::FrameFacts{} : s.frames[0];
  std::ostringstream j;
  j << "{\"file\": " << report::JsonString(file)
    << ", \"version\": " << report::JsonString(s.structure.version)
    << ", \"width\": " << first.width << ", \"height\": " << first.height
    << ", \"bpp\": " << first.bpp << ", \"interlaced\": " << (first.interlaced ? "true" : "false")
    << ", \"colours\": " << StoredTable(s, 0)
    << ", \"transparent\": " << (first.transparent ? std::to_string(*first.transparent) : "null")
    << ", \"screen\": [" << s.file.screenWidth << ", " << s.file.screenHeight
    << "], \"background\": " << Optional(s.file.background)
    << ", \"loop\": " << (s.file.loop ? std::to_string(*s.file.loop) : "null")
    << ", \"frames\": " << (s.file.framesKnown ? std::to_string(s.file.frames) : "null")
    << ", \"global_colours\": " << s.structure.globalTable
    << ", \"truncated\": " << JsonBool(s.truncated)
    << ", \"trailer\": " << (s.structure.trailer ? "true" : "false") << ", \"comments\": [";
  for (size_t i = 0; i < s.structure.comments.size(); ++i) {
    j << (i ? ", " : "") << report::JsonString(s.structure.comments[i]);
  }
  j << "]";
  // The per-frame list is added on request; the summary above it is the same either way.
  if (o.frames) {
    j << ", \"frame_list\": [";
    for (size_t i = 0; i < s.frames.size(); ++i) j << (i ? ", " : "") << FrameJson(s, i);
    j << "]";
  }
  j << "}";
  return j.str();
}

// The same survey as InfoJson, laid out for reading. Unknown facts are either worded as unknown or
// have their line or phrase left out.
std::string InfoText(const options::Options &o, const std::string &file, const Survey &s) {
  const gifread::FrameFacts first = s.frames.empty() ? gifread::FrameFacts{} : s.frames[0];
  const auto transparent = [](const gifread::FrameFacts &f) {
    return f.transparent ? "index " + std::to_string(*f.transparent) : std::string("none");
  };
  std::ostringstream t;
  t << file << '\n'
    << "  version:       " << s.structure.version << '\n'
    << "  size:          " << first.width << " x " << first.height << " pixels\n"
    << "  bits/pixel:    " << first.bpp << '\n'
    << "  interlaced:    " << (first.interlaced ? "yes" : "no") << '\n'
    << "  colour table:  " << StoredTable(s, 0) << " entries\n"
    << "  transparent:   " << transparent(first) << '\n'
    << "  screen:        " << s.file.screenWidth << " x " << s.file.screenHeight << " pixels";
  if (s.file.background) t << ", background " << *s.file.background;
  t << '\n'
    << "  frames:        " << (s.file.framesKnown ? std::to_string(s.file.frames) : "unknown")
    << '\n'
    << "  loop:          " << LoopText(s.file.loop) << '\n';
  for (const std::string &c : s.structure.comments)
    t << "  comment:       " << report::JsonString(c) << '\n';
  // No line appears when the library could not tell, so silence differs from "no". Reading
  // truncatedFrame is valid here because Examine sets it whenever truncated is true.
  if (s.truncated) {
    t << "  truncated:     "
      << (*s.truncated ? "yes, from frame " + std::to_string(*s.truncatedFrame) : "no") << '\n';
  }
  if (!s.structure.trailer) t << "  trailer:       missing: the file stops before its end mark\n";
  if (o.frames) {
    for (size_t i = 0; i < s.frames.size(); ++i) {
      const gifread::FrameFacts &f = s.frames[i];
      t << "  frame " << i << ": " << f.width << " x " << f.height << " at (" << f.left << ", "
        << f.top << ")";
      if (f.delay) t << ", delay " << *f.delay << " cs";
      if (f.disposal) t << ", disposal " << DisposalName(*f.disposal);
      t << ", " << f.bpp << "-bit" << (f.interlaced ? ", interlaced" : "") << ", transparent "
        << transparent(f);
      // Just the frame's own table is shown here, without the fallback to the global one that
      // StoredTable makes.
      const uint32_t local = i < s.structure.localTables.size() ? s.structure.localTables[i] : 0;
      if (local != 0) t << ", local table " << local;
      t << '\n';
    }
  }
  std::string text = t.str();
  // Every line above ends in a newline, so the text is not empty and the last character dropped is
  // that newline.
  text.pop_back();
  return text;
}

}  // namespace

std::string FailureJson(const std::string &file, const report::Failure &failure) {
  return "{\"file\": " + report::JsonString(file) +
         ", \"error\": " + report::JsonString(failure.name) +
         ", \"message\": " + report::JsonString(failure.text) + "}";
}

// A truncated file is still a success here, with the damage told in the output; Check treats the
// same survey as a failure.
Outcome Info(const options::Options &o, const std::string &file) {
  Outcome out;
  Survey s;
  if (!Examine(o, file, s, out.failure)) return out;
  out.ok = true;
  out.text = InfoText(o, file, s);
  out.json = InfoJson(o, file, s);
  return out;
}

Outcome Check(const options::Options &o, const std::string &file) {
  Outcome out;
  Survey s;
  if (!Examine(o, file, s, out.failure)) return out;
  const gifread::FrameFacts first = s.frames.empty() ? gifread::FrameFacts{} : s.frames[0];
  // An empty truncated does not fail the check: the library could not tell, and the JSON below
  // then says null.
  if (s.truncated && *s.truncated) {
    out.failure = report::FailureOf(
        "TRUNCATED", "truncated: the image data of frame " + std::to_string(*s.truncatedFrame) +
                         " end early or hold a code that cannot be (corrupt LZW data)");
    return out;
  }
  out.ok = true;
  // Gives for example "a.gif: ok (GIF89a, 32 x 16, 8-bit, 4 frames)". A missing trailer is
  // mentioned but does not fail the check.
  out.text = file + ": ok (" + s.structure.version + ", " + std::to_string(first.width) + " x " +
             std::to_string(first.height) + ", " + std::to_string(first.bpp) + "-bit" +
             (s.file.frames > 1 ? ", " + std::to_string(s.file.frames) + " frames" : "") +
             (s.structure.trailer ? "" : ", no trailer") + ")";
  out.json = "{\"file\": " + report::JsonString(file) + ", \"ok\": true, \"frames\": " +
             (s.file.framesKnown ? std::to_string(s.file.frames) : "null") +
             ", \"truncated\": " + JsonBool(s.truncated) +
             ", \"trailer\": " + (s.structure.trailer ? "true" : "false") + "}";
  return out;
}

}  // namespace commands
