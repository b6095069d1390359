// Tier-1 decoding of one code-block (ISO/IEC 15444-1 Annex D): MQ and raw decoding of the
// significance propagation, magnitude refinement and cleanup passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace j2k::detail {

struct BlockSegment {
    std::uint32_t offset;  // into BlockDecoder::segmentBytes()
    std::uint32_t length;
    std::uint32_t passes;
};

struct BlockParams {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 0;     // t1::Orientation
    std::uint8_t style = 0;  // code-block style bits
    int magnitudeBits = 0;   // Mb, including any ROI shift
    int zeroPlanes = 0;      // missing most significant bit-planes
    int roiShift = 0;
};

// Reusable decoder state for one thread; no allocation once its buffers have grown.
class BlockDecoder {
public:
    // Where the caller places each segment's bytes, each followed by two bytes 0xFF (see
    // kSegmentPadding): the decoder never reads past them.
    std::vector<std::uint8_t>& segmentBytes() { return bytes_; }
    static constexpr std::size_t kSegmentPadding = 2;

    // Decodes the passes of the given segments (their passes add up to at most the passes the
    // bit-planes allow; the caller checks that).
    void decode(const BlockParams& params, const BlockSegment* segments, std::size_t count);

    // Writes the decoded coefficients: integers (reversible path) or values times `halfStep`
    // (twice the quantisation step's half: coefficients are held with one fraction bit).
    void storeIntegers(std::int32_t* out, std::ptrdiff_t stride) const;
    void storeFloats(float* out, std::ptrdiff_t stride, float halfStep) const;

private:
    template <bool Causal>
    void run(const BlockSegment* segments, std::size_t count);
    template <class Out, class Convert>
    void store(Out* out, std::ptrdiff_t stride, Convert convert) const;

    BlockParams params_;
    std::uint32_t stride_ = 0;
    std::size_t flagCount_ = 0;
    std::vector<std::uint32_t> state_;  // flags, then values
    std::vector<std::uint8_t> bytes_;
};

}  // namespace j2k::detail
