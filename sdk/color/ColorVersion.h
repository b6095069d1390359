#pragma once

#include <cstdint>

namespace DUROVAV {

// Internal colour-science versions.
constexpr int32_t kColorVersionLegacy = 2;
constexpr int32_t kColorVersion3 = 3;

// The version a decode uses, both in internal numbering: the requested version when it is at most 3
// and not below the clip's version, else 3.
int32_t ConformVersionClip(int32_t version, int32_t clipVersion);

}  // namespace DUROVAV
