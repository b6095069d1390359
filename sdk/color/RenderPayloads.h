#pragma once
// Render payloads: everything a decode needs to turn linear sensor values into output values for one look.
// Built by ImageProcessingSettingsInt::InitPayload into memory owned by a payload cache, read-only afterwards.
// A builder writes every part that a reader of that look's case uses; the rest of the memory keeps whatever
// it held before (the caches reuse it).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace DUROVAV {

constexpr std::int32_t kSoftwareTableEntries = 65536;
constexpr std::int32_t kLegacyTableEntries = 4096;
constexpr std::int32_t kBoardTableEntries = 4096;

// Software payload, read by the line processors and packers.
//  - version 3: each table pointer names its own table of 65,536 f32 output values 0..1
//    (video range: 0.0627451..0.9215687);
//  - version 3 with linear half-float output (gamma 254): all three pointers name the red table, whose first
//    half holds 65,536 u16 half-float codes (halfFloatCodes());
//  - legacy: all three pointers name the red table, whose first 4,096 entries hold f32 output values.
struct IPPointers {
    float tables[3][kSoftwareTableEntries];  // red, green, blue
    float matrix[16];                        // 4x4 row-major; rows 0..2: three coefficients and an offset
    float clipLevels[3];                     // red, green, blue; with clipInverses the highlight parameters
    float clipInverses[3];
    float* redTable;
    float* greenTable;
    float* blueTable;

    // The half-float codes of linear half-float output, in the storage of the red table.
    std::uint16_t* halfFloatCodes() { return reinterpret_cast<std::uint16_t*>(tables[0]); }
    const std::uint16_t* halfFloatCodes() const { return reinterpret_cast<const std::uint16_t*>(tables[0]); }
    // The six highlight-reconstruction parameters (for DRX): the clip levels followed by their inverses.
    void highlightParameters(float out[6]) const {
        for (int k = 0; k < 3; ++k) {
            out[k] = clipLevels[k];
            out[k + 3] = clipInverses[k];
        }
    }
};

static_assert(std::is_standard_layout_v<IPPointers> && std::is_trivially_copyable_v<IPPointers>);
static_assert(offsetof(IPPointers, tables) == 0);
static_assert(offsetof(IPPointers, matrix) == 0xC0000);
static_assert(offsetof(IPPointers, clipInverses) == offsetof(IPPointers, clipLevels) + 3 * sizeof(float));

// Board payload, uploaded to an accelerator board: 4,096-entry integer tables 0..65535 (one u32 half-float
// code per entry for linear half-float output) and the render matrix.
struct IPPointersRuvoza {
    std::uint32_t tables[4][kBoardTableEntries];  // red, green, blue, and a table of zeros
    float matrix[16];                             // as in IPPointers
};

static_assert(std::is_standard_layout_v<IPPointersRuvoza> && std::is_trivially_copyable_v<IPPointersRuvoza>);
static_assert(offsetof(IPPointersRuvoza, tables) == 0);
static_assert(offsetof(IPPointersRuvoza, matrix) == 0x10000);
static_assert(sizeof(IPPointersRuvoza) == 0x10000 + 16 * sizeof(float));

// HDRx payload: the seven tables of the HDRx table blend.
struct IPPointersHDR {
    std::uint16_t blendTable[65536];
    float blendCurve[65536];
    std::uint16_t highlightTable[65536];
    std::uint16_t halfTo16Table[65536];
    std::uint16_t redTable[65536];
    std::uint16_t greenTable[65536];
    std::uint16_t blueTable[65536];
};

static_assert(std::is_standard_layout_v<IPPointersHDR> && std::is_trivially_copyable_v<IPPointersHDR>);
static_assert(offsetof(IPPointersHDR, blendTable) == 0);
static_assert(offsetof(IPPointersHDR, blendCurve) == 0x20000);
static_assert(offsetof(IPPointersHDR, highlightTable) == 0x60000);
static_assert(offsetof(IPPointersHDR, halfTo16Table) == 0x80000);
static_assert(offsetof(IPPointersHDR, redTable) == 0xA0000);
static_assert(offsetof(IPPointersHDR, greenTable) == 0xC0000);
static_assert(offsetof(IPPointersHDR, blueTable) == 0xE0000);
static_assert(sizeof(IPPointersHDR) == 0x100000);

}  // namespace DUROVAV
