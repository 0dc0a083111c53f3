// String helpers: ASCII only, no locale dependence.
#include "platform/qkstring.h"

#include <cstring>

#include "trace/trace.h"

namespace {
// Tests, compares, trims, copies and parses C strings byte by byte, with results that don't change
// with the locale. The functions keep no state, and those that modify text work in the caller's
// buffer.
constexpr const char *kSource = "qkstring.c";
}

const char *QkBoolText(int32_t f) noexcept { return f != 0 ? "true" : "false"; }

const char *QkStrNotNull(const char *psz) noexcept { return psz != nullptr ? psz : ""; }

int32_t QkStrIsEmpty(const char *psz) noexcept { return psz == nullptr || *psz == '\0'; }

int QkStrNICmp(const char *a, const char *b, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = QkToUpper(static_cast<unsigned char>(a[i]));
    unsigned char cb = QkToUpper(static_cast<unsigned char>(b[i]));
    // A string that ends early differs here, its terminator sorting first, so neither string is
    // read past its end.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

// A prefix comparison of fixed length: "YES" over 3, "TRUE" over 4, "1" over 1.
int32_t QkStrIsTrue(const char *psz) noexcept {
  if (QkStrIsEmpty(psz)) return 0;
  // Only the start has to match: "yesterday" and "10" are true, "on" is not.
  return QkStrNICmp(psz, "YES", 3) == 0 || QkStrNICmp(psz, "TRUE", 4) == 0 ||
         QkStrNICmp(psz, "1", 1) == 0;
}

int32_t QkStrTrimRight(char *psz) noexcept {
  if (psz == nullptr) {
    TrcError(nullptr, kSource, __LINE__, "Illegal parameter: string pointer is NULL");
    return 0;
  }
  int32_t cRemoved = 0;
  for (size_t i = std::strlen(psz); i > 0 && QkIsSpace(static_cast<unsigned char>(psz[i - 1]));
       --i) {
    psz[i - 1] = '\0';
    ++cRemoved;
  }
  return cRemoved;
}

void QkStrUpper(char *psz) noexcept {
  for (; *psz != '\0'; ++psz) *psz = static_cast<char>(QkToUpper(static_cast<unsigned char>(*psz)));
}

bool QkStrCopy(char *pszDst, size_t cbDst, const char *pszSrc) noexcept {
  if (cbDst == 0) return false;
  size_t cb = std::strlen(pszSrc);
  bool fFits = cb < cbDst;
  if (!fFits) cb = cbDst - 1;
  // memmove allows source and destination to overlap. With cbDst = 4, "abcdef" leaves "abc" and
  // returns false.
  std::memmove(pszDst, pszSrc, cb);
  pszDst[cb] = '\0';
  return fFits;
}

long QkStrToLong(const char *psz) noexcept {
  if (psz == nullptr) return 0;
  while (QkIsSpace(static_cast<unsigned char>(*psz))) ++psz;
  bool fNegative = false;
  if (*psz == '+' || *psz == '-') fNegative = *psz++ == '-';
  unsigned long ul = 0;
  for (; *psz >= '0' && *psz <= '9'; ++psz) ul = ul * 10 + static_cast<unsigned long>(*psz - '0');
  // Negating while still unsigned avoids signed overflow for the lowest long; "-12" gives 0 - 12,
  // which converts to -12.
  return static_cast<long>(fNegative ? 0UL - ul : ul);
}
