// What the command says: errors and status lines on stderr, information and
// data on stdout, JSON strings for any file name. Lines are written whole,
// so parallel jobs never mix them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace report {

// A failure: a short name for programs ("RUVERR_NOT_GIF", "ENOENT") and
// the sentence people read ("not a GIF file (RUVERR_NOT_GIF)").
struct Failure {
  std::string name;
  std::string message;
  std::string text;  // the message without the name: what JSON carries
};

// A library code in words with its name; another error by its message.
std::string Describe(const std::error_code &ec);
Failure FailureOf(const std::error_code &ec);
Failure FailureOf(std::string name, std::string message);

bool Cancelled(const std::error_code &ec);

// A JSON string of any bytes: valid UTF-8 is kept, any other byte b is
// written as the character U+00bb.
std::string JsonString(const std::string &text);

// "ruvgif: FILE: WHAT" on stderr.
void Fail(const std::string &file, const std::string &what);
// A line on stderr or stdout.
void ErrLine(const std::string &line);
void OutLine(const std::string &line);

// Writes data to standard output. False when it cannot; a reader that went
// away is remembered (StdoutClosed) and not reported.
bool WriteStdout(std::span<const uint8_t> bytes, std::string &error);
bool StdoutClosed();

// Flushes standard output at the end: false (with error) when it failed.
bool FinishStdout(std::string &error);

}  // namespace report
