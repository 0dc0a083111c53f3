// ruvgif: the command-line host of the RUVGIF library. It tells what a GIF is,
// checks that files are GIFs the library opens, decodes a GIF's first image to
// a BMP and encodes a BMP as a GIF. It uses the library only through its
// public interface and links libruvgif.so.
//
// Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a
// usage error. Outputs appear only when complete (see outfile.h). Ctrl-C
// cancels the transfer in progress through the progress callback.
//
// For tests only: RUVGIF_TEST_CANCEL_AFTER_ROW=k makes the progress callback
// cancel once k rows are done, and the command fails like any failed file
// (exit status 1); RUVGIF_TEST_INTERRUPT_AFTER_ROW=k sends the command SIGINT
// at that moment, as Ctrl-C would.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bmp.h"
#include "outfile.h"
#include "ruvgif.hpp"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr uint32_t kGifMaxSide = 65535;

constexpr const char *kUsage =
    "usage: ruvgif [-q] info [--json] FILE...\n"
    "       ruvgif [-q] check FILE...\n"
    "       ruvgif [-q] decode IN.gif OUT.bmp\n"
    "       ruvgif [-q] encode IN.bmp OUT.gif [--gif89a] [--interlace] [--transparent N]\n"
    "       ruvgif --help | --version\n";

constexpr const char *kHelp =
    "\n"
    "Reads and writes GIF files with the RUVGIF library.\n"
    "\n"
    "commands:\n"
    "  info FILE...     version, size, bits per pixel, interlacing, colour table and\n"
    "                   transparent index of each GIF's first image\n"
    "    --json         one JSON object per file, one per line\n"
    "  check FILE...    one line per file; exit status 0 when every file is a GIF\n"
    "                   the library opens, else 1\n"
    "  decode IN OUT    the first image of the GIF IN as an uncompressed BMP of 1, 4\n"
    "                   or 8 bits per pixel with its colour table\n"
    "  encode IN OUT    the uncompressed 1, 4 or 8-bit BMP IN as a GIF\n"
    "    --gif89a       write a GIF89a file (default GIF87a)\n"
    "    --interlace    store the rows interlaced\n"
    "    --transparent N  make colour index N transparent (implies --gif89a)\n"
    "\n"
    "options:\n"
    "  -q, --quiet      print only errors (and no progress bar)\n"
    "  -h, --help       show this help\n"
    "  -V, --version    show the version\n"
    "\n"
    "Outputs are written to a temporary file and renamed when complete, so a\n"
    "failed or cancelled command leaves no partial file and the old one intact.\n"
    "Exit status: 0 success, 1 a file failed, 2 usage error.\n";

volatile sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

struct Options {
  std::string command;
  std::vector<std::string> operands;
  bool quiet = false;
  bool json = false;
  bool gif89a = false;
  bool interlace = false;
  std::optional<uint8_t> transparent;
};

struct UsageError {
  std::string message;
};

// ---------------------------------------------------------------------------
// Messages

void Fail(const std::string &file, const std::string &what) {
  std::cerr << "ruvgif: " << file << ": " << what << '\n';
}

// A library code in words with its name; another error by its message.
std::string Describe(const std::error_code &ec) {
  if (ec.category() == ruvgif::category()) {
    const QKRC rc = static_cast<QKRC>(ec.value());
    std::string name(ruvgif::code_name(rc));
    if (name.empty()) name = "code " + std::to_string(rc);
    return std::string(ruvgif::code_text(rc)) + " (" + name + ")";
  }
  return "cannot open: " + ec.message();
}

bool Cancelled(const std::error_code &ec) { return ec == ruvgif::make_error_code(RUVERR_CANCELED); }

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// Progress and cancel

// Draws a bar on stderr when it is a terminal, and cancels on Ctrl-C or, for
// tests, after a given number of rows.
class ProgressBar {
 public:
  ProgressBar(const Options &options, std::string label)
      : label_(std::move(label)), draw_(!options.quiet && ::isatty(STDERR_FILENO) == 1) {
    cancelAfter_ = TestRow("RUVGIF_TEST_CANCEL_AFTER_ROW");
    interruptAfter_ = TestRow("RUVGIF_TEST_INTERRUPT_AFTER_ROW");
  }
  ~ProgressBar() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  ruvgif::ProgressFunction Function() {
    return [this](const ruvgif::Progress &p) { return Step(p); };
  }

 private:
  static std::optional<uint32_t> TestRow(const char *name) {
    const char *k = std::getenv(name);
    if (k == nullptr) return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(k, nullptr, 10));
  }

  bool Step(const ruvgif::Progress &p) {
    if (interruptAfter_ && p.done >= *interruptAfter_) raise(SIGINT);
    if (g_interrupted || (cancelAfter_ && p.done >= *cancelAfter_)) return false;
    if (!draw_ || p.total == 0) return true;
    const uint32_t percent = static_cast<uint32_t>(uint64_t{p.done} * 100 / p.total);
    if (drawn_ && percent == percent_) return true;
    percent_ = percent;
    drawn_ = true;
    constexpr uint32_t kWidth = 30;
    const uint32_t filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3u%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
    return true;
  }

  std::string label_;
  bool draw_;
  bool drawn_ = false;
  uint32_t percent_ = 0;
  std::optional<uint32_t> cancelAfter_;
  std::optional<uint32_t> interruptAfter_;
};

// Writes an output whole, unless Ctrl-C came first.
bool WriteOutput(const std::string &path, std::span<const uint8_t> bytes) {
  const std::string error = outfile::WriteWhole(path, bytes, [] { return !g_interrupted; });
  if (!error.empty()) Fail(path, error);
  return error.empty();
}

// ---------------------------------------------------------------------------
// Commands

std::string GifVersion(const std::string &path) {
  char signature[6] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(signature, sizeof signature);
  const std::string version(signature, static_cast<size_t>(in.gcount()));
  return version == "GIF87a" || version == "GIF89a" ? version : "unknown";
}

struct GifFacts {
  std::string version;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  bool interlaced = false;
  uint32_t colours = 0;
  std::optional<uint8_t> transparent;
};

std::optional<GifFacts> Examine(const std::string &path, std::error_code &ec) {
  ruvgif::Handler h = ruvgif::Handler::open_read(path, ec);
  if (ec) return std::nullopt;
  GifFacts facts;
  facts.version = GifVersion(path);
  facts.width = h.width();
  facts.height = h.height();
  facts.bpp = h.bpp();
  facts.colours = facts.bpp <= 8 ? 1u << facts.bpp : 0;
  facts.interlaced = h.interlaced(ec);
  if (!ec) facts.transparent = h.transparent(ec);
  if (ec) return std::nullopt;
  return facts;
}

int Info(const Options &options) {
  int status = kExitOk;
  bool first = true;
  for (const std::string &file : options.operands) {
    if (g_interrupted) break;
    std::error_code ec;
    const std::optional<GifFacts> facts = Examine(file, ec);
    if (!facts) {
      Fail(file, Describe(ec));
      status = kExitFailed;
      if (options.json) {
        const bool ours = ec.category() == ruvgif::category();
        const QKRC rc = static_cast<QKRC>(ec.value());
        const std::string name = ours ? std::string(ruvgif::code_name(rc)) : "";
        const std::string text = ours ? std::string(ruvgif::code_text(rc)) : ec.message();
        std::cout << "{\"file\": " << JsonString(file)
                  << ", \"error\": " << (name.empty() ? "null" : JsonString(name))
                  << ", \"message\": " << JsonString(text) << "}\n";
      }
      continue;
    }
    const std::string transparent =
        facts->transparent ? std::to_string(*facts->transparent) : std::string();
    if (options.json) {
      std::cout << "{\"file\": " << JsonString(file)
                << ", \"version\": " << JsonString(facts->version)
                << ", \"width\": " << facts->width << ", \"height\": " << facts->height
                << ", \"bpp\": " << facts->bpp
                << ", \"interlaced\": " << (facts->interlaced ? "true" : "false")
                << ", \"colours\": " << facts->colours
                << ", \"transparent\": " << (transparent.empty() ? "null" : transparent) << "}\n";
    } else if (!options.quiet) {
      if (!first) std::cout << '\n';
      std::cout << file << '\n'
                << "  version:       " << facts->version << '\n'
                << "  size:          " << facts->width << " x " << facts->height << " pixels\n"
                << "  bits/pixel:    " << facts->bpp << '\n'
                << "  interlaced:    " << (facts->interlaced ? "yes" : "no") << '\n'
                << "  colour table:  " << facts->colours << " entries\n"
                << "  transparent:   " << (transparent.empty() ? "none" : "index " + transparent)
                << '\n';
    }
    first = false;
  }
  return status;
}

int Check(const Options &options) {
  int status = kExitOk;
  for (const std::string &file : options.operands) {
    if (g_interrupted) break;
    std::error_code ec;
    const std::optional<GifFacts> facts = Examine(file, ec);
    if (!facts) {
      std::cout << file << ": " << Describe(ec) << '\n';
      status = kExitFailed;
    } else if (!options.quiet) {
      std::cout << file << ": ok (" << facts->version << ", " << facts->width << " x "
                << facts->height << ", " << facts->bpp << "-bit)\n";
    }
  }
  return status;
}

int Decode(const Options &options) {
  const std::string &in = options.operands[0];
  const std::string &out = options.operands[1];
  std::error_code ec;
  ruvgif::Handler h = ruvgif::Handler::open_read(in, ec);
  ruvgif::Image image;
  if (!ec) {
    ProgressBar bar(options, "decoding " + in);
    image = h.read_image(bar.Function(), ec);
  }
  if (ec) {
    Fail(in, g_interrupted && Cancelled(ec) ? "interrupted" : Describe(ec));
    return kExitFailed;
  }
  if (image.width == 0 || image.height == 0) {
    Fail(in, "the image has no pixels (" + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + "); a BMP needs at least one");
    return kExitFailed;
  }
  bmp::Bitmap bitmap;
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.bpp = image.bpp;
  for (const ruvgif::Rgb &c : image.palette) bitmap.palette.push_back({c.r, c.g, c.b});
  bitmap.pixels = std::move(image.pixels);
  if (!bmp::FitsFile(bitmap)) {
    Fail(in, "the image is too large for a BMP file");
    return kExitFailed;
  }
  if (!WriteOutput(out, bmp::Serialize(bitmap))) return kExitFailed;
  if (!options.quiet) {
    std::cout << in << " -> " << out << " (" << bitmap.width << " x " << bitmap.height << ", "
              << bitmap.bpp << "-bit)\n";
  }
  return kExitOk;
}

int Encode(const Options &options) {
  const std::string &in = options.operands[0];
  const std::string &out = options.operands[1];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    Fail(in, std::string("cannot open: ") + std::strerror(errno));
    return kExitFailed;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  if (file.bad()) {
    Fail(in, std::string("cannot read: ") + std::strerror(errno));
    return kExitFailed;
  }
  bmp::ParseResult parsed = bmp::Parse(bytes);
  if (!parsed.ok) {
    Fail(in, parsed.error);
    return kExitFailed;
  }
  bmp::Bitmap &bitmap = parsed.bitmap;
  if (bitmap.width > kGifMaxSide || bitmap.height > kGifMaxSide) {
    Fail(in, std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                 " pixels is too large for a GIF (at most 65535 x 65535)");
    return kExitFailed;
  }
  const uint32_t colours = 1u << bitmap.bpp;
  if (options.transparent && *options.transparent >= colours) {
    Fail(in, "transparent index " + std::to_string(*options.transparent) +
                 " is outside its colour table of " + std::to_string(colours) + " entries");
    return kExitFailed;
  }

  ruvgif::Image image;
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.bpp = bitmap.bpp;
  image.stride = bitmap.Stride();
  image.palette.resize(colours);
  for (size_t i = 0; i < bitmap.palette.size(); ++i) {
    image.palette[i] = {bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue};
  }
  image.pixels = std::move(bitmap.pixels);

  ruvgif::WriteOptions write;
  write.gif89a = options.gif89a;
  write.interlace = options.interlace;
  write.transparent = options.transparent;
  std::error_code ec;
  std::vector<std::byte> gif;
  {
    ProgressBar bar(options, "encoding " + out);
    write.progress = bar.Function();
    gif = ruvgif::write_to_memory(image, write, ec);
  }
  if (ec) {
    Fail(in, g_interrupted && Cancelled(ec) ? "interrupted" : Describe(ec));
    return kExitFailed;
  }
  if (!WriteOutput(out, {reinterpret_cast<const uint8_t *>(gif.data()), gif.size()})) {
    return kExitFailed;
  }
  if (!options.quiet) {
    std::cout << in << " -> " << out << " (" << image.width << " x " << image.height << ", "
              << image.bpp << "-bit, " << gif.size() << " bytes)\n";
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------
// Arguments

uint8_t ParseIndex(const std::string &text) {
  char *end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value > 255 || text[0] == '-') {
    throw UsageError{"--transparent needs a colour index from 0 to 255, not '" + text + "'"};
  }
  return static_cast<uint8_t>(value);
}

// Options may stand anywhere after the program name; "--" ends them.
Options ParseArguments(const std::vector<std::string> &args, bool &help, bool &version) {
  Options options;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.operands.push_back(arg);
      }
    } else if (arg == "--") {
      operandsOnly = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "-V" || arg == "--version") {
      version = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--gif89a") {
      options.gif89a = true;
    } else if (arg == "--interlace") {
      options.interlace = true;
    } else if (arg == "--transparent") {
      if (i + 1 == args.size()) throw UsageError{"--transparent needs a colour index"};
      options.transparent = ParseIndex(args[++i]);
    } else if (arg.rfind("--transparent=", 0) == 0) {
      options.transparent = ParseIndex(arg.substr(14));
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  return options;
}

void Validate(const Options &options) {
  const std::string &c = options.command;
  if (c.empty()) throw UsageError{"no command given"};
  if (c != "info" && c != "check" && c != "decode" && c != "encode") {
    throw UsageError{"unknown command '" + c + "'"};
  }
  if (options.json && c != "info") throw UsageError{"--json goes with info only"};
  if ((options.gif89a || options.interlace || options.transparent) && c != "encode") {
    throw UsageError{"--gif89a, --interlace and --transparent go with encode only"};
  }
  const size_t n = options.operands.size();
  if ((c == "info" || c == "check") && n == 0) throw UsageError{c + " needs at least one file"};
  if ((c == "decode" || c == "encode") && n != 2) {
    throw UsageError{c + " needs an input and an output file"};
  }
}

void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

// After an interrupt the command ends by the signal, as the shell expects.
[[noreturn]] void EndByInterrupt() {
  std::cout.flush();
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  std::_Exit(128 + SIGINT);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool help = false;
  bool version = false;
  Options options;
  try {
    options = ParseArguments(args, help, version);
    if (help) {
      std::cout << kUsage << kHelp;
      return kExitOk;
    }
    if (version) {
      std::cout << "ruvgif " RUVGIF_VERSION_STRING "\n";
      return kExitOk;
    }
    Validate(options);
  } catch (const UsageError &e) {
    std::cerr << "ruvgif: " << e.message << '\n' << kUsage << "Try 'ruvgif --help'.\n";
    return kExitUsage;
  }

  CatchInterrupt();
  int status = kExitFailed;
  if (options.command == "info") {
    status = Info(options);
  } else if (options.command == "check") {
    status = Check(options);
  } else if (options.command == "decode") {
    status = Decode(options);
  } else {
    status = Encode(options);
  }
  if (g_interrupted) EndByInterrupt();
  return status;
}
