#include "decode/ProcessorRCPR.h"

#include "color/NumericConvert.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/ImageGeometry.h"
#include "decode/PixelPipeline.h"

#include <algorithm>
#include <cstddef>

namespace DUROVAV {

namespace {

constexpr std::int32_t Clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

// The 16-bit code of a float sample: trunc((f + 0.5) 65535), NaN giving 0.
inline std::int32_t FloatCode(float f) { return TruncToInt<std::int32_t>((f + 0.5f) * 65535.0f); }

// Input-table indexes of samples first .. first + n - 1 of the three lines (0 green, 1 blue difference, 2 red
// difference) into a chunk: index 0 red, 1 green, 2 blue.

// 16-bit fixed-point lines, legacy input table: 12-bit codes taken modulo 65536, which the table clamps.
void FillLegacy(pixel::Chunk& c, const std::int16_t* const* lines, std::size_t first, std::int32_t n)
{
    const std::int16_t* s0 = lines[0] + first;
    const std::int16_t* s1 = lines[1] + first;
    const std::int16_t* s2 = lines[2] + first;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t g12 = (std::int32_t(s0[i]) + 4096) >> 1;
        c.in[0][i] = std::uint16_t(g12 + ((std::int32_t(s2[i]) + 4096) & ~1) - 4096);
        c.in[1][i] = std::uint16_t(g12);
        c.in[2][i] = std::uint16_t(g12 + ((std::int32_t(s1[i]) + 4096) & ~1) - 4096);
    }
}

// Float lines, types 8, 13 and 16: the green and difference codes are held to 0..65535 before the sums
// (CLAMPi2 of a code is the code truncated and held to 0..65535 at once).
void FillFloatCodesClamped(pixel::Chunk& c, const std::int16_t* const* lines, std::size_t first, std::int32_t n)
{
    const float* f0 = reinterpret_cast<const float*>(lines[0]) + first;
    const float* f1 = reinterpret_cast<const float*>(lines[1]) + first;
    const float* f2 = reinterpret_cast<const float*>(lines[2]) + first;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t G = TruncClamp<std::int32_t>((f0[i] + 0.5f) * 65535.0f, 0, 65535);
        const std::int32_t d1 = TruncClamp<std::int32_t>((f1[i] + 0.5f) * 65535.0f, 0, 65535);
        const std::int32_t d2 = TruncClamp<std::int32_t>((f2[i] + 0.5f) * 65535.0f, 0, 65535);
        c.in[0][i] = std::uint32_t(CLAMPi2(G + 2 * d2 - 65536));
        c.in[1][i] = std::uint32_t(G);
        c.in[2][i] = std::uint32_t(CLAMPi2(G + 2 * d1 - 65536));
    }
}

// Float lines, every other type: the three codes are summed as they are and only the sums are held.
void FillFloatSums(pixel::Chunk& c, const std::int16_t* const* lines, std::size_t first, std::int32_t n)
{
    const float* f0 = reinterpret_cast<const float*>(lines[0]) + first;
    const float* f1 = reinterpret_cast<const float*>(lines[1]) + first;
    const float* f2 = reinterpret_cast<const float*>(lines[2]) + first;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int64_t c0 = FloatCode(f0[i]);
        const std::int64_t c1 = FloatCode(f1[i]);
        const std::int64_t c2 = FloatCode(f2[i]);
        c.in[0][i] = std::uint32_t(Clamp16(c0 + 2 * c2 - 65536));
        c.in[1][i] = std::uint32_t(Clamp16(c0));
        c.in[2][i] = std::uint32_t(Clamp16(c0 + 2 * c1 - 65536));
    }
}

// One row's pixels: n pixels from sample `first` of each line, stored from output column x0.
struct RowWork {
    std::size_t first;
    std::int64_t n;
    std::uint64_t x0;
    const float* in;
    pixel::Look look;
    pixel::Tables tables;
    bool halfCodes;
};

// Runs store(x, chunk, i) for every pixel of the row, run by run: fill(chunk, sample, n) gives the input-table
// indexes of n samples from `sample` on.
template <typename Fill, typename Store>
void ForEachPixel(const RowWork& w, Fill&& fill, Store&& store)
{
    pixel::Chunk chunk;
    for (std::int64_t i0 = 0; i0 < w.n; i0 += pixel::kChunk) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(pixel::kChunk, w.n - i0));
        fill(chunk, w.first + std::size_t(i0), n);
        chunk.n = n;
        pixel::Render(chunk, w.in, w.look);
        if (w.halfCodes) {
            pixel::GatherCodes(chunk, w.tables);
        } else {
            pixel::GatherValues(chunk, w.tables);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            store(w.x0 + std::uint64_t(i0) + std::uint64_t(i), chunk, i);
        }
    }
}

}  // namespace

ProcessorRCPR::ProcessorRCPR(ImageProcessingJob& job)
    : job_(&job), rowLength_(ConvertRowStride(job, job.planeWidth)), planes_{}, sizesValid_(false)
{
    const std::uint64_t W = job.planeWidth;
    const std::uint64_t H = job.planeHeight;
    sizesValid_ = PlaneSidesFit(W, H);
    if (sizesValid_ && job.outputBuffer != nullptr && job.pixelType == PixelTypeRGBDegasPlanar) {
        auto* base = static_cast<std::uint16_t*>(job.outputBuffer);
        const std::size_t planeSamples = std::size_t(rowLength_) * std::size_t(H);
        planes_[0] = base;
        planes_[1] = base + planeSamples;
        planes_[2] = base + 2 * planeSamples;
    }
}

ProcessorRCPR::~ProcessorRCPR() = default;

bool ProcessorRCPR::ValidateInput(std::uint32_t components, std::uint32_t bitDepth)
{
    if (components != 4 || bitDepth != 12 || !sizesValid_) {
        return false;
    }
    if (!pixel::HasLayout(job_->pixelType)) {
        return true;  // such rows write nothing
    }
    const IPPointers* p = job_->softwarePayload;
    return job_->outputBuffer != nullptr && p != nullptr && p->redTable != nullptr && p->greenTable != nullptr &&
           p->blueTable != nullptr;
}

bool ProcessorRCPR::ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                                std::uint32_t margins, std::uint32_t position, std::uint32_t, std::uint32_t)
{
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
    if (!pixel::HasLayout(type)) {
        return true;
    }
    const IPPointers* payload = job_->softwarePayload;
    if (payload == nullptr || job_->outputBuffer == nullptr) {
        return true;
    }
    const bool key = UsesFloatSamples(*job_);
    const pixel::HeldInputTable table(key);
    const float* in = table.get();
    if (in == nullptr || (type == PixelTypeRGBHalfFloatInterleaved && !key) || n <= 0) {
        return true;
    }

    float drx[6];
    payload->highlightParameters(drx);
    const RowWork w{left, n, std::uint64_t(x0), in, pixel::Look(payload->matrix, drx, job_->drxAmount, key),
                    pixel::Tables{payload->redTable, payload->greenTable, payload->blueTable},
                    type == PixelTypeRGBHalfFloatInterleaved};

    auto* out = static_cast<std::uint8_t*>(job_->outputBuffer);
    const std::uint64_t L = rowLength_;
    const std::uint64_t flippedRow = std::uint64_t(H - 1 - y) * L;
    const std::uint64_t rowStart = std::uint64_t(y) * L;
    using pixel::Chunk;

    // Every type's store, run with the sample form's fill.
    const auto run = [&](auto&& read) {
        switch (type) {
        case PixelTypeBGRDegasFlipped:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::Store32(out + (flippedRow + x) * 4, pixel::BGRA8Word(c, i));
            });
            break;
        case PixelTypeBGRDegasFloatFlipped:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::StoreBGRFloat(out + (flippedRow + x) * 16, c, i);
            });
            break;
        case PixelTypeRGBDegasPlanar:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                const pixel::Rgb16 v = pixel::Values16(c, i);
                planes_[0][rowStart + x] = v.r;
                planes_[1][rowStart + x] = v.g;
                planes_[2][rowStart + x] = v.b;
            });
            break;
        case PixelTypeBGRAInterleaved:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::Store32(out + (rowStart + x) * 4, pixel::BGRA8Word(c, i));
            });
            break;
        case PixelTypeRGBInterleaved:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::StorePixel16(out + (rowStart + x) * 6, pixel::Values16(c, i));
            });
            break;
        case PixelTypeRGBHalfFloatInterleaved:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::StorePixel16(out + (rowStart + x) * 6, pixel::HalfCodes(c, i));
            });
            break;
        case PixelTypeBGRInterleaved:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::StoreBGR8(out + (rowStart + x) * 3, c, i);
            });
            break;
        case PixelTypeDPXBInterleaved:
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                pixel::StoreDPX(out + (rowStart + x) * 4, c, i);
            });
            break;
        case PixelType12BitInterleaved: {
            // Pairs in absolute columns; the last pixel of a row of odd width has no pair and is dropped.
            const std::uint64_t paired = std::uint64_t(W) & ~std::uint64_t(1);
            const std::uint64_t end = w.x0 + std::uint64_t(w.n);
            std::uint8_t* rowPairs = out + std::uint64_t(y) * (L / 2) * 9;
            pixel::Rgb12 pending{};
            bool havePending = false;
            ForEachPixel(w, read, [&](std::uint64_t x, const Chunk& c, std::int32_t i) {
                if (x >= paired) return;
                const pixel::Rgb12 v = pixel::Values12(c, i);
                std::uint8_t* pair = rowPairs + (x / 2) * 9;
                if ((x & 1) == 0) {
                    pending = v;
                    havePending = true;
                    if (x + 1 == end) {
                        pixel::StoreFirstOfPair12(pair, v);  // the pair's other pixel belongs to the next stripe
                        havePending = false;
                    }
                } else if (havePending) {
                    pixel::StorePair12(pair, pending, v);
                    havePending = false;
                } else {
                    pixel::StoreSecondOfPair12(pair, v);  // the pair's first pixel came from the stripe before
                }
            });
            break;
        }
        default:
            break;
        }
    };

    const auto fillWith = [&](auto fill) {
        return [&lines, fill](pixel::Chunk& c, std::size_t first, std::int32_t count) { fill(c, lines, first, count); };
    };
    if (!key) {
        run(fillWith(FillLegacy));
    } else if (type == PixelTypeBGRDegasFlipped || type == PixelTypeBGRAInterleaved || type == PixelTypeBGRInterleaved) {
        run(fillWith(FillFloatCodesClamped));
    } else {
        run(fillWith(FillFloatSums));
    }
    return true;
}

}  // namespace DUROVAV
