// Rate allocation: which coding passes of each code-block go into each quality layer (PCRD on the convex hull of
// every code-block's rate-distortion points).
#pragma once

#include <cstdint>
#include <vector>

#include "BlockCoder.h"

namespace j2k::enc::detail {

class RateAllocator {
public:
    // weights[i]: factor turning code-block i's magnitude-domain distortion into image-domain squared error.
    RateAllocator(const std::vector<const CodedBlock*>& blocks, const std::vector<double>& weights);

    // Bytes of code-block data when every pass is kept.
    uint64_t FullBytes() const { return fullBytes_; }

    // Passes per block for a data budget (bytes of code-block data; the largest total not above it).
    void Truncate(uint64_t budget, std::vector<uint16_t>& passes) const;
    // Every pass of every block.
    void KeepAll(std::vector<uint16_t>& passes) const;

private:
    uint64_t BytesAt(double lambda) const;

    struct Hull {
        std::vector<uint16_t> passes;  // truncation points on the hull, increasing
        std::vector<double> slopes;    // distortion reduction per byte of each hull segment, decreasing
        std::vector<uint32_t> bytes;
    };
    std::vector<Hull> hulls_;
    std::vector<const CodedBlock*> blocks_;
    uint64_t fullBytes_ = 0;
    double maxSlope_ = 0.0;
};

}  // namespace j2k::enc::detail
