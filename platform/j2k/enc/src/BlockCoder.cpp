/*
 * Codes one code-block's magnitudes and signs into MQ codewords, from the top bit-plane down, and
 * records after each pass the cumulative length and distortion reduction. Encode prepares the
 * shared state (flags_, contexts_, mq_, bytes_), then runs significance, refinement and cleanup in
 * that order on each plane, except that the top plane gets cleanup alone. The passes cooperate
 * through flags_: the first marks the samples it coded as visited, the other two leave those out,
 * and cleanup removes the mark for the next plane. Each pass scans stripes of four rows, column by
 * column.
 */
#include "BlockCoder.h"

#include <algorithm>
#include <cmath>

#include "j2kenc/Params.h"

namespace j2k::enc::detail {
namespace {

// Error reductions, in units of the bit-plane's weight squared (the caller scales each pass's sum), looked up
// from the bits below the plane: significance from the 6 bits under the new one (magnitude in [1, 2) planes,
// reconstructed at 1.5 instead of 0), refinement from the refined bit and the 6 under it (the reconstruction moves
// from the middle of a 2-plane interval to the middle of a 1-plane one).
struct GainTables {
    float significance[64];
    float refinement[128];
    GainTables() {
        for (int i = 0; i < 64; ++i) {
            const float v = 1.0f + (static_cast<float>(i) + 0.5f) / 64.0f;
            // The error v^2 of a dropped sample minus (v - 1.5)^2 once it is rebuilt at 1.5, which
            // reduces to 3v - 2.25. It runs from 0.773 at i = 0 to 3.727 at i = 63.
            significance[i] = 3.0f * v - 2.25f;
        }
        for (int i = 0; i < 128; ++i) {
            const float u = (static_cast<float>(i) + 0.5f) / 64.0f;
            const float before = u - 1.0f;
            const float after = (u >= 1.0f ? u - 1.0f : u) - 0.5f;
            // Can be negative: at i = 64, u is 1.0078, almost the old middle, so the error grows
            // and the entry is about -0.242. A pass's sum may therefore fall below zero.
            refinement[i] = before * before - after * after;
        }
    }
};
const GainTables kGains;

// Moves the plane's bit to position 6 with the next six bits under it, zero-padded when fewer
// exist. The callers' masks drop that bit (63) or keep it (127): shift 8 and m = 416 give 104, so
// significance entry 40.
inline uint32_t BitsBelow(uint32_t m, unsigned shift) { return shift >= 6 ? m >> (shift - 6) : m << (6 - shift); }
inline float SignificanceGain(uint32_t m, unsigned shift) { return kGains.significance[BitsBelow(m, shift) & 63u]; }
inline float RefinementGain(uint32_t m, unsigned shift) { return kGains.refinement[BitsBelow(m, shift) & 127u]; }

}  // namespace

void BlockCoder::ResetContexts() {
    for (int i = 0; i < j2k::t1::kContextCount; ++i) {
        contexts_[i] = static_cast<MqContext>(j2k::t1::kInitialState[static_cast<std::size_t>(i)] << 1);
    }
}

// Each neighbour gets the bit for the side this sample lies on, so the one above gets kSigS. The
// one-cell border of flags_ makes bounds checks unnecessary at block edges.
void BlockCoder::MarkSignificant(uint16_t* f, unsigned negative) {
    const std::size_t s = flagStride_;
    f[0] |= kSignificant;
    f[-static_cast<std::ptrdiff_t>(s)] |= static_cast<uint16_t>(kSigS | (negative ? kSignS : 0));
    f[s] |= static_cast<uint16_t>(kSigN | (negative ? kSignN : 0));
    f[-1] |= static_cast<uint16_t>(kSigE | (negative ? kSignE : 0));
    f[1] |= static_cast<uint16_t>(kSigW | (negative ? kSignW : 0));
    f[-static_cast<std::ptrdiff_t>(s) - 1] |= kSigSE;
    f[-static_cast<std::ptrdiff_t>(s) + 1] |= kSigSW;
    f[s - 1] |= kSigNE;
    f[s + 1] |= kSigNW;
}

// The table entry holds the context above bit 0 and the predicted sign in bit 0; the coded bit is
// 0 when the prediction holds.
void BlockCoder::CodeSign(MqEncoder& mq, MqContext* contexts, uint16_t flags, uint16_t mask, unsigned negative) {
    const uint8_t entry = j2k::t1::kSignCoding[SignIndex(flags & mask)];
    mq.Encode(contexts[entry >> 1], negative ^ (entry & 1u));
}

void BlockCoder::SignificancePass(unsigned shift, float& gainOut) {
    PassLocals local(*this);
    MqEncoder& mq = local.mq;
    MqContext* contexts = local.contexts;
    float distortion = 0.0f;
    const uint32_t w = in_.width, h = in_.height;
    const std::size_t fs = flagStride_;
    const uint8_t* const zc = zc_;
    // In causal mode the fourth row of a stripe must ignore its neighbours below, which belong to
    // the next stripe.
    const uint16_t rowMask[4] = {0xFFFF, 0xFFFF, 0xFFFF,
                                 causal_ ? static_cast<uint16_t>(~kBelowMask) : uint16_t{0xFFFF}};
    for (uint32_t y0 = 0; y0 < h; y0 += 4) {
        // A short last stripe must not take the column shortcut below, since fcol[3 * fs] could
        // lie past the end of flags_.
        const uint32_t rows = std::min<uint32_t>(4, h - y0);
        uint16_t* fcol = &flags_[(y0 + 1) * fs + 1];
        const uint32_t* mcol = in_.magnitude + static_cast<std::size_t>(y0) * w;
        const uint8_t* ncol = in_.negative + static_cast<std::size_t>(y0) * w;
        for (uint32_t x = 0; x < w; ++x, ++fcol, ++mcol, ++ncol) {
            // Nothing to code in a column none of whose samples has a significant neighbour.
            if (rows == 4 && ((fcol[0] | fcol[fs] | fcol[2 * fs] | fcol[3 * fs]) & kNeighbourMask) == 0) continue;
            for (uint32_t j = 0; j < rows; ++j) {
                uint16_t* f = fcol + j * fs;
                if (*f & kSignificant) continue;
                const uint16_t mask = rowMask[j];
                // Flags set earlier in this pass count too, so significance can spread down the
                // column and into the next one.
                const unsigned nb = *f & mask & kNeighbourMask;
                if (nb == 0) continue;
                const uint32_t m = mcol[j * w];
                const unsigned bit = (m >> shift) & 1u;
                mq.Encode(contexts[zc[nb]], bit);
                // A 0 bit also leaves the sample visited, which keeps cleanup from coding it again
                // in this plane.
                if (bit) {
                    const unsigned neg = ncol[j * w];
                    CodeSign(mq, contexts, *f, mask, neg);
                    MarkSignificant(f, neg);
                    distortion += SignificanceGain(m, shift);
                }
                *f |= kVisited;
            }
        }
    }
    gainOut = distortion;
}

void BlockCoder::RefinementPass(unsigned shift, float& gainOut) {
    PassLocals local(*this);
    MqEncoder& mq = local.mq;
    MqContext* contexts = local.contexts;
    float distortion = 0.0f;
    const uint32_t w = in_.width, h = in_.height;
    const std::size_t fs = flagStride_;
    const uint16_t rowMask[4] = {0xFFFF, 0xFFFF, 0xFFFF,
                                 causal_ ? static_cast<uint16_t>(~kBelowMask) : uint16_t{0xFFFF}};
    for (uint32_t y0 = 0; y0 < h; y0 += 4) {
        const uint32_t rows = std::min<uint32_t>(4, h - y0);
        uint16_t* fcol = &flags_[(y0 + 1) * fs + 1];
        const uint32_t* mcol = in_.magnitude + static_cast<std::size_t>(y0) * w;
        for (uint32_t x = 0; x < w; ++x, ++fcol, ++mcol) {
            if (rows == 4 && ((fcol[0] | fcol[fs] | fcol[2 * fs] | fcol[3 * fs]) & kSignificant) == 0) continue;
            for (uint32_t j = 0; j < rows; ++j) {
                uint16_t* f = fcol + j * fs;
                // A sample that became significant in this plane's significance pass is visited
                // and left out, because its bit here is already coded.
                if ((*f & (kSignificant | kVisited)) != kSignificant) continue;
                const uint16_t mask = rowMask[j];
                const uint8_t ctx = (*f & kRefined)                ? j2k::t1::kMrFirst + 2
                                    : (*f & mask & kNeighbourMask) ? j2k::t1::kMrFirst + 1
                                                                   : j2k::t1::kMrFirst;
                const uint32_t m = mcol[j * w];
                mq.Encode(contexts[ctx], (m >> shift) & 1u);
                *f |= kRefined;
                distortion += RefinementGain(m, shift);
            }
        }
    }
    gainOut = distortion;
}

void BlockCoder::CleanupPass(unsigned shift, float& gainOut) {
    PassLocals local(*this);
    MqEncoder& mq = local.mq;
    MqContext* contexts = local.contexts;
    float distortion = 0.0f;
    const uint32_t w = in_.width, h = in_.height;
    const std::size_t fs = flagStride_;
    const uint8_t* const zc = zc_;
    const uint16_t rowMask[4] = {0xFFFF, 0xFFFF, 0xFFFF,
                                 causal_ ? static_cast<uint16_t>(~kBelowMask) : uint16_t{0xFFFF}};
    const uint16_t lastRowMask = rowMask[3];
    for (uint32_t y0 = 0; y0 < h; y0 += 4) {
        const uint32_t rows = std::min<uint32_t>(4, h - y0);
        uint16_t* fcol = &flags_[(y0 + 1) * fs + 1];
        const uint32_t* mcol = in_.magnitude + static_cast<std::size_t>(y0) * w;
        const uint8_t* ncol = in_.negative + static_cast<std::size_t>(y0) * w;
        for (uint32_t x = 0; x < w; ++x, ++fcol, ++mcol, ++ncol) {
            uint32_t start = 0;
            if (rows == 4) {
                const uint16_t busy = kSignificant | kVisited | kNeighbourMask;
                // Run mode needs four uncoded samples without significant neighbours. Row 3 is
                // masked as in normal coding, otherwise the choice would depend on the next stripe
                // in causal mode.
                const bool quiet =
                    ((fcol[0] | fcol[fs] | fcol[2 * fs]) & busy) == 0 && (fcol[3 * fs] & busy & lastRowMask) == 0;
                if (quiet) {
                    uint32_t first = 4;
                    for (uint32_t j = 0; j < 4; ++j) {
                        if ((mcol[j * w] >> shift) & 1u) {
                            first = j;
                            break;
                        }
                    }
                    if (first == 4) {
                        mq.Encode(contexts[j2k::t1::kRunLength], 0);
                        continue;
                    }
                    // The row of the first 1 bit follows as two bits, high one first: first = 2
                    // sends 1, then 1 and 0. That sample's own bit is implied, so its sign comes
                    // next and normal coding resumes one row below.
                    mq.Encode(contexts[j2k::t1::kRunLength], 1);
                    mq.Encode(contexts[j2k::t1::kUniform], first >> 1);
                    mq.Encode(contexts[j2k::t1::kUniform], first & 1u);
                    uint16_t* f = fcol + first * fs;
                    const uint16_t mask = rowMask[first];
                    const unsigned neg = ncol[first * w];
                    CodeSign(mq, contexts, *f, mask, neg);
                    MarkSignificant(f, neg);
                    distortion += SignificanceGain(mcol[first * w], shift);
                    start = first + 1;
                }
            }
            // Visited marks are cleared even on samples not coded here, so the next plane starts
            // without them. Rows passed over by run mode had none.
            for (uint32_t j = start; j < rows; ++j) {
                uint16_t* f = fcol + j * fs;
                if ((*f & (kSignificant | kVisited)) == 0) {
                    const uint16_t mask = rowMask[j];
                    const uint32_t m = mcol[j * w];
                    const unsigned bit = (m >> shift) & 1u;
                    mq.Encode(contexts[zc[*f & mask & kNeighbourMask]], bit);
                    if (bit) {
                        const unsigned neg = ncol[j * w];
                        CodeSign(mq, contexts, *f, mask, neg);
                        MarkSignificant(f, neg);
                        distortion += SignificanceGain(m, shift);
                    }
                }
                *f &= static_cast<uint16_t>(~kVisited);
            }
        }
    }
    gainOut = distortion;
}

// The passes read the caller's arrays through in_, so these must stay valid until the call
// returns. A block with no magnitude above the fraction bits returns early with zero bitplanes and
// no passes.
void BlockCoder::Encode(const BlockSamples& samples, unsigned orientation, uint8_t style, CodedBlock& out) {
    in_ = samples;
    out.data.clear();
    out.passes.clear();
    out.bitplanes = 0;
    out.terminatedPasses = (style & CodeBlockStyle::TerminateEachPass) != 0;

    const std::size_t count = static_cast<std::size_t>(samples.width) * samples.height;
    uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, samples.magnitude[i]);
    largest >>= samples.fractionBits;
    // Counts the bits of the largest index: 5 gives 3 planes. The limit is tested first because
    // shifting a 32-bit value by 32 is undefined.
    unsigned planes = 0;
    while (planes < 32 && (largest >> planes) != 0) ++planes;
    if (planes == 0) return;
    out.bitplanes = static_cast<uint8_t>(planes);

    flagStride_ = samples.width + 2;
    // The buffer is reused between blocks, and stale flags would change the contexts, so it is
    // zeroed as well as sized.
    flags_.assign(flagStride_ * (samples.height + 2), 0);
    zc_ = j2k::t1::kZeroCoding[orientation & 3u].data();
    causal_ = (style & CodeBlockStyle::VerticallyCausal) != 0;
    const bool reset = (style & CodeBlockStyle::Reset) != 0;
    const bool terminateAll = out.terminatedPasses;

    const std::size_t passRoom = 6 * count + 64;
    if (bytes_.size() < passRoom + 1) bytes_.resize(passRoom + 1);
    bytes_[0] = 0;  // the byte in front of the first codeword
    std::size_t segmentStart = 1;
    mq_.Start(bytes_, segmentStart);
    ResetContexts();

    // Before the top plane nothing is significant, so it needs just the cleanup pass: 3 planes
    // give 7 passes.
    const unsigned passCount = 3 * planes - 2;
    std::vector<std::size_t>& lengths = lengthScratch_;
    lengths.assign(passCount, 0);
    double distortion = 0.0;
    unsigned pass = 0;
    for (int plane = static_cast<int>(planes) - 1; plane >= 0; --plane) {
        const unsigned shift = static_cast<unsigned>(plane) + samples.fractionBits;
        for (unsigned kind = (plane == static_cast<int>(planes) - 1) ? 2u : 0u; kind < 3; ++kind) {
            mq_.Reserve(bytes_, passRoom);
            float gain = 0.0f;
            if (kind == 0) {
                SignificancePass(shift, gain);
            } else if (kind == 1) {
                RefinementPass(shift, gain);
            } else {
                CleanupPass(shift, gain);
            }
            // A bit at position shift weighs 2^shift, so squared error scales by 4^shift: a gain
            // of 2 at shift 3 adds 128. As shift includes fractionBits, the sum is in squared
            // units of the input magnitudes.
            distortion += static_cast<double>(gain) * std::ldexp(1.0, 2 * static_cast<int>(shift));
            const bool last = pass + 1 == passCount;
            if (terminateAll) {
                // The next segment starts right behind this one; taking off the leading byte makes
                // the length cumulative over the segments.
                segmentStart += mq_.Flush();
                lengths[pass] = segmentStart - 1;
                if (!last) {
                    mq_.Start(bytes_, segmentStart);
                }
            } else if (last) {
                lengths[pass] = mq_.Flush();
            } else {
                lengths[pass] = mq_.SafeLength();
            }
            // PassLocals has already written the adapted contexts back, so this reset holds for
            // the next pass.
            if (reset) ResetContexts();
            out.passes.push_back(CodedPass{0, distortion});
            ++pass;
        }
    }

    const std::size_t total = lengths[passCount - 1];
    out.data.assign(bytes_.begin() + 1, bytes_.begin() + 1 + static_cast<std::ptrdiff_t>(total));
    std::size_t previous = 0;
    for (unsigned i = 0; i < passCount; ++i) {
        // Keeps lengths within the flushed total and, further down, non-decreasing: 5, 9, 8 become
        // 5, 8, 8.
        std::size_t n = std::min(lengths[i], total);
        if (!terminateAll) {
            // A codeword cut after an 0xFF byte reads the same without it; never end a contribution on 0xFF.
            while (n > previous && out.data[n - 1] == 0xFF) --n;
        }
        n = std::max(n, previous);
        out.passes[i].length = static_cast<uint32_t>(n);
        previous = n;
    }
}

}  // namespace j2k::enc::detail
