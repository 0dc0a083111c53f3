/*
 * Formats errors and writes the command's lines and data to stderr and stdout. Text lines go
 * through Line and raw bytes through WriteStdout, both under g_lines, so neither can split the
 * other. The first stdout error is kept in g_stdoutErrno until FinishStdout reports it; a broken
 * pipe also sets g_stdoutClosed, after which OutLine drops its lines.
 */
#include "report.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ruvgif.hpp"

namespace report {

namespace {

std::mutex g_lines;
// Atomic because OutLine and StdoutClosed read it without the lock; g_stdoutErrno is only touched
// while g_lines is held.
std::atomic<bool> g_stdoutClosed{false};
int g_stdoutErrno = 0;

void Line(std::FILE *stream, const std::string &line) {
  const std::lock_guard<std::mutex> lock(g_lines);
  // Cleared so that a value left by earlier code is not recorded as the cause of this write's
  // failure.
  errno = 0;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  if (stream == stderr) {
    std::fflush(stderr);
  } else if (std::ferror(stream) && g_stdoutErrno == 0) {
    g_stdoutErrno = errno != 0 ? errno : EIO;
    if (g_stdoutErrno == EPIPE) g_stdoutClosed = true;
  }
}

// The length of the UTF-8 sequence at s (valid and shortest form), else 0.
size_t Utf8Length(const unsigned char *s, size_t left) {
  // Reads s[0] at once, so left must be at least 1. The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9,
  // which is not below 0x80, so the length is 2.
  const unsigned char c = s[0];
  size_t n = 0;
  uint32_t min = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  // min rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and values past
  // U+10FFFF are no characters either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

Failure FailureOf(const std::error_code &ec) {
  Failure f;
  f.message = Describe(ec);
  if (ec.category() == ruvgif::category()) {
    const QKRC rc = static_cast<QKRC>(ec.value());
    f.name = std::string(ruvgif::code_name(rc));
    f.text = std::string(ruvgif::code_text(rc));
  } else {
    // glibc returns null for a number it has no name for; EIO then stands in, so name is not built
    // from a null pointer.
    const char *name = ::strerrorname_np(ec.value());
    f.name = name != nullptr ? name : "EIO";
    f.text = ec.message();
  }
  return f;
}

Failure FailureOf(std::string name, std::string message) {
  Failure f;
  f.name = std::move(name);
  // Copied before message is moved from on the next line.
  f.text = message;
  f.message = std::move(message);
  return f;
}

std::string Describe(const std::error_code &ec) {
  if (ec.category() == ruvgif::category()) {
    const QKRC rc = static_cast<QKRC>(ec.value());
    std::string name(ruvgif::code_name(rc));
    if (name.empty()) name = "code " + std::to_string(rc);
    return std::string(ruvgif::code_text(rc)) + " (" + name + ")";
  }
  return "cannot open: " + ec.message();
}

bool Cancelled(const std::error_code &ec) { return ec == ruvgif::make_error_code(RUVERR_CANCELED); }

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    char hex[8];
    // The escapes must be tested before Utf8Length, which accepts every byte below 0x80 and would
    // let quotes and control characters through raw.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
      ++i;
    } else if (const size_t n = Utf8Length(s + i, text.size() - i); n > 0) {
      out.append(text, i, n);
      i += n;
    } else {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
      ++i;
    }
  }
  return out + "\"";
}

void Fail(const std::string &file, const std::string &what) {
  Line(stderr, "ruvgif: " + file + ": " + what);
}

void ErrLine(const std::string &line) { Line(stderr, line); }

void OutLine(const std::string &line) {
  if (g_stdoutClosed) return;
  Line(stdout, line);
}

bool WriteStdout(std::span<const uint8_t> bytes, std::string &error) {
  const std::lock_guard<std::mutex> lock(g_lines);
  // Pushes out buffered lines first, since write goes past the stdio buffer and would overtake
  // them.
  std::fflush(stdout);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A partial write just shortens the span and loops. A return of 0 carries no errno, so it is
    // reported as EIO rather than retried forever.
    if (n <= 0) {
      if (n < 0 && errno == EPIPE) {
        g_stdoutClosed = true;
        error.clear();
      } else {
        error = std::string("cannot write: ") + std::strerror(n < 0 ? errno : EIO);
      }
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

bool StdoutClosed() { return g_stdoutClosed; }

bool FinishStdout(std::string &error) {
  const std::lock_guard<std::mutex> lock(g_lines);
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (g_stdoutErrno == 0) g_stdoutErrno = errno;
  // A reader that left gives false with error untouched, so callers can tell it from a failure
  // worth reporting.
  if (g_stdoutErrno == EPIPE) {
    g_stdoutClosed = true;
    return false;
  }
  error = std::strerror(g_stdoutErrno != 0 ? g_stdoutErrno : EIO);
  return false;
}

}  // namespace report
