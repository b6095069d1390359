/*
 * Carries a decode from delivered lines to rows handed out for processing. The constructor fixes
 * the output row distance, AllocatePlanes cuts one block into planes and table room, and bvalid_
 * then lets ValidateInput and ProcessLine use them. Distribute starts a phase whose parts share
 * phase_ and chunks_. PrepareOnce has to come before Target, or the packing target lacks the
 * scaled tables.
 */
#include "decode/BayerProcessor.h"

#include "color/PayloadCaches.h"
#include "decode/ImageGeometry.h"

namespace DUROVAV {

BayerProcessor::BayerProcessor(ImageProcessingJob& job, std::uint32_t outputWidth, ThreadingEngine* engine)
    : job_(&job), engine_(engine) {
    InputTableCache& cache = InputTableCache::Instance();
    cache.ReleaseItem(cache.GetItemFor(InputToFloatLUT(UsesFloatSamples(job))));
    rowBytes_ = ConvertRowStride(job, outputWidth);
}

std::uint16_t* BayerProcessor::AllocatePlanes(std::uint64_t own, std::uint64_t w, std::uint64_t h,
                                              PlaneBlock::Pool pool) {
    const std::uint64_t bayer = BayerPlanes::PlaneSamples(w, h);
    // Sizes count 16-bit samples, so byte amounts are divided by two. For w = 2048 and h = 1080 a
    // bordered plane has 2052 * 1084 = 2,224,368 samples, and the four take 8,897,472.
    const auto total = Add(Add(own, MulAdd(4, bayer)), kScaledTableBytes / sizeof(std::uint16_t));
    if (!total || *total > kMaxPlaneBlockBytes / sizeof(std::uint16_t) || !block_.Allocate(*total, pool)) {
        return nullptr;
    }
    std::uint16_t* const planes = block_.get();
    bayer_.green1 = planes + own;
    bayer_.green2 = bayer_.green1 + bayer;
    bayer_.red = bayer_.green2 + bayer;
    bayer_.blue = bayer_.red + bayer;
    scaledStorage_ = bayer_.blue + bayer;
    bayer_.w = static_cast<std::int32_t>(w);
    bayer_.h = static_cast<std::int32_t>(h);
    bvalid_ = true;
    if (block_.Reused()) {
        // Columns and rows no line reaches must read as 0, not as the previous frame: each row is cleared
        // before its first line (while it is in the cache anyway), the rows no line reaches before the
        // demosaic.
        rowCleared_.assign(std::size_t(h), 0);
        // One byte per row, so lines of different rows can set their flags at the same time.
        bayer_.rowCleared = rowCleared_.data();
    }
    return planes;
}

// All or nothing: with a window of 1000 and room for 8000, 8 parts are accepted, while 9 leave
// windowParts_ as it was.
void BayerProcessor::SetWindowParts(std::uint64_t window, std::uint64_t room) {
    const std::uint64_t parts = Engine().Parts();
    if (parts <= std::uint64_t(INT32_MAX) && parts * window <= room) {
        windowParts_ = static_cast<std::int32_t>(parts);
    }
}

bool BayerProcessor::ValidateInput(std::uint32_t components, std::uint32_t bitDepth) {
    if (components != 4 || bitDepth != 12 || !bvalid_) {
        return false;
    }
    // A type without a packer passes without a look at its buffer or payload.
    return !HasPacker(job_->pixelType) || JobCanPack(*job_);
}

bool BayerProcessor::ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                                 std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                                 std::uint32_t parts) {
    // Without planes the line is dropped and still counts as handled; ValidateInput is where
    // missing planes are refused.
    if (!bvalid_) {
        return true;
    }
    return bayer_.StoreLine(lines, UsesFloatSamples(*job_), width, row, margins, position, part, parts);
}

ThreadingEngine& BayerProcessor::Engine() const { return engine_ != nullptr ? *engine_ : ThreadingEngine::Instance(); }

bool BayerProcessor::Distribute(std::uint32_t phase, std::int32_t first, std::int32_t last, std::int32_t rowsPerChunk) {
    // Both are set before the engine starts, since the running parts depend on them.
    phase_ = phase;
    chunks_.Reset(first, last, rowsPerChunk);
    return engine_ != nullptr ? engine_->Distribute(*this) : DistributeTillDone();
}

bool BayerProcessor::PrepareOnce() {
    if (prepared_) {
        return false;
    }
    // Set before the outcome is known, so tables that could not be made are not tried again and
    // scaledTables_ stays null.
    prepared_ = true;
    scaledTables_ =
        MakeScaledTables(job_->pixelType, UsesFloatSamples(*job_), job_->softwarePayload, scaledStorage_, scaled_)
            ? &scaled_
            : nullptr;
    return true;
}

PackTarget BayerProcessor::Target(std::int32_t W, std::int32_t H, const std::uint16_t* Rd, std::uint16_t* G,
                                  const std::uint16_t* Bd) const {
    PackTarget target = JobPackTarget(*job_, rowBytes_, W, H, Rd, G, Bd);
    target.scaled = scaledTables_;
    return target;
}

}  // namespace DUROVAV
