/*
 * Chooses how many coding passes of each code-block fit a byte budget. The constructor reduces a
 * block's passes to the truncation points on the convex hull of weighted distortion reduction
 * against bytes, with strictly falling slopes. Truncate then searches for one slope threshold,
 * lambda, shared by all blocks, totals the bytes at each guess with BytesAt, and cuts every block
 * where its slopes drop to lambda.
 */
#include "RateAllocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace j2k::enc::detail {

RateAllocator::RateAllocator(const std::vector<const CodedBlock*>& blocks, const std::vector<double>& weights)
    : blocks_(blocks) {
    hulls_.resize(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const CodedBlock& b = *blocks[i];
        Hull& h = hulls_[i];
        // Pass lengths are cumulative, so the last one is the size of the whole block.
        if (!b.passes.empty()) fullBytes_ += b.passes.back().length;
        for (std::size_t p = 0; p < b.passes.size(); ++p) {
            const double d = b.passes[p].distortion * weights[i];
            const uint32_t r = b.passes[p].length;
            const double best = h.passes.empty() ? 0.0 : b.passes[h.passes.back() - 1].distortion * weights[i];
            if (d <= best) continue;
            while (true) {
                const uint32_t r0 = h.passes.empty() ? 0u : h.bytes.back();
                const double d0 = h.passes.empty() ? 0.0 : b.passes[h.passes.back() - 1].distortion * weights[i];
                const double slope =
                    r > r0 ? (d - d0) / static_cast<double>(r - r0) : std::numeric_limits<double>::max();
                // Popping on equality keeps the slopes strictly falling. Points (10 bytes, gain
                // 20) and (20, 30) have slopes 2 and 1; a third at (30, 60) has slope 3 from the
                // second and 2 from the first, so both go and it stays alone with slope 60 / 30 =
                // 2.
                if (!h.passes.empty() && slope >= h.slopes.back()) {
                    h.passes.pop_back();
                    h.slopes.pop_back();
                    h.bytes.pop_back();
                    continue;
                }
                h.passes.push_back(static_cast<uint16_t>(p + 1));
                h.slopes.push_back(slope);
                h.bytes.push_back(r);
                break;
            }
        }
        for (double s : h.slopes) {
            // Points that cost no bytes carry the maximum double as slope; they would spoil the
            // range of the bisection.
            if (s < std::numeric_limits<double>::max()) maxSlope_ = std::max(maxSlope_, s);
        }
    }
}

uint64_t RateAllocator::BytesAt(double lambda) const {
    uint64_t total = 0;
    for (const Hull& h : hulls_) {
        // Slopes decrease: count the segments steeper than lambda.
        const auto it =
            std::partition_point(h.slopes.begin(), h.slopes.end(), [lambda](double s) { return s > lambda; });
        const std::size_t k = static_cast<std::size_t>(it - h.slopes.begin());
        if (k > 0) total += h.bytes[k - 1];
    }
    return total;
}

void RateAllocator::Truncate(uint64_t budget, std::vector<uint16_t>& passes) const {
    double lambda = 0.0;
    if (BytesAt(0.0) > budget) {
        // Bisection on log(lambda): BytesAt decreases as lambda grows.
        double lo = std::log(std::max(maxSlope_, 1e-300)) - 60.0;  // too many bytes
        double hi = std::log(std::max(maxSlope_, 1e-300)) + 1.0;   // none (at most the infinite-slope points)
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (BytesAt(std::exp(mid)) > budget) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // The upper end is the side that fits the budget, so the result does not overshoot it.
        lambda = std::exp(hi);
    }
    passes.resize(hulls_.size());
    for (std::size_t i = 0; i < hulls_.size(); ++i) {
        const Hull& h = hulls_[i];
        const auto it =
            std::partition_point(h.slopes.begin(), h.slopes.end(), [lambda](double s) { return s > lambda; });
        const std::size_t k = static_cast<std::size_t>(it - h.slopes.begin());
        passes[i] = k > 0 ? h.passes[k - 1] : uint16_t{0};
    }
}

// Also keeps passes that add no distortion gain, which Truncate drops even under a generous
// budget.
void RateAllocator::KeepAll(std::vector<uint16_t>& passes) const {
    passes.resize(blocks_.size());
    for (std::size_t i = 0; i < blocks_.size(); ++i) passes[i] = static_cast<uint16_t>(blocks_[i]->passes.size());
}

}  // namespace j2k::enc::detail
