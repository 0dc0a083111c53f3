// The C++ tests' comparison of two images: size, depth, layout, pixels and
// colour table (the transparent index and interlace flag are checked where
// they matter).
#pragma once

#include <gtest/gtest.h>

#include "ruvgif.hpp"

inline void ExpectSameImage(const ruvgif::Image &a, const ruvgif::Image &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.bpp, b.bpp);
  EXPECT_EQ(a.stride, b.stride);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.palette, b.palette);
}
