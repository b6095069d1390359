#include "decode/ProcessorRCPRHalf.h"

#include "decode/DemosaicKernels.h"
#include "decode/ImageGeometry.h"

#include <algorithm>

namespace DUROVAV {

ProcessorRCPRHalf::ProcessorRCPRHalf(ImageProcessingJob& job, bool, ThreadingEngine* engine)
    : BayerProcessor(job, job.planeWidth, engine) {
    const std::uint64_t w = job.planeWidth;
    const std::uint64_t h = job.planeHeight;
    prc_sharpenStrength_ =
        static_cast<std::int32_t>(std::min<std::uint64_t>(6 * std::uint64_t(job.sharpen), INT32_MAX));

    if (w == 0 || h == 0 || !PlaneSidesFit(w + 4, h + 4)) {
        return;
    }
    const std::uint64_t out = w * h;
    std::uint16_t* const p = AllocatePlanes(3 * out, w, h, PlaneBlock::Pool::HalfSize);
    if (p == nullptr) {
        return;
    }
    red_ = p;
    green_ = red_ + out;
    blue_ = green_ + out;
    // Row windows of the parts: three planes of one chunk's rows each, in red_ .. blue_.
    SetWindowParts(3 * std::uint64_t(kRowsPerChunk) * w, 3 * out);
}

ProcessorRCPRHalf::~ProcessorRCPRHalf() {
    // An early distribution still reads the planes (a decode that failed after it was started).
    FinishEarly();
}

void ProcessorRCPRHalf::ColumnsDelivered(std::uint32_t columns) {
    if (!bvalid_ || !JobCanPack(*job_)) {
        return;
    }
    // Bordered quad x reads Bayer columns up to x + 1; the delivered image columns are bordered columns
    // 2 .. columns + 1, with the left border. The ranges end on even quads: the packers take pixel pairs, and
    // quad x is output column x - 2.
    const std::int64_t end = std::min<std::int64_t>(columns, std::int64_t(bayer_.w) + 2) & ~std::int64_t{1};
    if (end - earlyEnd_ < kMinEarlyQuads) {
        return;
    }
    if (early_.Busy()) {
        return;  // still at earlier columns: the next call, or Debayer, takes these too
    }
    PrepareOnce();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows(std::int64_t(columns) + 2);  // every delivered column
    column0_ = earlyEnd_;
    column1_ = static_cast<std::int32_t>(end);
    earlyEnd_ = column1_;
    phase_ = kPhaseDemosaicPack;
    chunks_.Reset(2, bayer_.h + 2, kRowsPerChunk);
    early_.Start(Engine(), *this);
}

bool ProcessorRCPRHalf::Debayer() {
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    early_.Finish(Engine());
    PrepareOnce();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows();
    // The columns no early distribution took.
    column0_ = earlyEnd_;
    column1_ = 0;
    const bool result = Distribute(kPhaseDemosaicPack, 2, bayer_.h + 2, kRowsPerChunk);
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRHalf::Job(std::int32_t part, std::int32_t /*parts*/) {
    BandRows c{};
    switch (phase_) {
    case kPhaseDemosaicPack: {
        // An early run's parts count down as they end, whatever happens in them; it has one step.
        const BackgroundRun::Part done(early_, [this]() noexcept { early_.End(); });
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
        PackTarget target = Target(bayer_.w, bayer_.h, r, g, b);
        // Quad columns column0_ .. column1_ - 1 (column1_ 0: to the row's end) and their output pixels.
        target.column0 = column0_ - 2;
        target.column1 = column1_ == 0 ? 0 : column1_ - 2;
        while (chunks_.Next(c)) {
            // Quad row y yields output row y - 2; a window starts at the chunk's first row.
            const std::int32_t first = windowed ? c.start - 2 : 0;
            TzD2Demosaic4kto2K(bayer_.Stride(), bayer_.Rows(), 1.5f, 0.1f, sharpen, bayer_.red, bayer_.green1,
                               bayer_.green2, bayer_.blue, r, g, b, c.start, c.end, scale, first, column0_, column1_);
            target.planeRow0 = first;
            PackBand(target, c.start - 2, c.end - 2);
        }
        break;
    }
    default: break;
    }
}

}  // namespace DUROVAV
