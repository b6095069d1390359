/*
 * Turns decoded sample lines into four 16-bit planes with a border of two samples on every side,
 * and divides the later work on them between threads. StoreLine writes the image rows and the side
 * borders. Once the lines are in, ClearUnreachedRows zeroes the rows none of them reached, and
 * CopyBorderRows repeats the first and last image rows outwards, so it has to come last. The band
 * functions and RowChunks give out row ranges, and JobPackTarget collects what is needed to write
 * the output.
 */
#include "decode/BayerPlanes.h"

#include "color/NumericConvert.h"
#include "color/RenderPayloads.h"
#include "decode/LineProcessor.h"
#include "decode/VectorClones.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace DUROVAV {

namespace {

// Maps -0.5..0.5 onto 0..65535 and clamps what lies outside. The result is truncated, so 0.0 gives
// 32767.5 and is stored as 32767.
inline std::uint16_t FloatCode(float f) {
    return static_cast<std::uint16_t>(TruncClamp<std::int32_t>((f + 0.5f) * 65535.0f, 0, 65535));
}

// Maps -4096..4095 onto 12 bits: -4096 gives 0, 0 gives 2048, and 4096 would give 4096 and is cut
// to 4095. Float samples use all 16 bits, so the two kinds of plane differ in scale.
inline std::uint16_t FixedCode(std::int16_t s) {
    return static_cast<std::uint16_t>(std::clamp((std::int32_t(s) + 4096) >> 1, 0, 4095));
}

// The lines arrive one by one on the decoding thread, so their conversion is built for the widest vectors the
// processor has.

V3A_VECTOR_CLONES void Convert(std::uint16_t* __restrict dst, const float* __restrict src, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        dst[i] = FloatCode(src[i]);
    }
}

V3A_VECTOR_CLONES void Convert(std::uint16_t* __restrict dst, const std::int16_t* __restrict src, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        dst[i] = FixedCode(src[i]);
    }
}

// count must be above 0, since the right border repeats the sample at column + count - 1;
// StoreLine returns early otherwise.
template <typename Sample>
void StoreRow(std::uint16_t* dst, const Sample* src, std::int64_t first, std::int64_t count, std::int64_t column,
              bool leftBorder, bool rightBorder, std::int64_t stride) {
    Convert(dst + column, src + first, count);
    if (leftBorder) {
        dst[0] = dst[1] = dst[column];
    }
    if (rightBorder) {
        const std::uint16_t last = dst[column + count - 1];
        for (std::int64_t c = column + count; c < column + count + 2 && c < stride; ++c) {
            dst[c] = last;
        }
    }
}

}  // namespace

// Returns false only when a line pointer is missing; a line that falls outside the image is
// skipped and counts as success. The four lines go to green1, blue, red and green2 in that order,
// and hold floats behind the int16 pointers when floatSamples is set.
bool BayerPlanes::StoreLine(const std::int16_t* const* lines, bool floatSamples, std::uint32_t width, std::uint32_t row,
                            std::uint32_t margins, std::uint32_t position, std::uint32_t part,
                            std::uint32_t parts) const {
    if (lines == nullptr) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        if (lines[c] == nullptr) {
            return false;
        }
    }
    const std::uint32_t top = TopMargin(margins);
    const std::int64_t left = LeftMargin(margins);
    const std::int64_t right = RightMargin(margins);
    // The test against top comes first because row - top is unsigned and would wrap for a row
    // inside the top margin.
    if (row < top || std::int64_t(row - top) >= h || green1 == nullptr) {
        return true;
    }
    const std::int64_t y = std::int64_t(row - top) + 2;
    const std::int64_t column = position != 0 ? std::int64_t(position) + left + 2 : 2;
    const std::int64_t lastImageColumn = std::int64_t(w) + 1;
    // Kept samples, cut at the row's last image column.
    const std::int64_t count = std::min(std::int64_t(width) - left - right, lastImageColumn + 1 - column);
    if (count <= 0) {
        return true;
    }
    const std::int64_t stride = Stride();
    std::uint16_t* const dst[4] = {green1 + y * stride, blue + y * stride, red + y * stride, green2 + y * stride};
    if (rowCleared != nullptr && rowCleared[y - 2] == 0) {
        // The row's first line in this frame: what no line of it writes must read 0.
        for (std::uint16_t* p : dst) std::fill(p, p + stride, std::uint16_t(0));
        // The other parts of this row must find the flag set, or they would wipe the samples
        // already stored.
        rowCleared[y - 2] = 1;
    }
    // Parts count from 1 here, while the row bands further down count from 0. Only the outermost
    // parts write the side borders.
    const bool leftBorder = part == 1;
    const bool rightBorder = part == parts;
    for (int c = 0; c < 4; ++c) {
        if (floatSamples) {
            StoreRow(dst[c], reinterpret_cast<const float*>(lines[c]), left, count, column, leftBorder, rightBorder,
                     stride);
        } else {
            StoreRow(dst[c], lines[c], left, count, column, leftBorder, rightBorder, stride);
        }
    }
    return true;
}

void BayerPlanes::ClearUnreachedRows() const {
    if (rowCleared == nullptr) return;
    const std::size_t stride = std::size_t(Stride());
    for (std::int32_t r = 0; r < h; ++r) {
        if (rowCleared[r] != 0) continue;
        for (std::uint16_t* p : {green1, blue, red, green2}) {
            // Image row r lies at plane row r + 2, below the two border rows.
            std::fill(p + (std::size_t(r) + 2) * stride, p + (std::size_t(r) + 3) * stride, std::uint16_t(0));
        }
        rowCleared[r] = 1;
    }
}

void BayerPlanes::CopyBorderRows() const { CopyBorderRows(Stride()); }

// Each plane has h + 4 rows: row 2 is copied to rows 0 and 1, and row h + 1 to rows h + 2 and h +
// 3. Only the first `columns` samples are copied, clamped to the stride.
void BayerPlanes::CopyBorderRows(std::int64_t columns) const {
    const std::size_t stride = std::size_t(Stride());
    const std::size_t n = std::size_t(std::clamp<std::int64_t>(columns, 0, Stride())) * sizeof(std::uint16_t);
    for (std::uint16_t* p : {green1, blue, red, green2}) {
        if (p == nullptr) continue;
        const std::uint16_t* first = p + 2 * stride;
        const std::uint16_t* last = p + (std::size_t(h) + 1) * stride;
        std::memcpy(p, first, n);
        std::memcpy(p + stride, first, n);
        std::memcpy(p + (std::size_t(h) + 2) * stride, last, n);
        std::memcpy(p + (std::size_t(h) + 3) * stride, last, n);
    }
}

namespace {

// Each part gets the whole quotient and the last one also the remainder: 10 rows in 4 parts from
// base 0 give 0-2, 2-4, 4-6 and 6-10. With fewer rows than parts the last part takes them all. A
// part number out of range gets an empty band at the end.
BandRows SplitRows(std::int32_t part, std::int32_t parts, std::int32_t rows, std::int32_t base) {
    const std::int64_t limit = std::int64_t(base) + rows;
    if (parts < 1 || part < 0 || part >= parts) {
        return BandRows{std::int32_t(limit), std::int32_t(limit)};
    }
    const std::int64_t q = static_cast<std::int64_t>(static_cast<float>(rows) / static_cast<float>(parts));
    const std::int64_t start = std::min(std::int64_t(part) * q + base, limit);
    std::int64_t end = start + q;
    if (part == parts - 1 || end > limit) {
        end = limit;
    }
    return BandRows{std::int32_t(start), std::int32_t(end)};
}

}  // namespace

void RowChunks::Reset(std::int32_t first, std::int32_t last, std::int32_t rowsPerChunk) {
    first_ = first;
    last_ = std::max(first, last);
    // At least 1, so that each call of Next moves on and the loop over the chunks ends.
    rowsPerChunk_ = std::max(rowsPerChunk, 1);
    // A relaxed store publishes nothing else, so Reset has to be finished before the threads that
    // call Next are set going.
    next_.store(first_, std::memory_order_relaxed);
}

bool RowChunks::Next(BandRows& rows) {
    // The atomic add gives each caller its own start without a lock. Rows 2 to 12 in chunks of 4
    // come out as 2-6, 6-10 and 10-12; the next caller gets 14 and is told to stop, with `rows`
    // left untouched.
    const std::int64_t start = next_.fetch_add(rowsPerChunk_, std::memory_order_relaxed);
    if (start >= last_) {
        return false;
    }
    rows = BandRows{std::int32_t(start), std::int32_t(std::min(start + rowsPerChunk_, last_))};
    return true;
}

// Rows are counted in the planes, so they start at 2, after the border; OutputRowBand counts
// output rows from 0.
BandRows QuadRowBand(std::int32_t part, std::int32_t parts, std::int32_t rows) {
    return SplitRows(part, parts, rows, 2);
}

BandRows OutputRowBand(std::int32_t part, std::int32_t parts, std::int32_t rows) {
    return SplitRows(part, parts, rows, 0);
}

PackTarget JobPackTarget(const ImageProcessingJob& job, std::uint64_t rowBytes, std::int32_t W, std::int32_t H,
                         const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd) {
    PackTarget t;
    t.type = job.pixelType;
    t.out = job.outputBuffer;
    // Planar formats need the start of each of the three planes in the one output buffer. A
    // negative H is taken as 0, as it would become a huge unsigned height.
    if (LayoutOf(job.pixelType).Planar() && job.outputBuffer != nullptr) {
        auto* base = static_cast<std::uint8_t*>(job.outputBuffer);
        for (std::uint32_t k = 0; k < 3; ++k) {
            t.planes[k] = base + PlaneOffsetOf(rowBytes, std::uint64_t(std::max(H, 0)), k);
        }
    }
    t.W = W;
    t.H = H;
    t.rowBytes = rowBytes;
    t.Rd = Rd;
    t.G = G;
    t.Bd = Bd;
    t.payload = job.softwarePayload;
    t.drxAmount = job.drxAmount;
    t.key = UsesFloatSamples(job);
    return t;
}

// To be asked before packing, because JobPackTarget copies the payload and output pointers without
// checking them. The payload is tested before its tables are read.
bool JobCanPack(const ImageProcessingJob& job) {
    const IPPointers* p = job.softwarePayload;
    return HasPacker(job.pixelType) && job.outputBuffer != nullptr && p != nullptr && p->redTable != nullptr &&
           p->greenTable != nullptr && p->blueTable != nullptr;
}

}  // namespace DUROVAV
