// The line writer: which lines are written, how a line is built in the
// instance's buffer, where it goes (file or history), and the calls that
// write through it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "concurrency/qkstack.h"
#include "platform/qkfsys.h"
#include "platform/qkmem.h"
#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trcinst.h"

namespace {

int32_t DefaultPrefix(char *pszDst, size_t cbDst, const char *pszLevelName, const char *pszFileName,
                      int32_t lLine, int32_t, uint32_t ulThread) noexcept {
  int cch = std::snprintf(pszDst, cbDst, "%s %-12.12s %5d T%04X ", pszLevelName, pszFileName, lLine,
                          ulThread);
  return cch < 0 ? 0 : cch;
}

constinit std::atomic<PFNTRCPREFIX> g_pfnPrefix{DefaultPrefix};

struct LEVELNAME {
  uint8_t bLevel;
  const char *pszName;
};
constexpr LEVELNAME kLevelNames[] = {
    {TRCL_LOW, "LOW  "},  {TRCL_TIME, "TIME "},  {TRCL_HIGH, "HIGH "}, {TRCL_INFO, "INFO "},
    {TRCL_WARN, "WARN "}, {TRCL_ERROR, "ERROR"}, {TRCL_FATAL, "FATAL"}};

// Resizes the line buffer; a failure keeps the old one.
bool ResizeLine(TRCINSTANCE *pInst, size_t cbLine) noexcept {
  void *pv = cbLine <= UINT32_MAX
                 ? QkMemQueryHooks()->pfnRealloc(pInst->pszLine, static_cast<uint32_t>(cbLine))
                 : nullptr;
  if (pv == nullptr) {
    TrcSink("Unable allocate string buffer, cLen = '%ld'", static_cast<long>(cbLine));
    return false;
  }
  pInst->pszLine = static_cast<char *>(pv);
  pInst->cbLine = static_cast<uint32_t>(cbLine);
  return true;
}

// Every line keeps room for its line feed and the terminating zero.
constexpr size_t kLineEnd = 2;

// Set while this thread builds a line: a line that a prefix formatter or a
// sink observer writes meanwhile would overwrite the buffer, so it is dropped.
constinit thread_local bool t_fBuilding = false;

// Builds one line in the instance's buffer. Every part is written bounded;
// only the message makes the buffer grow.
class LineBuilder {
 public:
  explicit LineBuilder(TRCINSTANCE *pInst) noexcept : pInst_(pInst) {
    t_fBuilding = true;
    pInst_->pszLine[0] = '\0';
  }
  ~LineBuilder() { t_fBuilding = false; }
  LineBuilder(const LineBuilder &) = delete;
  LineBuilder &operator=(const LineBuilder &) = delete;
  size_t length() const noexcept { return cch_; }

  void Append(const char *pszFormat, ...) noexcept TRC_PRINTF(2, 3) {
    va_list args;
    va_start(args, pszFormat);
    int cch = std::vsnprintf(End(), Free() + 1, pszFormat, args);
    va_end(args);
    Advance(cch);
  }

  void AppendPrefix(PFNTRCPREFIX pfnPrefix, const char *pszLevelName, const char *pszFileName,
                    int32_t lLine) noexcept {
    int32_t cch = pfnPrefix(End(), Free() + 1, pszLevelName, pszFileName, lLine, 0,
                            static_cast<uint32_t>(QkQueryThreadTag()));
    Advance(cch);
  }

  // lDepth x cIndent blanks, no more than the buffer holds.
  void AppendIndent(int32_t lDepth, int32_t cIndent) noexcept {
    if (lDepth < 1 || cIndent < 1) return;
    int64_t cBlanks = static_cast<int64_t>(lDepth) * cIndent;
    size_t cch = static_cast<size_t>(std::min<int64_t>(cBlanks, static_cast<int64_t>(Free())));
    std::memset(End(), ' ', cch);
    cch_ += cch;
    End()[0] = '\0';
  }

  // The expanded message and, unless fRaw, the line feed. The buffer grows
  // to the expanded line; where it cannot, the message is cut.
  TRC_PRINTF(2, 0) void AppendMessage(const char *pszFormat, va_list args, bool fRaw) noexcept {
    va_list argsFirst;
    va_copy(argsFirst, args);
    int cchMessage = std::vsnprintf(End(), Free() + 1, pszFormat, argsFirst);
    va_end(argsFirst);
    if (cchMessage < 0) {
      End()[0] = '\0';
      cchMessage = 0;
    }
    auto cch = static_cast<size_t>(cchMessage);
    if (cch > Free() && ResizeLine(pInst_, cch_ + cch + kLineEnd)) {
      va_list argsAgain;
      va_copy(argsAgain, args);
      std::vsnprintf(End(), Free() + 1, pszFormat, argsAgain);
      va_end(argsAgain);
    }
    cch_ += std::min(cch, Free());
    if (!fRaw) {
      End()[0] = '\n';
      ++cch_;
    }
    End()[0] = '\0';
  }

 private:
  char *End() const noexcept { return pInst_->pszLine + cch_; }
  // Characters that still fit before the room of the line end.
  size_t Free() const noexcept { return pInst_->cbLine - kLineEnd - cch_; }
  void Advance(int cch) noexcept {
    if (cch > 0) cch_ += std::min(static_cast<size_t>(cch), Free());
  }
  TRCINSTANCE *pInst_;
  size_t cch_ = 0;
};

// Makes room for the format before the line is built: twice its size when
// the buffer is smaller. False when that fails; the line is then dropped and
// the old buffer kept. A set-up that left the buffer to the first line has it
// made here at its initial size.
bool ReserveForFormat(TRCINSTANCE *pInst, const char *pszFormat) noexcept {
  if (pInst->pszLine == nullptr && !ResizeLine(pInst, pInst->cbLine)) return false;
  size_t cbFormat = std::strlen(pszFormat) + 1;
  return pInst->cbLine >= cbFormat || ResizeLine(pInst, 2 * cbFormat);
}

// Builds the line of the layout: date, time, source prefix, elapsed time,
// indentation, message, line end. Everything that may report (the name
// split) runs before the buffer is touched, so a report cannot overwrite it.
TRC_PRINTF(6, 0)
size_t BuildLine(TRCINSTANCE *pInst, uint32_t flMask, const char *pszFile, int32_t lLine,
                 uint8_t bLevel, const char *pszFormat, va_list args) noexcept {
  const bool fSource = pszFile != nullptr && (flMask & TRCF_SOURCE) != 0;
  char szName[kTrcPathSize] = "";
  if (fSource && QkFsSplitPath(nullptr, 0, szName, sizeof szName, pszFile) != QK_OK) {
    szName[0] = '\0';
  }
  const bool fDate = pInst->fDate != 0 && (flMask & TRCF_DATE) != 0;
  const bool fTime = pInst->fTime != 0 && (flMask & TRCF_TIME) != 0;
  QKDATETIME dt{};
  if (fDate || fTime) QkQueryLocalTime(&dt);
  const bool fRaw = (flMask & TRCF_RAW) != 0;

  LineBuilder line(pInst);
  if (fDate) line.Append("%02d%c%02d%c%4d ", dt.bDay, '.', dt.bMonth, '.', dt.usYear);
  if (fTime) line.Append("%02d%c%02d%c%02d ", dt.bHour, ':', dt.bMinute, ':', dt.bSecond);
  if (fSource) {
    char szLevel[6];
    line.AppendPrefix(g_pfnPrefix.load(std::memory_order_acquire), TrcLevelName(bLevel, szLevel),
                      szName, lLine);
  }
  if ((flMask & TRCF_MS) != 0) {
    line.Append("ms%8ld ", static_cast<long>(QkQueryProcessMs() - pInst->ulStartMs));
  }
  if (!fRaw) line.AppendIndent(pInst->lDepth, pInst->cIndent);
  line.AppendMessage(pszFormat, args, fRaw);
  return line.length();
}

// A copy of the line goes onto the history stack.
void PushHistory(TRCINSTANCE *pInst) noexcept {
  if (pInst->hHistory == nullptr) return;
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  char *pszCopy = pHooks->pfnStrDup(pInst->pszLine);
  if (pszCopy == nullptr) return;
  QKRC rc = QkStackPush(pInst->hHistory, reinterpret_cast<uintptr_t>(pszCopy));
  if (rc != QK_OK) {
    TrcSink("Error pushing line on stack (Rc = %d)", static_cast<int>(rc));
    pHooks->pfnFree(pszCopy);
  }
}

void PopHistory(TRCINSTANCE *pInst) noexcept {
  uintptr_t ulLine = 0;
  QKRC rc = QkStackPop(pInst->hHistory, &ulLine);
  if (rc != QK_OK) {
    TrcSink("Error popping line from stack (Rc = %d)", static_cast<int>(rc));
    return;
  }
  QkMemQueryHooks()->pfnFree(reinterpret_cast<void *>(ulLine));
}

// The line is on disk or flushed when this returns.
void WriteToFile(TRCINSTANCE *pInst, size_t cchLine) noexcept {
  if ((pInst->flOptions & TRCOPT_KEEPOPEN) != 0) {
    if (pInst->pFile == nullptr) return;
    TrcAppendLine(pInst->pFile, pInst->pszLine, cchLine);
    std::fflush(pInst->pFile);
    return;
  }
  if (pInst->pFile != nullptr) TrcSink("unexpected - fh not null at keep open");
  std::FILE *pFile = TrcOpenFile(pInst);
  if (pFile == nullptr) {
    TrcSink("failed to open trace file at keep open, QkRc=%d", static_cast<int>(QKERR_FILE_OPEN));
    return;
  }
  TrcAppendLine(pFile, pInst->pszLine, cchLine);
  std::fclose(pFile);
}

constexpr uint32_t kLineMask = TRCF_FILTER | TRCF_SOURCE | TRCF_DATE | TRCF_TIME;

// Entry and exit move the nesting depth whether or not their lines are written.
void ChangeDepth(HTRC hTrc, bool fEnter) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  if (fEnter) {
    if (pInst->lDepth < INT32_MAX) ++pInst->lDepth;
  } else if (pInst->lDepth > 0) {
    --pInst->lDepth;
  }
}

}  // namespace

int32_t TrcWriteLine(HTRC hTrc, uint32_t flMask, const char *pszFile, int32_t lLine, uint8_t bLevel,
                     const char *pszFormat, va_list args, uint32_t ulKind) noexcept {
  if (TrcIsSuppressed()) return 0;
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  const bool fFiltered = (flMask & TRCF_FILTER) != 0;
  // A plain line below the threshold costs no lock.
  if (ulKind == TRCK_LINE && fFiltered && bLevel < pInst->bLevel.load(std::memory_order_relaxed)) {
    return 0;
  }
  TrcCall call;
  if (call.refused() || t_fBuilding) return 0;
  TrcAccess access(pInst);
  if (pszFormat == nullptr) pszFormat = "";
  if (pInst->fInitialized == 0) {
    TrcSink("Trace not initialized; file '%s', line '%d', text '%s'", QkStrNotNull(pszFile), lLine,
            pszFormat);
    return 0;
  }
  const bool fBelow = fFiltered && bLevel < pInst->bLevel.load(std::memory_order_relaxed);
  const bool fHistory = (pInst->flOptions & TRCOPT_HISTORY) != 0;
  if (!fBelow || (ulKind == TRCK_ENTRY && fHistory)) {
    if (!ReserveForFormat(pInst, pszFormat)) return 0;
    size_t cchLine = BuildLine(pInst, flMask, pszFile, lLine, bLevel, pszFormat, args);
    if (fBelow) {
      PushHistory(pInst);
    } else {
      WriteToFile(pInst, cchLine);
    }
  }
  if (ulKind == TRCK_EXIT && fHistory && pInst->hHistory != nullptr) PopHistory(pInst);
  return 0;
}

#define TRC_LEVEL_CALL(name, level, mask)                                            \
  int32_t name(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, \
               ...) noexcept {                                                       \
    if (TrcIsSuppressed()) return 0;                                                 \
    va_list args;                                                                    \
    va_start(args, pszFormat);                                                       \
    TrcWriteLine(hTrc, mask, pszFile, lLine, level, pszFormat, args, TRCK_LINE);     \
    va_end(args);                                                                    \
    return 0;                                                                        \
  }
TRC_LEVEL_CALL(TrcLow, TRCL_LOW, kLineMask)
TRC_LEVEL_CALL(TrcTime, TRCL_TIME, kLineMask | TRCF_MS)
TRC_LEVEL_CALL(TrcHigh, TRCL_HIGH, kLineMask)
TRC_LEVEL_CALL(TrcInfo, TRCL_INFO, kLineMask)
TRC_LEVEL_CALL(TrcWarn, TRCL_WARN, kLineMask)
TRC_LEVEL_CALL(TrcErr, TRCL_ERROR, kLineMask)
TRC_LEVEL_CALL(TrcFatal, TRCL_FATAL, kLineMask)
// The failure report is the FATAL line under its own name.
TRC_LEVEL_CALL(TrcError, TRCL_FATAL, kLineMask)
#undef TRC_LEVEL_CALL

int32_t TrcLine(HTRC hTrc, const char *pszFile, int32_t lLine, uint8_t bLevel,
                const char *pszFormat, ...) noexcept {
  if (TrcIsSuppressed()) return 0;
  va_list args;
  va_start(args, pszFormat);
  TrcWriteLine(hTrc, kLineMask, pszFile, lLine, bLevel, pszFormat, args, TRCK_LINE);
  va_end(args);
  return 0;
}

int32_t TrcLineEx(HTRC hTrc, const char *pszFile, int32_t lLine, uint8_t bLevel, uint32_t flMask,
                  const char *pszFormat, ...) noexcept {
  if (TrcIsSuppressed()) return 0;
  va_list args;
  va_start(args, pszFormat);
  TrcWriteLine(hTrc, flMask, pszFile, lLine, bLevel, pszFormat, args, TRCK_LINE);
  va_end(args);
  return 0;
}

int32_t TrcEntry(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat,
                 ...) noexcept {
  if (TrcIsSuppressed()) return 0;
  if (pszFormat == nullptr || pszFormat[0] != '>') {
    TrcError(hTrc, pszFile, lLine, "TrcEntry:Invalid Syntax:Formatstring must begin with '>' !!!");
  }
  va_list args;
  va_start(args, pszFormat);
  TrcWriteLine(hTrc, kLineMask, pszFile, lLine, TRCL_LOW, pszFormat, args, TRCK_ENTRY);
  va_end(args);
  ChangeDepth(hTrc, true);
  return 0;
}

int32_t TrcExit(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat,
                ...) noexcept {
  if (TrcIsSuppressed()) return 0;
  if (pszFormat == nullptr || pszFormat[0] != '<') {
    TrcError(hTrc, pszFile, lLine, "TrcExit:Invalid Syntax:Formatstring must begin with '<' !!!");
  }
  ChangeDepth(hTrc, false);
  va_list args;
  va_start(args, pszFormat);
  TrcWriteLine(hTrc, kLineMask, pszFile, lLine, TRCL_LOW, pszFormat, args, TRCK_EXIT);
  va_end(args);
  return 0;
}

PFNTRCPREFIX TrcSetPrefixFormatter(PFNTRCPREFIX pfnFormatter) noexcept {
  return g_pfnPrefix.exchange(pfnFormatter != nullptr ? pfnFormatter : DefaultPrefix,
                              std::memory_order_acq_rel);
}

const char *TrcLevelName(uint8_t bLevel, char *pszBuffer) noexcept {
  for (const LEVELNAME &name : kLevelNames) {
    if (name.bLevel == bLevel) return name.pszName;
  }
  if (pszBuffer == nullptr) return "";
  std::snprintf(pszBuffer, 6, "%-5u", static_cast<unsigned>(bLevel));
  return pszBuffer;
}
