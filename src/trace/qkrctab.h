// The return-code table: one printable row per code.
#pragma once

#include "ruvgif/qkrc.h"

// The whole row for rc (name padded to 27 columns, then the description), or
// "QKERR...UNKNOWN..." for every code above 52. Never null.
const char *QkRcText(QKRC rc) noexcept;
