/*
 * Undoes one wavelet level on a sample buffer whose lines store the low-pass samples first and the
 * high-pass samples after them. Each line is copied into padded scratch arrays, lifting steps
 * update one band from the other, and the two bands are written back interleaved. Rows are handled
 * one at a time, columns in strips that advance together. A column call given a ColumnOutput also
 * converts the samples and writes them over the same buffer, so strips use its loaded flags to
 * avoid overwriting columns another strip still has to read. Integer overloads use fixed rounding
 * steps, and float overloads follow a SynthesisKernel.
 */
#include "Wavelet.h"

#include <cstring>
#include <type_traits>

#include "Report.h"
#include "common/WaveletKernels.h"

namespace j2k::detail {
namespace {

// A column call covers at most W columns. Scratch rows are W entries wide whatever the strip's
// width, and col0 / W is the strip's index in ColumnOutput::loaded, so strips start at multiples
// of W.
constexpr std::uint32_t W = kStripWidth;

// Whole-sample symmetric extension: the index inside [0, n) that position i mirrors (n >= 2).
inline std::int64_t mirror(std::int64_t i, std::int64_t n) {
    // Reflection does not repeat the end samples, hence a period of 2 * (n - 1). With n = 5 the
    // period is 8: position -1 becomes 7 and then 1, and position 5 becomes 3. With n = 1 the
    // period would be zero, so callers handle such lines before any padding.
    const std::int64_t period = 2 * (n - 1);
    i %= period;
    // The remainder keeps the sign of i, so negative positions are moved into [0, period) before
    // the reflection is tested.
    if (i < 0) i += period;
    return i >= n ? period - i : i;
}

// Fills `pads` entries (at most kPad) on each side of the low (which = 0) or high (1) array of a
// line. `at(k, from)` copies entry `from` to entry k (k may be negative).
template <class At>
void extend(At at, int which, const LineShape& s, std::int64_t pads) {
    // Signed copies keep the arithmetic right for the negative k and positions used below.
    const std::int64_t n = s.n;
    const std::int64_t p0 = s.parity;
    const std::int64_t count = which == 0 ? s.low : n - s.low;
    // Band entry k is mapped to its place in the interleaved line, mirrored there, and mapped
    // back. Mirroring keeps a position odd or even, so the source is in the same band. With n = 5
    // and parity 0, high entry -1 is at position -1, which mirrors to 1, high entry 0.
    auto interleaved = [&](std::int64_t k) { return which == 0 ? 2 * k + p0 : 2 * k + 1 - p0; };
    auto index = [&](std::int64_t i) { return which == 0 ? (i - p0) >> 1 : (i - 1 + p0) >> 1; };
    // Sources lie inside the band and targets outside it, so no pad is built from another pad,
    // even when the line is shorter than the padding.
    for (std::int64_t k = -pads; k < 0; ++k) at(k, index(mirror(interleaved(k), n)));
    for (std::int64_t k = count; k < count + pads; ++k) at(k, index(mirror(interleaved(k), n)));
}

// --- rows ---------------------------------------------------------------------------------

template <class T>
struct RowLine {
    // Both pointers address entry 0 of their band, with kPad entries reserved before it and after
    // the band's end, so small negative indexes are valid.
    T* low;
    T* high;
    void pad(int which, const LineShape& s, std::int64_t pads = 2) {
        T* a = which == 0 ? low : high;
        extend([a](std::int64_t k, std::int64_t from) { a[k] = a[from]; }, which, s, pads);
    }
};

template <class T>
RowLine<T> rowLine(T* scratch, const LineShape& s) {
    // The gap between the bands holds two pads: low ends at kPad + s.low, its back pad takes kPad
    // more, and the front pad of high takes the last kPad before its entry 0.
    return {scratch + kPad, scratch + s.low + 3 * kPad};
}

template <class T>
void interleaveRow(T* __restrict row, const T* __restrict low, const T* __restrict high, const LineShape& s) {
    // Parity is that of the line's first coordinate, so an even start begins with a low sample and
    // an odd start with a high one. The row is overwritten in full, so both bands must already be
    // in scratch.
    const std::uint32_t nh = s.n - s.low;
    if (s.parity == 0) {
        // low[k] at 2k, high[k] at 2k + 1
        const std::uint32_t pairs = nh;
        for (std::uint32_t k = 0; k < pairs; ++k) {
            row[2 * k] = low[k];
            row[2 * k + 1] = high[k];
        }
        // An odd length leaves one sample without a partner, and it belongs to the band that
        // started the line.
        if (s.low > nh) row[2 * nh] = low[nh];
    } else {
        // high[k] at 2k, low[k] at 2k + 1
        const std::uint32_t pairs = s.low;
        for (std::uint32_t k = 0; k < pairs; ++k) {
            row[2 * k] = high[k];
            row[2 * k + 1] = low[k];
        }
        if (nh > s.low) row[2 * s.low] = high[s.low];
    }
}

// Reads n + 1 entries of src, so the last one may be a pad. The arrays must not overlap, which
// holds because a step reads one band and changes the other.
inline void liftTap1(float* __restrict dst, const float* __restrict src, std::uint32_t n, float a) {
    for (std::uint32_t k = 0; k < n; ++k) dst[k] -= a * (src[k] + src[k + 1]);
}

inline void scaleInto(float* __restrict dst, const float* __restrict src, std::uint32_t n, float f) {
    for (std::uint32_t k = 0; k < n; ++k) dst[k] = src[k] * f;
}

// Applies one lifting step: even step parity updates low from high, odd updates high from low.
// Steps run in kernel order, since each one reads what the previous one produced.
void liftRowFloat(RowLine<float>& line, const LineShape& s, const SynthesisKernel::Step& step) {
    const std::uint32_t high = s.n - s.low;
    const std::int64_t p0 = s.parity;
    if (step.parity == 0) {
        // The source band was changed by the preceding step, so its pads are refilled each time.
        // Reads go up to `taps` entries past either end, which taps + 1 pads cover; kPad must be
        // at least that large.
        line.pad(1, s, step.taps + 1);
        float* l = line.low;
        // The shift makes h[k] and h[k + 1] the left and right neighbours of low[k]. With parity
        // 0, low[k] is at 2k and its neighbours are high[k - 1] and high[k]; with parity 1 they
        // are high[k] and high[k + 1].
        const float* h = line.high + p0 - 1;
        if (step.taps == 1) {
            liftTap1(l, h, s.low, step.coeff[0]);
        } else {
            for (std::uint32_t k = 0; k < s.low; ++k) {
                float sum = 0.0f;
                // Tap j pairs the two source samples at equal distance on both sides, j entries
                // further out than the nearest ones. The cast keeps k - j signed, as it is
                // negative near the start.
                for (int j = 0; j < step.taps; ++j)
                    sum += step.coeff[j] * (h[static_cast<std::int64_t>(k) - j] + h[k + 1 + j]);
                l[k] -= sum;
            }
        }
    } else {
        line.pad(0, s, step.taps + 1);
        float* h = line.high;
        // The neighbours of high[k] are low[k] and low[k + 1] with parity 0, and low[k - 1] and
        // low[k] with parity 1.
        const float* l = line.low - p0;
        if (step.taps == 1) {
            liftTap1(h, l, high, step.coeff[0]);
        } else {
            for (std::uint32_t k = 0; k < high; ++k) {
                float sum = 0.0f;
                for (int j = 0; j < step.taps; ++j)
                    sum += step.coeff[j] * (l[static_cast<std::int64_t>(k) - j] + l[k + 1 + j]);
                h[k] -= sum;
            }
        }
    }
}

// --- columns ------------------------------------------------------------------------------

template <class T>
struct ColumnLine {
    T* low;  // row k of the low band at low + k * W
    T* high;
    void pad(int which, const LineShape& s, std::int64_t pads = 2) {
        T* a = which == 0 ? low : high;
        // A pad entry is a whole scratch row here, so one copy extends all W columns of the strip.
        extend([a](std::int64_t k, std::int64_t from) { std::memcpy(a + k * W, a + from * W, W * sizeof(T)); }, which,
               s, pads);
    }
};

template <class T>
ColumnLine<T> columnLine(T* scratch, const LineShape& s) {
    // Same layout as rowLine, with every entry count multiplied by W.
    return {scratch + kPad * W, scratch + (s.low + 3 * kPad) * W};
}

template <class T>
void loadColumns(ColumnLine<T>& line, const T* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t width,
                 const LineShape& s, T lowScale, T highScale, bool scale) {
    // The buffer's first s.low rows are the low band and the rest the high band. Scaling is done
    // during the copy, which saves a separate pass; without `scale` the two factors are ignored.
    for (std::uint32_t k = 0; k < s.n; ++k) {
        const T* src = buf + static_cast<std::ptrdiff_t>(k) * stride + col0;
        const bool isLow = k < s.low;
        T* dst =
            isLow ? line.low + static_cast<std::size_t>(k) * W : line.high + static_cast<std::size_t>(k - s.low) * W;
        if (scale) {
            const T f = isLow ? lowScale : highScale;
            for (std::uint32_t c = 0; c < width; ++c) dst[c] = src[c] * f;
        } else {
            std::memcpy(dst, src, width * sizeof(T));
        }
        // The lifting loops run over all W columns, so the unused ones are zeroed to give them
        // defined input. They are never stored.
        for (std::uint32_t c = width; c < W; ++c) dst[c] = T{};
    }
}

// The strip's columns are held in the scratch lines: strips whose output overwrites them may store.
void markLoaded(const ColumnOutput* out, std::uint32_t col0) {
    if (!out) return;
    // The release store pairs with the acquire load in awaitOverwritten, so this strip's reads of
    // the buffer are complete before another strip writes there. It must follow the last read of
    // the strip's columns.
    std::atomic<std::uint8_t>& flag = out->loaded[col0 / W];
    flag.store(1, std::memory_order_release);
    flag.notify_all();
}

// Waits until the strip whose columns this strip's output lands on has loaded them.
void awaitOverwritten(const ColumnOutput& out, std::uint32_t col0, std::size_t elementBytes) {
    const std::uint32_t strip = col0 / W;
    // Converted samples may be narrower than buffer elements, so output lands further left. With
    // 2-byte samples in 4-byte elements, strip 5 writes from 2.5 strip widths on, inside strip 2.
    const std::uint32_t target = static_cast<std::uint32_t>(strip * out.format.sampleBytes() / elementBytes);
    // A strip landing on itself has nothing to wait for, because callers load their own columns
    // first.
    if (target == strip) return;
    std::atomic<std::uint8_t>& flag = out.loaded[target];
    while (flag.load(std::memory_order_acquire) == 0) flag.wait(0, std::memory_order_acquire);
}

// Converts `width` samples into output row `row` (see ColumnOutput).
template <class T>
void emitConverted(T* buf, std::ptrdiff_t stride, std::uint32_t row, std::uint32_t col0, std::uint32_t width,
                   const T* src, const ColumnOutput& out) {
    // Room for W samples of up to 4 bytes.
    alignas(64) unsigned char converted[W * 4];
    convertRow(src, converted, width, out.format);
    // The row start is counted in elements of T, but the column offset in output bytes, so the
    // converted samples are packed from the row's start.
    unsigned char* dst = reinterpret_cast<unsigned char*>(buf + static_cast<std::ptrdiff_t>(row) * stride) +
                         std::size_t{col0} * out.format.sampleBytes();
    // Exactly `width` samples are copied, leaving the bytes next to them to the neighbouring
    // strips.
    std::memcpy(dst, converted, std::size_t{width} * out.format.sampleBytes());
}

template <class T>
void storeColumns(const ColumnLine<T>& line, T* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t width,
                  const LineShape& s, const ColumnOutput* out) {
    const std::uint32_t high = s.n - s.low;
    // The wait comes before the first write. Each strip sets its own flag before it gets here, so
    // strips waiting for one another cannot deadlock.
    if (out) awaitOverwritten(*out, col0, sizeof(T));
    auto emit = [&](std::uint32_t row, const T* src) {
        if (out) {
            emitConverted(buf, stride, row, col0, width, src, *out);
        } else {
            std::memcpy(buf + static_cast<std::ptrdiff_t>(row) * stride + col0, src, width * sizeof(T));
        }
    };
    // Low row k goes to 2k + parity and high row k to the places between. Any order of writing
    // works, as the strip's input is already in scratch.
    for (std::uint32_t k = 0; k < s.low; ++k) emit(2 * k + s.parity, line.low + static_cast<std::size_t>(k) * W);
    for (std::uint32_t k = 0; k < high; ++k) emit(2 * k + 1 - s.parity, line.high + static_cast<std::size_t>(k) * W);
}

// Columns of a level of height 0 or 1: in place, or converted.
template <class T>
void shortColumns(T* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t col1, const LineShape& s,
                  const ColumnOutput* out) {
    // A single sample at an odd coordinate is a high-pass one and is halved; at an even coordinate
    // it passes unchanged. Kernel scales are not applied to it. The integer shift rounds down, so
    // -3 becomes -2.
    auto halve = [](T& v) {
        if constexpr (std::is_same_v<T, float>) {
            v *= 0.5f;
        } else {
            v >>= 1;
        }
    };
    const std::uint32_t width = col1 - col0;
    if (!out) {
        if (s.n == 1 && s.parity) {
            for (std::uint32_t c = col0; c < col1; ++c) halve(buf[c]);
        }
        return;
    }
    // The row is copied out before the strip is marked as loaded, since from then on another strip
    // may overwrite these columns.
    T row[W];
    if (s.n == 1) {
        std::memcpy(row, buf + col0, width * sizeof(T));
        if (s.parity) {
            for (std::uint32_t c = 0; c < width; ++c) halve(row[c]);
        }
    }
    // The flag is set even for height 0, where nothing is written, so that no other strip waits
    // for ever.
    markLoaded(out, col0);
    if (s.n == 1) {
        awaitOverwritten(*out, col0, sizeof(T));
        emitConverted(buf, stride, 0, col0, width, row, *out);
    }
}

inline void liftRow(float* __restrict d, const float* __restrict x, const float* __restrict y, float a) {
    for (std::uint32_t c = 0; c < W; ++c) d[c] -= a * (x[c] + y[c]);
}

void liftColumnsFloat(ColumnLine<float>& line, const LineShape& s, const SynthesisKernel::Step& step) {
    const std::uint32_t high = s.n - s.low;
    const std::int64_t p0 = s.parity;
    const bool updateLow = step.parity == 0;
    line.pad(updateLow ? 1 : 0, s, step.taps + 1);
    float* dst = updateLow ? line.low : line.high;
    // The same neighbour shift as in liftRowFloat, in steps of W: the row at k and the one after
    // it surround destination row k.
    const float* src =
        updateLow ? line.high + (p0 - 1) * static_cast<std::int64_t>(W) : line.low - p0 * static_cast<std::int64_t>(W);
    const std::uint32_t count = updateLow ? s.low : high;
    for (std::uint32_t k = 0; k < count; ++k) {
        float* d = dst + static_cast<std::size_t>(k) * W;
        if (step.taps == 1) {
            liftRow(d, src + static_cast<std::size_t>(k) * W, src + static_cast<std::size_t>(k + 1) * W, step.coeff[0]);
        } else {
            // Taps are subtracted one after another from the destination row, which needs no row
            // of partial sums.
            for (int j = 0; j < step.taps; ++j) {
                const float a = step.coeff[j];
                const float* x = src + (static_cast<std::int64_t>(k) - j) * static_cast<std::int64_t>(W);
                const float* y = src + (static_cast<std::int64_t>(k) + 1 + j) * static_cast<std::int64_t>(W);
                for (std::uint32_t c = 0; c < W; ++c) d[c] -= a * (x[c] + y[c]);
            }
        }
    }
}

}  // namespace

LineShape LineShape::of(std::int64_t begin, std::int64_t end) {
    LineShape s;
    s.n = static_cast<std::uint32_t>(end - begin);
    // The parity of the absolute start decides which band comes first. For [3, 8), n is 5, parity
    // 1, and low is 4 - 2 = 2 (coordinates 4 and 6), leaving 3 high samples.
    s.parity = static_cast<std::uint32_t>(begin & 1);
    // Low-pass samples sit at even absolute coordinates.
    s.low = static_cast<std::uint32_t>(((end + 1) >> 1) - ((begin + 1) >> 1));
    return s;
}

SynthesisKernel SynthesisKernel::irreversible97() {
    SynthesisKernel k;
    k.lowScale = static_cast<float>(wavelet::kK);
    k.highScale = static_cast<float>(1.0 / wavelet::kK);
    // Synthesis undoes the analysis steps in reverse order, so delta comes first and alpha last.
    // Steps 0 and 2 update the low band, 1 and 3 the high band, and the lifting code subtracts
    // each term.
    const double coeff[4] = {wavelet::kDelta, wavelet::kGamma, wavelet::kBeta, wavelet::kAlpha};
    k.stepCount = 4;
    for (int s = 0; s < 4; ++s) {
        k.steps[s].parity = s & 1;
        k.steps[s].taps = 1;
        k.steps[s].coeff[0] = static_cast<float>(coeff[s]);
    }
    return k;
}

SynthesisKernel SynthesisKernel::fromAtk(const Kernel& atk) {
    if (!atk.supported) raise(format("transformation kernel %u is not supported", atk.index));
    // The steps and their coefficients go into fixed arrays, so both counts are checked before
    // anything is written to them.
    if (atk.steps.size() > static_cast<std::size_t>(kMaxSteps))
        raise("transformation kernel has too many lifting steps");
    SynthesisKernel k;
    k.lowScale = atk.scale;
    k.highScale = 1.0f / atk.scale;
    k.stepCount = static_cast<int>(atk.steps.size());
    for (int s = 0; s < k.stepCount; ++s) {
        const auto& coeffs = atk.steps[static_cast<std::size_t>(s)];
        if (coeffs.size() > static_cast<std::size_t>(kMaxTaps)) raise("transformation kernel step has too many taps");
        // Steps alternate between the bands, starting with the high band when firstStepOdd is set:
        // three steps then have parities 1, 0, 1.
        k.steps[s].parity = (s + (atk.firstStepOdd ? 1 : 0)) & 1;
        k.steps[s].taps = static_cast<int>(coeffs.size());
        for (std::size_t j = 0; j < coeffs.size(); ++j) k.steps[s].coeff[j] = coeffs[j];
    }
    return k;
}

// Covers the samples of both bands, a pad of kPad at each end of each band, and two spare entries.
// The count is in elements, not bytes.
std::size_t rowScratchWords(std::uint32_t n) { return std::size_t{n} + 4 * kPad + 2; }
std::size_t columnScratchWords(std::uint32_t n) { return (std::size_t{n} + 4 * kPad + 2) * W; }

void synthesiseRows(std::int32_t* buf, std::ptrdiff_t stride, std::uint32_t rows, const LineShape& s,
                    std::int32_t* scratch) {
    if (s.n == 0) return;
    // The mirror needs at least two samples, so a single one is dealt with here without scratch.
    if (s.n == 1) {
        if (s.parity) {
            for (std::uint32_t r = 0; r < rows; ++r) buf[r * stride] >>= 1;
        }
        return;
    }
    RowLine<std::int32_t> line = rowLine(scratch, s);
    const std::uint32_t high = s.n - s.low;
    const std::int64_t p0 = s.parity;
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::int32_t* row = buf + static_cast<std::ptrdiff_t>(r) * stride;
        std::memcpy(line.low, row, s.low * sizeof(std::int32_t));
        std::memcpy(line.high, row + s.low, high * sizeof(std::int32_t));
        // Low is restored first because the high step needs the finished low values. For low {10,
        // 12} and high {3} with parity 0, low becomes 10 - 2 = 8 and 12 - 2 = 10, then high
        // becomes 3 + 9 = 12, giving the row 8, 12, 10.
        line.pad(1, s);
        {
            std::int32_t* l = line.low;
            const std::int32_t* h = line.high + p0 - 1;
            for (std::uint32_t k = 0; k < s.low; ++k) l[k] -= (h[k] + h[k + 1] + 2) >> 2;
        }
        line.pad(0, s);
        {
            std::int32_t* h = line.high;
            const std::int32_t* l = line.low - p0;
            for (std::uint32_t k = 0; k < high; ++k) h[k] += (l[k] + l[k + 1]) >> 1;
        }
        interleaveRow(row, line.low, line.high, s);
    }
}

void synthesiseRows(float* buf, std::ptrdiff_t stride, std::uint32_t rows, const LineShape& s,
                    const SynthesisKernel& kernel, float* scratch) {
    if (s.n == 0) return;
    if (s.n == 1) {
        if (s.parity) {
            for (std::uint32_t r = 0; r < rows; ++r) buf[r * stride] *= 0.5f;
        }
        return;
    }
    RowLine<float> line = rowLine(scratch, s);
    const std::uint32_t high = s.n - s.low;
    for (std::uint32_t r = 0; r < rows; ++r) {
        float* row = buf + static_cast<std::ptrdiff_t>(r) * stride;
        // Both bands are scaled on their way into scratch, before the first lifting step.
        scaleInto(line.low, row, s.low, kernel.lowScale);
        scaleInto(line.high, row + s.low, high, kernel.highScale);
        for (int st = 0; st < kernel.stepCount; ++st) liftRowFloat(line, s, kernel.steps[st]);
        interleaveRow(row, line.low, line.high, s);
    }
}

void synthesiseColumns(std::int32_t* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t col1,
                       const LineShape& s, std::int32_t* scratch, const ColumnOutput* out) {
    const std::uint32_t width = col1 - col0;
    if (width == 0) {
        // An empty strip still sets its flag, as another strip's output may land on its columns.
        markLoaded(out, col0);
        return;
    }
    if (s.n <= 1) {
        shortColumns(buf, stride, col0, col1, s, out);
        return;
    }
    ColumnLine<std::int32_t> line = columnLine(scratch, s);
    loadColumns<std::int32_t>(line, buf, stride, col0, width, s, 1, 1, false);
    // Nothing below reads the buffer again, so the flag is set before the lifting to let waiting
    // strips go on early.
    markLoaded(out, col0);
    const std::uint32_t high = s.n - s.low;
    const std::int64_t p0 = s.parity;
    // The same two steps as in the integer rows, with whole scratch rows as operands. Pads of high
    // are needed for the low update, and pads of the updated low for the high update.
    line.pad(1, s);
    {
        const std::int32_t* src = line.high + (p0 - 1) * static_cast<std::int64_t>(W);
        for (std::uint32_t k = 0; k < s.low; ++k) {
            std::int32_t* d = line.low + static_cast<std::size_t>(k) * W;
            const std::int32_t* x = src + static_cast<std::size_t>(k) * W;
            const std::int32_t* y = x + W;
            for (std::uint32_t c = 0; c < W; ++c) d[c] -= (x[c] + y[c] + 2) >> 2;
        }
    }
    line.pad(0, s);
    {
        const std::int32_t* src = line.low - p0 * static_cast<std::int64_t>(W);
        for (std::uint32_t k = 0; k < high; ++k) {
            std::int32_t* d = line.high + static_cast<std::size_t>(k) * W;
            const std::int32_t* x = src + static_cast<std::size_t>(k) * W;
            const std::int32_t* y = x + W;
            for (std::uint32_t c = 0; c < W; ++c) d[c] += (x[c] + y[c]) >> 1;
        }
    }
    storeColumns(line, buf, stride, col0, width, s, out);
}

void synthesiseColumns(float* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t col1, const LineShape& s,
                       const SynthesisKernel& kernel, float* scratch, const ColumnOutput* out) {
    const std::uint32_t width = col1 - col0;
    if (width == 0) {
        markLoaded(out, col0);
        return;
    }
    if (s.n <= 1) {
        shortColumns(buf, stride, col0, col1, s, out);
        return;
    }
    ColumnLine<float> line = columnLine(scratch, s);
    loadColumns<float>(line, buf, stride, col0, width, s, kernel.lowScale, kernel.highScale, true);
    // From here on the strip exists only in scratch, so `scratch` must not be shared with a strip
    // running at the same time.
    markLoaded(out, col0);
    for (int st = 0; st < kernel.stepCount; ++st) liftColumnsFloat(line, s, kernel.steps[st]);
    storeColumns(line, buf, stride, col0, width, s, out);
}

}  // namespace j2k::detail
