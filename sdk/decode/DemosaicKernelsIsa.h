#pragma once
// Vector forms of the luma, adaptive reconstruction, noise reduction and half-size loops, one set per x86
// instruction set, each in its own translation unit (DemosaicKernelsSse2.cpp, DemosaicKernelsAvx2.cpp,
// DemosaicKernelsAvx512.cpp) built from the shared body in DemosaicVector.h. Lanes are neighbouring quads of a
// row; every lane does exactly the scalar kernel's arithmetic in the scalar kernel's order, so the results are
// the same to the bit.
//
// A band holds quad rows first .. last - 1, already clipped to 2 .. R - 2, and quad columns x0 .. x1 - 1,
// clipped to 2 .. S - 2; every call needs at least as many quads per row (x1 - x0) as the instruction set has
// lanes.

#include <cstddef>
#include <cstdint>

namespace DUROVAV::demosaic {

struct LumaBand {
    std::ptrdiff_t S;
    const std::uint16_t* G1;
    const std::uint16_t* G2;
    std::uint16_t* L;
    std::ptrdiff_t first, last;
    const float (*k)[5];
    float greenTotal;         // factor of the sums at green sites
    float otherTotal;         // factor of the sums at red and blue sites
    float maximum;            // largest code, 0..65535
    std::ptrdiff_t lumaRow0;  // luma row held by the first row of L
    std::ptrdiff_t x0, x1;    // quad columns
};

struct AdaptiveBand {
    std::ptrdiff_t S;
    const float (*k)[5];
    const float* bias;
    const std::uint16_t* Rd;
    const std::uint16_t* G1;
    const std::uint16_t* Bd;
    const std::uint16_t* G2;
    const std::uint16_t* L;
    std::uint16_t* outRd;
    std::uint16_t* outG;
    std::uint16_t* outBd;
    std::ptrdiff_t first, last;
    float scale;
    std::ptrdiff_t outRow0;   // output row held by the first row of outRd, outG and outBd
    std::ptrdiff_t lumaRow0;  // luma row held by the first row of L
    std::ptrdiff_t x0, x1;    // quad columns
};

// One pass of the chroma noise reduction over one difference plane D, whose samples sit at full-resolution
// site (2c + sx, 2r + sy): across rows (pass 0: rows first .. last - 1 of D into scratch) or down the columns
// (pass 1: rows first .. last - 1 of scratch back into D), columns x0 .. x1 - 1, rows and columns already
// clipped (to 4 .. S - 5 for the columns).
struct NoiseBand {
    std::ptrdiff_t S;
    const std::uint16_t* in;  // D (pass 0) or scratch (pass 1)
    std::uint16_t* out;       // scratch (pass 0) or D (pass 1)
    const std::uint16_t* L;   // luma, stride 2 S
    const float* K;           // nine taps
    const float* B;           // bias table
    float maximum;
    int sx, sy;
    int pass;
    std::ptrdiff_t first, last;
    std::ptrdiff_t x0, x1;  // columns, within 4 .. S - 4
};

// One tap of a half-size mean: the sample at `sample` from the quad's own in `plane`, and its weight.
struct HalfTap {
    const std::uint16_t* plane;
    std::ptrdiff_t sample;
    float weight;
};

// One output of the half-size demosaic: the mean of its taps, summed in their order, over `total`.
struct HalfMean {
    const HalfTap* taps;
    int count;
    float total;
    std::uint16_t* out;  // output row y - 2 - outRow0 for quad row y, column x - 2 for quad column x
};

struct HalfBand {
    std::ptrdiff_t S;
    HalfMean mean[3];  // red difference, green, blue difference
    float scale;
    std::ptrdiff_t outRow0;
    std::ptrdiff_t first, last;
    std::ptrdiff_t x0, x1;  // quad columns
};

#if defined(__x86_64__) || defined(__i386__)
inline constexpr std::ptrdiff_t kSse2Lanes = 4;
inline constexpr std::ptrdiff_t kAvx2Lanes = 8;
inline constexpr std::ptrdiff_t kAvx512Lanes = 16;

void LumaSse2(const LumaBand& band);
void AdaptiveSse2(const AdaptiveBand& band);
void LumaAvx2(const LumaBand& band);
void AdaptiveAvx2(const AdaptiveBand& band);
void LumaAvx512(const LumaBand& band);
void AdaptiveAvx512(const AdaptiveBand& band);
void NoiseSse2(const NoiseBand& band);
void NoiseAvx2(const NoiseBand& band);
void NoiseAvx512(const NoiseBand& band);
void HalfSse2(const HalfBand& band);
void HalfAvx2(const HalfBand& band);
void HalfAvx512(const HalfBand& band);
#endif

}  // namespace DUROVAV::demosaic
