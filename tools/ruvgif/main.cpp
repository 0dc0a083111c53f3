// ruvgif: the command-line host of the RUVGIF library. It tells what a GIF
// holds, checks that every frame decodes, decodes frames to BMP and PNG,
// encodes BMP, PNG and GIF pictures (several as an animation) and rewrites
// GIFs small. It uses the library only through its public interface and
// links libruvgif.so.
//
// Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a
// usage error. Outputs appear only when complete (see outfile.h). Ctrl-C
// cancels the transfer in progress through the progress callback.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
#include "colours.h"
#include "commands.h"
#include "options.h"
#include "png.h"
#include "progress.h"
#include "report.h"
#include "save.h"
#include "trace.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

extern "C" void OnInterrupt(int) { progress::g_interrupted = 1; }

void CatchSignals() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // A reader of stdout that goes away is seen as EPIPE, so that no output
  // is left half made; the command then ends as by SIGPIPE, quietly.
  signal(SIGPIPE, SIG_IGN);
}

// After an interrupt or a closed pipe the command ends by the signal, as
// the shell expects.
[[noreturn]] void EndBy(int sig) {
  std::fflush(stdout);
  signal(sig, SIG_DFL);
  raise(sig);
  std::_Exit(128 + sig);
}

struct Printer {
  const options::Options &o;
  bool stdoutData;  // stdout carries an output file: status lines go to stderr
  bool first = true;

  void operator()(const std::string &file, const commands::Outcome &r) {
    for (const std::string &w : r.warnings) report::ErrLine(w);
    const bool check = o.command == "check";
    if (r.ok) {
      if (o.json) {
        (stdoutData ? report::ErrLine : report::OutLine)(r.json);
      } else if (o.command == "info") {
        report::OutLine((first ? "" : "\n") + r.text);
        first = false;
      } else if (!o.quiet) {
        (stdoutData ? report::ErrLine : report::OutLine)(r.text);
      }
      return;
    }
    if (report::StdoutClosed()) return;
    const std::string &subject = r.subject.empty() ? file : r.subject;
    if (check) {
      report::OutLine(o.json ? commands::FailureJson(file, r.failure)
                             : subject + ": " + r.failure.message);
      return;
    }
    report::Fail(subject, r.failure.message);
    if (o.json)
      (stdoutData ? report::ErrLine : report::OutLine)(commands::FailureJson(file, r.failure));
  }
};

int Summarise(const options::Options &o, size_t files, size_t failed) {
  if (!o.quiet && !o.json) {
    report::OutLine(std::to_string(files) + (files == 1 ? " file: " : " files: ") +
                    std::to_string(files - failed) + " converted, " + std::to_string(failed) +
                    " failed");
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

// Several inputs into -o DIR.
int RunBatch(const options::Options &o) {
  struct stat st {};
  if (::stat(o.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report::Fail(o.outDir, "not a directory to write into");
    return kExitFailed;
  }
  const options::Format fallback =
      o.command == "decode" ? (png::Available() ? options::Format::kPng : options::Format::kBmp)
                            : options::Format::kGif;
  const options::Format format = o.format != options::Format::kAuto ? o.format : fallback;
  std::vector<std::string> outputs;
  std::set<std::string> seen;
  std::vector<std::string> inputs;
  Printer print{o, false};
  size_t failed = 0;
  for (const std::string &in : o.operands) {
    const std::string out = batch::OutputName(o.outDir, in, save::Extension(format));
    if (!seen.insert(out).second) {
      commands::Outcome clash;
      clash.failure = report::FailureOf("SAME_OUTPUT", "another input goes to " + out);
      print(in, clash);
      ++failed;
      continue;
    }
    inputs.push_back(in);
    outputs.push_back(out);
  }
  options::Options each = o;
  each.format = format;
  const auto convert = [&](const std::string &in, const std::string &out) {
    if (o.command == "decode") return commands::Decode(each, in, out);
    if (o.command == "encode") return commands::Encode(each, {in}, out);
    return commands::Optimize(each, in, out);
  };
  failed += batch::Run(o, inputs, outputs, convert, print);
  return Summarise(o, o.operands.size(), failed);
}

int RunCommand(const options::Options &o) {
  const std::string &c = o.command;
  if (!o.outDir.empty()) return RunBatch(o);
  if (c == "info" || c == "check") {
    Printer print{o, false};
    int status = kExitOk;
    for (const std::string &file : o.operands) {
      if (progress::g_interrupted || report::StdoutClosed()) break;
      const commands::Outcome r = c == "info" ? commands::Info(o, file) : commands::Check(o, file);
      if (!r.ok) status = kExitFailed;
      print(file, r);
    }
    return status;
  }
  const std::string &out = o.operands.back();
  Printer print{o, out == "-"};
  commands::Outcome r;
  if (c == "decode") {
    r = commands::Decode(o, o.operands[0], out);
  } else if (c == "encode") {
    r = commands::Encode(o, {o.operands.begin(), o.operands.end() - 1}, out);
  } else {
    r = commands::Optimize(o, o.operands[0], out);
  }
  print(o.operands[0], r);
  return r.ok ? kExitOk : kExitFailed;
}

std::string Features() {
  std::string f = "GIF, BMP";
  if (png::Available()) f += ", PNG (libspng)";
  if (colours::QuantizerAvailable()) f += ", colour reduction (libimagequant)";
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  options::Options o;
  try {
    o = options::Parse(args);
    if (o.help) {
      std::cout << options::kUsage << options::kHelp;
      return kExitOk;
    }
    if (o.version) {
      std::cout << "ruvgif " RUVGIF_VERSION_STRING "\nformats: " << Features() << '\n';
      return kExitOk;
    }
    options::Validate(o);
  } catch (const options::UsageError &e) {
    std::cerr << "ruvgif: " << e.message << '\n' << options::kUsage << "Try 'ruvgif --help'.\n";
    return kExitUsage;
  }
  std::string error;
  if (!trace::SetUp(o.traceDir, error)) {
    std::cerr << "ruvgif: --trace " << error << "\nTry 'ruvgif --help'.\n";
    return kExitUsage;
  }
  CatchSignals();
  int status = RunCommand(o);
  if (progress::g_interrupted) EndBy(SIGINT);
  if (!report::FinishStdout(error) && !report::StdoutClosed()) {
    report::ErrLine("ruvgif: standard output: " + error);
    status = kExitFailed;
  }
  if (report::StdoutClosed()) EndBy(SIGPIPE);
  return status;
}
