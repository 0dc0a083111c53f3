// Inputs read in large blocks and never past a bound: a regular file by its
// size, a pipe, a FIFO or a device by what arrives, "-" as standard input.
// A directory, a FIFO without data and an input that would pass the bound
// are refused with one sentence; nothing here blocks on a special file that
// has no writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace input {

class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // Opens path ("-": standard input); false with Error() set on failure.
  bool Open(const std::string &path);

  // Makes the first `total` bytes of the input available, reading what is
  // missing. False when the input ends earlier (Ended()) or fails (Error()).
  bool Fill(uint64_t total);
  // Reads on to the end of the input, at most `bound` bytes in all; false
  // when the input is longer (Error() says so) or fails.
  bool FillAll(uint64_t bound);

  std::span<const uint8_t> Bytes() const { return bytes_; }
  // The bytes read so far, handed over; the reader forgets them.
  std::vector<uint8_t> Take() { return std::move(bytes_); }
  bool Ended() const { return ended_; }
  const std::string &Error() const { return error_; }
  // The errno name of the failure ("ENOENT", "EISDIR", "EFBIG").
  const std::string &ErrorName() const { return errorName_; }
  // The size of a regular file, else -1 (unknown until the end).
  int64_t KnownSize() const { return size_; }

 private:
  bool ReadBlock(size_t want);
  bool Failed(int error, std::string text);

  int fd_ = -1;
  bool own_ = false;
  bool ended_ = false;
  int64_t size_ = -1;
  std::vector<uint8_t> bytes_;
  std::string error_;
  std::string errorName_;
};

// "1.5 GiB", "300 bytes": a byte count for messages.
std::string ByteCount(uint64_t bytes);

}  // namespace input
