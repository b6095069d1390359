#pragma once
// The full-size Bayer processor: the decoded component planes (half the frame in each direction) are laid into
// four bordered Bayer planes as the lines arrive; Debayer then builds the full-resolution image in phases that
// run in chunks of rows on the threading engine.
//
// Without noise reduction the phases are fused: each chunk of quad rows is made in a small window of rows of
// its part (carved from the full-resolution planes, which nothing else needs then), so that its rows never
// leave the cache: the luma of its sites and of one quad row either side (TzD2DemosaicLuma), the edge-aware
// interpolation of green and the two differences (TzD2RGBAdaptive), with sharpening the blur of the chunk's
// green and the unsharp mask (from one more quad row and column either side, which the blur reaches), then
// colour and packing into the caller's buffer (the plain packers). These phases need nothing beyond a few
// columns either side, so a frame's stripes are started on as soon as they are delivered (ColumnsDelivered):
// the columns left of the stripe being decoded are made in the background on the engine while the decode goes
// on, and Debayer makes the rest.
//
// With noise reduction the phases run one after the other over whole planes:
//   phase 0  luma of every site (TzD2DemosaicLuma)
//            chroma noise reduction of the two difference planes: across rows, then (once every row is done)
//            down columns, each pass in bands (TzNR2Chroma9x9Band)
//   phase 1  edge-aware interpolation; without sharpening each chunk of rows is packed right after it is made,
//            in its part's window
//   blur     with sharpening: the blurred green of each band's rows (TzD2BlurGreenRows), so that the whole
//            blurred plane exists before any band sharpens green in place
//   phase 2  with sharpening: colour and packing into the caller's buffer (the Sharpen twins)
//
// Within a phase the parts share the rows through a counter that hands out chunks of rows (RowChunks): a part
// takes chunks until none is left, so that rows of unequal cost and parts that start late even out. Every row
// is computed from the same inputs whichever part takes it, and every output only from its window, so the
// result depends neither on the split nor on when the columns were made.
//
// The planes belong to the processor (one allocation of checked size, kept for the next decode). The demosaic
// and noise-reduction tables are process-wide and rebuilt only when their keys change: the detail factor for
// the demosaic kernels and bias table, the denoise level for the noise-reduction taps and bias table. The
// output tables scaled for the pixel type are made once per decode.

#include "decode/BayerProcessor.h"
#include "decode/DemosaicKernels.h"

#include <array>
#include <cstdint>

namespace DUROVAV {

class ProcessorRCPRFull final : public BayerProcessor {
public:
    enum Phase : std::uint32_t {
        kPhaseLuma = 0,
        kPhaseRGB = 1,
        kPhasePack = 2,
        kPhaseBlur = 5,
        kPhaseRGBPack = 6,       // phase 1 with each chunk packed at once (no sharpening)
        kPhaseNoiseRows = 8,     // noise reduction across rows, into the two scratch planes in red_
        kPhaseNoiseColumns = 9,  // noise reduction down the columns, back into the difference planes
        kPhaseLumaRGBPack = 10,  // phases 0 and 1 of each chunk at once in the part's window (no sharpening or
                                 // noise reduction)
        kPhaseNone = 255
    };
    // Quad rows per chunk of phases 0 and 1; the output-row phases take twice as many rows.
    static constexpr std::int32_t kQuadRowsPerChunk = 8;
    // Fewer delivered quad columns than this are left for Debayer.
    static constexpr std::int32_t kMinEarlyQuads = 64;

    // Stores the job, warms the input table, converts the job's row stride in place and allocates the planes
    // for a frame of twice the job's plane size. The flag is the clip interface's; nothing reads it.
    // `engine`: where the bands run; null for the process-wide engine.
    ProcessorRCPRFull(ImageProcessingJob& job, bool flag, ThreadingEngine* engine = nullptr);
    ~ProcessorRCPRFull() override;
    // Without sharpening or noise reduction, starts the fused phases on the delivered columns in the
    // background, on the engine, while the decode goes on.
    void ColumnsDelivered(std::uint32_t columns) override;
    // The phases; the answer is that of the last distribution (false when there was nothing to pack).
    bool Debayer() override;
    // Chunks of the current phase until none is left.
    void Job(std::int32_t part, std::int32_t parts) override;

    // Quad columns made while the decode went on (ColumnsDelivered).
    std::int32_t EarlyQuadColumns() const { return earlyQuads_; }

    // Process-wide tables and the keys they were built for.
    static float kernel[5][5];                // demosaic kernel, Gaussian of sigma 0.9
    static float kernelForSharpen[5][5];      // sharpening blur, Gaussian of sigma 0.6
    static float biasLUT[kBiasTableSize];     // detail bias table
    static float lut_radius;                  // 0.6 once built
    static float lut_detail;                  // detail factor the bias table was built for
    static std::int32_t noiseReductionLevel;  // denoise level of NR_kernelSeperable and NR_biasLUT (0: none)

    // Strength of the noise-reduction bias table for a denoise level.
    static float NoiseStrength(std::uint32_t level);

private:
    // Part `part`'s window: a chunk's three output planes, its luma rows and its blurred green.
    struct Window {
        std::uint16_t* rd;
        std::uint16_t* g;
        std::uint16_t* bd;
        std::uint16_t* luma;
        std::uint16_t* blurred;
    };
    std::size_t WindowSamples() const;
    Window PartWindow(std::int32_t part) const;
    // The fused phases over the chunks of the current distribution, in a part's window; the luma from
    // lumaPlane when given (made whole for the noise reduction), else made in the window.
    void FusedChunks(const Window& w, bool highPrecision, const std::uint16_t* lumaPlane);
    // Bordered quad columns each step of a fused run works on (the second of each pair 0: to the row's end).
    struct Ranges {
        std::int32_t luma0 = 2, luma1 = 0;      // luma into the whole plane (with noise reduction)
        std::int32_t across0 = 4, across1 = 0;  // noise reduction across rows, into the scratch planes
        std::int32_t down0 = 4, down1 = 0;      // noise reduction down columns, back into the difference planes
        std::int32_t quad0 = 2, quad1 = 0;      // the fused chunks: adaptive reconstruction to packing
    };
    // The next fused run after the earlier ones: up to the delivered image columns, or to the end (0).
    Ranges RangesUpTo(std::int64_t columns) const;
    // Makes r the current run and where the next one starts.
    void Commit(const Ranges& r);
    // The steps of a fused run: with noise reduction luma, across, down, then the fused chunks.
    void PlanSteps();
    void StartStep(std::int32_t step);
    // The current step's work of one part.
    void RunStep(std::int32_t part);
    // The last part of a step of an early run: the next step, or the run's end.
    void LastPartOfStep() noexcept;
    // Quads the fused phases make beyond a chunk's rows and columns: 1 with sharpening (the blur), else 0.
    std::int32_t Halo() const;
    // The fused phases (kPhaseLumaRGBPack) make the whole image.
    bool FusedDebayer() const;
    // Tables the phases read, made once per decode.
    void Prepare();

    std::uint32_t W_ = 0;
    std::uint32_t H_ = 0;
    float prc_detail_ = 1.0f;
    std::int32_t prc_sharpenStrength_ = 0;
    // The current fused run, and where the next starts: the quads, the luma and the smoothing down columns.
    Ranges ranges_;
    std::int32_t earlyEnd_ = 2;
    std::int32_t earlyQuads_ = 0;
    std::int32_t lumaEnd_ = 2;
    std::int32_t noiseEnd_ = 4;
    std::array<std::int32_t, 4> steps_{};
    std::int32_t stepCount_ = 0;
    std::int32_t step_ = 0;

    std::uint16_t* red_ = nullptr;
    std::uint16_t* green_ = nullptr;
    std::uint16_t* blue_ = nullptr;
    std::uint16_t* luma_ = nullptr;
};

}  // namespace DUROVAV
