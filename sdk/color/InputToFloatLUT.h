#pragma once
// The input table: the integer codes the wavelet decoder delivers turned into linear f32 sensor values.

#include <cstddef>
#include <cstdint>

namespace DUROVAV {

// Key of the input-table cache: true for colour-science version 3 input (16-bit codes), false for legacy input
// (12-bit codes). Its payload is a table of kPayloadElements f32 indexed by the input code.
struct InputToFloatLUT {
    static constexpr std::size_t kPayloadElements = 65536;

    explicit InputToFloatLUT(bool sixteenBitCodes = false) : sixteenBit(sixteenBitCodes) {}

    bool operator==(const InputToFloatLUT& other) const { return sixteenBit == other.sixteenBit; }

    // true: out[i] = 65535 * (i / 65535)^2. false: with c = i read as a signed 16-bit value and clamped to
    // 0..4095, out[i] = 65535 * (c / 4095)^2. Computed in double, rounded to f32. Never fails.
    static bool InitPayload(float* out, const InputToFloatLUT& key);

    // The entry of an index computed instead of looked up: the same f32 as the table's for every index of
    // both keys (the square in double times 1 / 65535, or 65535 / 4095^2, rounds as 65535 (t t) does).
    static float Entry(std::uint32_t index, bool sixteenBit) {
        if (sixteenBit) {
            const double v = static_cast<double>(index & 0xFFFFu);
            return static_cast<float>(v * v * (1.0 / 65535.0));
        }
        std::int32_t c = static_cast<std::int16_t>(static_cast<std::uint16_t>(index));
        c = c < 0 ? 0 : (c > 4095 ? 4095 : c);
        const double v = static_cast<double>(c);
        return static_cast<float>(v * v * (65535.0 / (4095.0 * 4095.0)));
    }

    bool sixteenBit;
};

static_assert(sizeof(InputToFloatLUT) == 1);

}  // namespace DUROVAV
