#pragma once
// How far one picture is from another: mean differences of R, G and B in 8-bit codes over a 4 x 4 grid
// of patches and over the whole frame, each with the largest difference of a sample.

#include <cstdio>
#include <string>

#include "MediaFiles.h"

namespace mediafiles {

// Writes the heading and the differences of a from b; false (nothing written) when the sizes or
// depths differ.
bool PrintDifferences(std::FILE* out, const std::string& heading, const RgbPicture& a, const RgbPicture& b);

}  // namespace mediafiles
