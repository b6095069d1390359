#pragma once
// The reduced-size line processor: at reduced sizes one sample of each component plane is one output pixel,
// so every row is coloured and packed as it arrives. Each pixel's red, green and blue are rebuilt from the
// green (component 0) and the blue and red differences (components 1 and 2), linearised through the input
// table, highlight-reconstructed, put through the payload's matrix and output tables and stored in the job's
// pixel type, in the layouts of the packers (Packers.h).
//
// Output pixel (x, y), with W x H the job's plane size and L the output row length in pixels:
//   8: ((H - 1 - y) L + x) 4 bytes      9: ((H - 1 - y) L + x) 16 bytes
//   10: (y L + x) 2 bytes into each of three planes, which lie L H samples apart
//   13, 17: (y L + x) 4 bytes          14, 15: (y L + x) 6 bytes          16: (y L + x) 3 bytes
//   18: pair floor(x/2) of row y, rows floor(L/2) nine-byte pairs apart; a pair split between two stripes is
//       written half by half, and the last pixel of a row of odd width is dropped.
// Every write stays inside row y, columns 0..W - 1, and every read inside the line.

#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

namespace reduced {
class ScaledTables;
}

// 0 below 0, 65535 at 65536 and above.
constexpr std::int32_t CLAMPi2(std::int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

class ProcessorRCPR final : public LineProcessor {
public:
    // Stores the job, converts its row stride in place into row units and sets the row length.
    explicit ProcessorRCPR(ImageProcessingJob& job);
    ~ProcessorRCPR() override;

    // Four 12-bit components (the job decodes the first three), a plane size within bounds, and, for a pixel
    // type that writes, a buffer and a software payload with its tables.
    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override;

    // Colours and packs one row. Stops the decode only when a component line is missing.
    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                     std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                     std::uint32_t parts) override;

    // Each row writes only its own output row; the 12-bit pairs shared with the next stripe merge atomically.
    bool ConcurrentLines() const override { return true; }

    std::uint32_t RowLength() const { return rowLength_; }

private:
    ImageProcessingJob* job_;
    std::uint32_t rowLength_;
    std::uint16_t* planes_[3];  // type 10 only
    bool sizesValid_;
    std::unique_ptr<const reduced::ScaledTables> scaled_;  // the payload's tables scaled for the pixel type
};

}  // namespace DUROVAV
