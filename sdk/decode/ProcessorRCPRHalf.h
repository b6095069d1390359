#pragma once
// The half-size (premium) processor: one output pixel per Bayer quad, built from all four component planes.
// The decoded planes (the output's size) are laid into four bordered Bayer planes as the lines arrive; Debayer
// then runs, in chunks of rows on the threading engine, the half-size demosaic with difference-of-Gaussians
// sharpening of green (TzD2Demosaic4kto2K) and, right after it while the rows are still in the cache, colour
// and packing of the same rows into the caller's buffer (the plain packers). The parts take chunks from a
// shared counter until none is left (RowChunks), so that the split does not depend on the number of parts.
// Each part makes its chunks in its own small window of rows, carved from the output planes, so that the
// demosaiced rows never leave the cache before they are packed. Every output pixel needs only the quads around
// it, so the columns of a frame's stripes are made in the background on the engine as soon as they are
// delivered (ColumnsDelivered), while the decode goes on, and Debayer makes the rest.
// The planes belong to the processor (one allocation of checked size), separate from the full-size
// processor's.

#include "decode/BackgroundRun.h"
#include "decode/BayerPlanes.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/PixelPipeline.h"
#include "decode/PlaneBlock.h"
#include "decode/ThreadingEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace DUROVAV {

class ProcessorRCPRHalf final : public LineProcessor, public ThreadJob {
public:
    enum Phase : std::uint32_t {
        kPhaseDemosaic = 3,
        kPhasePack = 4,
        kPhaseDemosaicPack = 6,  // each chunk demosaiced, then packed
        kPhaseNone = 255
    };
    // Quad rows (output rows) per chunk.
    static constexpr std::int32_t kRowsPerChunk = 8;
    // Fewer delivered quad columns than this are left for Debayer.
    static constexpr std::int32_t kMinEarlyQuads = 64;

    // Stores the job, warms the input table, converts the job's row stride in place and allocates the planes.
    // `engine`: where the bands run; null for the process-wide engine.
    ProcessorRCPRHalf(ImageProcessingJob& job, bool flag, ThreadingEngine* engine = nullptr);
    ~ProcessorRCPRHalf() override;
    ProcessorRCPRHalf(const ProcessorRCPRHalf&) = delete;
    ProcessorRCPRHalf& operator=(const ProcessorRCPRHalf&) = delete;

    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override;
    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                     std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                     std::uint32_t parts) override;
    // Each row writes only its own row of the four planes.
    bool ConcurrentLines() const override { return true; }
    // Starts the demosaic and packing of the delivered columns in the background, on the engine, while the
    // decode goes on.
    void ColumnsDelivered(std::uint32_t columns) override;
    bool Debayer() override;
    // Chunks of the current phase until none is left.
    void Job(std::int32_t part, std::int32_t parts) override;

    // Distance in bytes between output rows (of one plane for type 10).
    std::uint64_t RowBytes() const { return rowBytes_; }
    bool PlanesValid() const { return bvalid_; }
    // The four Bayer planes the lines were laid into.
    const BayerPlanes& Bayer() const { return bayer_; }
    // Quad columns made while the decode went on (ColumnsDelivered).
    std::int32_t EarlyQuadColumns() const { return earlyEnd_ - 2; }
    // Six times the job's sharpen level.
    std::int32_t SharpenStrength() const { return prc_sharpenStrength_; }

private:
    // Runs the phase over rows first .. last - 1 in chunks of `rowsPerChunk`.
    bool Distribute(std::uint32_t phase, std::int32_t first, std::int32_t last, std::int32_t rowsPerChunk);
    ThreadingEngine& Engine() const;
    // The scaled tables, made once per decode.
    void Prepare();

    ImageProcessingJob* job_;
    ThreadingEngine* engine_;
    std::uint64_t rowBytes_ = 0;
    [[maybe_unused]] bool flag_;  // given by the clip interface; nothing reads it
    std::uint32_t phase_ = kPhaseNone;
    RowChunks chunks_;
    std::int32_t prc_sharpenStrength_ = 0;
    bool bvalid_ = false;
    std::int32_t windowParts_ = 0;  // parts that have a window of rows (0: chunks go to the whole planes)
    bool prepared_ = false;
    // Bordered quad columns of the current distribution (column1_ 0: to the row's end), and where the early
    // distributions of delivered columns stopped.
    std::int32_t column0_ = 2;
    std::int32_t column1_ = 0;
    std::int32_t earlyEnd_ = 2;
    BackgroundRun early_;  // the runs on delivered columns

    PlaneBlock block_;
    std::vector<std::uint8_t> rowCleared_;  // per image row, for a block that held an earlier frame
    std::uint16_t* scaledStorage_ = nullptr;         // kScaledTableBytes in the block
    pixel::ScaledTables scaled_;                     // the job's output tables scaled for its type
    const pixel::ScaledTables* scaledTables_ = nullptr;  // &scaled_ once made for this decode
    std::uint16_t* red_ = nullptr;
    std::uint16_t* green_ = nullptr;
    std::uint16_t* blue_ = nullptr;
    BayerPlanes bayer_;
};

}  // namespace DUROVAV
