// Code-block coder: bit-plane coding passes over one code-block, with the MQ coder (ISO/IEC 15444-1 Annex D).
#pragma once

#include <cstdint>
#include <vector>

#include "SampleFlags.h"
#include "MqEncoder.h"

namespace j2k::enc::detail {

struct CodedPass {
    uint32_t length = 0;      // bytes of the code-block's data needed to decode passes 0 to this one
    double distortion = 0.0;  // cumulative reduction of squared error, in squared magnitude units
};

struct CodedBlock {
    uint8_t bitplanes = 0;  // magnitude bit-planes coded (0: nothing to code)
    std::vector<uint8_t> data;
    std::vector<CodedPass> passes;
    bool terminatedPasses = false;  // every pass is its own codeword segment
};

// Magnitudes and signs of one code-block, row after row, width * height values.
struct BlockSamples {
    const uint32_t* magnitude = nullptr;  // with fractionBits bits below the quantisation index
    const uint8_t* negative = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned fractionBits = 0;
};

// Reusable per thread: keeps its work buffers between blocks.
class BlockCoder {
public:
    void Encode(const BlockSamples& samples, unsigned orientation, uint8_t style, CodedBlock& out);

private:
    void ResetContexts();
    // The coder's state copied into locals for one pass (and written back at its end).
    struct PassLocals {
        explicit PassLocals(BlockCoder& c) : coder(c), mq(c.mq_) {
            for (int i = 0; i < j2k::t1::kContextCount; ++i) contexts[i] = c.contexts_[i];
        }
        ~PassLocals() {
            coder.mq_ = mq;
            for (int i = 0; i < j2k::t1::kContextCount; ++i) coder.contexts_[i] = contexts[i];
        }
        PassLocals(const PassLocals&) = delete;
        PassLocals& operator=(const PassLocals&) = delete;
        BlockCoder& coder;
        MqEncoder mq;
        MqContext contexts[j2k::t1::kContextCount];
    };

    // Each pass adds its error reduction (in units of the plane's weight squared) to gain.
    void SignificancePass(unsigned shift, float& gain);
    void RefinementPass(unsigned shift, float& gain);
    void CleanupPass(unsigned shift, float& gain);
    inline void CodeSign(MqEncoder& mq, MqContext* contexts, uint16_t flags, uint16_t mask, unsigned negative);
    void MarkSignificant(uint16_t* f, unsigned negative);

    std::vector<uint16_t> flags_;
    std::vector<uint8_t> bytes_;
    std::vector<std::size_t> lengthScratch_;
    MqEncoder mq_;
    MqContext contexts_[j2k::t1::kContextCount] = {};
    BlockSamples in_;
    const uint8_t* zc_ = nullptr;
    std::size_t flagStride_ = 0;
    bool causal_ = false;
};

}  // namespace j2k::enc::detail
