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

#include "decode/BayerProcessor.h"

#include <cstdint>

namespace DUROVAV {

class ProcessorRCPRHalf final : public BayerProcessor {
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
    // The flag is the clip interface's; nothing reads it. `engine`: where the bands run; null for the
    // process-wide engine.
    ProcessorRCPRHalf(ImageProcessingJob& job, bool flag, ThreadingEngine* engine = nullptr);
    ~ProcessorRCPRHalf() override;
    // Starts the demosaic and packing of the delivered columns in the background, on the engine, while the
    // decode goes on.
    void ColumnsDelivered(std::uint32_t columns) override;
    bool Debayer() override;
    // Chunks of the current phase until none is left.
    void Job(std::int32_t part, std::int32_t parts) override;

    // Quad columns made while the decode went on (ColumnsDelivered).
    std::int32_t EarlyQuadColumns() const { return earlyEnd_ - 2; }
    // Six times the job's sharpen level.
    std::int32_t SharpenStrength() const { return prc_sharpenStrength_; }

private:
    std::int32_t prc_sharpenStrength_ = 0;
    // Bordered quad columns of the current distribution (column1_ 0: to the row's end), and where the early
    // distributions of delivered columns stopped.
    std::int32_t column0_ = 2;
    std::int32_t column1_ = 0;
    std::int32_t earlyEnd_ = 2;

    std::uint16_t* red_ = nullptr;
    std::uint16_t* green_ = nullptr;
    std::uint16_t* blue_ = nullptr;
};

}  // namespace DUROVAV
