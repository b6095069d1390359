#pragma once
// The start value of the key that scrambles the compact header of version-4 frames. Readers and the
// writers of version-4 frames (the test clip generator among them) share it.

#include <cstdint>

namespace DUROVAV {

inline constexpr std::uint8_t kV4ScrambleKeyStart = 0xA7;

}  // namespace DUROVAV
