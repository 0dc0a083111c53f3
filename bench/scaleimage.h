// The images of the scale benchmark: 8-bit pictures like a photograph after
// palette reduction, the same at every size when looked at closely, so that
// the cost per pixel of two sizes compares like with like.
#pragma once

#include <cstdint>

#include "benchwriters.h"

namespace ruvbench {

// A side x side image (side a multiple of 4), the host's buffer only.
Image ScaleImage(uint32_t side);

}  // namespace ruvbench
