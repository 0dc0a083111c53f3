// Marks the twelve exported entries; everything else stays hidden.
#pragma once

#define RUV_EXPORT extern "C" __attribute__((visibility("default")))

// Defines an exported alias NAME of the entry TARGET (same signature).
#define RUV_ALIAS(ret, name, target, params) \
  RUV_EXPORT ret name params noexcept __attribute__((alias(#target)))
// Same, for an exported name that is a reserved identifier in C++: the symbol
// gets its name from an assembler label, the C++ declaration another one.
#define RUV_ALIAS_ASM(ret, cxxname, symbol, target, params) \
  RUV_EXPORT ret cxxname params noexcept __asm__(symbol) __attribute__((alias(#target)))
