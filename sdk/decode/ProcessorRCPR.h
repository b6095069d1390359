#pragma once
// The reduced-size line processor: at reduced sizes one sample of each component plane is one output pixel,
// so every row is coloured and packed as it arrives. Each pixel's red, green and blue are rebuilt from the
// green (component 0) and the blue and red differences (components 1 and 2), linearised through the input
// table, highlight-reconstructed, put through the payload's matrix and output tables and stored in the job's
// pixel type, in the layouts of the packers (Packers.h).
//
// Output pixel (x, y), with W x H the job's plane size and D the distance in bytes between output rows
// (ConvertRowStride: the job's row stride, or a row of W pixels of the type when that is larger):
//   8: (H - 1 - y) D + 4 x      9: (H - 1 - y) D + 16 x
//   10: y D + 2 x into each of three planes, which lie D H bytes apart
//   13, 17: y D + 4 x          14, 15: y D + 6 x          16: y D + 3 x
//   18: y D + 9 floor(x/2), a pixel pair in nine bytes; a pair split between two stripes is written half by
//       half, and the last pixel of a row of odd width is dropped (the row has no room for it).
// Every write stays inside row y, columns 0..W - 1, and every read inside the line.

#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

namespace reduced {
class ScaledTables;
}

class ProcessorRCPR final : public LineProcessor {
public:
    // Stores the job, converts its row stride in place into row units and sets the row length.
    explicit ProcessorRCPR(ImageProcessingJob& job);
    ~ProcessorRCPR() override;

    // Four 12-bit components (the job decodes the first three), a plane size within bounds, and, for a pixel
    // type that writes, a buffer and a software payload with its tables.
    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override;

    // Colours and packs one row. Stops the decode only when a component line is missing.
    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row, std::uint32_t margins,
                     std::uint32_t position, std::uint32_t part, std::uint32_t parts) override;

    // Each row writes only its own output row; the 12-bit pairs shared with the next stripe merge atomically.
    bool ConcurrentLines() const override { return true; }

    // Distance in bytes between output rows (of one plane for type 10).
    std::uint64_t RowBytes() const { return rowBytes_; }

private:
    ImageProcessingJob* job_;
    std::uint64_t rowBytes_;
    std::uint8_t* planes_[3];  // type 10 only
    bool sizesValid_;
    std::unique_ptr<const reduced::ScaledTables> scaled_;  // the payload's tables scaled for the pixel type
};

}  // namespace DUROVAV
