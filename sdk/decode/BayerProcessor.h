#pragma once
// What the full-size and the half-size processor share: the job and its row distance, one block of planes of
// checked size (the processor's own planes, then the four bordered Bayer planes the lines are laid into, then
// the output tables scaled for the job's type), the input checks, the lines laid into the Bayer planes, the
// row windows of the engine's parts, and the distribution of a phase's chunks of rows on the engine, also in
// the background on delivered columns.

#include "decode/BackgroundRun.h"
#include "decode/BayerPlanes.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/PixelPipeline.h"
#include "decode/PlaneBlock.h"
#include "decode/ThreadingEngine.h"

#include <cstdint>
#include <vector>

namespace DUROVAV {

class BayerProcessor : public LineProcessor, public ThreadJob {
public:
    BayerProcessor(const BayerProcessor&) = delete;
    BayerProcessor& operator=(const BayerProcessor&) = delete;

    // Four 12-bit components and planes that exist; with a packer type, a buffer and a software payload.
    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override;
    // Lays the row into the four Bayer planes.
    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row, std::uint32_t margins,
                     std::uint32_t position, std::uint32_t part, std::uint32_t parts) override;
    // Each row writes only its own row of the four planes.
    bool ConcurrentLines() const override { return true; }

    // Distance in bytes between output rows (of one plane for type 10).
    std::uint64_t RowBytes() const { return rowBytes_; }
    bool PlanesValid() const { return bvalid_; }
    // The four Bayer planes the lines were laid into.
    const BayerPlanes& Bayer() const { return bayer_; }

protected:
    // Stores the job, warms its input table and converts its row stride in place for output rows of
    // `outputWidth` pixels. `engine`: where the phases run; null for the process-wide engine.
    BayerProcessor(ImageProcessingJob& job, std::uint32_t outputWidth, ThreadingEngine* engine);
    ~BayerProcessor() override = default;

    // The block of `own` samples of the processor's planes, then the Bayer planes of w x h samples and the
    // scaled tables; null (and the planes not valid) when the sizes are refused or there is no memory.
    std::uint16_t* AllocatePlanes(std::uint64_t own, std::uint64_t w, std::uint64_t h, PlaneBlock::Pool pool);
    // Every part of the engine gets a row window of `window` samples when all fit in `room` samples.
    void SetWindowParts(std::uint64_t window, std::uint64_t room);
    ThreadingEngine& Engine() const;
    // Runs the phase over rows first .. last - 1 in chunks of `rowsPerChunk`.
    bool Distribute(std::uint32_t phase, std::int32_t first, std::int32_t last, std::int32_t rowsPerChunk);
    // True the first time in a decode: the output tables are then scaled for the job's type.
    bool PrepareOnce();
    // The job's packing target for output planes of W x H, with the scaled tables.
    PackTarget Target(std::int32_t W, std::int32_t H, const std::uint16_t* Rd, std::uint16_t* G,
                      const std::uint16_t* Bd) const;
    // Waits for a background run still reading the planes; every processor's destructor calls it first.
    void FinishEarly() { early_.Finish(Engine()); }

    ImageProcessingJob* job_;
    ThreadingEngine* engine_;
    std::uint64_t rowBytes_ = 0;
    std::uint32_t phase_ = 255;  // the current phase; 255 none (each processor's kPhaseNone)
    RowChunks chunks_;
    bool bvalid_ = false;
    std::int32_t windowParts_ = 0;  // parts that have a window of rows (0: chunks go to the whole planes)
    BackgroundRun early_;           // the runs on delivered columns
    BayerPlanes bayer_;

private:
    bool prepared_ = false;
    PlaneBlock block_;
    std::vector<std::uint8_t> rowCleared_;               // per image row, for a block that held an earlier frame
    std::uint16_t* scaledStorage_ = nullptr;             // kScaledTableBytes in the block
    pixel::ScaledTables scaled_;                         // the job's output tables scaled for its type
    const pixel::ScaledTables* scaledTables_ = nullptr;  // &scaled_ once made for this decode
};

}  // namespace DUROVAV
