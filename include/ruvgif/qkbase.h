/* Platform records that cross the host interface: the memory hooks, the stack
 * container (a host-made stream's origin stack is destroyed through them), the
 * local date and time, and the semaphore handle types. */
#ifndef RUVGIF_QKBASE_H
#define RUVGIF_QKBASE_H

#include <stdint.h>

#include "qkrc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Semaphore handles are numbers from the semaphore layer's own table; 0 is
 * never valid, so they stay 32-bit on every target. */
typedef uint32_t HMTX;
typedef uint32_t HEV;

/* Release operation stored in records that carry one (layer names, read
 * buffers, stack elements). */
typedef QKRC (*PFNQKFREE)(void *p);

/* The constant table of memory operations (QkMemQueryHooks). Sizes are 32-bit;
 * a size of 0 allocates one byte, so a null result always means failure. */
typedef struct QKMEMHOOKS {
  void *(*pfnAllocZero)(uint32_t cb);
  void *(*pfnAlloc)(uint32_t cb);
  void *(*pfnRealloc)(void *p, uint32_t cb);
  void (*pfnFree)(void *p);
  void (*pfnFreeString)(char *psz);
  char *(*pfnStrDup)(const char *psz);
} QKMEMHOOKS;

/* Growable LIFO of pointer-sized elements (steps of 16 elements).
 *   field        ILP32  LP64
 *   ulTag          0      0   "STAC" in memory order, 0 after destruction
 *   fLocked        4      4
 *   hmtx           8      8
 *   pHooks        12     16
 *   pItems        16     24
 *   pfnRelease    20     32
 *   cItems        24     40
 *   cAlloc        28     44
 *   size          32     48 */
typedef struct QKSTACK {
  uint32_t ulTag;
  int32_t fLocked;
  HMTX hmtx;
  const QKMEMHOOKS *pHooks;
  uintptr_t *pItems;
  PFNQKFREE pfnRelease;
  int32_t cItems;
  int32_t cAlloc;
} QKSTACK;
typedef QKSTACK *HQKSTACK;

/* Local date and time for trace stamps (8 bytes). */
typedef struct QKDATETIME {
  uint16_t usYear;
  uint8_t bMonth;
  uint8_t bDay;
  uint8_t bHour;
  uint8_t bMinute;
  uint8_t bSecond;
  uint8_t bHundredths;
} QKDATETIME;

#ifdef __cplusplus
}
#endif

#endif
