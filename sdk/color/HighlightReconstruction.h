#pragma once

#include <cstdint>

namespace DUROVAV {

// Highlight reconstruction of one pixel of linear sensor values (with the 800 offset) in place.
// params: clip levels of red, green, blue, then their inverses; amount 0..1.
void DRX(float& r, float& g, float& b, const float* params, float amount);

// log2(iso/base) in stops; 0 when base or iso is not positive.
float TzISOtoExposure(int32_t base, int32_t iso);

}  // namespace DUROVAV
