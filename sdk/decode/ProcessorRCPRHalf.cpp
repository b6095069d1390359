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
    rowBytes_ = ConvertRowStride(job, job.planeWidth);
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
    bvalid_ = true;
    // Row windows of the parts: three planes of one chunk's rows each, in red_ .. blue_.
    const std::uint64_t parts = engine_ != nullptr ? engine_->Parts() : ThreadingEngine::Instance().Parts();
    const std::uint64_t window = 3 * std::uint64_t(kRowsPerChunk) * w;
    if (parts <= std::uint64_t(INT32_MAX) && parts * window <= 3 * out) {
        windowParts_ = static_cast<std::int32_t>(parts);
    }
    if (block_.Reused()) {
        // Columns and rows no line reaches must read as 0, not as the previous frame; the four planes are
        // cleared in chunks of rows on the engine.
        Distribute(kPhaseClear, 0, 4 * bayer_.Rows(), 16 * kRowsPerChunk);
        phase_ = kPhaseNone;
    }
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

bool ProcessorRCPRHalf::Distribute(std::uint32_t phase, std::int32_t first, std::int32_t last,
                                   std::int32_t rowsPerChunk)
{
    phase_ = phase;
    chunks_.Reset(first, last, rowsPerChunk);
    return engine_ != nullptr ? engine_->Distribute(*this) : DistributeTillDone();
}

bool ProcessorRCPRHalf::Debayer()
{
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    bayer_.CopyBorderRows();
    const bool result = Distribute(kPhaseDemosaicPack, 2, bayer_.h + 2, kRowsPerChunk);
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRHalf::Job(std::int32_t part, std::int32_t /*parts*/)
{
    BandRows c{};
    switch (phase_) {
    case kPhaseClear: {
        // Rows of the four planes one after the other: they lie back to back in the block.
        const std::size_t S = std::size_t(bayer_.Stride());
        while (chunks_.Next(c)) {
            std::fill(bayer_.green1 + std::size_t(c.start) * S, bayer_.green1 + std::size_t(c.end) * S,
                      std::uint16_t(0));
        }
        break;
    }
    case kPhaseDemosaicPack: {
        const float scale = UsesFloatSamples(*job_) ? 1.0f : 16.0f;
        const float sharpen = static_cast<float>(prc_sharpenStrength_);
        std::uint16_t* r = red_;
        std::uint16_t* g = green_;
        std::uint16_t* b = blue_;
        const bool windowed = part >= 0 && part < windowParts_;
        if (windowed) {
            const std::size_t samples = std::size_t(kRowsPerChunk) * std::size_t(bayer_.w);
            r = red_ + std::size_t(part) * 3 * samples;
            g = r + samples;
            b = g + samples;
        }
        PackTarget target = JobPackTarget(*job_, rowBytes_, bayer_.w, bayer_.h, r, g, b);
        while (chunks_.Next(c)) {
            // Quad row y yields output row y - 2; a window starts at the chunk's first row.
            const std::int32_t first = windowed ? c.start - 2 : 0;
            TzD2Demosaic4kto2K(bayer_.Stride(), bayer_.Rows(), 1.5f, 0.1f, sharpen, bayer_.red, bayer_.green1,
                               bayer_.green2, bayer_.blue, r, g, b, c.start, c.end, scale, first);
            target.planeRow0 = first;
            PackBand(target, c.start - 2, c.end - 2);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace DUROVAV
