#include "decode/ProcessorRCPRHalf.h"

#include "color/PayloadCaches.h"
#include "decode/DemosaicKernels.h"
#include "decode/ImageGeometry.h"

#include <algorithm>

namespace DUROVAV {

ProcessorRCPRHalf::ProcessorRCPRHalf(ImageProcessingJob& job, bool flag, ThreadingEngine* engine)
    : job_(&job), engine_(engine), flag_(flag)
{
    InputTableCache& cache = InputTableCache::Instance();
    cache.ReleaseItem(cache.GetItemFor(InputToFloatLUT(UsesFloatSamples(job))));

    const std::uint64_t w = job.planeWidth;
    const std::uint64_t h = job.planeHeight;
    rowLength_ = ConvertRowStride(job, job.planeWidth);
    prc_sharpenStrength_ = static_cast<std::int32_t>(std::min<std::uint64_t>(6 * std::uint64_t(job.sharpen), INT32_MAX));

    if (w == 0 || h == 0 || !PlaneSidesFit(w + 4, h + 4)) {
        return;
    }
    const std::uint64_t out = w * h;
    const std::uint64_t bayer = BayerPlanes::PlaneSamples(w, h);
    const auto total = Add(MulAdd(3, out), MulAdd(4, bayer));
    if (!total || *total > kMaxPlaneBlockBytes / sizeof(std::uint16_t) || !block_.Allocate(*total, PlaneBlock::Pool::HalfSize)) {
        return;
    }
    red_ = block_.get();
    green_ = red_ + out;
    blue_ = green_ + out;
    bayer_.green1 = blue_ + out;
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

ProcessorRCPRHalf::~ProcessorRCPRHalf() = default;

bool ProcessorRCPRHalf::ValidateInput(std::uint32_t components, std::uint32_t bitDepth)
{
    if (components != 4 || bitDepth != 12 || !bvalid_) {
        return false;
    }
    return !HasPacker(job_->pixelType) || JobCanPack(*job_);
}

bool ProcessorRCPRHalf::ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                                    std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                                    std::uint32_t parts)
{
    if (!bvalid_) {
        return true;
    }
    return bayer_.StoreLine(lines, UsesFloatSamples(*job_), width, row, margins, position, part, parts);
}

bool ProcessorRCPRHalf::Distribute()
{
    return engine_ != nullptr ? engine_->Distribute(*this) : DistributeTillDone();
}

bool ProcessorRCPRHalf::Debayer()
{
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    bayer_.CopyBorderRows();
    phase_ = kPhaseDemosaic;
    Distribute();
    phase_ = kPhasePack;
    const bool result = Distribute();
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRHalf::Job(std::int32_t part, std::int32_t parts)
{
    switch (phase_) {
    case kPhaseDemosaic: {
        const BandRows b = QuadRowBand(part, parts, bayer_.h);
        const float scale = UsesFloatSamples(*job_) ? 1.0f : 16.0f;
        TzD2Demosaic4kto2K(bayer_.Stride(), bayer_.Rows(), 1.5f, 0.1f, static_cast<float>(prc_sharpenStrength_),
                           bayer_.red, bayer_.green1, bayer_.green2, bayer_.blue, red_, green_, blue_, b.start, b.end,
                           scale);
        break;
    }
    case kPhasePack: {
        const BandRows b = OutputRowBand(part, parts, bayer_.h);
        PackBand(JobPackTarget(*job_, rowLength_, bayer_.w, bayer_.h, red_, green_, blue_), b.start, b.end);
        break;
    }
    default:
        break;
    }
}

}  // namespace DUROVAV
