// decode: frames of a GIF out as BMP, PNG or GIF files.
#include <sstream>

#include "commands.h"
#include "gifread.h"
#include "load.h"
#include "save.h"

namespace commands {

namespace {

// Serves the message about an image without pixels; whatever is neither GIF nor PNG is called BMP.
const char *FormatName(options::Format f) {
  switch (f) {
    case options::Format::kGif:
      return "GIF";
    case options::Format::kPng:
      return "PNG";
    default:
      return "BMP";
  }
}

// OUT of --all with its one %d (or %0Nd, %Nd) replaced by the frame number;
// "%%" is a percent sign. Built by hand: the pattern is never a format
// string.
bool Expand(const std::string &pattern, uint32_t n, std::string &name, std::string &error) {
  name.clear();
  bool used = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool zero = j < pattern.size() && pattern[j] == '0';
    size_t width = 0;
    // A leading 0 is read as a digit too, which leaves the value alone: %03d gives width 3 with
    // zero fill. Reading stops once the width has reached 100, so a long run of digits cannot
    // overflow, and the test below then refuses the pattern.
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100) {
      width = width * 10 + static_cast<size_t>(pattern[j++] - '0');
    }
    // Also refuses a second number field, a '%' at the very end and one before any other letter.
    if (j >= pattern.size() || pattern[j] != 'd' || used || width > 20) {
      error = "--all needs OUT with one %d (such as frame-%03d.png), not '" + pattern + "'";
      return false;
    }
    std::string digits = std::to_string(n);
    // Pads on the left and never cuts: with %03d frame 7 becomes 007 and frame 1234 stays 1234,
    // while %3d fills with spaces.
    if (digits.size() < width) digits.insert(0, width - digits.size(), zero ? '0' : ' ');
    name += digits;
    used = true;
    // Leaves i on the 'd', which the loop's own increment then passes.
    i = j;
  }
  if (!used) {
    error = "--all needs OUT with one %d (such as frame-%03d.png), not '" + pattern + "'";
    return false;
  }
  return true;
}

report::Failure Failed(const std::string &name, const std::string &message) {
  return report::FailureOf(name, message);
}

}  // namespace

// Runs one loop for a single frame and for --all: select, check the size, read, convert, write.
// Each file is written before the next frame is read, so a failure part way through --all leaves
// the earlier files in place.
Outcome Decode(const options::Options &o, const std::string &in, const std::string &out) {
  Outcome result;
  std::vector<uint8_t> bytes;
  gifread::File gif;
  if (!load::Gif(in, load::LimitsFor(o.maxPixels), bytes, gif, result.failure)) return result;
  std::error_code ec;
  const gifread::FileFacts &facts = gif.Facts();
  // An explicit frame 0 passes, since it is the first image, which can be read without frame
  // support.
  if ((o.all || o.canvas || o.frame.value_or(0) > 0) && !facts.framesKnown) {
    result.failure = Failed("NO_FRAMES",
                            "this libruvgif reads only the first image of a GIF; "
                            "--frame, --canvas and --all need one that reads frames");
    return result;
  }
  const uint32_t first = o.all ? 0 : o.frame.value_or(0);
  const uint32_t last = o.all ? facts.frames : first + 1;
  // Also catches --all on a file with no frames, where first and last are both 0 and the loop
  // would write nothing yet report success.
  if (first >= facts.frames) {
    result.failure = Failed("NO_FRAME", "there is no frame " + std::to_string(first) +
                                            " (the file has " + std::to_string(facts.frames) + ")");
    return result;
  }
  // Chosen once from OUT as given, before the number is filled in, so all frames come out in one
  // format.
  const options::Format format = save::FormatFor(out, o.format, options::Format::kBmp);
  const colours::Options colourOptions{o.colours, o.dither};
  uint32_t width = 0, height = 0, bpp = 0;
  uint32_t written = 0;
  // Three states, printed as true, false or null in the JSON: true once a frame is known to be
  // damaged, false when at least one frame was judged and none was damaged, empty when no frame
  // could be judged. A later good frame never turns true back to false.
  std::optional<bool> anyTruncated;
  for (uint32_t n = first; n < last; ++n) {
    std::string name = out;
    std::string error;
    if (o.all && !Expand(out, n, name, error)) {
      result.failure = Failed("BAD_PATTERN", error);
      return result;
    }
    // Leaves the loop with the reason in ec, which is looked at only after the loop.
    if (!gif.Select(n, o.canvas, o.maxPixels, ec)) break;
    const gifread::FrameFacts f = gif.Frame();
    // The product is taken in 64 bits, so that large sides cannot wrap round to a number below the
    // limit.
    if (uint64_t{f.width} * f.height > o.maxPixels) {
      result.failure = Failed("TOO_MANY_PIXELS",
                              std::to_string(f.width) + " x " + std::to_string(f.height) +
                                  " pixels, more than --max-pixels " + std::to_string(o.maxPixels));
      return result;
    }
    if (f.width == 0 || f.height == 0) {
      result.failure = Failed("NO_PIXELS", "the image has no pixels (" + std::to_string(f.width) +
                                               " x " + std::to_string(f.height) + "); a " +
                                               FormatName(format) + " needs at least one");
      return result;
    }
    picture::Picture pic;
    std::optional<bool> truncated;
    {
      progress::Bar bar(!o.quiet && o.outDir.empty() && !o.all, "decoding " + in);
      if (o.canvas) {
        pic.rgba = gif.ReadCanvas(&bar, truncated, ec);
      } else {
        pic.indexed = gif.ReadRaw(&bar, truncated, ec);
      }
    }
    // Comes before the truncation test: after an error neither the picture nor the flag is used.
    if (ec) break;
    if (truncated && *truncated) {
      anyTruncated = true;
      const std::string what =
          "the image data of frame " + std::to_string(n) + " end early or hold a bad code";
      if (o.strict) {
        result.failure = Failed("TRUNCATED", "truncated: " + what);
        return result;
      }
      result.warnings.push_back("ruvgif: " + in + ": warning: " + what +
                                "; the missing pixels are filled");
    } else if (truncated && !anyTruncated) {
      anyTruncated = false;
    }
    std::vector<uint8_t> file;
    if (!save::Serialize(pic, format, colourOptions, file, error)) {
      result.failure = Failed("CANNOT_CONVERT", error);
      return result;
    }
    if (!save::Write(name, file, error)) {
      // The failure concerns the output, so the expanded name replaces the input as its subject.
      result.subject = name;
      result.failure = Failed("CANNOT_WRITE", error);
      return result;
    }
    // Overwritten for each frame, so after --all these describe the last file written.
    width = pic.Width();
    height = pic.Height();
    bpp = pic.indexed ? pic.indexed->bpp : 32;
    ++written;
  }
  if (ec) {
    // Both signs are needed: an error of another kind is reported as itself even if an interrupt
    // arrived meanwhile.
    result.failure = progress::g_interrupted && report::Cancelled(ec)
                         ? Failed("INTERRUPTED", "interrupted")
                         : report::FailureOf(ec);
    return result;
  }
  result.ok = true;
  std::ostringstream t;
  t << in << " -> " << out << " (";
  if (o.all) t << written << " frames" << (o.canvas ? ", " : "");
  // Raw frames differ in size and depth: only canvases share them.
  if (!o.all || o.canvas) {
    // An indexed picture reports its own depth here; 32 was set above for true colour and is shown
    // as RGBA.
    t << width << " x " << height << ", " << (bpp == 32 ? "RGBA" : std::to_string(bpp) + "-bit");
  }
  t << ")";
  result.text = t.str();
  result.json = "{\"file\": " + report::JsonString(in) +
                ", \"output\": " + report::JsonString(out) +
                ", \"ok\": true, \"frames\": " + std::to_string(written) +
                ", \"width\": " + std::to_string(width) +
                ", \"height\": " + std::to_string(height) + ", \"truncated\": " +
                (anyTruncated ? (*anyTruncated ? "true" : "false") : std::string("null")) + "}";
  return result;
}

}  // namespace commands
