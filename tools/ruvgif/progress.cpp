/*
 * Turns the library's progress callback into a bar on stderr and a way to cancel. Hook installs
 * OnProgress on a handler and points the thread's t_bar at a Bar; each callback then runs
 * Bar::Step, whose false becomes the non-zero value that cancels. The Bar must outlive its Hook.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace progress {

volatile sig_atomic_t g_interrupted = 0;

namespace {

thread_local Bar *t_bar = nullptr;

std::optional<uint32_t> TestRow(const char *name) {
  const char *k = std::getenv(name);
  if (k == nullptr) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(k, nullptr, 10));
}

// The library calls back on the thread of the transfer.
extern "C" uint32_t OnProgress(RUVPROGRESS *p) {
  // Without a bar, an interrupt still stops the transfer.
  if (t_bar == nullptr) return g_interrupted ? 1u : 0u;
  return t_bar->Step(p->ulDone, p->ulTotal) ? 0u : 1u;
}

}  // namespace

Bar::Bar(bool draw, std::string label)
    : label_(std::move(label)), draw_(draw && ::isatty(STDERR_FILENO) == 1) {
  cancelAfter_ = TestRow("RUVGIF_TEST_CANCEL_AFTER_ROW");
  interruptAfter_ = TestRow("RUVGIF_TEST_INTERRUPT_AFTER_ROW");
}

Bar::~Bar() {
  if (drawn_) std::fputs("\r\033[K", stderr);
}

bool Bar::Step(uint32_t done, uint32_t total) {
  // Raised before the flag is read, so a handler that sets g_interrupted cancels in this same
  // call.
  if (interruptAfter_ && done >= *interruptAfter_) raise(SIGINT);
  if (g_interrupted || (cancelAfter_ && done >= *cancelAfter_)) return false;
  if (!draw_ || total == 0) return true;
  // 64 bits keep done * 100 from wrapping; 150 of 480 rows give 31 percent, which fills 9 of the
  // 30 cells.
  const uint32_t percent = static_cast<uint32_t>(uint64_t{done} * 100 / total);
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

Hook::Hook(RUVHANDLER *handler, Bar *bar) : handler_(handler), outer_(t_bar) {
  t_bar = bar;
  PFNRUVPROGRESS fn = &OnProgress;
  handler_->pfnSetAttr(handler_, RUVATTR_PROGRESS_CALLBACK, sizeof fn, &fn);
}

Hook::~Hook() {
  PFNRUVPROGRESS none = nullptr;
  handler_->pfnSetAttr(handler_, RUVATTR_PROGRESS_CALLBACK, sizeof none, &none);
  // Restores the previous bar, so nested hooks must end in reverse order.
  t_bar = outer_;
}

}  // namespace progress
