// File descriptors and file status over POSIX.
#include "platform/posix/qkfioos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// One transfer is at most what a signed size can answer.
size_t ClampCount(size_t cb) noexcept {
  // Keeps the count within what ssize_t can represent; a larger request becomes a short transfer,
  // which the caller sees in the returned count.
  return cb > static_cast<size_t>(SSIZE_MAX) ? static_cast<size_t>(SSIZE_MAX) : cb;
}

// The error number of a failed call; -1 when the system left errno at 0, so
// a failure never reads as success.
int Failure() noexcept { return errno != 0 ? errno : -1; }

void FillStatus(const struct stat &st, OSFILESTATUS *pStatus) noexcept {
  pStatus->fRegular = S_ISREG(st.st_mode);
  pStatus->fDirectory = S_ISDIR(st.st_mode);
  pStatus->cLinks = static_cast<uint64_t>(st.st_nlink);
  pStatus->llSize = static_cast<int64_t>(st.st_size);
}

// open(2) again while a signal interrupts it.
int Open(const char *pszName, int fl, int *phFile) noexcept {
  int hFile;
  do {
    // The mode counts only when O_CREAT creates the file, and the process umask is taken off it:
    // 0666 under umask 022 gives 0644.
    hFile = open(pszName, fl, 0666);
  } while (hFile < 0 && errno == EINTR);
  if (hFile < 0) return Failure();
  *phFile = hFile;
  return 0;
}

}  // namespace

// A result of 0 with *pcbRead at 0 means end of file when cb is not 0. Fewer bytes than asked for
// is no error, so a caller that needs them all has to loop.
int OsFileRead(int hFile, void *pBuffer, size_t cb, size_t *pcbRead) noexcept {
  ssize_t cbDone;
  do {
    cbDone = read(hFile, pBuffer, ClampCount(cb));
  } while (cbDone < 0 && errno == EINTR);
  if (cbDone < 0) {
    *pcbRead = 0;
    return Failure();
  }
  *pcbRead = static_cast<size_t>(cbDone);
  return 0;
}

int OsFileWrite(int hFile, const void *pData, size_t cb, size_t *pcbWritten) noexcept {
  ssize_t cbDone;
  do {
    cbDone = write(hFile, pData, ClampCount(cb));
  } while (cbDone < 0 && errno == EINTR);
  // *pcbWritten keeps its old value on failure, unlike the count in OsFileRead.
  if (cbDone < 0) return Failure();
  *pcbWritten = static_cast<size_t>(cbDone);
  return 0;
}

int OsFileSeek(int hFile, int64_t llOffset, int lWhence, int64_t *pllPosition) noexcept {
  static_assert(sizeof(off_t) == 8, "large file offsets");
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Guards the table index; 0, 1 and 2 mean from the start, the current position and the end.
  if (lWhence < 0 || lWhence > 2) return EINVAL;
  off_t pos = lseek(hFile, static_cast<off_t>(llOffset), kWhence[lWhence]);
  if (pos < 0) return Failure();
  *pllPosition = static_cast<int64_t>(pos);
  return 0;
}

// Not repeated on EINTR, unlike the other calls: the descriptor may already be released, and its
// number could by then belong to another open file.
int OsFileClose(int hFile) noexcept { return close(hFile) == 0 ? 0 : Failure(); }

int OsFileOpen(const char *pszName, bool fWrite, bool fAppend, int *phFile) noexcept {
  int fl = O_CLOEXEC;
  if (fWrite) {
    // Writing either keeps the old content and adds to it or empties the file at once; fAppend has
    // no effect when reading.
    fl |= O_WRONLY | O_CREAT | (fAppend ? O_APPEND : O_TRUNC);
  } else {
    fl |= O_RDONLY;
  }
  return Open(pszName, fl, phFile);
}

int OsFileOpenNoFollow(const char *pszName, bool fCreate, int *phFile) noexcept {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and O_NONBLOCK
  // keeps it from waiting on a FIFO without a reader. Existing content stays until OsFileTruncate
  // is called.
  int fl = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fCreate ? O_CREAT : 0);
  return Open(pszName, fl, phFile);
}

int OsFileTruncate(int hFile) noexcept {
  int iResult;
  do {
    iResult = ftruncate(hFile, 0);
  } while (iResult != 0 && errno == EINTR);
  return iResult == 0 ? 0 : Failure();
}

// On success the stream owns hFile, and fclose closes both. On null the descriptor is still open
// and remains the caller's to close.
std::FILE *OsFileStream(int hFile) noexcept { return fdopen(hFile, "a"); }

int OsStreamFile(std::FILE *pFile) noexcept { return fileno(pFile); }

int OsFileQueryStatus(int hFile, OSFILESTATUS *pStatus) noexcept {
  struct stat st;
  if (fstat(hFile, &st) != 0) return Failure();
  FillStatus(st, pStatus);
  return 0;
}

int OsFileQueryNameStatus(const char *pszName, OSFILESTATUS *pStatus) noexcept {
  struct stat st;
  // lstat describes a symbolic link itself, so a link reads as neither regular file nor directory.
  if (lstat(pszName, &st) != 0) return Failure();
  FillStatus(st, pStatus);
  return 0;
}

int OsFileExists(const char *pszName, bool *pfExists) noexcept {
  struct stat st;
  *pfExists = stat(pszName, &st) == 0;
  // A missing file gives false and ENOENT, not 0; the error number tells it from other failures
  // such as a denied path.
  return *pfExists ? 0 : Failure();
}

int OsFileSetOwnerWrite(const char *pszName, bool fWritable) noexcept {
  struct stat st;
  if (stat(pszName, &st) != 0) return Failure();
  // Clears only the owner's read and write bits, then sets read again in either case: 0644 becomes
  // 0444 when made read-only and 0644 when made writable. Group and other bits stay.
  mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IRUSR | S_IWUSR);
  mode |= fWritable ? (S_IRUSR | S_IWUSR) : S_IRUSR;
  return chmod(pszName, mode) == 0 ? 0 : Failure();
}

int OsFileRemove(const char *pszName) noexcept { return unlink(pszName) == 0 ? 0 : Failure(); }
