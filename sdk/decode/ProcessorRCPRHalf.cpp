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
    const auto total = Add(Add(MulAdd(3, out), MulAdd(4, bayer)), kScaledTableBytes / sizeof(std::uint16_t));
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
    scaledStorage_ = bayer_.blue + bayer;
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
        // Columns and rows no line reaches must read as 0, not as the previous frame: each row is cleared
        // before its first line (while it is in the cache anyway), the rows no line reaches before the
        // demosaic.
        rowCleared_.assign(std::size_t(h), 0);
        bayer_.rowCleared = rowCleared_.data();
    }
}

ProcessorRCPRHalf::~ProcessorRCPRHalf()
{
    // An early distribution still reads the planes (a decode that failed after it was started).
    early_.Finish(Engine());
}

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

ThreadingEngine& ProcessorRCPRHalf::Engine() const
{
    return engine_ != nullptr ? *engine_ : ThreadingEngine::Instance();
}

void ProcessorRCPRHalf::Prepare()
{
    if (prepared_) {
        return;
    }
    prepared_ = true;
    scaledTables_ = MakeScaledTables(job_->pixelType, UsesFloatSamples(*job_), job_->softwarePayload, scaledStorage_,
                                     scaled_)
                        ? &scaled_
                        : nullptr;
}

void ProcessorRCPRHalf::ColumnsDelivered(std::uint32_t columns)
{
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
    Prepare();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows(std::int64_t(columns) + 2);  // every delivered column
    column0_ = earlyEnd_;
    column1_ = static_cast<std::int32_t>(end);
    earlyEnd_ = column1_;
    phase_ = kPhaseDemosaicPack;
    chunks_.Reset(2, bayer_.h + 2, kRowsPerChunk);
    early_.Start(Engine(), *this);
}

bool ProcessorRCPRHalf::Debayer()
{
    if (!bvalid_ || !JobCanPack(*job_)) {
        return false;
    }
    early_.Finish(Engine());
    Prepare();
    bayer_.ClearUnreachedRows();
    bayer_.CopyBorderRows();
    // The columns no early distribution took.
    column0_ = earlyEnd_;
    column1_ = 0;
    const bool result = Distribute(kPhaseDemosaicPack, 2, bayer_.h + 2, kRowsPerChunk);
    phase_ = kPhaseNone;
    return result;
}

void ProcessorRCPRHalf::Job(std::int32_t part, std::int32_t /*parts*/)
{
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
        PackTarget target = JobPackTarget(*job_, rowBytes_, bayer_.w, bayer_.h, r, g, b);
        target.scaled = scaledTables_;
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
    default:
        break;
    }
}

}  // namespace DUROVAV
