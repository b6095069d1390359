#include "decode/ProcessorRCPR.h"

#include "color/NumericConvert.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/ImageGeometry.h"
#include "decode/PixelPipeline.h"
#include "decode/ReducedRows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

namespace DUROVAV {

namespace {

// One row's pixels: n pixels from sample `first` of each line, stored from output column x0.
struct RowWork {
    std::size_t first;
    std::int64_t n;
    std::uint64_t x0;
    reduced::RunSource source;
};

// Runs store(x, chunk, scaled) for every run of the row: pixels x .. x + chunk.n - 1.
template <typename Store>
void ForEachRun(const RowWork& w, Store&& store) {
    pixel::Chunk chunk;
    reduced::ScaledRun scaled;
    for (std::int64_t i0 = 0; i0 < w.n; i0 += pixel::kChunk) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(pixel::kChunk, w.n - i0));
        reduced::RenderRun(chunk, scaled, w.source, w.first + std::size_t(i0), n);
        store(w.x0 + std::uint64_t(i0), chunk, scaled);
    }
}

// Where the runs of one row go: the row's start in the buffer (in each plane for type 10) and, for the pixel
// pairs of type 18, the row's first output column, the end of its whole pairs in the part, the plane's columns
// in whole pairs, and a pixel whose pair closes in the next run.
struct RowStore {
    std::uint8_t* row[3];
    std::uint64_t first;
    std::uint64_t end;
    std::uint64_t paired;
    pixel::Rgb12 pending{};
};

using pixel::Chunk;
using reduced::ScaledRun;

// Stores the pixels x .. x + c.n - 1 of a run in one layout.
using RunStore = void (*)(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q);

void StoreBGRA8(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q) {
    reduced::StoreBGRA8(s.row[0] + x * 4, q, c.n);
}

void StoreBGRFloat(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun&) {
    reduced::StoreBGRFloat(s.row[0] + x * 16, c);
}

void StorePlanar(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q) {
    for (int k = 0; k < 3; ++k) {
        std::uint8_t* plane = s.row[k] + x * 2;
        for (std::int32_t i = 0; i < c.n; ++i) {
            pixel::Store16(plane + 2 * std::size_t(i), static_cast<std::uint16_t>(q.v[k][i]));
        }
    }
}

void StoreRGB16(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q) {
    std::uint8_t* p = s.row[0] + x * 6;
    for (std::int32_t i = 0; i < c.n; ++i) {
        pixel::StorePixel16(p + std::size_t(i) * 6,
                            pixel::Rgb16{static_cast<std::uint16_t>(q.v[0][i]), static_cast<std::uint16_t>(q.v[1][i]),
                                         static_cast<std::uint16_t>(q.v[2][i])});
    }
}

void StoreHalfCodes(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun&) {
    std::uint8_t* p = s.row[0] + x * 6;
    for (std::int32_t i = 0; i < c.n; ++i) {
        pixel::StorePixel16(p + std::size_t(i) * 6, pixel::HalfCodes(c, i));
    }
}

void StoreBGR8(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q) {
    std::uint8_t* p = s.row[0] + x * 3;
    for (std::int32_t i = 0; i < c.n; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(q.v[2][i]);
        p[3 * i + 1] = static_cast<std::uint8_t>(q.v[1][i]);
        p[3 * i + 2] = static_cast<std::uint8_t>(q.v[0][i]);
    }
}

void StoreDPX(RowStore& s, std::uint64_t x, const Chunk& c, const ScaledRun& q) {
    std::uint8_t* p = s.row[0] + x * 4;
    for (std::int32_t i = 0; i < c.n; ++i) {
        const std::uint32_t word = (q.v[0][i] << 22) | (q.v[1][i] << 12) | (q.v[2][i] << 2);
        pixel::Store32(p + std::size_t(i) * 4, __builtin_bswap32(word));  // most significant byte first
    }
}

// Pairs in absolute columns; the last pixel of a row of odd width has no pair and is dropped.
void StorePairs12(RowStore& s, std::uint64_t x0, const Chunk& c, const ScaledRun& q) {
    const auto at = [&](std::uint64_t x) {
        const std::size_t i = std::size_t(x - x0);
        return pixel::Rgb12{q.v[0][i], q.v[1][i], q.v[2][i]};
    };
    std::uint8_t* const rowPairs = s.row[0];
    const std::uint64_t runEnd = std::min<std::uint64_t>(x0 + std::uint64_t(c.n), s.end);
    std::uint64_t x = x0;
    if (x < runEnd && (x & 1) != 0) {
        if (x == s.first) {
            // the pair's first pixel came from the stripe before
            reduced::StoreSecondOfSharedPair12(rowPairs + (x / 2) * 9, at(x));
        } else {
            // the pair's first pixel closed the run before
            pixel::StorePair12Wide(rowPairs + (x / 2) * 9, s.pending, at(x));
        }
        ++x;
    }
    for (; x + 1 < runEnd; x += 2) {
        pixel::StorePair12Wide(rowPairs + (x / 2) * 9, at(x), at(x + 1));
    }
    if (x < runEnd) {
        if (x + 1 == s.end && s.end != s.paired) {
            // the pair's other pixel belongs to the next stripe
            reduced::StoreFirstOfSharedPair12(rowPairs + (x / 2) * 9, at(x));
        } else {
            s.pending = at(x);  // its pair closes in the next run
        }
    }
}

// The store of each pixel type, indexed by its code; null for the codes without a layout.
constexpr std::array<RunStore, kPixelTypeCodes> kRunStores = ByPixelType<RunStore>(
    StoreBGRA8, StoreBGRFloat, StorePlanar, StoreBGRA8, StoreRGB16, StoreHalfCodes, StoreBGR8, StoreDPX, StorePairs12);

}  // namespace

ProcessorRCPR::ProcessorRCPR(ImageProcessingJob& job)
    : job_(&job), rowBytes_(ConvertRowStride(job, job.planeWidth)), planes_{}, sizesValid_(false) {
    const std::uint64_t W = job.planeWidth;
    const std::uint64_t H = job.planeHeight;
    sizesValid_ = PlaneSidesFit(W, H);
    const PixelLayout& layout = LayoutOf(job.pixelType);
    if (sizesValid_ && job.outputBuffer != nullptr && layout.Planar()) {
        auto* base = static_cast<std::uint8_t*>(job.outputBuffer);
        for (std::uint32_t k = 0; k < 3; ++k) {
            planes_[k] = base + PlaneOffsetOf(rowBytes_, H, k);
        }
    }
    const IPPointers* p = job.softwarePayload;
    const std::int32_t fullScale = layout.fullScale;
    // Worth building only when the frame has at least as many pixels as the tables have entries.
    const std::int32_t shift = pixel::IndexShift(UsesFloatSamples(job));
    const bool worth = sizesValid_ && W * H >= (std::uint64_t(65535) >> shift) + 1;
    if (worth && fullScale > 0 && p != nullptr && p->redTable != nullptr && p->greenTable != nullptr &&
        p->blueTable != nullptr) {
        try {
            scaled_ = std::make_unique<const reduced::ScaledTables>(
                pixel::Tables{p->redTable, p->greenTable, p->blueTable}, fullScale, shift);
        } catch (const std::bad_alloc&) {
            scaled_.reset();  // rows then scale the f32 values one by one
        }
    }
}

ProcessorRCPR::~ProcessorRCPR() = default;

bool ProcessorRCPR::ValidateInput(std::uint32_t components, std::uint32_t bitDepth) {
    if (components != 4 || bitDepth != 12 || !sizesValid_) {
        return false;
    }
    if (!HasLayout(job_->pixelType)) {
        return true;  // such rows write nothing
    }
    const IPPointers* p = job_->softwarePayload;
    return job_->outputBuffer != nullptr && p != nullptr && p->redTable != nullptr && p->greenTable != nullptr &&
           p->blueTable != nullptr;
}

bool ProcessorRCPR::ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                                std::uint32_t margins, std::uint32_t position, std::uint32_t, std::uint32_t) {
    const std::uint32_t top = TopMargin(margins);
    const std::uint32_t left = LeftMargin(margins);
    const std::uint32_t right = RightMargin(margins);
    const std::int64_t W = job_->planeWidth;
    const std::int64_t H = job_->planeHeight;
    if (lines == nullptr || lines[0] == nullptr || lines[1] == nullptr || lines[2] == nullptr) {
        return false;  // the decoder must deliver every component in the form asked for
    }
    if (row < top || std::int64_t(row - top) >= H || !sizesValid_) {
        return true;
    }
    const std::int64_t y = row - top;
    const std::int64_t x0 = position != 0 ? std::int64_t(position) + left : 0;
    // Kept samples left .. width - right - 1, cut at the plane's right edge.
    const std::int64_t n = std::min<std::int64_t>(std::int64_t(width) - left - right, W - x0);

    const PixelType type = job_->pixelType;
    const PixelLayout& layout = LayoutOf(type);
    if (!layout.Present()) {
        return true;
    }
    const IPPointers* payload = job_->softwarePayload;
    if (payload == nullptr || job_->outputBuffer == nullptr) {
        return true;
    }
    const bool key = UsesFloatSamples(*job_);
    const pixel::HeldInputTable table(key);
    const float* in = table.get();
    if (in == nullptr || (layout.halfCodes && !key) || n <= 0) {
        return true;
    }

    float drx[6];
    payload->highlightParameters(drx);
    const pixel::Look look(payload->matrix, drx, job_->drxAmount, key);
    reduced::SampleForm form = reduced::SampleForm::FloatSums;
    if (!key) {
        form = reduced::SampleForm::Fixed;
    } else if (layout.fullScale == 255) {
        form = reduced::SampleForm::FloatHeld;  // the 8-bit types
    }
    const pixel::Tables tables{payload->redTable, payload->greenTable, payload->blueTable};
    const reduced::ScaledTables* scaled =
        scaled_ != nullptr && scaled_->For(tables, layout.fullScale, look.shift) ? scaled_.get() : nullptr;
    const RowWork w{left, n, std::uint64_t(x0),
                    reduced::RunSource{lines, form, in, &look, tables, layout.halfCodes, layout.fullScale, scaled}};

    // The row's bytes in the buffer; rows are rowBytes_ apart (from the bottom for the bottom-up types).
    const std::uint64_t rowAt = std::uint64_t(layout.bottomUp ? H - 1 - y : y) * rowBytes_;
    RowStore s{};
    if (layout.Planar()) {
        for (int k = 0; k < 3; ++k) {
            s.row[k] = planes_[k] + rowAt;
        }
    } else {
        s.row[0] = static_cast<std::uint8_t*>(job_->outputBuffer) + rowAt;
    }
    s.first = w.x0;
    s.paired = std::uint64_t(W) & ~std::uint64_t(1);
    s.end = std::min<std::uint64_t>(w.x0 + std::uint64_t(w.n), s.paired);
    const RunStore store = kRunStores[type];
    ForEachRun(w, [&](std::uint64_t x, const Chunk& c, const ScaledRun& q) { store(s, x, c, q); });
    return true;
}

}  // namespace DUROVAV
