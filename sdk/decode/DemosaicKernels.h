#pragma once
// Demosaic and chroma noise-reduction kernels of the full-size and half-size processors.
//
// Bayer planes are four u16 planes with one sample per 2x2 quad and a 2-sample border on every side:
// S = quads per row + 4 (the stride), R = quad rows + 4. Quad (x, y) stands for the full-resolution sites
//   G1(x, y) -> (2x, 2y)      Rd(x, y) -> (2x + 1, 2y)
//   Bd(x, y) -> (2x, 2y + 1)  G2(x, y) -> (2x + 1, 2y + 1)
// i.e. green/red on even rows and blue/green on odd rows. Greens are 0..65535 (16-bit input) or 0..4095
// (12-bit input); differences are (X - G)/2 + 32768 or (X - G)/2 + 2048.
//
// The luma plane L is 2S x 2R (stride 2S) on the bordered full-resolution grid, always on the 12-bit scale;
// its 4-sample border holds 1023. Full-size outputs are W = 2(S - 4) samples per row without border; the
// half-size outputs are S - 4 samples per row.
//
// Band arguments row0..row1 are bordered quad rows (row1 exclusive); they are clipped to 2 .. R - 2, the rows
// whose windows stay inside the planes. Across a row every kernel works on quads 2 .. S - 3, or on the bordered
// quad columns column0 .. column1 - 1 when given (clipped to those; column1 0 means S - 2): every output is a
// function of its window alone, so a row split into column ranges gives the same values.
//
// A 5x5 kernel k is addressed k[i + 2][j + 2] for offset (i, j), i horizontal, j vertical; all kernels here
// are symmetric.

#include <cstdint>

namespace DUROVAV {

// Bias tables: 8,192 f32 indexed by a luma difference d (-4095..4095) at d + 4095.
inline constexpr int32_t kBiasTableSize = 8192;
inline constexpr int32_t kBiasCentre = 4095;
// Value of the luma border.
inline constexpr uint16_t kLumaBorder = 1023;

// Luma kernel (Gaussian of sigma 0.9) and the reciprocal sums of its green taps, built on first use and
// rebuilt when the precision changes.
extern float dm_kernel[5][5];
extern float dm_k13total;  // 1 / sum of the 13 taps with i + j even, times 1/16 in high precision
extern float dm_k12total;  // 1 / sum of the 12 taps with i + j odd, times 1/16 in high precision
extern bool dm_UsedHighPrecision;
extern bool dm_Generated;

// Chroma noise-reduction taps (offset t at t + 4) and bias table; built by the full-size processor.
extern float NR_kernelSeperable[9];
extern float NR_biasLUT[kBiasTableSize];

// Instruction sets the pixel loops of TzD2DemosaicLuma and TzD2RGBAdaptive can run on. Every one gives the
// same results to the bit; the widest the processor supports is used, falling back to narrower ones (and to
// plain scalar code) for rows shorter than its vectors.
enum class KernelIsa : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The widest instruction set of this processor and build.
KernelIsa SupportedKernelIsa();
// The instruction set in use.
KernelIsa ActiveKernelIsa();
// Holds the kernels to `isa` or narrower (never wider than supported); for tests and benchmarks. Not to be
// called while kernels run.
void ForceKernelIsa(KernelIsa isa);

// n Gaussian taps of the given sigma centred on index trunc(n/2), not normalised. Nothing when n < 1.
void TzD2AGaussian1DKernel(float* out, int32_t n, float sigma);

// Normalised 5x5 Gaussian: the outer product of five 1-D taps, scaled to sum 1.
void TzD25x5GaussianKernel(float k[5][5], float sigma);

// Bell-shaped range weights of a luma difference into an 8,192-entry table: a sets the fall-off, 1/b the floor.
void TzD2BiasBellFunctionAbsLUT(float* table, float a, float b);

// Builds the luma kernel when needed and sets the 4-sample luma border to 1023. G1 and G2 are not read.
void TzD2DemosaicLumaInitAndEdges(int32_t S, int32_t R, const uint16_t* G1, const uint16_t* G2, uint16_t* L,
                                  bool highPrecision);

// Luma of every site of the band's quads: the normalised Gaussian mean of the greens in the 5x5 window,
// clamped to maximum. Writes luma rows 2y and 2y + 1 of each quad row y; L starts at luma row lumaRow0 (0: the
// whole plane; else a window of the rows the band needs).
void TzD2DemosaicLuma(int32_t S, int32_t R, const uint16_t* G1, const uint16_t* G2, uint16_t* L, int32_t row0,
                      int32_t row1, int32_t maximum, int32_t lumaRow0 = 0, int32_t column0 = 2, int32_t column1 = 0);

// Edge-aware interpolation of red difference, green and blue difference to full resolution: every output
// site is the mean of its source's samples in the 5x5 window, weighted by k times the bias of the luma
// difference, times 16 unless highPrecision. Writes output rows 2(y - 2) and 2(y - 2) + 1 of each quad row y;
// the output planes start at output row outRow0 (0: whole planes; else a window of the band's rows), and L at
// luma row lumaRow0 (it must hold luma rows 2 row0 - 2 .. 2 row1 + 1 of the clipped band).
void TzD2RGBAdaptive(int32_t S, int32_t R, const float k[5][5], const float* bias, const uint16_t* Rd,
                     const uint16_t* G1, const uint16_t* Bd, const uint16_t* G2, const uint16_t* L, uint16_t* outRd,
                     uint16_t* outG, uint16_t* outBd, int32_t row0, int32_t row1, bool highPrecision,
                     int32_t outRow0 = 0, int32_t lumaRow0 = 0, int32_t column0 = 2, int32_t column1 = 0);

// Separable 9-tap luma-guided smoothing of Rd, then Bd, in place. scratch has stride S and S*R samples.
// The two outermost image samples on every side keep their values.
void TzNR2Chroma9x9(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratch,
                    int32_t maximum);

// TzNR2Chroma9x9 in bands, with a scratch plane for each difference plane so that both are smoothed at once;
// the same results. Pass 0 smooths across rows row0..row1 - 1 (of 0 .. R - 1) of Rd and Bd into their scratch
// planes; pass 1 smooths down the columns of the scratch planes back into rows row0..row1 - 1 (of 4 .. R - 5)
// of Rd and Bd. Bands of one pass may run at once; pass 1 needs every band of pass 0 complete. Only columns
// column0 .. column1 - 1 of 4 .. S - 5 are smoothed when given (column1 0: to S - 5): pass 0 reads Rd and Bd
// four columns either side of them, pass 1 only their own columns of the scratch planes.
void TzNR2Chroma9x9Band(int32_t S, int32_t R, uint16_t* Rd, uint16_t* Bd, const uint16_t* L, uint16_t* scratchRd,
                        uint16_t* scratchBd, int32_t maximum, int32_t pass, int32_t row0, int32_t row1,
                        int32_t column0 = 4, int32_t column1 = 0);

// Half-size demosaic: one output pixel per quad, centred on its first-green site. Differences are Gaussian
// means (sigma); green uses the difference-of-Gaussians sharpened kernel K1 + sharpen*(K1 - K2), with K2 of
// sigma + sigmaStep. Results are multiplied by scale and clamped to 0..65535. Output row y - 2 for quad row y;
// the output planes start at output row outRow0.
void TzD2Demosaic4kto2K(int32_t S, int32_t R, float sigma, float sigmaStep, float sharpen, const uint16_t* Rd,
                        const uint16_t* G1, const uint16_t* G2, const uint16_t* Bd, uint16_t* outRd, uint16_t* outG,
                        uint16_t* outBd, int32_t row0, int32_t row1, float scale, int32_t outRow0 = 0,
                        int32_t column0 = 2, int32_t column1 = 0);

}  // namespace DUROVAV
