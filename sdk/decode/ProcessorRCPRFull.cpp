#include "decode/ProcessorRCPRFull.h"

#include "decode/ImageGeometry.h"

#include <algorithm>

namespace DUROVAV {

float ProcessorRCPRFull::kernel[5][5] = {};
float ProcessorRCPRFull::kernelForSharpen[5][5] = {};
float ProcessorRCPRFull::biasLUT[kBiasTableSize] = {};
float ProcessorRCPRFull::lut_radius = 0.0f;
float ProcessorRCPRFull::lut_detail = 0.0f;
std::int32_t ProcessorRCPRFull::noiseReductionLevel = 0;

namespace {

// A side of the frame: twice the plane's, held to 32 bits.
std::uint32_t Twice(std::uint64_t side) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * side, UINT32_MAX));
}

}  // namespace

float ProcessorRCPRFull::NoiseStrength(std::uint32_t level) {
    switch (level) {
    case 2: return 500.0f;
    case 3: return 250.0f;
    case 4: return 100.0f;
    case 5: return 50.0f;
    case 6: return 10.0f;
    default: return 1000.0f;
    }
}

ProcessorRCPRFull::ProcessorRCPRFull(ImageProcessingJob& job, bool, ThreadingEngine* engine)
    : BayerProcessor(job, Twice(job.planeWidth), engine), W_(Twice(job.planeWidth)), H_(Twice(job.planeHeight)) {
    const std::uint64_t w = job.planeWidth;
    const std::uint64_t h = job.planeHeight;
    prc_detail_ = DetailFactor(job.detail);
    prc_sharpenStrength_ = static_cast<std::int32_t>(std::min<std::uint32_t>(job.sharpen, INT32_MAX));

    if (w == 0 || h == 0 || !PlaneSidesFit(2 * w + 8, 2 * h + 8)) {
        return;
    }
    const std::uint64_t full = 4 * w * h;
    // red_ also holds the noise reduction's two scratch planes.
    const std::uint64_t redSamples = std::max(full, 2 * BayerPlanes::PlaneSamples(w, h));
    const std::uint64_t lumaSamples = (2 * w + 8) * (2 * h + 8);
    const auto own = Add(MulAdd(2, full, redSamples), lumaSamples);
    std::uint16_t* const p = own ? AllocatePlanes(*own, w, h, PlaneBlock::Pool::FullSize) : nullptr;
    if (p == nullptr) {
        return;
    }
    red_ = p;
    green_ = red_ + redSamples;
    blue_ = green_ + full;
    luma_ = blue_ + full;
    // Row windows of the parts, in green_ .. blue_ (see PartWindow); red_ keeps the noise reduction's scratch
    // planes.
    SetWindowParts(WindowSamples(), 2 * full);
}

ProcessorRCPRFull::~ProcessorRCPRFull() {
    // An early distribution still reads the planes (a decode that failed after it was started).
    FinishEarly();
}

// A part's window: three planes of the output rows of a chunk and of one quad row either side (which the
// blur of sharpening reaches), the luma rows of those quad rows and of one more either side, and the blurred
// green of the chunk's output rows (W + 8 samples a row).
std::size_t ProcessorRCPRFull::WindowSamples() const {
    const std::size_t plane = 2 * (std::size_t(kQuadRowsPerChunk) + 2) * std::size_t(W_);
    const std::size_t luma = 2 * (std::size_t(kQuadRowsPerChunk) + 4) * 2 * std::size_t(bayer_.Stride());
    const std::size_t blurred = 2 * std::size_t(kQuadRowsPerChunk) * (std::size_t(W_) + 8);
    return 3 * plane + luma + blurred;
}

ProcessorRCPRFull::Window ProcessorRCPRFull::PartWindow(std::int32_t part) const {
    const std::size_t plane = 2 * (std::size_t(kQuadRowsPerChunk) + 2) * std::size_t(W_);
    const std::size_t luma = 2 * (std::size_t(kQuadRowsPerChunk) + 4) * 2 * std::size_t(bayer_.Stride());
    std::uint16_t* const base = green_ + std::size_t(part) * WindowSamples();
    return Window{base, base + plane, base + 2 * plane, base + 3 * plane, base + 3 * plane + luma};
}

bool ProcessorRCPRFull::FusedDebayer() const { return bvalid_ && JobCanPack(*job_) && windowParts_ > 0; }

ProcessorRCPRFull::Ranges ProcessorRCPRFull::RangesUpTo(std::int64_t columns) const {
    // The run after the earlier ones, up to the delivered image columns (bordered columns 2 .. columns + 1,
    // with the left border), or (columns 0) to the rows' ends.
    Ranges r;
    const bool toEnd = columns <= 0;
    const auto limit = [&](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 2, std::int64_t(bayer_.w) + 2));
    };
    r.quad0 = earlyEnd_;
    if (job_->denoise == 0) {
        // Quad x needs Bayer columns up to x + 2 (the luma of its right neighbour), one more with sharpening.
        r.quad1 = toEnd ? 0 : limit(columns - Halo());
        return r;
    }
    // With noise reduction, the difference planes are smoothed in place, so each run smooths them down the
    // columns only up to b, and across the rows four columns further (the next run's column pass needs those,
    // and their inputs are gone once this run's column pass is done): the pass across rows reads four columns
    // either side, and the luma of those sites a quad further. Quad x then needs the smoothed differences up
    // to x + 1 (x + 2 with sharpening).
    const std::int64_t b = columns - 7;
    r.luma0 = lumaEnd_;
    r.across0 = noiseEnd_ == 4 ? 4 : noiseEnd_ + 4;
    r.down0 = noiseEnd_;
    if (toEnd) {
        r.luma1 = r.across1 = r.down1 = r.quad1 = 0;
    } else {
        r.luma1 = limit(b + 8);
        r.across1 = limit(b + 4);
        r.down1 = limit(b);
        r.quad1 = limit(b - 1 - Halo());
    }
    return r;
}

void ProcessorRCPRFull::Commit(const Ranges& r) {
    ranges_ = r;
    earlyEnd_ = r.quad1;
    if (job_->denoise != 0) {
        lumaEnd_ = r.luma1;
        noiseEnd_ = r.down1;
    }
}

void ProcessorRCPRFull::StartStep(std::int32_t step) {
    step_ = step;
    const std::int32_t phase = steps_[std::size_t(step)];
    phase_ = static_cast<std::uint32_t>(phase);
    if (phase == kPhaseNoiseRows || phase == kPhaseNoiseColumns) {
        chunks_.Reset(0, bayer_.Rows(), kQuadRowsPerChunk);
    } else {
        chunks_.Reset(2, bayer_.h + 2, kQuadRowsPerChunk);
    }
}

void ProcessorRCPRFull::PlanSteps() {
    stepCount_ = 0;
    if (job_->denoise != 0) {
        steps_[std::size_t(stepCount_++)] = kPhaseLuma;
        steps_[std::size_t(stepCount_++)] = kPhaseNoiseRows;
        steps_[std::size_t(stepCount_++)] = kPhaseNoiseColumns;
    }
    steps_[std::size_t(stepCount_++)] = kPhaseLumaRGBPack;
}

void ProcessorRCPRFull::LastPartOfStep() noexcept {
    // Every other part is done with this step.
    if (step_ + 1 >= stepCount_) {
        early_.End();
        return;
    }
    StartStep(step_ + 1);
    try {
        early_.Again(Engine());
    } catch (...) {
        // The remaining steps on this thread: the smoothing in place cannot be left half done.
        for (std::int32_t step = step_;;) {
            RunStep(0);
            if (++step >= stepCount_) break;
            StartStep(step);
        }
        early_.End();
    }
}
std::int32_t ProcessorRCPRFull::Halo() const { return prc_sharpenStrength_ >= 1 ? 1 : 0; }

void ProcessorRCPRFull::Prepare() {
    if (!PrepareOnce()) {
        return;
    }
    const bool highPrecision = UsesFloatSamples(*job_);
    if (lut_radius != 0.6f || lut_detail != prc_detail_) {
        TzD25x5GaussianKernel(kernel, 0.9f);
        TzD25x5GaussianKernel(kernelForSharpen, 0.6f);
        TzD2BiasBellFunctionAbsLUT(biasLUT, prc_detail_ * prc_detail_, 10.0f);
        lut_radius = 0.6f;
        lut_detail = prc_detail_;
    }
    const std::uint32_t denoise = job_->denoise;
    if (denoise != 0 && std::int64_t(denoise) != noiseReductionLevel) {
        const float s = NoiseStrength(denoise);
        TzD2AGaussian1DKernel(NR_kernelSeperable, 9, 2.0f);
        TzD2BiasBellFunctionAbsLUT(NR_biasLUT, s * s, 1000.0f);
        noiseReductionLevel = static_cast<std::int32_t>(std::min<std::uint32_t>(denoise, INT32_MAX));
    }
    TzD2DemosaicLumaInitAndEdges(bayer_.Stride(), bayer_.Rows(), bayer_.green1, bayer_.green2, luma_, highPrecision);
}

void ProcessorRCPRFull::ColumnsDelivered(std::uint32_t columns) {
    if (!FusedDebayer()) {
        return;
    }
    if (early_.Busy()) {
        return;  // still at earlier columns: the next call, or Debayer, takes these too
    }
    const Ranges next = RangesUpTo(columns);
    if (next.quad1 - next.quad0 < kMinEarlyQuads) {
        return;
    }
    Prepare();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows(std::int64_t(columns) + 2);  // every delivered column
    Commit(next);
    earlyQuads_ = next.quad1 - 2;
    PlanSteps();
    StartStep(0);
    early_.Start(Engine(), *this);
}

bool ProcessorRCPRFull::Debayer() {
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    early_.Finish(Engine());
    Prepare();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows();
    const std::uint32_t denoise = job_->denoise;
    const std::int32_t quadRows = bayer_.h + 2;
    const std::int32_t outputRows = static_cast<std::int32_t>(H_);
    bool result = false;
    if (FusedDebayer()) {
        // The columns no early run took, step after step.
        Commit(RangesUpTo(0));
        PlanSteps();
        for (std::int32_t step = 0; step < stepCount_; ++step) {
            StartStep(step);
            result = engine_ != nullptr ? engine_->Distribute(*this) : DistributeTillDone();
        }
        phase_ = kPhaseNone;
        return result;
    }
    ranges_ = Ranges{};
    Distribute(kPhaseLuma, 2, quadRows, kQuadRowsPerChunk);
    if (denoise != 0) {
        Distribute(kPhaseNoiseRows, 0, bayer_.Rows(), kQuadRowsPerChunk);
        Distribute(kPhaseNoiseColumns, 0, bayer_.Rows(), kQuadRowsPerChunk);
    }
    if (prc_sharpenStrength_ >= 1) {
        Distribute(kPhaseRGB, 2, quadRows, kQuadRowsPerChunk);
        Distribute(kPhaseBlur, 0, outputRows, 2 * kQuadRowsPerChunk);
        result = Distribute(kPhasePack, 0, outputRows, 2 * kQuadRowsPerChunk);
    } else {
        result = Distribute(kPhaseRGBPack, 2, quadRows, kQuadRowsPerChunk);
    }
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRFull::FusedChunks(const Window& w, bool highPrecision, const std::uint16_t* lumaPlane) {
    const std::int32_t S = bayer_.Stride();
    const std::int32_t R = bayer_.Rows();
    const std::int32_t W = static_cast<std::int32_t>(W_);
    const std::int32_t H = static_cast<std::int32_t>(H_);
    const std::int32_t maximum = job_->colorVersion < 3 ? 4095 : 65535;
    const std::size_t lumaStride = 2 * std::size_t(S);
    const std::int32_t halo = Halo();
    PackTarget target = Target(W, H, w.rd, w.g, w.bd);
    // Quad columns quad0 .. quad1 - 1 (quad1 0: to the row's end) and their output pixels, made from the
    // adaptive reconstruction of `halo` more quads either side (which the blur reaches) and the luma of one
    // more.
    const std::int32_t column0 = ranges_.quad0;
    const std::int32_t column1 = ranges_.quad1;
    const std::int32_t pixel0 = 2 * (column0 - 2);
    const std::int32_t pixel1 = column1 == 0 ? 0 : 2 * (column1 - 2);
    target.column0 = pixel0;
    target.column1 = pixel1;
    const std::int32_t quad0 = column0 - halo;
    const std::int32_t quad1 = column1 == 0 ? 0 : column1 + halo;
    const std::int32_t lumaColumn0 = quad0 - 1;
    const std::int32_t lumaColumn1 = column1 == 0 ? 0 : quad1 + 1;
    BandRows c{};
    while (chunks_.Next(c)) {
        // The chunk's output rows from the quad rows either side of it too, within the planes.
        const std::int32_t first = std::max(c.start - halo, 2);
        const std::int32_t last = std::min(c.end + halo, R - 2);
        const std::uint16_t* luma = lumaPlane;
        std::int32_t lumaRow0 = 0;
        if (luma == nullptr) {
            // Luma of quad rows first - 1 .. last, which the adaptive windows reach, in the window: the border
            // value outside quad rows 2 .. R - 3 and in the four columns either side, the luma kernel
            // elsewhere.
            const std::int32_t lumaFirst = first - 1;
            const std::int32_t lumaLast = last + 1;
            for (std::int32_t y = lumaFirst; y < lumaLast; ++y) {
                for (std::int32_t half = 0; half < 2; ++half) {
                    std::uint16_t* row = w.luma + (2 * std::size_t(y - lumaFirst) + std::size_t(half)) * lumaStride;
                    if (y < 2 || y >= R - 2) {
                        std::fill(row, row + lumaStride, kLumaBorder);
                    } else {
                        std::fill(row, row + 4, kLumaBorder);
                        std::fill(row + lumaStride - 4, row + lumaStride, kLumaBorder);
                    }
                }
            }
            TzD2DemosaicLuma(S, R, bayer_.green1, bayer_.green2, w.luma, lumaFirst, lumaLast, maximum, 2 * lumaFirst,
                             lumaColumn0, lumaColumn1);
            luma = w.luma;
            lumaRow0 = 2 * lumaFirst;
        }
        const std::int32_t planeRow0 = 2 * (first - 2);
        TzD2RGBAdaptive(S, R, kernel, biasLUT, bayer_.red, bayer_.green1, bayer_.blue, bayer_.green2, luma, w.rd, w.g,
                        w.bd, first, last, highPrecision, planeRow0, lumaRow0, quad0, quad1);
        const std::int32_t out0 = 2 * (c.start - 2);
        const std::int32_t out1 = 2 * (c.end - 2);
        if (halo != 0) {
            // The blur of the unsharpened green of the chunk's rows, then the unsharp mask in place.
            TzD2BlurGreenRows(W, H, kernelForSharpen, w.g, w.blurred, out0, out1, planeRow0, out0, pixel0, pixel1);
            TzD2SharpenGreen(W, H, prc_sharpenStrength_, 1.0f, w.g, w.blurred, out0, out1, planeRow0, out0, pixel0,
                             pixel1);
        }
        target.planeRow0 = planeRow0;
        PackBand(target, out0, out1);
    }
}

void ProcessorRCPRFull::Job(std::int32_t part, std::int32_t /*parts*/) {
    // The parts of an early run count down as they end, whatever happens in them; the last starts the run's
    // next step.
    const BackgroundRun::Part done(early_, [this]() noexcept { LastPartOfStep(); });
    RunStep(part);
}

void ProcessorRCPRFull::RunStep(std::int32_t part) {
    const std::int32_t S = bayer_.Stride();
    const std::int32_t R = bayer_.Rows();
    const std::int32_t W = static_cast<std::int32_t>(W_);
    const std::int32_t H = static_cast<std::int32_t>(H_);
    const bool highPrecision = UsesFloatSamples(*job_);
    BandRows c{};
    switch (phase_) {
    case kPhaseLuma: {
        const std::int32_t maximum = job_->colorVersion < 3 ? 4095 : 65535;
        while (chunks_.Next(c)) {
            TzD2DemosaicLuma(S, R, bayer_.green1, bayer_.green2, luma_, c.start, c.end, maximum, 0, ranges_.luma0,
                             ranges_.luma1);
        }
        break;
    }
    case kPhaseNoiseRows:
    case kPhaseNoiseColumns: {
        const std::int32_t maximum = job_->colorVersion < 3 ? 4095 : 65535;
        const std::int32_t pass = phase_ == kPhaseNoiseRows ? 0 : 1;
        std::uint16_t* const scratchBlue =
            red_ + BayerPlanes::PlaneSamples(std::uint64_t(bayer_.w), std::uint64_t(bayer_.h));
        const std::int32_t column0 = pass == 0 ? ranges_.across0 : ranges_.down0;
        const std::int32_t column1 = pass == 0 ? ranges_.across1 : ranges_.down1;
        while (chunks_.Next(c)) {
            TzNR2Chroma9x9Band(S, R, bayer_.red, bayer_.blue, luma_, red_, scratchBlue, maximum, pass, c.start, c.end,
                               column0, column1);
        }
        break;
    }
    case kPhaseRGB:
    case kPhaseRGBPack: {
        const bool pack = phase_ == kPhaseRGBPack;
        if (pack && part >= 0 && part < windowParts_) {
            // The chunk's rows in this part's window: quad rows y yield window rows 2(y - start), 2(y - start) + 1.
            const Window w = PartWindow(part);
            PackTarget target = Target(W, H, w.rd, w.g, w.bd);
            while (chunks_.Next(c)) {
                const std::int32_t first = 2 * (c.start - 2);
                TzD2RGBAdaptive(S, R, kernel, biasLUT, bayer_.red, bayer_.green1, bayer_.blue, bayer_.green2, luma_,
                                w.rd, w.g, w.bd, c.start, c.end, highPrecision, first);
                target.planeRow0 = first;
                PackBand(target, first, 2 * (c.end - 2));
            }
            break;
        }
        PackTarget target = Target(W, H, red_, green_, blue_);
        while (chunks_.Next(c)) {
            TzD2RGBAdaptive(S, R, kernel, biasLUT, bayer_.red, bayer_.green1, bayer_.blue, bayer_.green2, luma_, red_,
                            green_, blue_, c.start, c.end, highPrecision);
            if (pack) {
                // Quad rows y yield output rows 2(y - 2) and 2(y - 2) + 1.
                PackBand(target, 2 * (c.start - 2), 2 * (c.end - 2));
            }
        }
        break;
    }
    case kPhaseLumaRGBPack:
        // A part without a window takes no chunk; the others take them all.
        if (part >= 0 && part < windowParts_) {
            FusedChunks(PartWindow(part), highPrecision, job_->denoise != 0 ? luma_ : nullptr);
        }
        break;
    case kPhaseBlur:
        while (chunks_.Next(c)) {
            TzD2BlurGreenRows(W, H, kernelForSharpen, green_, luma_, c.start, c.end);
        }
        break;
    case kPhasePack: {
        PackTarget target = Target(W, H, red_, green_, blue_);
        while (chunks_.Next(c)) {
            if (prc_sharpenStrength_ >= 1) {
                SharpenPackBand(target, prc_sharpenStrength_, 1.0f, luma_, c.start, c.end);
            } else {
                PackBand(target, c.start, c.end);
            }
        }
        break;
    }
    default: break;
    }
}

}  // namespace DUROVAV
