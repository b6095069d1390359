// The MQ coder's truncation lengths: a codeword cut at SafeLength() after any decision (and filled with 1 bits,
// as decoders do) still decodes every decision made up to there. Checked with a reference decoder (C.3).
#include <gtest/gtest.h>

#include <random>

#include "../src/MqEncoder.h"

namespace {

using j2k::enc::detail::MqContext;
using j2k::enc::detail::MqEncoder;

// A context packs the state index above the most probable symbol in bit 0. Bytes past the end read
// as 0xFF, so a shortened or even empty codeword goes on as an endless run of 1 bits.
class MqDecoder {
public:
    MqDecoder(const uint8_t* data, std::size_t size) : data_(data), size_(size) {
        b_ = Byte(0);
        c_ = static_cast<uint32_t>(b_) << 16;
        ByteIn();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // The interval a_ loses qe first, and the upper half of c_ then picks the sub-interval. If the
    // remainder is smaller than qe, the two meanings swap so that the likely symbol keeps the
    // larger part: 0x8000 - 0x5601 = 0x29FF, so a low c_ then yields the MPS.
    unsigned Decode(MqContext& cx) {
        const auto& s = j2k::mq::kStates[cx >> 1];
        unsigned mps = cx & 1u, d;
        a_ -= s.qe;
        if ((c_ >> 16) < s.qe) {
            // Lower sub-interval: the LPS unless the sizes were exchanged.
            if (a_ < s.qe) {
                d = mps;
                cx = static_cast<MqContext>(s.nextMps << 1 | mps);
            } else {
                d = 1 - mps;
                cx = static_cast<MqContext>(s.nextLps << 1 | (mps ^ s.switchMps));
            }
            a_ = s.qe;
        } else {
            c_ -= static_cast<uint32_t>(s.qe) << 16;
            // An interval still at or above 0x8000 needs no renormalisation, and the context state
            // stays unchanged.
            if (a_ & 0x8000u) return mps;
            if (a_ < s.qe) {
                d = 1 - mps;
                cx = static_cast<MqContext>(s.nextLps << 1 | (mps ^ s.switchMps));
            } else {
                d = mps;
                cx = static_cast<MqContext>(s.nextMps << 1 | mps);
            }
        }
        do {
            if (ct_ == 0) ByteIn();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while (!(a_ & 0x8000u));
        return d;
    }

private:
    uint8_t Byte(std::size_t i) const { return i < size_ ? data_[i] : 0xFF; }
    void ByteIn() {
        // After 0xFF, a byte above 0x8F is a marker or the fill: bp_ stays put and 1 bits are fed
        // from then on. A lower byte carries a stuffed bit, so it adds only 7 bits.
        if (b_ == 0xFF) {
            const uint8_t next = Byte(bp_ + 1);
            if (next > 0x8F) {
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++bp_;
                b_ = next;
                c_ += static_cast<uint32_t>(b_) << 9;
                ct_ = 7;
            }
        } else {
            ++bp_;
            b_ = Byte(bp_);
            c_ += static_cast<uint32_t>(b_) << 8;
            ct_ = 8;
        }
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t bp_ = 0;
    uint8_t b_ = 0;
    uint32_t a_ = 0, c_ = 0;
    int ct_ = 0;
};

struct Symbol {
    unsigned context, bit;
};

// Long runs of likely symbols push the code value towards the top of the interval: the hard case for cutting.
std::vector<Symbol> RandomSymbols(std::mt19937& rng, std::size_t n, double skew) {
    std::vector<Symbol> out(n);
    std::uniform_int_distribution<unsigned> ctx(0, 4);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (Symbol& s : out) {
        s.context = ctx(rng);
        // The chance of a 1 grows with the context: skew 0.05 gives 0.01 in context 0 and 0.05 in
        // context 4.
        s.bit = u(rng) < skew * (s.context + 1) / 5.0 ? 1u : 0u;
    }
    return out;
}

TEST(MqTruncation, EveryCutDecodesTheDecisionsBeforeIt) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        const double skew = trial % 3 == 0 ? 0.5 : trial % 3 == 1 ? 0.05 : 0.002;
        const auto symbols = RandomSymbols(rng, 50 + trial * 7, skew);
        std::vector<uint8_t> buffer(symbols.size() * 4 + 64, 0);
        MqEncoder enc;
        enc.Start(buffer, 1);
        MqContext ctx[5] = {};
        std::vector<std::size_t> cuts;
        for (const Symbol& s : symbols) {
            enc.Encode(ctx[s.context], s.bit);
            // The length is taken while coding continues, so cuts[k] has to cover symbols 0 to k
            // without a flush.
            cuts.push_back(enc.SafeLength());
        }
        const std::size_t total = enc.Flush();
        const uint8_t* data = buffer.data() + 1;
        // Every cut decodes again from the start, so the stride widens to limit the cost: 0 to 8
        // singly, then 10, 12, 14, 16, 19.
        for (std::size_t k = 0; k < symbols.size(); k += 1 + k / 8) {
            // The cut may not pass the flushed length. Dropping trailing 0xFF bytes loses nothing,
            // as the decoder supplies the same value beyond the end.
            std::size_t n = std::min(cuts[k], total);
            while (n > 0 && data[n - 1] == 0xFF) --n;  // what the code-block coder does too
            MqDecoder dec(data, n);
            MqContext dctx[5] = {};
            for (std::size_t i = 0; i <= k; ++i) {
                ASSERT_EQ(dec.Decode(dctx[symbols[i].context]), symbols[i].bit)
                    << "trial " << trial << " cut after " << k << " at " << n << " of " << total << ", symbol " << i;
            }
        }
        // The terminated codeword decodes everything and does not end on 0xFF.
        MqDecoder dec(data, total);
        MqContext dctx[5] = {};
        for (const Symbol& s : symbols) ASSERT_EQ(dec.Decode(dctx[s.context]), s.bit);
        // An empty codeword has no last byte to inspect.
        if (total > 0) {
            EXPECT_NE(data[total - 1], 0xFF);
        }
    }
}

}  // namespace
