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

    bool sixteenBit;
};

static_assert(sizeof(InputToFloatLUT) == 1);

}  // namespace DUROVAV
