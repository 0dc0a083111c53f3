// Placeholder: returns "not implemented" until this module is built.
#include "concurrency/sembase.h"

QKRC SemCreateMutex(HMTX *, const char *, int32_t, int32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemOpenMutex(HMTX *, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemRequestMutex(HMTX, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemReleaseMutex(HMTX) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemCloseMutex(HMTX) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemCreateEvent(HEV *, const char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemOpenEvent(HEV *, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemCloseEvent(HEV) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemWaitEvent(HEV, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemPostEvent(HEV) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC SemResetEvent(HEV) noexcept { return QKERR_NOT_IMPLEMENTED; }
