// Wavelet synthesis of one decomposition level, in place, on a buffer that holds the level's
// subbands side by side: within the level's width, the low-pass samples first and then the
// high-pass ones (and the same vertically).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Convert.h"
#include "Params.h"

namespace j2k::detail {

// One line of a level: n samples starting at an absolute coordinate of the given parity; the
// first `low` of them in the buffer are the low-pass band (samples at even absolute coordinates).
struct LineShape {
    std::uint32_t n = 0;
    std::uint32_t low = 0;
    std::uint32_t parity = 0;  // absolute start coordinate & 1
    static LineShape of(std::int64_t begin, std::int64_t end);
};

// An irreversible lifting kernel as used by synthesis: first the low-pass samples are scaled by
// lowScale and the high-pass ones by highScale, then every step s subtracts from the samples of
// parity steps[s].parity the sum over j of coeff[j] * (left_j + right_j), where left_j and right_j
// are the (2j+1)-th neighbours on either side. Boundaries use whole-sample symmetric extension.
struct SynthesisKernel {
    static constexpr int kMaxSteps = 16;
    static constexpr int kMaxTaps = 8;
    struct Step {
        int parity = 0;
        int taps = 0;
        float coeff[kMaxTaps] = {};
    };
    float lowScale = 1.0f;
    float highScale = 1.0f;
    int stepCount = 0;
    Step steps[kMaxSteps];

    static SynthesisKernel irreversible97();
    // The kernel of an ATK segment; throws when it is not supported.
    static SynthesisKernel fromAtk(const Kernel& k);
};

// Scratch space (in 32-bit words) the functions below need for a line of n samples; columns are
// processed in strips of kStripWidth.
inline constexpr std::uint32_t kStripWidth = 32;
inline constexpr std::uint32_t kPad = 10;
std::size_t rowScratchWords(std::uint32_t n);
std::size_t columnScratchWords(std::uint32_t n);

// Horizontal synthesis of `rows` rows of `buf` (stride in elements).
void synthesiseRows(std::int32_t* buf, std::ptrdiff_t stride, std::uint32_t rows, const LineShape& shape,
                    std::int32_t* scratch);
void synthesiseRows(float* buf, std::ptrdiff_t stride, std::uint32_t rows, const LineShape& shape,
                    const SynthesisKernel& kernel, float* scratch);
// Where the last level's columns go instead of back into the buffer: converted to `format`, in
// place, in rows that start where the buffer's rows start (row r at element r * stride). Output
// samples narrower than the buffer's elements land on the columns of the strip at half the strip
// index: every strip marks `loaded[strip]` (one flag per strip of kStripWidth columns, all clear
// before the level) once it holds its columns, and stores only after the strip it overwrites did.
struct ColumnOutput {
    OutputFormat format;
    std::atomic<std::uint8_t>* loaded = nullptr;
};

// Vertical synthesis of columns [col0, col1) (at most kStripWidth of them, col0 a multiple of
// kStripWidth), in place or, with `out`, converted as described there.
void synthesiseColumns(std::int32_t* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t col1,
                       const LineShape& shape, std::int32_t* scratch, const ColumnOutput* out = nullptr);
void synthesiseColumns(float* buf, std::ptrdiff_t stride, std::uint32_t col0, std::uint32_t col1,
                       const LineShape& shape, const SynthesisKernel& kernel, float* scratch,
                       const ColumnOutput* out = nullptr);

}  // namespace j2k::detail
