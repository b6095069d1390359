#pragma once
// Test line source: component planes of our own cut into stripes with overlapping margins and fed row by row
// to a line processor, the way the wavelet decoder delivers them.

#include "decode/LineProcessor.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace line_test {

// The decoder's sample forms of a code: a 12-bit code c as the fixed-point sample 2c - 4096, a 16-bit code c
// as the float (c + 0.5)/65535 - 0.5; the processors' conversions give c back exactly.
inline std::int16_t FixedSample(std::uint16_t code12) { return static_cast<std::int16_t>(2 * code12 - 4096); }
inline float FloatSample(std::uint16_t code16) { return (static_cast<float>(code16) + 0.5f) / 65535.0f - 0.5f; }

// A frame's components: code planes (12-bit codes when fixed, 16-bit when float).
struct Frame {
    std::int32_t W = 0, H = 0;
    bool floatSamples = true;
    std::vector<std::vector<std::uint16_t>> codes;  // per component, W x H

    Frame(std::int32_t w, std::int32_t h, int components, bool isFloat)
        : W(w), H(h), floatSamples(isFloat), codes(size_t(components), std::vector<std::uint16_t>(size_t(w) * h)) {}
    std::uint16_t& At(int c, std::int32_t x, std::int32_t y) { return codes[size_t(c)][size_t(y) * W + x]; }
};

// A stripe: the picture columns it shows, [start, end), and its overlap with its neighbours.
struct Stripe {
    std::int32_t start, end;
    std::uint32_t left, right;
};

// Feeds every stripe in order, with `top` and `bottom` margin rows around the picture rows (their samples are
// junk that a processor must drop). Each line holds the stripe's columns start - left .. end + right - 1
// (held to the picture); position = start - left, 0 for the stripe at column 0. With junkMargins the left and
// right margin columns carry junk too. With announce, each stripe but the first is preceded by
// ColumnsDelivered(its start), as the decoder does. Answers false as soon as the processor does.
inline bool Feed(DUROVAV::LineProcessor& lp, const Frame& f, const std::vector<Stripe>& stripes, std::uint32_t top = 0,
                 std::uint32_t bottom = 0, bool junkMargins = false, bool announce = false) {
    const size_t comps = f.codes.size();
    for (size_t s = 0; s < stripes.size(); ++s) {
        const Stripe& st = stripes[s];
        if (announce && s > 0) {
            lp.ColumnsDelivered(std::uint32_t(st.start));
        }
        const std::int32_t first = st.start - std::int32_t(st.left);
        const std::int32_t width = st.end + std::int32_t(st.right) - first;
        std::vector<std::vector<std::int16_t>> fixed(comps, std::vector<std::int16_t>(size_t(width)));
        std::vector<std::vector<float>> floating(comps, std::vector<float>(size_t(width)));
        const std::int16_t* lines[4] = {};
        const std::uint32_t margins = DUROVAV::PackMargins(top, bottom, st.left, st.right);
        const std::uint32_t position = st.start == 0 ? 0u : std::uint32_t(first);
        for (std::int64_t row = 0; row < std::int64_t(top) + f.H + bottom; ++row) {
            const std::int64_t y = row - top;
            for (size_t c = 0; c < comps; ++c) {
                for (std::int32_t i = 0; i < width; ++i) {
                    std::int32_t x = first + i;
                    x = x < 0 ? 0 : (x >= f.W ? f.W - 1 : x);
                    const bool inMargin = i < std::int32_t(st.left) || i >= width - std::int32_t(st.right);
                    const bool junk = y < 0 || y >= f.H || (junkMargins && inMargin);
                    const std::uint16_t code =
                        junk ? std::uint16_t(977 * (i + 3) + 131 * row) & 0xFFF : f.codes[c][size_t(y) * f.W + x];
                    fixed[c][size_t(i)] = FixedSample(code & 0xFFF);
                    floating[c][size_t(i)] = FloatSample(code);
                }
                lines[c] = f.floatSamples ? reinterpret_cast<const std::int16_t*>(floating[c].data()) : fixed[c].data();
            }
            if (!lp.ProcessLine(lines, std::uint32_t(width), std::uint32_t(row), margins, position,
                                std::uint32_t(s + 1), std::uint32_t(stripes.size()))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace line_test
