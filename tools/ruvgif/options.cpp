/*
 * Turns the program's arguments into an Options value and checks that its parts fit together.
 * Parse walks the arguments once, looks each option up in one of two tables, and lets the table's
 * function store the converted value; Validate then judges the finished result, because options
 * may stand before the command they belong to. Help and version requests have to be handled
 * between the two calls, since Validate refuses an empty command. Every refusal is a thrown
 * UsageError, so only the first mistake is reported.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace options {

// Printed alone after a usage error and ahead of kHelp for --help. The extern declaration in
// options.h gives this const pointer external linkage; without it the name would be local to its
// source file.
const char *const kUsage =
    "usage: ruvgif [-q] info [--json] [--frames] FILE...\n"
    "       ruvgif [-q] check [--json] FILE...\n"
    "       ruvgif [-q] decode [--frame N | --all] [--canvas] IN.gif OUT\n"
    "       ruvgif [-q] encode [--colors N] [--no-dither] IN... OUT.gif\n"
    "       ruvgif [-q] optimize IN.gif OUT.gif\n"
    "       ruvgif [-q] decode|encode|optimize [-j N] -o DIR IN...\n"
    "       ruvgif --help | --version\n";

// Starts with an empty line because it is printed directly after kUsage. The defaults named in the
// text, such as 256 colours and 178956970 pixels, repeat the initialisers of Options, and the
// ranges repeat the bounds given to Number, so they have to be changed together.
const char *const kHelp =
    "\n"
    "Reads and writes GIF files with the RUVGIF library; takes PNG and BMP in and\n"
    "gives PNG and BMP out. A file name '-' is standard input or output.\n"
    "\n"
    "commands:\n"
    "  info FILE...     version, logical screen, background, loop count, frames,\n"
    "                   the first frame's size, depth, interlacing, colour table (as\n"
    "                   stored) and transparent index, comments, and whether the\n"
    "                   image data end early\n"
    "    --frames       every frame: rectangle, delay, disposal, interlacing,\n"
    "                   transparent index, local table\n"
    "  check FILE...    one line per file: ok, or what is wrong (a file whose image\n"
    "                   data end early or hold a bad code is 'truncated'); exit\n"
    "                   status 0 when every file is sound, else 1\n"
    "  decode IN OUT    the first frame of the GIF IN as OUT: BMP (1, 4 or 8 bits\n"
    "                   with its colour table), PNG (palette and transparency) or\n"
    "                   GIF, by OUT's extension (BMP for another name)\n"
    "    --frame N      frame N (from 0) instead\n"
    "    --canvas       the screen as shown after the frame: RGBA (32-bit BMP with\n"
    "                   alpha, or RGBA PNG)\n"
    "    --all          every frame; OUT is a pattern such as frame-%03d.png\n"
    "    --strict       fail on image data that end early (default: warn)\n"
    "  encode IN... OUT a BMP, PNG or GIF picture as a GIF; several make an\n"
    "                   animation (so does one with --delay, --loop or\n"
    "                   --disposal). Up to --colors colours are kept exactly;\n"
    "                   more are reduced with libimagequant\n"
    "    --colors N     at most N colours (2 to 256, default 256)\n"
    "    --dither, --no-dither  dither reduced colours (default) or not\n"
    "    --gif89a       write a GIF89a file (default GIF87a for one image)\n"
    "    --interlace    store the rows interlaced\n"
    "    --transparent N  make colour index N transparent (implies --gif89a)\n"
    "    --delay CS     every frame shown CS hundredths of a second (default 10)\n"
    "    --delays A,B,...  one delay per frame\n"
    "    --loop N       play N times (0: forever, the default for animations)\n"
    "    --disposal D   none, keep, background or previous (or 0 to 3)\n"
    "    --optimize     the smallest file: smallest tables and changed rectangles\n"
    "  optimize IN OUT  the GIF IN rewritten as small as the library can, every\n"
    "                   frame kept exactly; prints the sizes before and after\n"
    "\n"
    "options:\n"
    "  -o, --out-dir DIR  convert each input into DIR (several inputs)\n"
    "  -j, --jobs N     files converted at once (default: one per core)\n"
    "  --format F       gif, png or bmp, whatever the output's extension\n"
    "  --max-pixels N   refuse pictures and screens of more pixels (default\n"
    "                   178956970)\n"
    "  --json           one JSON object per file, one per line\n"
    "  --trace DIR      write the library's trace file into DIR\n"
    "  -q, --quiet      no status lines and no progress bar (info still prints)\n"
    "  -h, --help       show this help\n"
    "  -V, --version    show the version and the formats of this build\n"
    "\n"
    "Outputs are written to a temporary file and renamed when complete, so a\n"
    "failed or cancelled command leaves no partial file and the old one intact.\n"
    "Exit status: 0 success, 1 a file failed, 2 usage error.\n";

namespace {

// Converts a whole decimal number within low and high, both included, or throws a message that
// names the option and the range. The callers' casts to narrower types rely on high fitting the
// target type.
uint64_t Number(const std::string &option, const std::string &text, uint64_t low, uint64_t high) {
  char *end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look bad.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // strtoull alone is too lenient: it gives 0 for empty text, wraps a negative number round to a
  // large one and stops quietly at the first odd character. The test of *end refuses "12x", and
  // also "0x10", where base 10 stops at the x.
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 ||
      value < low || value > high) {
    throw UsageError{option + " needs a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  }
  return value;
}

// Splits at the commas: "5,10,20" gives 5, 10 and 20. An empty piece, as in "5,,10" or after a
// last comma, reaches Number as empty text and is refused, so the list has at least one entry.
std::vector<uint32_t> Delays(const std::string &text) {
  std::vector<uint32_t> delays;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    // Without a further comma, comma - at is a huge count, which substr cuts to the rest of the
    // text.
    delays.push_back(
        static_cast<uint32_t>(Number("--delays", text.substr(at, comma - at), 0, 65535)));
    if (comma == std::string::npos) return delays;
    at = comma + 1;
  }
}

// Takes a name or its digit, so "background" and "2" both give 2. The match is exact: "02" and
// "Keep" are refused.
uint32_t Disposal(const std::string &text) {
  static const std::map<std::string, uint32_t> kNames{
      {"none", 0}, {"keep", 1}, {"background", 2}, {"previous", 3},
      {"0", 0},    {"1", 1},    {"2", 2},          {"3", 3}};
  const auto it = kNames.find(text);
  if (it == kNames.end()) {
    throw UsageError{"--disposal needs none, keep, background or previous, not '" + text + "'"};
  }
  return it->second;
}

// Has no word for kAuto, so that value remains only when --format was not given.
Format FormatNamed(const std::string &text) {
  if (text == "gif") return Format::kGif;
  if (text == "png") return Format::kPng;
  if (text == "bmp") return Format::kBmp;
  throw UsageError{"--format needs gif, png or bmp, not '" + text + "'"};
}

}  // namespace

Options Parse(const std::vector<std::string> &args) {
  // The functions in both tables write into this object by reference, and later options overwrite
  // earlier ones: the last of --dither and --no-dither counts, and a second --delays replaces the
  // first list.
  Options o;
  using Flag = std::function<void()>;
  using Valued = std::function<void(const std::string &)>;
  const std::map<std::string, Flag> flags{
      {"-q", [&] { o.quiet = true; }},
      {"--quiet", [&] { o.quiet = true; }},
      {"-h", [&] { o.help = true; }},
      {"--help", [&] { o.help = true; }},
      {"-V", [&] { o.version = true; }},
      {"--version", [&] { o.version = true; }},
      {"--json", [&] { o.json = true; }},
      {"--frames", [&] { o.frames = true; }},
      {"--canvas", [&] { o.canvas = true; }},
      {"--all", [&] { o.all = true; }},
      {"--strict", [&] { o.strict = true; }},
      {"--gif89a", [&] { o.gif89a = true; }},
      {"--interlace", [&] { o.interlace = true; }},
      {"--dither", [&] { o.dither = true; }},
      {"--no-dither", [&] { o.dither = false; }},
      {"--optimize", [&] { o.optimize = true; }},
  };
  const std::map<std::string, Valued> valued{
      {"--transparent",
       [&](const std::string &v) {
         // Number's range message is replaced by one that says the value is a colour index.
         try {
           o.transparent = static_cast<uint8_t>(Number("--transparent", v, 0, 255));
         } catch (const UsageError &) {
           throw UsageError{"--transparent needs a colour index from 0 to 255, not '" + v + "'"};
         }
       }},
      {"--frame",
       [&](const std::string &v) {
         o.frame = static_cast<uint32_t>(Number("--frame", v, 0, UINT32_MAX));
       }},
      {"--colors",
       [&](const std::string &v) {
         o.colours = static_cast<uint32_t>(Number("--colors", v, 2, 256));
       }},
      {"--colours",
       [&](const std::string &v) {
         o.colours = static_cast<uint32_t>(Number("--colours", v, 2, 256));
       }},
      {"--delay",
       [&](const std::string &v) {
         o.delay = static_cast<uint32_t>(Number("--delay", v, 0, 65535));
       }},
      {"--delays", [&](const std::string &v) { o.delays = Delays(v); }},
      {"--loop",
       [&](const std::string &v) { o.loop = static_cast<int32_t>(Number("--loop", v, 0, 65535)); }},
      {"--disposal", [&](const std::string &v) { o.disposal = Disposal(v); }},
      {"--format", [&](const std::string &v) { o.format = FormatNamed(v); }},
      {"--max-pixels",
       [&](const std::string &v) { o.maxPixels = Number("--max-pixels", v, 1, UINT64_MAX >> 8); }},
      {"-o", [&](const std::string &v) { o.outDir = v; }},
      {"--out-dir", [&](const std::string &v) { o.outDir = v; }},
      {"-j",
       [&](const std::string &v) { o.jobs = static_cast<uint32_t>(Number("-j", v, 1, 1024)); }},
      {"--jobs",
       [&](const std::string &v) { o.jobs = static_cast<uint32_t>(Number("--jobs", v, 1, 1024)); }},
      {"--trace", [&](const std::string &v) { o.traceDir = v; }},
  };
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand, meaning standard
    // input or output. The first operand becomes the command and later ones are appended: "encode
    // a.bmp b.gif" gives the command encode and two operands.
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      (o.command.empty() ? o.command : o.operands.emplace_back()) = arg;
      continue;
    }
    if (arg == "--") {
      operandsOnly = true;
      continue;
    }
    // Flags are matched against the whole argument, so "--json=1" is not found here and ends as an
    // unknown option. Short flags cannot be joined either.
    if (const auto f = flags.find(arg); f != flags.end()) {
      f->second();
      continue;
    }
    // Only the first '=' splits, so the value may contain more of them. Without one, eq is npos
    // and name is the whole argument.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const auto v = valued.find(name);
    if (v == valued.end()) throw UsageError{"unknown option '" + arg + "'"};
    if (eq != std::string::npos) {
      v->second(arg.substr(eq + 1));
    } else if (i + 1 == args.size()) {
      throw UsageError{name == "--transparent" ? "--transparent needs a colour index"
                                               : name + " needs a value"};
    } else {
      // The next argument is taken as the value even when it starts with a dash, and the increment
      // keeps the loop from reading it again.
      v->second(args[++i]);
    }
  }
  return o;
}

void Validate(const Options &o) {
  const std::string &c = o.command;
  if (c.empty()) throw UsageError{"no command given"};
  const bool info = c == "info";
  const bool check = c == "check";
  const bool decode = c == "decode";
  const bool encode = c == "encode";
  const bool optimize = c == "optimize";
  if (!info && !check && !decode && !encode && !optimize) {
    throw UsageError{"unknown command '" + c + "'"};
  }
  // transparent, like frame, delay, loop and disposal below, is an optional tested for presence,
  // so an explicit 0 counts as given.
  if ((o.gif89a || o.interlace || o.transparent) && !encode) {
    throw UsageError{"--gif89a, --interlace and --transparent go with encode only"};
  }
  if ((o.delay || !o.delays.empty() || o.loop || o.disposal || o.optimize) && !encode) {
    throw UsageError{"--delay, --delays, --loop, --disposal and --optimize go with encode only"};
  }
  if ((o.frame || o.canvas || o.all) && !decode) {
    throw UsageError{"--frame, --canvas and --all go with decode only"};
  }
  if (o.frames && !info) throw UsageError{"--frames goes with info only"};
  if (o.strict && !decode) throw UsageError{"--strict goes with decode only"};
  if (o.frame && o.all) throw UsageError{"--frame and --all do not go together"};
  const size_t n = o.operands.size();
  if ((info || check) && n == 0) throw UsageError{c + " needs at least one file"};
  if ((info || check) && !o.outDir.empty())
    throw UsageError{"-o goes with decode, encode and optimize"};
  if (!o.outDir.empty()) {
    if (n == 0) throw UsageError{c + " -o DIR needs at least one input"};
    if (o.all) throw UsageError{"--all writes one pattern, not into -o DIR"};
    if (!o.delays.empty()) {
      throw UsageError{"--delays goes with one animation, not -o DIR (--delay sets every file's)"};
    }
    // With -o every operand is an input, so the counts below, which take the last operand as the
    // output, do not apply.
    return;
  }
  if ((decode || optimize) && n != 2) {
    throw UsageError{c + " needs an input and an output file (or -o DIR for several inputs)"};
  }
  if (encode && n < 2) throw UsageError{"encode needs an input and an output file"};
  // Delays are refused above for anything but encode, and encode has at least two operands here,
  // so n - 1 cannot wrap. Each input counts as one frame: "--delays 5,10 a.png b.png out.gif" has
  // n = 3 and needs two delays.
  if (!o.delays.empty() && o.delays.size() != n - 1) {
    throw UsageError{"--delays gives " + std::to_string(o.delays.size()) + " delays for " +
                     std::to_string(n - 1) + " frames"};
  }
}

}  // namespace options
