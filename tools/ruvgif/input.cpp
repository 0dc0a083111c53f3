/*
 * Reads a file or standard input into one growing buffer. Open sets the descriptor and, for a
 * regular file, its size; Fill then reads just enough for a given prefix and FillAll reads the
 * rest up to a bound. Both append through ReadBlock, so bytes already read are kept, and ended_
 * stops further reads.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace input {

namespace {

constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

// Returns false in every case, so callers can record the error and return in one statement. A
// number without a symbolic name is filed as EIO.
bool Reader::Failed(int error, std::string text) {
  error_ = std::move(text);
  const char *name = ::strerrorname_np(error);
  errorName_ = name != nullptr ? name : "EIO";
  return false;
}

Reader::~Reader() {
  // Standard input is not owned and stays open.
  if (own_ && fd_ >= 0) ::close(fd_);
}

bool Reader::Open(const std::string &path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return Failed(errno, std::string("cannot open: ") + std::strerror(errno));
    own_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return Failed(errno, std::string("cannot open: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Failed(EISDIR, "is a directory");
  if (S_ISREG(st.st_mode)) size_ = st.st_size;
  // Reads wait for data again; a FIFO without a writer reads as empty.
  const int flags = ::fcntl(fd_, F_GETFL);
  // Restricted to descriptors opened here, because changing the flags of standard input would
  // affect other processes that share it.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0 && own_) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

// want must be above 0, as a read of 0 bytes is taken for the end of input.
bool Reader::ReadBlock(size_t want) {
  const size_t have = bytes_.size();
  if (bytes_.capacity() < have + want) {
    // Capacity doubles, but by at most 64 MiB at a time: 10 MiB grows to 20, and 200 MiB to 264
    // rather than 400.
    bytes_.reserve(std::max(have + want, std::min(have * 2, have + 64 * kBlock)));
  }
  bytes_.resize(have + want);
  ssize_t n;
  do {
    n = ::read(fd_, bytes_.data() + have, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Saved first, since later calls may change errno.
    const int error = errno;
    bytes_.resize(have);
    return Failed(error, error == EISDIR ? "is a directory"
                                         : std::string("cannot read: ") + std::strerror(error));
  }
  bytes_.resize(have + static_cast<size_t>(n));
  if (n == 0) ended_ = true;
  return true;
}

bool Reader::Fill(uint64_t total) {
  // A regular file is read no further than its size.
  const uint64_t target =
      size_ >= 0 ? std::min<uint64_t>(total, static_cast<uint64_t>(size_)) : total;
  while (bytes_.size() < target && !ended_) {
    const uint64_t missing = target - bytes_.size();
    if (!ReadBlock(static_cast<size_t>(std::min<uint64_t>(missing, kBlock)))) return false;
  }
  // False means either a failed read or input shorter than total.
  return bytes_.size() >= total;
}

bool Reader::FillAll(uint64_t bound) {
  if (size_ >= 0 && static_cast<uint64_t>(size_) > bound) {
    return Failed(EFBIG, "the file is larger than " + ByteCount(bound) + ", the most ruvgif reads");
  }
  while (!ended_) {
    if (bytes_.size() > bound) {
      return Failed(EFBIG,
                    "the input is longer than " + ByteCount(bound) + ", the most ruvgif reads");
    }
    // Asks for one byte more than the known rest: a file of 100 bytes is read with want 101, and
    // the next read finds the end.
    const size_t want =
        size_ >= 0 && static_cast<uint64_t>(size_) > bytes_.size()
            ? static_cast<size_t>(std::min<uint64_t>(size_ - bytes_.size() + 1, 64 * kBlock))
            : kBlock;
    if (!ReadBlock(want)) return false;
  }
  return true;
}

std::string ByteCount(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  char text[48];
  // GiB is used for whole quarters, so 1342177280 gives "1.25 GiB", while 1572864 is no whole MiB
  // and prints as bytes.
  if (bytes >= kGiB && bytes % (kGiB / 4) == 0) {
    std::snprintf(text, sizeof text, "%g GiB", static_cast<double>(bytes) / kGiB);
  } else if (bytes >= kMiB && bytes % kMiB == 0) {
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes / kMiB));
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace input
