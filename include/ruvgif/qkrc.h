/* Return codes shared by every operation of the library. */
#ifndef RUVGIF_QKRC_H
#define RUVGIF_QKRC_H

#include <stdint.h>

/* Unsigned 32-bit result of every operation; 0 is success. Values above 52
 * (the handler's RUVERR_ codes among them) pass through every layer unchanged. */
typedef uint32_t QKRC;

/* Zero has to stay the success value: Check in the Python module throws only for an error code
   that tests true, which a zero value does not. */
#define QK_OK                    0u
/* The Python module raises this code itself when a read reports a depth it can't lay out, such as
   2-bit indices or a canvas that isn't 32-bit. */
#define QKERR_ERROR              1u
/* FailArgument attaches this code, so a Python ArgumentError carries code 2. */
#define QKERR_ILLEGAL_PARAMETER  2u
#define QKERR_ILLEGAL_HANDLE     3u
#define QKERR_ILLEGAL_FORMAT     4u
#define QKERR_PARAMETER_MISMATCH 5u
#define QKERR_OUT_OF_RESOURCES   6u
#define QKERR_OUT_OF_RANGE       7u
#define QKERR_NOT_FOUND          8u
#define QKERR_NOT_SUPPORTED      9u
#define QKERR_BUSY               10u
#define QKERR_FILE_OPEN          11u
#define QKERR_FILE_READ          12u
#define QKERR_FILE_WRITE         13u
#define QKERR_DISK_FULL          14u
#define QKERR_EXISTS             15u
#define QKERR_ILLEGAL_USAGE      16u
#define QKERR_INTERRUPTED        17u
#define QKERR_TIMEOUT            18u
#define QKERR_OWNER_DIED         19u
#define QKERR_CANCELED           20u
#define QKERR_FILE_CLOSE         21u
#define QKERR_NOT_IMPLEMENTED    22u
#define QKERR_FIREWALL           23u
#define QKERR_FILE_INFO          24u
#define QKERR_ACCESS             25u
#define QKERR_FILE_ERASE         26u
#define QKERR_FILE_COPY          27u
#define QKERR_MQUEUE_BUSY        28u
#define QKERR_DIRSEARCH_ALLOC    29u
#define QKERR_DIRSEARCH_OPEN     30u
#define QKERR_DIRSEARCH_NEXT     31u
#define QKERR_NOT_INITIALIZED    32u
#define QKERR_IGNORED            33u
#define QKERR_ENUM_NOMOREDATA    34u
#define QKERR_FILE_LOCKED        35u
#define QKERR_DRIVE_LOCKED       36u
#define QKERR_SYNTAX             37u
#define QKERR_NOT_COMPLETE       38u
#define QKERR_FILE_CREATE        39u
#define QKERR_NO_MORE_DATA       40u
#define QKERR_NESTING            41u
#define QKERR_FILE_SHARING       42u
#define QKERR_ARRAY_OVERFLOW     43u
#define QKERR_OUT_OF_MEMORY      44u
#define QKERR_TYPE_MISMATCH      45u
#define QKERR_ILLEGAL_FUNCTION   46u
#define QKERR_HANDLE_BUSY        47u
#define QKERR_OBJECT_TOOLARGE    48u
#define QKERR_BUFFER_TOO_SMALL   49u
#define QKERR_EMPTY_DOC          50u
#define QKERR_PROPERTY_NOT_SET   51u
/* 52 ends the contiguous run that starts at QK_OK. A code added here would break the rule that
   values above 52 pass through every layer unchanged. */
#define QKERR_DEFAULTS_USED      52u

/* The handler's own codes; they lie above the QKERR_ table. */
#define RUVERR_BAD_HANDLER      0x1001u
/* These numbers reach Python callers as the exception's code attribute, in decimal: 0x1002 arrives
   as 4098. Renumbering one changes what scripts compare against. */
#define RUVERR_BAD_ATTRIBUTE    0x1002u
#define RUVERR_NOT_SPECIFIED    0x1003u
#define RUVERR_BAD_COMBINATION  0x1004u
#define RUVERR_NO_MEMORY        0x1005u
#define RUVERR_READ             0x1006u
/* The run has gaps: 0x1007, 0x100C and 0x1011 have no name here, so code that walks the range
   can't assume that each value is defined. */
#define RUVERR_NOT_GIF          0x1008u
#define RUVERR_BAD_MODE         0x1009u
#define RUVERR_BAD_CODE_SIZE    0x100Au
/* This is 4107, distinct from QKERR_BUFFER_TOO_SMALL (49). A test for one does not catch the
   other; the same holds for RUVERR_NO_MEMORY and QKERR_OUT_OF_MEMORY. */
#define RUVERR_BUFFER_TOO_SMALL 0x100Bu
#define RUVERR_NOTHING_WRITTEN  0x100Du
#define RUVERR_BAD_COMPRESSION  0x100Eu
#define RUVERR_NO_IMAGE         0x100Fu
#define RUVERR_NO_PALETTE       0x1010u
#define RUVERR_CANCELED         0x1012u

#endif
