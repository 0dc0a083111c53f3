/*
 * Chooses an output format, turns a picture into that format's bytes and delivers them. Serialize
 * keeps indexed pictures indexed and reduces true colour to a palette only for GIF; Write then
 * sends the finished bytes to stdout or to a file, so a failed conversion never touches the
 * target.
 */
#include "save.h"

#include <algorithm>
#include <cctype>

#include "bmp.h"
#include "gifwrite.h"
#include "outfile.h"
#include "png.h"
#include "progress.h"
#include "report.h"

namespace save {

options::Format FormatFor(const std::string &path, options::Format asked,
                          options::Format fallback) {
  if (asked != options::Format::kAuto) return asked;
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: in "out.d/frame" the dot is at 3 and the
  // slash at 5, so the fallback applies.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fallback;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "gif") return options::Format::kGif;
  if (ext == "png") return options::Format::kPng;
  if (ext == "bmp" || ext == "dib") return options::Format::kBmp;
  return fallback;
}

const char *Extension(options::Format format) {
  switch (format) {
    case options::Format::kGif:
      return ".gif";
    case options::Format::kPng:
      return ".png";
    default:
      return ".bmp";
  }
}

bool Serialize(const picture::Picture &picture, options::Format format,
               const colours::Options &colours, std::vector<uint8_t> &out, std::string &error) {
  switch (format) {
    case options::Format::kPng:
      out = picture.indexed ? png::WriteIndexed(*picture.indexed, error)
                            : png::WriteRgba(picture.rgba, error);
      // Success is judged by error alone, so the caller must pass it in empty; an old message
      // would make a good PNG count as failed.
      return error.empty();
    case options::Format::kGif: {
      // Declared outside the if because image may point into it until Still has run.
      colours::Result converted;
      const ruvgif::Image *image = picture.indexed ? &*picture.indexed : nullptr;
      if (image == nullptr) {
        picture::Rgba rgba = picture.rgba;
        converted = colours::ToIndexed(rgba, colours);
        if (!converted.ok) {
          error = converted.error;
          return false;
        }
        image = &converted.image;
      }
      std::error_code ec;
      out = gifwrite::Still(*image, {}, nullptr, ec);
      if (ec) error = report::Describe(ec);
      return !ec;
    }
    default: {
      const uint32_t bpp = picture.indexed ? picture.indexed->bpp : 32;
      // Checked before the bytes are built; true colour counts as 32 bits a pixel.
      if (!bmp::FitsFile(picture.Width(), picture.Height(), bpp)) {
        error = "the image is too large for a BMP file";
        return false;
      }
      out = picture.indexed ? bmp::Serialize(*picture.indexed) : bmp::SerializeRgba(picture.rgba);
      return true;
    }
  }
}

bool Write(const std::string &path, std::span<const uint8_t> bytes, std::string &error) {
  if (path == "-") return report::WriteStdout(bytes, error);
  // The callback is asked again just before the rename, so a Ctrl-C during the write leaves path
  // as it was.
  error = outfile::WriteWhole(path, bytes, [] { return !progress::g_interrupted; });
  return error.empty();
}

}  // namespace save
