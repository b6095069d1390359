/*
 * Fills the input table by normalising each code to 0..1, squaring it and scaling the square to
 * 0..65535.
 */
#include "color/InputToFloatLUT.h"

namespace DUROVAV {

bool InputToFloatLUT::InitPayload(float* out, const InputToFloatLUT& key) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kPayloadElements); ++i) {
        double t;
        if (key.sixteenBit) {
            t = static_cast<double>(i) / 65535.0;
        } else {
            // Indices from 0x8000 turn negative in the cast and end as 0; 0x1000..0x7FFF end as
            // 4095.
            std::int32_t c = static_cast<std::int16_t>(static_cast<std::uint16_t>(i));
            if (c < 0) {
                c = 0;
            } else if (c > 4095) {
                c = 4095;
            }
            t = static_cast<double>(c) / 4095.0;
        }
        out[i] = static_cast<float>(65535.0 * (t * t));
    }
    return true;
}

}  // namespace DUROVAV
