// The return-code table: each row is the code's name padded to 27 columns,
// then its description, so that descriptions start in column 28.
#include "trace/qkrctab.h"

#include <array>
#include <string_view>

namespace {

// Turns a return code into a printable row by using the code itself as the array index. A row's
// position is therefore its meaning: a new code's row goes at the index equal to its value, and
// the fallback row has to stay last, because the lookup takes it from the end. A compile-time
// check guards the column layout, but it can't notice two rows that have changed places.
constexpr std::array<const char *, 54> kRcRows = {
    "QK_OK                      good return code",
    "QKERR_ERROR                unspecified error",
    "QKERR_ILLEGAL_PARAMETER    illegal parameter",
    "QKERR_ILLEGAL_HANDLE       illegal handle",
    "QKERR_ILLEGAL_FORMAT       illegal format",
    "QKERR_PARAMETER_MISMATCH   parameters do not match",
    "QKERR_OUT_OF_RESOURCES     out of resources",
    "QKERR_OUT_OF_RANGE         parameter out of range",
    "QKERR_NOT_FOUND            object not found",
    "QKERR_NOT_SUPPORTED        function not supported",
    "QKERR_BUSY                 object is busy",
    "QKERR_FILE_OPEN            error opening file",
    "QKERR_FILE_READ            error reading file",
    "QKERR_FILE_WRITE           error writing file",
    "QKERR_DISK_FULL            disk full",
    "QKERR_EXISTS               object already exists",
    "QKERR_ILLEGAL_USAGE        function used in invalid way/context",
    "QKERR_INTERRUPTED          function was interrupted",
    "QKERR_TIMEOUT              function has not been completed during specified time",
    "QKERR_OWNER_DIED           owner of requested/used object died",
    "QKERR_CANCELED             function was canceled",
    "QKERR_FILE_CLOSE           error closing file",
    "QKERR_NOT_IMPLEMENTED      function not implemented",
    "QKERR_FIREWALL             blocked by firewall",
    "QKERR_FILE_INFO            error querying file information",
    "QKERR_ACCESS               access denied",
    "QKERR_FILE_ERASE           error erasing file",
    "QKERR_FILE_COPY            error copying file",
    "QKERR_MQUEUE_BUSY          message queue is busy",
    "QKERR_DIRSEARCH_ALLOC      error allocating directory search",
    "QKERR_DIRSEARCH_OPEN       error opening directory search",
    "QKERR_DIRSEARCH_NEXT       general find next error (also ok at read behind last item)",
    "QKERR_NOT_INITIALIZED      object not initialized",
    "QKERR_IGNORED              request ignored",
    "QKERR_ENUM_NOMOREDATA      no more items to enumerate",
    "QKERR_FILE_LOCKED          file is locked",
    "QKERR_DRIVE_LOCKED         drive is locked",
    "QKERR_SYNTAX               syntax error",
    "QKERR_NOT_COMPLETE         function not complete",
    "QKERR_FILE_CREATE          error creating file",
    "QKERR_NO_MORE_DATA         no more data available",
    "QKERR_NESTING              nesting error",
    "QKERR_FILE_SHARING         file sharing violation",
    "QKERR_ARRAY_OVERFLOW       array overflow",
    "QKERR_OUT_OF_MEMORY        mem alloc failed",
    "QKERR_TYPE_MISMATCH        types do not match",
    "QKERR_ILLEGAL_FUNCTION     illegal function",
    "QKERR_HANDLE_BUSY          handle is busy",
    "QKERR_OBJECT_TOOLARGE      object too large",
    "QKERR_BUFFER_TOO_SMALL     more data available",
    "QKERR_EMPTY_DOC            document is empty",
    "QKERR_PROPERTY_NOT_SET     property not set",
    "QKERR_DEFAULTS_USED        function uses default behavior",
    "QKERR...UNKNOWN...",
};

constexpr bool RowsArePadded() {
  // The last row is left out, since the fallback text has no description. The check also catches a
  // row removed without lowering the array size: the fallback then moves up into the checked
  // range, where its 18 characters are too short.
  for (size_t i = 0; i + 1 < kRcRows.size(); ++i) {
    std::string_view row = kRcRows[i];
    // The length is tested first so that both indexes exist. Index 26 is column 27 and must be
    // blank, which limits a name to 26 characters; index 27 is column 28, where the description
    // has to begin. "QK_OK" thus takes 5 characters and 22 blanks.
    if (row.size() <= 27 || row[26] != ' ' || row[27] == ' ') return false;
  }
  return true;
}
static_assert(RowsArePadded(), "every description starts in column 28");

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char *QkRcText(QKRC rc) noexcept {
  // With 54 rows the limit is 53: code 52 still gets its own row, while 53 and above get the
  // fallback.
  return rc < kRcRows.size() - 1 ? kRcRows[rc] : kRcRows.back();
}
