/*
 * Points QKTRACEPATH at the scratch directory before the trace starts, so that Text finds the
 * report file there; the destructor ends the trace before the variable and the directory go away.
 */
#include "support/tracecapture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "trace/trace.h"

namespace ruvtest {

namespace {
constexpr const char *kTraceFile = "capture.trc";
}

TraceCapture::TraceCapture() {
  setenv("QKTRACEPATH", dir_.path().c_str(), 1);
  TrcInitExtended("capture", nullptr, 0, kTraceFile);
}

TraceCapture::~TraceCapture() {
  TrcTerminate(nullptr);
  unsetenv("QKTRACEPATH");
}

std::string TraceCapture::Text() const {
  std::ifstream in(dir_.file(kTraceFile), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ruvtest
