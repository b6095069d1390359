/*
 * Prints how far two pictures lie apart, as signed mean differences of each channel and the
 * largest absolute one. The public function first checks that both have the same shape and a full
 * sample buffer, because the helper indexes both with the first picture's width and checks nothing
 * itself. It then runs the helper over sixteen patches and once over the frame.
 */
#include "PictureDifferences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mediafiles {

namespace {

struct Difference {
    double mean[3] = {0, 0, 0};
    double largest = 0;
};

Difference Over(const RgbPicture& a, const RgbPicture& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const double full = a.bits == 16 ? 65535.0 : 255.0;
    const double codes = 255.0;  // in 8-bit codes
    Difference d;
    double sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x, ++n) {
            const uint64_t i = (uint64_t(y) * a.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // Dividing by the full scale puts both depths on one scale: 257 apart in 16 bits
                // is 257 / 65535 * 255 = 1.00.
                const double v = (double(a.samples[i + c]) - double(b.samples[i + c])) / full * codes;
                sum[c] += v;
                d.largest = std::max(d.largest, std::fabs(v));
            }
        }
    }
    // A picture 3 pixels wide has a first patch from 0 to 3 * 1 / 4 = 0, so n can be zero here.
    for (int c = 0; c < 3; ++c) d.mean[c] = n ? sum[c] / double(n) : 0.0;
    return d;
}

}  // namespace

bool PrintDifferences(std::FILE* out, const std::string& heading, const RgbPicture& a, const RgbPicture& b) {
    if (a.width != b.width || a.height != b.height || a.bits != b.bits ||
        a.samples.size() != uint64_t(a.width) * a.height * 3 || b.samples.size() != a.samples.size()) {
        return false;
    }
    std::fprintf(out, "%s\n", heading.c_str());
    for (uint32_t py = 0; py < 4; ++py) {
        for (uint32_t px = 0; px < 4; ++px) {
            const Difference d =
                Over(a, b, a.width * px / 4, a.height * py / 4, a.width * (px + 1) / 4, a.height * (py + 1) / 4);
            std::fprintf(out, "  patch %u,%u  %+7.3f %+7.3f %+7.3f  (%.2f)\n", py, px, d.mean[0], d.mean[1], d.mean[2],
                         d.largest);
        }
    }
    const Difference d = Over(a, b, 0, 0, a.width, a.height);
    std::fprintf(out, "  frame      %+7.3f %+7.3f %+7.3f  (%.2f)\n", d.mean[0], d.mean[1], d.mean[2], d.largest);
    return true;
}

}  // namespace mediafiles
