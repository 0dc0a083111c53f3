// Small string helpers (ASCII, locale-independent).
#pragma once

#include <cstddef>
#include <cstdint>

const char *QkBoolText(int32_t f) noexcept;
const char *QkStrNotNull(const char *psz) noexcept;
int32_t QkStrIsEmpty(const char *psz) noexcept;
int32_t QkStrIsTrue(const char *psz) noexcept;
int32_t QkStrTrimRight(char *psz) noexcept;

// ASCII character classes and case folding on unsigned char values.
inline bool QkIsSpace(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline unsigned char QkToUpper(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
// Case-insensitive (ASCII) comparison of at most n characters; 0 when equal.
int QkStrNICmp(const char *a, const char *b, size_t n) noexcept;
// Upper-cases a string in place (ASCII).
void QkStrUpper(char *psz) noexcept;
// Bounded copy: copies at most cbDst - 1 characters and terminates; returns
// false when the source did not fit (the destination then holds the cut text).
bool QkStrCopy(char *pszDst, size_t cbDst, const char *pszSrc) noexcept;
// Leading white space, optional sign and digits, as the trace reads levels.
long QkStrToLong(const char *psz) noexcept;
