// encode and optimize: pictures into GIF files, one image or an animation,
// and GIFs rewritten small.
#include <sstream>

#include "colours.h"
#include "commands.h"
#include "gifread.h"
#include "gifwrite.h"
#include "load.h"
#include "save.h"

namespace commands {

namespace {

// GIF stores widths and heights in 16 bits, which gives this limit.
constexpr uint32_t kGifMaxSide = 65535;
// GIF counts delays in hundredths of a second, so a frame without a delay of its own shows for a
// tenth of a second.
constexpr uint32_t kDefaultDelay = 10;

report::Failure Failed(const std::string &name, const std::string &message) {
  return report::FailureOf(name, message);
}

// One input as an indexed image ready for a GIF; false with why set.
bool Prepare(const options::Options &o, const std::string &path, ruvgif::Image &image,
             bool &reduced, report::Failure &why, std::vector<std::string> &warnings) {
  picture::Picture pic;
  uint32_t frames = 1;
  if (!load::Picture(path, load::LimitsFor(o.maxPixels), pic, why, &frames)) return false;
  if (frames > 1) {
    warnings.push_back("ruvgif: " + path + ": warning: only the first of its " +
                       std::to_string(frames) + " frames is encoded (optimize keeps them all)");
  }
  // Checked before the conversion, so that no time goes into reducing the colours of a picture
  // that cannot be stored.
  if (pic.Width() > kGifMaxSide || pic.Height() > kGifMaxSide) {
    why = Failed("TOO_LARGE", std::to_string(pic.Width()) + " x " + std::to_string(pic.Height()) +
                                  " pixels is too large for a GIF (at most 65535 x 65535)");
    return false;
  }
  reduced = false;
  // A picture that already has a colour table is taken as it is: the colour limit and dithering
  // apply only to true colour.
  if (pic.indexed) {
    image = std::move(*pic.indexed);
  } else {
    colours::Result r = colours::ToIndexed(pic.rgba, {o.colours, o.dither});
    // The conversion has already altered this alpha in place, and nothing below needs the pixels,
    // so they are let go.
    pic.rgba = {};
    if (!r.ok) {
      why = Failed("CANNOT_CONVERT", r.error);
      return false;
    }
    image = std::move(r.image);
    reduced = r.reduced;
  }
  if (o.transparent) {
    // The index is checked against the table's full size of 2^bpp, not against the colours in use.
    // At 4 bits the table has 16 entries: 15 is accepted, 16 refused.
    const uint32_t colours = 1u << image.bpp;
    if (*o.transparent >= colours) {
      why = Failed("BAD_TRANSPARENT", "transparent index " + std::to_string(*o.transparent) +
                                          " is outside its colour table of " +
                                          std::to_string(colours) + " entries");
      return false;
    }
    // Replaces any transparent entry that came with the picture or from its alpha.
    image.transparent = o.transparent;
  }
  return true;
}

report::Failure LibraryFailure(const std::error_code &ec) {
  if (progress::g_interrupted && report::Cancelled(ec)) return Failed("INTERRUPTED", "interrupted");
  return report::FailureOf(ec);
}

// The animation needs a library that writes frames: said in words.
report::Failure AnimationFailure(const std::error_code &ec, bool begun) {
  // The error code alone is ambiguous. Before Begin has succeeded it is taken to mean that
  // animations are not supported; later the same code is passed on as an ordinary library error.
  if (!begun && ec == ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE)) {
    return Failed("NO_ANIMATION",
                  "this libruvgif writes one image a file; an animation needs "
                  "one that writes frames");
  }
  return LibraryFailure(ec);
}

// A library without the smallest-file setting refuses it: said in words.
report::Failure MinimizeFailure(const std::error_code &ec) {
  // Reads any bad-attribute error as a refusal of the smallest-file setting, so call it only when
  // that setting was on.
  if (ec == ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE)) {
    return Failed("NO_MINIMIZE",
                  "this libruvgif writes files as designed; --optimize and "
                  "optimize need one that writes the smallest tables and code "
                  "sizes");
  }
  return LibraryFailure(ec);
}

std::string Written(const std::string &in, const std::string &out, const ruvgif::Image &image,
                    size_t bytes, bool reduced) {
  std::ostringstream t;
  t << in << " -> " << out << " (" << image.width << " x " << image.height << ", " << image.bpp
    << "-bit, " << bytes << " bytes" << (reduced ? ", colours reduced" : "") << ")";
  return t.str();
}

std::string WrittenJson(const std::string &in, const std::string &out, uint32_t frames,
                        size_t bytes) {
  return "{\"file\": " + report::JsonString(in) + ", \"output\": " + report::JsonString(out) +
         ", \"ok\": true, \"frames\": " + std::to_string(frames) +
         ", \"bytes\": " + std::to_string(bytes) + "}";
}

// On failure the output becomes the subject in place of the input. On success result is left
// alone, and the caller still has to set ok and the texts.
bool Deliver(const std::string &out, const std::vector<uint8_t> &gif, Outcome &result) {
  std::string error;
  if (save::Write(out, gif, error)) return true;
  result.subject = out;
  result.failure = Failed("CANNOT_WRITE", error);
  return false;
}

Outcome EncodeOne(const options::Options &o, const std::string &in, const std::string &out) {
  Outcome result;
  ruvgif::Image image;
  bool reduced = false;
  if (!Prepare(o, in, image, reduced, result.failure, result.warnings)) return result;
  gifwrite::Settings settings;
  settings.gif89a = o.gif89a;
  settings.interlace = o.interlace;
  settings.minimize = o.optimize;
  std::error_code ec;
  std::vector<uint8_t> gif;
  {
    // The bar lives only as long as the encoding, so it is gone before the file is written or an
    // error returned.
    progress::Bar bar(!o.quiet && o.outDir.empty(), "encoding " + out);
    gif = gifwrite::Still(image, settings, &bar, ec);
  }
  if (ec) {
    // The wording about the smallest-file setting is used only if it was asked for; otherwise the
    // error is reported unchanged.
    result.failure = o.optimize ? MinimizeFailure(ec) : LibraryFailure(ec);
    return result;
  }
  if (!Deliver(out, gif, result)) return result;
  result.ok = true;
  result.text = Written(in, out, image, gif.size(), reduced);
  result.json = WrittenJson(in, out, 1, gif.size());
  return result;
}

}  // namespace

// A lone input without animation options goes to EncodeOne; all else becomes frames of one
// animation, built in memory and written once at the end, so a bad input leaves no partial output.
// The list must hold at least one name, because in[0] is used for the report.
Outcome Encode(const options::Options &o, const std::vector<std::string> &in,
               const std::string &out) {
  // A delay, loop count or disposal asked for one input makes it an
  // animation of one frame: a still has no place for them.
  const bool animated = o.delay || !o.delays.empty() || o.loop || o.disposal;
  if (in.size() == 1 && !animated) return EncodeOne(o, in[0], out);
  Outcome result;
  gifwrite::Settings settings;
  settings.interlace = o.interlace;
  settings.minimize = o.optimize;
  // In a GIF a loop count of 0 means repeating for ever, so that is what an animation does unless
  // told otherwise.
  settings.loop = o.loop.value_or(0);
  gifwrite::Animation animation;
  std::error_code ec;
  uint32_t width = 0, height = 0;
  bool anyReduced = false;
  bool begun = false;
  for (size_t i = 0; i < in.size(); ++i) {
    gifwrite::Frame frame;
    bool reduced = false;
    if (!Prepare(o, in[i], frame.image, reduced, result.failure, result.warnings)) {
      result.subject = in[i];
      return result;
    }
    anyReduced |= reduced;
    // The first picture sets the screen size, which has to be known before Begin and so before any
    // frame is added.
    if (i == 0) {
      width = frame.image.width;
      height = frame.image.height;
      settings.screenWidth = width;
      settings.screenHeight = height;
      if (!animation.Begin(settings, ec)) break;
      begun = true;
    } else if (frame.image.width > width || frame.image.height > height) {
      result.subject = in[i];
      result.failure =
          Failed("DOES_NOT_FIT", std::to_string(frame.image.width) + " x " +
                                     std::to_string(frame.image.height) +
                                     " does not fit the screen of the first frame, " +
                                     std::to_string(width) + " x " + std::to_string(height));
      return result;
    }
    // The list of delays wins over the single delay, and that over the default. When the list is
    // used it must have an entry for every input: with 5, 20, 7 the third picture gets 7.
    frame.delay = o.delays.empty() ? o.delay.value_or(kDefaultDelay) : o.delays[i];
    frame.disposal = o.disposal.value_or(0);
    progress::Bar bar(!o.quiet, "encoding " + out);
    // A failed Add ends the loop, and the error is turned into a message after Finish, as for a
    // failed Begin.
    if (!animation.Add(frame, &bar, ec)) break;
  }
  std::vector<uint8_t> gif = animation.Finish(ec);
  if (ec) {
    result.failure = AnimationFailure(ec, begun);
    return result;
  }
  if (!Deliver(out, gif, result)) return result;
  result.ok = true;
  std::ostringstream t;
  if (in.size() == 1) {
    t << in[0] << " -> " << out << " (" << width << " x " << height << ", 1 frame, ";
  } else {
    t << in.size() << " frames -> " << out << " (" << width << " x " << height << ", ";
  }
  t << gif.size() << " bytes" << (anyReduced ? ", colours reduced" : "") << ")";
  result.text = t.str();
  // The JSON names only the first input as the file; the number of inputs appears as the frame
  // count.
  result.json = WrittenJson(in[0], out, static_cast<uint32_t>(in.size()), gif.size());
  return result;
}

// Decodes the file and encodes it again with the smallest-file setting, then writes whichever of
// the two is shorter. The original bytes are kept in memory throughout, since they may turn out to
// be the output.
Outcome Optimize(const options::Options &o, const std::string &in, const std::string &out) {
  Outcome result;
  std::vector<uint8_t> bytes;
  gifread::File gif;
  if (!load::Gif(in, load::LimitsFor(o.maxPixels), bytes, gif, result.failure)) return result;
  std::error_code ec;
  const gifread::FileFacts facts = gif.Facts();
  gifwrite::Settings settings;
  settings.minimize = true;
  // -1 stands for a file that states no loop count, to keep it apart from 0, which a GIF uses for
  // repeating for ever.
  settings.loop = facts.loop.value_or(-1);
  settings.screenWidth = facts.screenWidth;
  settings.screenHeight = facts.screenHeight;
  std::vector<uint8_t> smaller;
  bool outside = false;  // a frame leaves the screen: the file stays as it is
  // Without frame support only a single image can be read, so it is rewritten as a still. An error
  // from either step falls through to the check after this branch.
  if (!facts.framesKnown) {
    std::optional<bool> truncated;
    const ruvgif::Image image = gif.ReadRaw(nullptr, truncated, ec);
    if (!ec) smaller = gifwrite::Still(image, settings, nullptr, ec);
  } else {
    // Every frame as stored: its rectangle, table, transparency and timing;
    // the library picks the smallest tables and rectangles.
    gifwrite::Animation animation;
    // When Begin fails the loop is skipped, and begun lets the message say that animations are not
    // supported.
    const bool begun = animation.Begin(settings, ec);
    for (uint32_t n = 0; begun && n < facts.frames; ++n) {
      // The false asks for the frame as stored, not composed on the canvas, so that its position
      // and size can be carried over.
      if (!gif.Select(n, false, o.maxPixels, ec)) break;
      const gifread::FrameFacts f = gif.Frame();
      if (uint64_t{f.width} * f.height > o.maxPixels) {
        result.failure = Failed(
            "TOO_MANY_PIXELS", "frame " + std::to_string(n) + " has more pixels than --max-pixels");
        return result;
      }
      // The far edges are summed in 64 bits. On a screen 100 wide, a frame at left 60 with width
      // 50 ends at 110 and counts as outside.
      if (uint64_t{f.left} + f.width > facts.screenWidth ||
          uint64_t{f.top} + f.height > facts.screenHeight) {
        // Decoders differ on what lies off the screen (cut off, or a larger
        // canvas), and a rewrite would settle it one way.
        result.warnings.push_back("ruvgif: " + in + ": warning: frame " + std::to_string(n) +
                                  " lies partly outside the screen; the file is kept as it is");
        outside = true;
        break;
      }
      gifwrite::Frame frame;
      std::optional<bool> truncated;
      frame.image = gif.ReadRaw(nullptr, truncated, ec);
      if (ec) break;
      if (truncated && *truncated) {
        // Damage does not stop the rewrite: the frame goes in as the decoder returned it.
        result.warnings.push_back("ruvgif: " + in + ": warning: the image data of frame " +
                                  std::to_string(n) + " end early; kept as decoded");
      }
      frame.left = f.left;
      frame.top = f.top;
      frame.delay = f.delay.value_or(0);
      // Values above 3 are brought down to 3, the highest disposal method GIF defines; a stored 5
      // is written as 3. A frame that states none gets 0.
      frame.disposal = std::min<uint32_t>(f.disposal.value_or(0), 3);
      if (!animation.Add(frame, nullptr, ec)) break;
    }
    // After a frame outside the screen the half-built animation is dropped without Finish, and
    // smaller stays empty.
    std::vector<uint8_t> written = outside ? std::vector<uint8_t>{} : animation.Finish(ec);
    if (!ec) smaller = std::move(written);
    if (ec) {
      result.failure = AnimationFailure(ec, begun);
      return result;
    }
  }
  if (ec) {
    result.failure = MinimizeFailure(ec);
    return result;
  }
  // Never larger: a file the library cannot shrink is copied as it is.
  const bool kept = outside || smaller.size() >= bytes.size();
  // Refers to one of the two buffers without copying it, so both must stay unchanged until the
  // report is done.
  const std::vector<uint8_t> &chosen = kept ? bytes : smaller;
  if (!Deliver(out, chosen, result)) return result;
  result.ok = true;
  std::ostringstream t;
  t << in << " -> " << out << " (" << bytes.size() << " -> " << chosen.size() << " bytes";
  if (kept) {
    t << ", kept as it was";
  } else {
    // Adding half the divisor rounds to the nearest percent: 1000 bytes down to 874 gives (12600 +
    // 500) / 1000 = 13, while 1000 down to 996 shows 0. The divisor cannot be 0, since this branch
    // needs a result shorter than the original.
    t << ", " << (100 * (bytes.size() - chosen.size()) + bytes.size() / 2) / bytes.size()
      << "% smaller";
  }
  t << ")";
  result.text = t.str();
  result.json = "{\"file\": " + report::JsonString(in) +
                ", \"output\": " + report::JsonString(out) +
                ", \"ok\": true, \"bytes_before\": " + std::to_string(bytes.size()) +
                ", \"bytes_after\": " + std::to_string(chosen.size()) + "}";
  return result;
}

}  // namespace commands
