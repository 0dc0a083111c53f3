// Heap bytes of the benchmark program, counted by its own malloc, calloc,
// realloc, free and the aligned allocations, which forward to the C
// library's and, while a count runs, add and take away each block's usable
// size. Everything allocates through them: the library (its memory hooks
// call malloc and free), giflib, the C++ runtime. Only with glibc and
// without a sanitizer that brings its own allocator (ASan, TSan, MSan);
// there HeapCounted is false and a count stays at zero.
#pragma once

#include <cstdint>

namespace ruvbench {

bool HeapCounted();

// Live heap bytes above the level when the count started.
struct HeapUse {
  int64_t peak = 0;  // the most at any moment of the count
  int64_t end = 0;   // at its end
};

// One count at a time.
void HeapCountStart();
HeapUse HeapCountStop();

// The heap while run runs.
template <typename Run>
HeapUse CountHeap(Run &&run) {
  HeapCountStart();
  run();
  return HeapCountStop();
}

}  // namespace ruvbench
