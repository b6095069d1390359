#pragma once
// What chooses between the forms of V3A files: the file version, (major << 8) | minor, whose version-5 forms
// start at 0x500, and the camera type of the R1 camera ("R1"), whose files keep some older rules.

#include <cstdint>

namespace DUROVAV {

constexpr std::uint16_t kFirstVersion5 = 0x500;
constexpr std::uint16_t kCameraR1 = 0x5231;

}  // namespace DUROVAV
