// File-name and file operations on POSIX paths.
#include "platform/qkfsys.h"

#include <cstring>

#include "platform/posix/qkfioos.h"
#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trace.h"

namespace {

// Splits, joins and edits path text, and tests, erases and opens files through the Os calls, whose
// error numbers become return codes by way of QkErrnoToRc. Joining lays a PathBuilder over the
// caller's buffer; the strip functions cut that text in place and Sync then catches up the length.
// The log functions share a stream: QkFsOpenLog checks the descriptor before wrapping it, and the
// size and truncate calls go back to the descriptor beneath. Nothing is remembered between calls.
constexpr const char *kSource = "qkfsys.c";
constexpr int32_t kEraseAttempts = 300;
constexpr uint32_t kEraseRetryMs = 200;
// The code of a failed permission change; it has no row of its own.
constexpr QKRC kRcPermission = 53;

// Drops the last character when it is c; 1 when it did.
int32_t StripLast(char *psz, char c) noexcept {
  // The test for an empty text also keeps cch - 1 below from wrapping around.
  if (psz == nullptr || psz[0] == '\0') return 0;
  size_t cch = std::strlen(psz);
  if (psz[cch - 1] != c) return 0;
  psz[cch - 1] = '\0';
  return 1;
}

// Appends to a sized output; once something does not fit, nothing more is
// added and the result is QKERR_BUFFER_TOO_SMALL.
class PathBuilder {
 public:
  PathBuilder(char *psz, size_t cb) noexcept : psz_(psz), cb_(cb) {
    if (cb_ > 0) psz_[0] = '\0';
    fFits_ = cb_ > 0;
  }
  void Add(const char *psz, size_t cch) noexcept {
    // While fFits_ holds, cch_ is below cb_, so the subtraction cannot wrap. With cb_ 8 and cch_
    // 5, two characters fit beside the terminator and three do not. The flag stays false after a
    // refusal, or a later, shorter piece could still be added and leave a path with a gap.
    if (!fFits_ || cch + 1 > cb_ - cch_) {
      fFits_ = false;
      return;
    }
    std::memcpy(psz_ + cch_, psz, cch);
    cch_ += cch;
    psz_[cch_] = '\0';
  }
  void Add(const char *psz) noexcept { Add(psz, std::strlen(psz)); }
  // Re-reads the length after the text was cut in place.
  void Sync() noexcept { cch_ = fFits_ ? std::strlen(psz_) : 0; }
  char *text() const noexcept { return psz_; }
  size_t length() const noexcept { return cch_; }
  QKRC Finish() noexcept {
    if (fFits_) return QK_OK;
    // The partial text is cleared so that a caller who ignores the code finds an empty string and
    // not a shortened path that may name another file.
    if (cb_ > 0) psz_[0] = '\0';
    return QKERR_BUFFER_TOO_SMALL;
  }

 private:
  char *psz_;
  size_t cb_;
  size_t cch_ = 0;
  bool fFits_;
};

bool IsDataSetName(const char *pszDir) noexcept {
  // "MVS:" alone is an ordinary path, and so is a mixed-case prefix such as "Mvs:".
  return std::strlen(pszDir) > 4 &&
         (std::strncmp(pszDir, "MVS:", 4) == 0 || std::strncmp(pszDir, "mvs:", 4) == 0);
}

// A data set with a member: MVS:'HLQ.DATA(' + "MEMBER" -> MVS:'HLQ.DATA(MEMBER)'.
void JoinDataSet(PathBuilder &out, const char *pszDir, const char *pszName) noexcept {
  out.Add(pszDir);
  // The quote is the outermost character and has to go first, or the parenthesis before it would
  // not be last and would stay. Sync must follow, because both calls shorten the text without the
  // builder knowing.
  QkFsStripQuote(out.text());
  QkFsStripParen(out.text());
  out.Sync();
  if (pszName[0] == '\0') return;
  out.Add("(");
  out.Add(pszName);
  out.Add(")");
  // The closing quote returns only if a quote is still in the text: MVS:HLQ.DATA with MEMBER gives
  // MVS:HLQ.DATA(MEMBER).
  if (std::strchr(out.text(), '\'') != nullptr) out.Add("'");
}

void JoinOrdinary(PathBuilder &out, const char *pszDir, const char *pszName) noexcept {
  if (pszDir[0] != '\0') {
    out.Add(pszDir);
    QkFsStripSlash(out.text());
    out.Sync();
    // The root keeps its separator; no second one is added after it.
    if (pszName[0] != '\0' && out.length() > 0 && !QkFsIsSeparator(out.text()[out.length() - 1])) {
      out.Add("/");
    }
  }
  // Leading separators are dropped only after a directory, so "/a/" and "/b" give "/a/b", while an
  // empty directory leaves "/b" absolute.
  if (out.length() > 0) {
    while (QkFsIsSeparator(*pszName)) ++pszName;
  }
  out.Add(pszName);
}

}  // namespace

// The result points into pszPath and is never null: "a/b" gives "b", "a/b/" gives the empty text
// at the end.
const char *QkFsFindName(const char *pszPath) noexcept {
  const char *pszName = pszPath;
  for (const char *psz = pszPath; *psz != '\0'; ++psz) {
    if (QkFsIsSeparator(*psz)) pszName = psz + 1;
  }
  return pszName;
}

const char *QkFsFindExt(const char *pszName) noexcept {
  const char *pszDot = std::strrchr(pszName, '.');
  // A leading dot starts no extension, so ".profile" has none and the terminator's address is
  // returned. Pass a bare file name: in "a.d/b" the directory's dot would be found.
  return pszDot == nullptr || pszDot == pszName ? pszName + std::strlen(pszName) : pszDot;
}

QKRC QkFsEraseFile(const char *pszName, uint32_t flOptions) noexcept {
  pszName = QkStrNotNull(pszName);
  bool fExists = QkFsExists(pszName) != 0;
  bool fQuiet = (flOptions & QKFS_ERASE_QUIET) != 0;
  // With the keep flag nothing is removed; the call only reports whether there was a file to
  // erase.
  if ((flOptions & QKFS_ERASE_KEEP) != 0) {
    if (fExists || fQuiet) return QK_OK;
    TrcError(nullptr, kSource, __LINE__,
             "keep flag set - would have erased file '%s', but file does not exist", pszName);
    return QKERR_NOT_FOUND;
  }
  if (!fExists) {
    if (fQuiet) return QK_OK;
    TrcError(nullptr, kSource, __LINE__, "request to erase non existing file '%s'", pszName);
    return QKERR_NOT_FOUND;
  }
  bool fForce = (flOptions & QKFS_ERASE_FORCE) != 0;
  if ((flOptions & QKFS_ERASE_RETRY) != 0) {
    QKRC rc = QK_OK;
    bool fWritable = false;
    for (int32_t i = 0; i < kEraseAttempts; ++i) {
      // The permission change is repeated until it has succeeded once, then skipped for the
      // remaining attempts.
      if (fForce && !fWritable) fWritable = QkFsSetReadOnly(pszName, 0) == QK_OK;
      int iErr = OsFileRemove(pszName);
      if (iErr == 0) return QK_OK;
      rc = QkErrnoToRc(iErr, QKERR_FILE_ERASE);
      // No pause follows the last attempt, so a file that cannot be removed costs 299 pauses of
      // 200 ms, close to a minute, on the calling thread.
      if (i + 1 < kEraseAttempts) QkSleep(kEraseRetryMs);
    }
    return rc;
  }
  QKRC rc = fForce ? QkFsSetReadOnly(pszName, 0) : QK_OK;
  int iErr = OsFileRemove(pszName);
  if (iErr != 0) {
    rc = QkErrnoToRc(iErr, QKERR_FILE_ERASE);
    TrcError(nullptr, kSource, __LINE__,
             "Failed to remove file '%s' (iUnlinkErrorCode = '%d', errno=%d, QkRc=%d)", pszName, -1,
             iErr > 0 ? iErr : 0, static_cast<int>(rc));
  }
  return rc;
}

QKRC QkFsDeleteFile(const char *pszName) noexcept { return QkFsEraseFile(pszName, 0); }

QKRC QkFsSetReadOnly(const char *pszName, int32_t fReadOnly) noexcept {
  int iErr = OsFileSetOwnerWrite(QkStrNotNull(pszName), fReadOnly == 0);
  return iErr == 0 ? QK_OK : QkErrnoToRc(iErr, kRcPermission);
}

int32_t QkFsExists(const char *pszName) noexcept {
  if (pszName == nullptr) return 0;
  bool fExists = false;
  OsFileExists(pszName, &fExists);
  return fExists ? 1 : 0;
}

QKRC QkFsQueryExists(int32_t *pfExists, const char *pszName) noexcept {
  if (pfExists == nullptr) return QKERR_ILLEGAL_PARAMETER;
  *pfExists = QkFsExists(pszName);
  return QK_OK;
}

// Replaces the extension of the file name (or adds one); an empty or null
// extension removes it. On failure the output is left as it was.
QKRC QkFsChangeExt(char *pszOut, size_t cbOut, const char *pszPath, const char *pszExt) noexcept {
  if (pszOut == nullptr || pszPath == nullptr) return QKERR_ILLEGAL_PARAMETER;
  // Going through QkFsFindName first keeps dots in directories out of the search. "a.d/b.txt" with
  // "gz" has a stem of 5 and a total of 8, so it needs 9 bytes. The extension is passed without
  // its dot.
  size_t cchStem = static_cast<size_t>(QkFsFindExt(QkFsFindName(pszPath)) - pszPath);
  size_t cchExt = QkStrIsEmpty(pszExt) ? 0 : std::strlen(pszExt);
  size_t cchTotal = cchStem + (cchExt > 0 ? 1 + cchExt : 0);
  if (cchTotal + 1 > cbOut) return QKERR_BUFFER_TOO_SMALL;
  // memmove lets pszOut be pszPath itself, for a change in place.
  std::memmove(pszOut, pszPath, cchStem);
  if (cchExt > 0) {
    pszOut[cchStem] = '.';
    std::memmove(pszOut + cchStem + 1, pszExt, cchExt);
  }
  pszOut[cchTotal] = '\0';
  return QK_OK;
}

QKRC QkFsJoinPath(char *pszOut, size_t cbOut, const char *pszDir, const char *pszName) noexcept {
  if (pszOut == nullptr) return QKERR_ILLEGAL_PARAMETER;
  pszDir = QkStrNotNull(pszDir);
  pszName = QkStrNotNull(pszName);
  // The builder empties pszOut at once, so neither input may lie in that buffer.
  PathBuilder out(pszOut, cbOut);
  if (IsDataSetName(pszDir)) {
    JoinDataSet(out, pszDir, pszName);
  } else {
    JoinOrdinary(out, pszDir, pszName);
  }
  return out.Finish();
}

// The directory loses one trailing separator, except the root, which stays
// a single separator. On failure both outputs are cleared.
QKRC QkFsSplitPath(char *pszDir, size_t cbDir, char *pszName, size_t cbName,
                   const char *pszPath) noexcept {
  if (pszPath == nullptr) return QKERR_ILLEGAL_PARAMETER;
  const char *pszFile = QkFsFindName(pszPath);
  size_t cchDir = static_cast<size_t>(pszFile - pszPath);
  // "/a/b" has a directory part of 3, cut to "/a"; "/b" has 1 and stays "/"; "b" has 0 and gives
  // an empty directory.
  if (cchDir > 1) --cchDir;
  size_t cchName = std::strlen(pszFile);
  // Both sizes are checked before anything is written, so one output is never filled without the
  // other. A null output is simply not wanted.
  bool fFits =
      (pszDir == nullptr || cchDir + 1 <= cbDir) && (pszName == nullptr || cchName + 1 <= cbName);
  if (!fFits) {
    if (pszDir != nullptr && cbDir > 0) pszDir[0] = '\0';
    if (pszName != nullptr && cbName > 0) pszName[0] = '\0';
    return QKERR_BUFFER_TOO_SMALL;
  }
  // The name is copied first because pszDir may be pszPath: for "/b" the directory's terminator
  // lands on the "b".
  if (pszName != nullptr) std::memmove(pszName, pszFile, cchName + 1);
  if (pszDir != nullptr) {
    std::memmove(pszDir, pszPath, cchDir);
    pszDir[cchDir] = '\0';
  }
  return QK_OK;
}

std::FILE *QkFsOpenLog(const char *pszName) noexcept {
  if (QkStrIsEmpty(pszName)) return nullptr;
  int hFile = -1;
  // The checks below use the open descriptor and not the name, so the file examined is the file
  // written, even if the name is changed meanwhile.
  if (OsFileOpenNoFollow(pszName, true, &hFile) != 0) return nullptr;
  OSFILESTATUS status{};
  std::FILE *pFile = nullptr;
  // Another name of the file would lead outside the directory it is in.
  if (OsFileQueryStatus(hFile, &status) == 0 && status.fRegular && status.cLinks == 1) {
    pFile = OsFileStream(hFile);
  }
  // This one close serves a refused file and a failed OsFileStream alike; after success the stream
  // owns the descriptor.
  if (pFile == nullptr) OsFileClose(hFile);
  return pFile;
}

int64_t QkFsQueryLogSize(std::FILE *pFile) noexcept {
  OSFILESTATUS status{};
  if (pFile == nullptr || OsFileQueryStatus(OsStreamFile(pFile), &status) != 0) return -1;
  // Text still waiting in the stream's buffer is not part of this size.
  return status.llSize;
}

QKRC QkFsEmptyLog(std::FILE *pFile) noexcept {
  if (pFile == nullptr) return QKERR_ILLEGAL_PARAMETER;
  // Without the flush, text buffered before the call would be written into the emptied file later.
  std::fflush(pFile);
  int iErr = OsFileTruncate(OsStreamFile(pFile));
  return iErr == 0 ? QK_OK : QkErrnoToRc(iErr, QKERR_FILE_WRITE);
}

QKRC QkFsRemoveLog(const char *pszName) noexcept {
  OSFILESTATUS status{};
  if (QkStrIsEmpty(pszName) || OsFileQueryNameStatus(pszName, &status) != 0) return QK_OK;
  // The status is that of the name itself, so a symbolic link is refused here, as is a directory.
  if (!status.fRegular) return QKERR_FILE_ERASE;
  int iErr = OsFileRemove(pszName);
  return iErr == 0 ? QK_OK : QkErrnoToRc(iErr, QKERR_FILE_ERASE);
}

// The root ("/" alone) keeps its separator.
int32_t QkFsStripSlash(char *psz) noexcept {
  // Only one separator goes: "a//" becomes "a/" and "//" becomes "/".
  if (psz == nullptr || psz[0] == '\0' || psz[1] == '\0') return 0;
  size_t cch = std::strlen(psz);
  if (!QkFsIsSeparator(psz[cch - 1])) return 0;
  psz[cch - 1] = '\0';
  return 1;
}

int32_t QkFsStripQuote(char *psz) noexcept { return StripLast(psz, '\''); }

int32_t QkFsStripParen(char *psz) noexcept { return StripLast(psz, '('); }
