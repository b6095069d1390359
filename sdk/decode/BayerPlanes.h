#pragma once
// What the full-size and half-size processors share: the four bordered Bayer planes the decoded lines are
// laid into, the bands their phases split into, and the packing target of their job.
//
// A bordered plane of a w x h component image has stride S = w + 4 and h + 4 rows; image sample (x, y) lives at
// (x + 2, y + 2). Lines fill the image columns and, from the leftmost and rightmost pieces, the two left and
// right border columns; the top and bottom border rows are copied from the first and last image rows before
// the demosaic.

#include "decode/ImageProcessingJob.h"
#include "decode/Packers.h"

#include <atomic>
#include <cstdint>

namespace DUROVAV {

struct BayerPlanes {
    std::uint16_t* green1 = nullptr;  // component 0
    std::uint16_t* blue = nullptr;    // component 1, blue difference
    std::uint16_t* red = nullptr;     // component 2, red difference
    std::uint16_t* green2 = nullptr;  // component 3
    std::int32_t w = 0;               // image samples per row
    std::int32_t h = 0;               // image rows
    // Planes that held an earlier frame: one flag per image row, set once the row (all four planes, border
    // columns included) has been cleared for this frame. Null for fresh planes, which read 0 already.
    std::uint8_t* rowCleared = nullptr;

    std::int32_t Stride() const { return w + 4; }
    std::int32_t Rows() const { return h + 4; }
    static std::uint64_t PlaneSamples(std::uint64_t w, std::uint64_t h) { return (w + 4) * (h + 4); }

    // Lays one decoded row of the four components into the planes, as ProcessLine receives it. Rows in the top
    // margin or below the image are ignored; the kept samples (left .. width - right - 1) are written from
    // column position + left + 2 (column 2 for position 0) and never past the row's last image column; part 1
    // also fills the two left border columns with its first sample, part `parts` the two columns after its last
    // written sample. Float lines (f32 behind the pointers) are stored as 16-bit codes, fixed-point lines as
    // 12-bit codes. False only when a component line is missing.
    bool StoreLine(const std::int16_t* const* lines, bool floatSamples, std::uint32_t width, std::uint32_t row,
                   std::uint32_t margins, std::uint32_t position, std::uint32_t part, std::uint32_t parts) const;

    // Clears every image row of all four planes that no line has reached (with rowCleared), so that what no
    // line writes reads 0 as in fresh planes. StoreLine clears a row before its first line.
    void ClearUnreachedRows() const;

    // Copies row 2 into rows 0 and 1 and row h + 1 into rows h + 2 and h + 3 of each plane: whole rows, or
    // their first `columns` samples.
    void CopyBorderRows() const;
    void CopyBorderRows(std::int64_t columns) const;
};

// Rows [start, end) of one band.
struct BandRows {
    std::int32_t start, end;
};

// Rows first .. last - 1 handed out in chunks from one shared counter: the parts of a phase take chunks until
// none is left, so that they share its work however unevenly the rows cost or the parts get to run. Reset
// between distributions; Next from any number of parts at once.
class RowChunks {
public:
    void Reset(std::int32_t first, std::int32_t last, std::int32_t rowsPerChunk);
    // The next chunk's rows, or false when every chunk has been handed out.
    bool Next(BandRows& rows);

private:
    std::atomic<std::int64_t> next_{0};
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::int64_t rowsPerChunk_ = 1;
};

// Band `part` of `parts` over the bordered quad rows 2 .. rows + 2: q = trunc(rows / parts) in f32, start =
// part q + 2, end = start + q; the last part, or any whose end would pass rows + 2, ends at rows + 2.
BandRows QuadRowBand(std::int32_t part, std::int32_t parts, std::int32_t rows);

// Band `part` of `parts` over output rows 0 .. rows, split the same way.
BandRows OutputRowBand(std::int32_t part, std::int32_t parts, std::int32_t rows);

// The packing target of a job for planes of W x H: buffer (or three planes rowBytes x H bytes apart for type
// 10), output rows rowBytes apart, the job's payload, amount and key.
PackTarget JobPackTarget(const ImageProcessingJob& job, std::uint64_t rowBytes, std::int32_t W, std::int32_t H,
                         const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd);

// True when the job can be packed at all: a type with a packer, an output buffer and a payload with its tables.
bool JobCanPack(const ImageProcessingJob& job);

}  // namespace DUROVAV
