// Collects the report lines of the default trace instance in a scratch file
// while the object lives.
#pragma once

#include <string>

#include "support/testfiles.h"

namespace ruvtest {

class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;
  // Everything written so far ("" while no line was written).
  std::string Text() const;
  bool Contains(const std::string &s) const { return Text().find(s) != std::string::npos; }

 private:
  ScratchDir dir_;
};

}  // namespace ruvtest
