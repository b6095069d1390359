#include "decode/ProcessorRCPRFull.h"

#include "color/PayloadCaches.h"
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

void WarmInputTable(bool key)
{
    InputTableCache& cache = InputTableCache::Instance();
    cache.ReleaseItem(cache.GetItemFor(InputToFloatLUT(key)));
}

}  // namespace

float ProcessorRCPRFull::NoiseStrength(std::uint32_t level)
{
    switch (level) {
    case 2: return 500.0f;
    case 3: return 250.0f;
    case 4: return 100.0f;
    case 5: return 50.0f;
    case 6: return 10.0f;
    default: return 1000.0f;
    }
}

ProcessorRCPRFull::ProcessorRCPRFull(ImageProcessingJob& job, bool flag, ThreadingEngine* engine)
    : job_(&job), engine_(engine), flag_(flag)
{
    WarmInputTable(UsesFloatSamples(job));
    const std::uint64_t w = job.planeWidth;
    const std::uint64_t h = job.planeHeight;
    W_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * w, UINT32_MAX));
    H_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * h, UINT32_MAX));
    prc_detail_ = DetailFactor(job.detail);
    rowLength_ = ConvertRowStride(job, W_);
    prc_sharpenStrength_ = static_cast<std::int32_t>(std::min<std::uint32_t>(job.sharpen, INT32_MAX));

    // red_ also serves as the noise reduction's scratch plane of (w + 4)(h + 4) samples.
    if (w == 0 || h == 0 || !PlaneSidesFit(2 * w + 8, 2 * h + 8)) {
        return;
    }
    const std::uint64_t full = 4 * w * h;
    const std::uint64_t bayer = BayerPlanes::PlaneSamples(w, h);
    const std::uint64_t redSamples = std::max(full, bayer);
    const std::uint64_t lumaSamples = (2 * w + 8) * (2 * h + 8);
    const auto total = Add(Add(MulAdd(2, full, redSamples), lumaSamples), MulAdd(4, bayer));
    if (!total || *total > kMaxPlaneBlockBytes / sizeof(std::uint16_t)) {
        return;
    }
    if (!block_.Allocate(*total, PlaneBlock::Pool::FullSize)) {
        return;
    }
    std::uint16_t* p = block_.get();
    red_ = p;
    green_ = red_ + redSamples;
    blue_ = green_ + full;
    luma_ = blue_ + full;
    bayer_.green1 = luma_ + lumaSamples;
    bayer_.green2 = bayer_.green1 + bayer;
    bayer_.red = bayer_.green2 + bayer;
    bayer_.blue = bayer_.red + bayer;
    bayer_.w = static_cast<std::int32_t>(w);
    bayer_.h = static_cast<std::int32_t>(h);
    if (block_.Reused()) {
        // Columns and rows no line reaches must read as 0, not as the previous frame.
        std::fill(bayer_.green1, bayer_.green1 + 4 * bayer, std::uint16_t(0));
    }
    bvalid_ = true;
}

ProcessorRCPRFull::~ProcessorRCPRFull() = default;

bool ProcessorRCPRFull::ValidateInput(std::uint32_t components, std::uint32_t bitDepth)
{
    if (components != 4 || bitDepth != 12 || !bvalid_) {
        return false;
    }
    return !HasPacker(job_->pixelType) || JobCanPack(*job_);
}

bool ProcessorRCPRFull::ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                                    std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                                    std::uint32_t parts)
{
    if (!bvalid_) {
        return true;
    }
    return bayer_.StoreLine(lines, UsesFloatSamples(*job_), width, row, margins, position, part, parts);
}

bool ProcessorRCPRFull::Distribute()
{
    return engine_ != nullptr ? engine_->Distribute(*this) : DistributeTillDone();
}

bool ProcessorRCPRFull::Debayer()
{
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    const bool highPrecision = UsesFloatSamples(*job_);
    const std::int32_t maximum = job_->colorVersion < 3 ? 4095 : 65535;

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

    bayer_.CopyBorderRows();
    TzD2DemosaicLumaInitAndEdges(bayer_.Stride(), bayer_.Rows(), bayer_.green1, bayer_.green2, luma_, highPrecision);
    phase_ = kPhaseLuma;
    Distribute();
    if (denoise != 0) {
        TzNR2Chroma9x9(bayer_.Stride(), bayer_.Rows(), bayer_.red, bayer_.blue, luma_, red_, maximum);
    }
    phase_ = kPhaseRGB;
    Distribute();
    if (prc_sharpenStrength_ >= 1) {
        phase_ = kPhaseBlur;
        Distribute();
    }
    phase_ = kPhasePack;
    const bool result = Distribute();
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRFull::Job(std::int32_t part, std::int32_t parts)
{
    const std::int32_t S = bayer_.Stride();
    const std::int32_t R = bayer_.Rows();
    const std::int32_t W = static_cast<std::int32_t>(W_);
    const std::int32_t H = static_cast<std::int32_t>(H_);
    switch (phase_) {
    case kPhaseLuma: {
        const BandRows b = QuadRowBand(part, parts, bayer_.h);
        TzD2DemosaicLuma(S, R, bayer_.green1, bayer_.green2, luma_, b.start, b.end,
                         job_->colorVersion < 3 ? 4095 : 65535);
        break;
    }
    case kPhaseRGB: {
        const BandRows b = QuadRowBand(part, parts, bayer_.h);
        TzD2RGBAdaptive(S, R, kernel, biasLUT, bayer_.red, bayer_.green1, bayer_.blue, bayer_.green2, luma_, red_,
                        green_, blue_, b.start, b.end, UsesFloatSamples(*job_));
        break;
    }
    case kPhaseBlur: {
        const BandRows b = OutputRowBand(part, parts, H);
        TzD2BlurGreenRows(W, H, kernelForSharpen, green_, luma_, b.start, b.end);
        break;
    }
    case kPhasePack: {
        const BandRows b = OutputRowBand(part, parts, H);
        const PackTarget target = JobPackTarget(*job_, rowLength_, W, H, red_, green_, blue_);
        if (prc_sharpenStrength_ >= 1) {
            SharpenPackBand(target, prc_sharpenStrength_, 1.0f, luma_, b.start, b.end);
        } else {
            PackBand(target, b.start, b.end);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace DUROVAV
