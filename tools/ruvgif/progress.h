// The progress of a transfer: a bar on stderr when it is a terminal, and the
// cancel of Ctrl-C (or, for tests, after a given number of rows).
//
// For tests only: RUVGIF_TEST_CANCEL_AFTER_ROW=k makes the callback cancel
// once k rows are done; RUVGIF_TEST_INTERRUPT_AFTER_ROW=k sends the command
// SIGINT at that moment, as Ctrl-C would.
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ruvgif.h"

namespace progress {

// Set by the SIGINT handler.
extern volatile sig_atomic_t g_interrupted;

class Bar {
 public:
  Bar(bool draw, std::string label);
  ~Bar();
  Bar(const Bar &) = delete;
  Bar &operator=(const Bar &) = delete;

  // Called after every row; false cancels.
  bool Step(uint32_t done, uint32_t total);

 private:
  std::string label_;
  bool draw_;
  bool drawn_ = false;
  uint32_t percent_ = 0;
  std::optional<uint32_t> cancelAfter_;
  std::optional<uint32_t> interruptAfter_;
};

// Hooks the bar into a handler for one transfer on this thread.
class Hook {
 public:
  Hook(RUVHANDLER *handler, Bar *bar);
  ~Hook();
  Hook(const Hook &) = delete;
  Hook &operator=(const Hook &) = delete;

 private:
  RUVHANDLER *handler_;
  Bar *outer_;
};

}  // namespace progress
