/*
 * Decodes the coding passes of one code-block into signed samples and writes them out as integers
 * or scaled floats. decode() sizes the working array and clears its flags, then run() walks the
 * segments pass by pass and picks the bit-plane, the pass type and the entropy coder: Mq for
 * arithmetic-coded passes, Raw for bypass ones. The passes share the flags, the values behind them
 * and the adaptive contexts, so each depends on those before it. Values are held doubled, which
 * leaves room for a midpoint bit, until storeIntegers() or storeFloats() converts them. Both read
 * what the latest decode() left behind.
 */
#include "BlockDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Markers.h"
#include "common/MqTables.h"
#include "common/T1Tables.h"

namespace j2k::detail {
namespace {

// Per-sample state bits (see T1Tables.h for the neighbourhood bits 0..11).
constexpr std::uint32_t kSigN = 1u << 0, kSigS = 1u << 1, kSigW = 1u << 2, kSigE = 1u << 3;
// Diagonal neighbours have a significance bit but no sign bit, because sign coding looks only at
// the four direct neighbours.
constexpr std::uint32_t kSigNW = 1u << 4, kSigNE = 1u << 5, kSigSW = 1u << 6, kSigSE = 1u << 7;
constexpr std::uint32_t kSgnN = 1u << 8, kSgnS = 1u << 9, kSgnW = 1u << 10, kSgnE = 1u << 11;
constexpr std::uint32_t kSig = 1u << 12;
// Set by the significance pass on each sample it codes, even when the decision was 0. Refinement
// and cleanup then skip that sample in the same plane, and cleanup clears the bit for the next
// one.
constexpr std::uint32_t kVisited = 1u << 13;
// Stays set from a sample's first refinement on and selects context 16 for the later ones.
constexpr std::uint32_t kRefined = 1u << 14;
constexpr std::uint32_t kNegative = 1u << 15;
constexpr std::uint32_t kNeighbours = 0xFF;
// In vertically causal mode the last row of a stripe ignores the stripe below.
constexpr std::uint32_t kCausalMask = ~(kSigS | kSigSW | kSigSE | kSgnS);

// Packs the direct neighbours into a table index: significance N, S, W, E in bits 0..3 and their
// signs in bits 4..7. A significant negative west neighbour alone, kSigW | kSgnW = 0x404, gives
// 0x44.
inline unsigned signIndex(std::uint32_t f) { return (f & 0x0F) | ((f >> 4) & 0xF0); }

// Layout: the block is cut in stripes of four rows; within a stripe the four samples of each
// column are consecutive words. Flags have one guard column on each side and one guard stripe
// above and below, so every neighbour access stays inside the array:
//   flags[(s + 1) * stripeWords + (x + 1) * 4 + j]   for row 4s + j, column x.
// Coefficients follow the flags in the same array with the same layout, so one pointer walks both:
// the value of the sample whose flags are at col[j] is col[valueOffset + j].

// A context is one word: Qe in bits 16..31 and key = (state << 1) | MPS below, so a decision
// needs a single load. kAfterMps/kAfterLps give the word that follows each decision.
constexpr std::uint32_t contextWord(std::uint32_t key) { return (mq::kTransitions[key].qe << 16) | key; }

// Precomputes the whole successor word for each key, so that a state change in the decoder is one
// table load and the new Qe comes with it.
constexpr auto makeAfter(bool mps) {
    std::array<std::uint32_t, 2 * mq::kStateCount> t{};
    for (std::uint32_t key = 0; key < t.size(); ++key) {
        t[key] = contextWord(mps ? mq::kTransitions[key].afterMps : mq::kTransitions[key].afterLps);
    }
    return t;
}

constexpr std::array<std::uint32_t, 2 * mq::kStateCount> kAfterMps = makeAfter(true);
constexpr std::array<std::uint32_t, 2 * mq::kStateCount> kAfterLps = makeAfter(false);

// Both tables in one: [key] after an MPS decision, [128 + key] after an LPS one.
constexpr auto kAfter = [] {
    // The LPS half starts at 128 so that (lps << 7) | key selects an entry without a branch. This
    // needs all keys to be below 128; entries past the last key stay zero and are not reached from
    // valid contexts.
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t key = 0; key < 2 * mq::kStateCount; ++key) {
        t[key] = kAfterMps[key];
        t[128 + key] = kAfterLps[key];
    }
    return t;
}();

// The MQ decoder of ISO/IEC 15444-1 Annex C. The code register C holds the offset of the code
// value within the current interval; A is kept shifted left by 16 bits so that both compare
// directly with Qe << 16 (and A's top bit is the sign bit). Passes copy the decoder into locals so
// that it stays in registers.
struct Mq {
    std::uint32_t a;
    std::uint32_t c;
    std::int32_t ct;
    // The byte most recently loaded into C, not the next one: byteIn() has to look at it to know
    // whether a stuffed bit follows.
    const std::uint8_t* p;

    // Starts a new arithmetic codeword; the contexts are left alone. No length is passed, so the
    // data must end in 0xFF followed by a byte above 0x8F, the pair at which byteIn() stops
    // advancing.
    void init(const std::uint8_t* data) {
        p = data;
        c = std::uint32_t{p[0]} << 16;
        byteIn();
        // The first byte sits in bits 16..23 and the second below it. Shifting by 7 lines the code
        // value up with A, and those 7 shifts are taken off the bits that byteIn() made available.
        c <<= 7;
        ct -= 7;
        a = 0x80000000u;
    }

    inline void byteIn() {
        if (p[0] == 0xFF) {
            // A marker ends the codeword. The pointer stays put, so each further call supplies
            // eight more one bits instead of reading on.
            if (p[1] > 0x8F) {
                c += 0xFF00;
                ct = 8;
            } else {
                ++p;
                // After 0xFF the next byte brings only 7 new bits. It is added one position
                // higher, so its top bit overlaps the bits already in C and can carry into them.
                c += std::uint32_t{p[0]} << 9;
                ct = 7;
            }
        } else {
            ++p;
            c += std::uint32_t{p[0]} << 8;
            ct = 8;
        }
    }

    // Shifts A and C left until A's top bit is set, reading bytes as C's low bits run out.
    inline void renormalise() {
        // A must not be zero here, as __builtin_clz(0) is undefined. It holds because each Qe is
        // below 0x8000 while A has its top bit set before a decision.
        std::int32_t n = __builtin_clz(a);
        if (n <= ct) {
            a <<= n;
            c <<= n;
            ct -= n;
            return;
        }
        // The shift is split where the loaded bits run out, since byteIn() adds into the low bits
        // of C and needs them already shifted up. With n = 5 and ct = 3 it shifts by 3, loads a
        // byte, then shifts by 2.
        while (n > 0) {
            if (ct == 0) byteIn();
            const std::int32_t k = n < ct ? n : ct;
            a <<= k;
            c <<= k;
            ct -= k;
            n -= k;
        }
    }

    // Decodes one decision and adapts cx. The lower sub-interval of size Qe normally belongs to
    // the LPS, but when the rest of A is smaller than Qe the two meanings swap. With A = 0x8000
    // and Qe = 0x5601 the rest is 0x29FF, so a code value below Qe yields the MPS.
    __attribute__((always_inline)) inline std::uint32_t decode(std::uint32_t& cx) {
        const std::uint32_t qe = cx & 0xFFFF0000u;
        const std::uint32_t key = cx & 0xFFu;
        a -= qe;
        if (c < qe) {
            std::uint32_t d;
            if (a < qe) {
                d = key & 1u;
                cx = kAfterMps[key];
            } else {
                d = (key & 1u) ^ 1u;
                cx = kAfterLps[key];
            }
            a = qe;
            renormalise();
            return d;
        }
        c -= qe;
        // The frequent case: A still has its top bit set, so the MPS was decoded and neither the
        // context nor the registers need another change.
        if (static_cast<std::int32_t>(a) < 0) return key & 1u;
        std::uint32_t d;
        if (a < qe) {
            d = (key & 1u) ^ 1u;
            cx = kAfterLps[key];
        } else {
            d = key & 1u;
            cx = kAfterMps[key];
        }
        renormalise();
        return d;
    }

    // The same decision without branches on its outcome, for contexts whose two symbols are about
    // equally likely (magnitude refinement, signs), where those branches would often be guessed
    // wrong: the LPS sub-interval test and the conditional exchange only select values, and the
    // state moves exactly when A needs renormalising.
    __attribute__((always_inline)) inline std::uint32_t decodeEven(std::uint32_t& cx) {
        const std::uint32_t qe = cx & 0xFFFF0000u;
        const std::uint32_t key = cx & 0xFFu;
        a -= qe;
        const std::uint32_t lower = c < qe;
        const std::uint32_t exchange = a < qe;
        // Falling in the lower part means LPS, and the exchange inverts that, hence the exclusive
        // or.
        const std::uint32_t lps = lower ^ exchange;
        a = lower ? qe : a;
        c = lower ? c : c - qe;
        const std::uint32_t next = kAfter[(lps << 7) | key];
        const std::int32_t n = __builtin_clz(a);
        // In the lower part A became Qe, which is below 0x8000, so n is at least 1 and the state
        // moves. n is 0 only for an MPS that leaves A large enough, where decode() keeps the
        // context as well.
        cx = n ? next : cx;
        if (n <= ct) {
            a <<= n;
            c <<= n;
            ct -= n;
        } else {
            renormaliseSlow(n);
        }
        return (key & 1u) ^ lps;
    }

    // Same loop as in renormalise(), kept out of line so that the inlined copies of decodeEven()
    // carry only the single-step shift.
    __attribute__((noinline)) void renormaliseSlow(std::int32_t n) {
        while (n > 0) {
            if (ct == 0) byteIn();
            const std::int32_t k = n < ct ? n : ct;
            a <<= k;
            c <<= k;
            ct -= k;
            n -= k;
        }
    }
};

// Raw (bypass) bits: MSB first, a byte after 0xFF carries 7 bits. Past the end: ones.
struct Raw {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint32_t c;
    std::int32_t ct;

    void init(const std::uint8_t* data, std::uint32_t length) {
        p = data;
        end = data + length;
        // Zero rather than 0xFF, so that the first byte of the segment delivers all of its 8 bits.
        c = 0;
        ct = 0;
    }
    inline std::uint32_t bit() {
        if (ct == 0) {
            // c still holds the byte just used up. If it was 0xFF, the top bit of the next byte is
            // stuffing and is skipped by starting at bit 6.
            const bool stuffed = c == 0xFF;
            // The fill byte also counts as 0xFF for the test above, so 7 bits are then taken per
            // refill, and they are still all ones.
            c = p < end ? *p++ : 0xFF;
            ct = stuffed ? 7 : 8;
        }
        --ct;
        return (c >> ct) & 1u;
    }
};

// The adaptive probability states. They carry over from pass to pass and from segment to segment
// unless the reset style is set; restarting the MQ decoder does not touch them.
struct Contexts {
    std::uint32_t cx[t1::kContextCount];
    void reset() {
        for (int i = 0; i < t1::kContextCount; ++i) {
            // The shift leaves bit 0 clear, so each context starts with 0 as its more probable
            // symbol.
            cx[i] = contextWord(std::uint32_t{t1::kInitialState[static_cast<std::size_t>(i)]} << 1);
        }
    }
};

// What a pass needs to know about the array. It owns nothing and is valid only until state_ is
// resized.
struct Block {
    std::uint32_t* flags;        // sample (0, 0)
    std::ptrdiff_t valueOffset;  // from a sample's flags to its value
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t stripeWords;  // (width + 2) * 4
    // Zero-coding table for the block's orientation, indexed by the eight neighbour bits; it gives
    // the context number.
    const std::uint8_t* zc;
};

// Neighbour offsets of row j of a column group.
template <int J>
struct Rows {
    static constexpr bool kFirst = J == 0;
    static constexpr bool kLast = J == 3;
};

// Marks the sample at f significant and tells its eight neighbours, each of which records it from
// its own side: the upper left one sees it as its south-east. `negative` must be 0 or 1, as it is
// widened to a full mask. The stripe above is updated in causal mode too; the masking happens when
// flags are read.
template <int J>
__attribute__((always_inline)) inline void makeSignificant(std::uint32_t* f, std::ptrdiff_t stripeWords,
                                                           std::uint32_t negative) {
    const std::uint32_t s = 0u - negative;
    // Vertical neighbours are adjacent words inside a stripe. Across a boundary, row 0 continues
    // at row 3 of the same column one stripe up, and row 3 at row 0 one stripe down.
    std::uint32_t* up = J == 0 ? f - stripeWords + 3 : f - 1;
    std::uint32_t* down = J == 3 ? f + stripeWords - 3 : f + 1;
    up[-4] |= kSigSE;
    up[0] |= kSigS | (kSgnS & s);
    up[4] |= kSigSW;
    f[-4] |= kSigE | (kSgnE & s);
    f[0] |= kSig | (kNegative & s);
    f[4] |= kSigW | (kSgnW & s);
    down[-4] |= kSigNE;
    down[0] |= kSigN | (kSgnN & s);
    down[4] |= kSigNW;
}

// Row j (0..3) of a column at run time, for partial stripes.
__attribute__((always_inline)) inline void makeSignificantAt(std::uint32_t* f, int j, std::ptrdiff_t stripeWords,
                                                             std::uint32_t negative) {
    switch (j) {
    case 0: makeSignificant<0>(f, stripeWords, negative); break;
    case 1: makeSignificant<1>(f, stripeWords, negative); break;
    case 2: makeSignificant<2>(f, stripeWords, negative); break;
    default: makeSignificant<3>(f, stripeWords, negative); break;
    }
}

// Hides the stripe below from row 3 in causal mode, the only row that touches it. The result
// serves context lookup only and must not be written back, or neighbour bits would be lost.
template <bool Causal>
inline std::uint32_t contextFlags(std::uint32_t f, int j) {
    return (Causal && j == 3) ? (f & kCausalMask) : f;
}

// --- significance propagation -------------------------------------------------------------

template <bool Causal, bool IsRaw, int J>
__attribute__((always_inline)) inline void significanceStep(const Block& b, std::uint32_t* col, std::uint32_t* v,
                                                            std::uint32_t one, Mq& mq, Raw& raw, Contexts& ctx) {
    std::uint32_t* fp = col + J;
    const std::uint32_t f = *fp;
    const std::uint32_t fm = contextFlags<Causal>(f, J);
    // Only insignificant samples with a significant neighbour are coded here. The others get no
    // kVisited and are left to refinement or cleanup.
    if ((f & kSig) != 0 || (fm & kNeighbours) == 0) return;
    std::uint32_t bit;
    if constexpr (IsRaw) {
        bit = raw.bit();
    } else {
        bit = mq.decode(ctx.cx[b.zc[fm & kNeighbours]]);
    }
    if (bit) {
        std::uint32_t negative;
        if constexpr (IsRaw) {
            negative = raw.bit();
        } else {
            // Each table entry holds the context number above bit 0, and in bit 0 the predicted
            // sign. The decoded decision says whether the prediction was right, so the two are
            // combined by exclusive or.
            const std::uint8_t sc = t1::kSignCoding[signIndex(fm)];
            negative = mq.decodeEven(ctx.cx[sc >> 1]) ^ (sc & 1u);
        }
        v[J] = one;
        // This changes *fp as well, which is why kVisited is afterwards added to the word in
        // memory and not to the older copy f.
        makeSignificant<J>(fp, b.stripeWords, negative);
    }
    *fp |= kVisited;
}

// Runs in stripe order, down each column and then to the right. A sample found significant
// immediately influences the samples after it, so the scan order is part of the format.
template <bool Causal, bool IsRaw>
void significancePass(const Block& block, int plane, Mq& mqState, Raw& raw, Contexts& ctx) {
    const Block b = block;  // a local copy: flag stores cannot alias it
    Mq mq = mqState;
    // Bit `plane` of the magnitude, doubled, plus half of the remaining interval. At plane 3 the
    // value is 24, meaning 12, the middle of 8..16.
    const std::uint32_t one = 3u << plane;
    for (std::uint32_t y0 = 0; y0 < b.height; y0 += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, b.height - y0);
        std::uint32_t* col = b.flags + (y0 >> 2) * b.stripeWords;
        if (rows == 4) {
            for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
                std::uint32_t* const v = col + b.valueOffset;
                // If no row of the column has a significant neighbour, none can become significant
                // in this pass, so the whole column is skipped without reading a bit.
                if (((col[0] | col[1] | col[2] | col[3]) & kNeighbours) == 0) continue;
                significanceStep<Causal, IsRaw, 0>(b, col, v, one, mq, raw, ctx);
                significanceStep<Causal, IsRaw, 1>(b, col, v, one, mq, raw, ctx);
                significanceStep<Causal, IsRaw, 2>(b, col, v, one, mq, raw, ctx);
                significanceStep<Causal, IsRaw, 3>(b, col, v, one, mq, raw, ctx);
            }
        } else {
            for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
                std::uint32_t* const v = col + b.valueOffset;
                // A partial stripe has at most three rows, so row 3 and its causal mask do not
                // arise.
                for (std::uint32_t j = 0; j < rows; ++j) {
                    std::uint32_t* fp = col + j;
                    const std::uint32_t f = *fp;
                    if ((f & kSig) != 0 || (f & kNeighbours) == 0) continue;
                    std::uint32_t bit;
                    if constexpr (IsRaw) {
                        bit = raw.bit();
                    } else {
                        bit = mq.decode(ctx.cx[b.zc[f & kNeighbours]]);
                    }
                    if (bit) {
                        std::uint32_t negative;
                        if constexpr (IsRaw) {
                            negative = raw.bit();
                        } else {
                            const std::uint8_t sc = t1::kSignCoding[signIndex(f)];
                            negative = mq.decodeEven(ctx.cx[sc >> 1]) ^ (sc & 1u);
                        }
                        v[j] = one;
                        makeSignificantAt(fp, static_cast<int>(j), b.stripeWords, negative);
                    }
                    *fp |= kVisited;
                }
            }
        }
    }
    // The next pass of the same segment continues in the middle of the codeword, so the registers
    // must be handed back.
    mqState = mq;
}

// --- magnitude refinement -----------------------------------------------------------------

template <bool Causal, bool IsRaw, int J>
__attribute__((always_inline)) inline void refinementStep(std::uint32_t* col, std::uint32_t* v, std::uint32_t delta,
                                                          Mq& mq, Raw& raw, Contexts& ctx) {
    const std::uint32_t f = col[J];
    // Takes only samples that were significant before this plane; those found by the significance
    // pass just before carry kVisited and already have this bit.
    if ((f & (kSig | kVisited)) != kSig) return;
    std::uint32_t bit;
    if constexpr (IsRaw) {
        bit = raw.bit();
    } else {
        const std::uint32_t fm = contextFlags<Causal>(f, J);
        // Context 14 serves a first refinement without significant neighbours, 15 one with them.
        int c = 14 + ((fm & kNeighbours) != 0);
        c = (f & kRefined) ? 16 : c;
        bit = mq.decodeEven(ctx.cx[c]);
    }
    // Moves the midpoint into the half that the bit selects. From 24 (plane 3), at plane 2, a 1
    // gives 28, the middle of 12..16, and a 0 gives 20, the middle of 8..12. Subtraction relies on
    // unsigned wrap-around.
    v[J] += bit ? delta : 0u - delta;
    col[J] = f | kRefined;
}

template <bool Causal, bool IsRaw>
void refinementPass(const Block& block, int plane, Mq& mqState, Raw& raw, Contexts& ctx) {
    const Block b = block;
    Mq mq = mqState;
    const std::uint32_t delta = 1u << plane;
    for (std::uint32_t y0 = 0; y0 < b.height; y0 += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, b.height - y0);
        std::uint32_t* col = b.flags + (y0 >> 2) * b.stripeWords;
        if (rows == 4) {
            for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
                std::uint32_t* const v = col + b.valueOffset;
                if (((col[0] | col[1] | col[2] | col[3]) & kSig) == 0) continue;
                refinementStep<Causal, IsRaw, 0>(col, v, delta, mq, raw, ctx);
                refinementStep<Causal, IsRaw, 1>(col, v, delta, mq, raw, ctx);
                refinementStep<Causal, IsRaw, 2>(col, v, delta, mq, raw, ctx);
                refinementStep<Causal, IsRaw, 3>(col, v, delta, mq, raw, ctx);
            }
            continue;
        }
        for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
            std::uint32_t* const v = col + b.valueOffset;
            for (std::uint32_t j = 0; j < rows; ++j) {
                const std::uint32_t f = col[j];
                if ((f & (kSig | kVisited)) != kSig) continue;
                std::uint32_t bit;
                if constexpr (IsRaw) {
                    bit = raw.bit();
                } else {
                    const int c = (f & kRefined) ? 16 : ((f & kNeighbours) ? 15 : 14);
                    bit = mq.decodeEven(ctx.cx[c]);
                }
                v[j] += bit ? delta : 0u - delta;
                col[j] = f | kRefined;
            }
        }
    }
    mqState = mq;
}

// --- cleanup ------------------------------------------------------------------------------

template <bool Causal, int J>
__attribute__((always_inline)) inline void cleanupStep(const Block& b, std::uint32_t* col, std::uint32_t* v,
                                                       std::uint32_t one, Mq& mq, Contexts& ctx) {
    std::uint32_t* fp = col + J;
    const std::uint32_t f = *fp;
    // Codes what the two earlier passes of the plane left out. A sample becoming significant here
    // gets no kVisited, so the next plane refines it.
    if ((f & (kSig | kVisited)) == 0) {
        const std::uint32_t fm = contextFlags<Causal>(f, J);
        if (mq.decode(ctx.cx[b.zc[fm & kNeighbours]])) {
            const std::uint8_t sc = t1::kSignCoding[signIndex(fm)];
            const std::uint32_t negative = mq.decodeEven(ctx.cx[sc >> 1]) ^ (sc & 1u);
            v[J] = one;
            makeSignificant<J>(fp, b.stripeWords, negative);
        }
        return;  // not visited: nothing to clear
    }
    *fp = f & ~kVisited;
}

// Finishes a plane: afterwards every sample has its bit for this plane and all kVisited bits are
// clear, as the next significance pass expects.
template <bool Causal>
void cleanupPass(const Block& block, int plane, Mq& mqState, Contexts& ctx) {
    const Block b = block;  // a local copy: flag stores cannot alias it
    Mq mq = mqState;
    const std::uint32_t one = 3u << plane;
    for (std::uint32_t y0 = 0; y0 < b.height; y0 += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, b.height - y0);
        std::uint32_t* col = b.flags + (y0 >> 2) * b.stripeWords;
        if (rows == 4) {
            for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
                std::uint32_t* const v = col + b.valueOffset;
                // The run-length test must see row 3 as the encoder did. Counting the stripe below
                // in causal mode would choose the other branch and lose step with the codeword.
                const std::uint32_t f3 = Causal ? (col[3] & kCausalMask) : col[3];
                // With four untouched rows and no significant neighbour, one decision covers the
                // column: 0 leaves all four rows insignificant.
                if (((col[0] | col[1] | col[2] | f3) & (kSig | kVisited | kNeighbours)) == 0) {
                    if (!mq.decode(ctx.cx[t1::kRunLength])) continue;
                    // Two bits, high one first, name the first significant row. For 1 then 0, r is
                    // 2: rows 0 and 1 stay zero, row 2 goes straight to its sign, and row 3 is
                    // coded the usual way.
                    std::uint32_t r = mq.decode(ctx.cx[t1::kUniform]) << 1;
                    r |= mq.decode(ctx.cx[t1::kUniform]);
                    const std::uint32_t fm = contextFlags<Causal>(col[r], static_cast<int>(r));
                    const std::uint8_t sc = t1::kSignCoding[signIndex(fm)];
                    const std::uint32_t negative = mq.decodeEven(ctx.cx[sc >> 1]) ^ (sc & 1u);
                    v[r] = one;
                    switch (r) {
                    case 0:
                        makeSignificant<0>(col, b.stripeWords, negative);
                        cleanupStep<Causal, 1>(b, col, v, one, mq, ctx);
                        cleanupStep<Causal, 2>(b, col, v, one, mq, ctx);
                        cleanupStep<Causal, 3>(b, col, v, one, mq, ctx);
                        break;
                    case 1:
                        makeSignificant<1>(col + 1, b.stripeWords, negative);
                        cleanupStep<Causal, 2>(b, col, v, one, mq, ctx);
                        cleanupStep<Causal, 3>(b, col, v, one, mq, ctx);
                        break;
                    case 2:
                        makeSignificant<2>(col + 2, b.stripeWords, negative);
                        cleanupStep<Causal, 3>(b, col, v, one, mq, ctx);
                        break;
                    default: makeSignificant<3>(col + 3, b.stripeWords, negative); break;
                    }
                    continue;
                }
                cleanupStep<Causal, 0>(b, col, v, one, mq, ctx);
                cleanupStep<Causal, 1>(b, col, v, one, mq, ctx);
                cleanupStep<Causal, 2>(b, col, v, one, mq, ctx);
                cleanupStep<Causal, 3>(b, col, v, one, mq, ctx);
            }
        } else {
            for (std::uint32_t* const end = col + 4 * b.width; col != end; col += 4) {
                std::uint32_t* const v = col + b.valueOffset;
                // Run-length mode needs a full column of four, so the rows of a partial stripe are
                // coded one by one.
                for (std::uint32_t j = 0; j < rows; ++j) {
                    std::uint32_t* fp = col + j;
                    const std::uint32_t f = *fp;
                    if ((f & (kSig | kVisited)) != 0) {
                        *fp = f & ~kVisited;
                    } else if (mq.decode(ctx.cx[b.zc[f & kNeighbours]])) {
                        const std::uint8_t sc = t1::kSignCoding[signIndex(f)];
                        const std::uint32_t negative = mq.decodeEven(ctx.cx[sc >> 1]) ^ (sc & 1u);
                        v[j] = one;
                        makeSignificantAt(fp, static_cast<int>(j), b.stripeWords, negative);
                    }
                }
            }
        }
    }
    mqState = mq;
}

}  // namespace

// Decodes the passes of all segments into state_, replacing the previous block. With no segments
// the flags are still cleared, so a following store writes zeros.
void BlockDecoder::decode(const BlockParams& params, const BlockSegment* segments, std::size_t count) {
    params_ = params;
    stride_ = (params.width + 2) * 4;
    const std::size_t stripes = (params.height + 3) / 4;
    // A 64 x 64 block has 66 * 4 = 264 words per stripe and 16 + 2 stripes, so 4752 flag words and
    // as many value words.
    flagCount_ = std::size_t{stride_} * (stripes + 2);
    // Flags, then the values in the same layout (only read where a sample is significant).
    if (state_.size() < 2 * flagCount_) state_.resize(2 * flagCount_);
    // Only the flags are cleared. Value words may hold leftovers of an earlier block, so they
    // count only where kSig is set.
    std::memset(state_.data(), 0, flagCount_ * sizeof(std::uint32_t));
    if (count == 0 || params.width == 0 || params.height == 0) return;
    if (params.style & marker::kStyleCausal) {
        run<true>(segments, count);
    } else {
        run<false>(segments, count);
    }
}

// Drives the passes. The pass number runs on across segments, because plane, type and coder all
// follow from it; a segment only marks where a codeword starts.
template <bool Causal>
void BlockDecoder::run(const BlockSegment* segments, std::size_t count) {
    Block b;
    // Skips the guard stripe above and the guard column on the left.
    b.flags = state_.data() + stride_ + 4;
    b.valueOffset = static_cast<std::ptrdiff_t>(flagCount_);
    b.width = params_.width;
    b.height = params_.height;
    b.stripeWords = stride_;
    b.zc = t1::kZeroCoding[static_cast<std::size_t>(params_.orientation)].data();

    const bool bypass = (params_.style & marker::kStyleBypass) != 0;
    const bool reset = (params_.style & marker::kStyleReset) != 0;
    const bool segmentation = (params_.style & marker::kStyleSegmentation) != 0;
    const int topPlane = params_.magnitudeBits - 1 - params_.zeroPlanes;

    Contexts ctx;
    ctx.reset();
    Mq mq{};
    Raw raw{};
    std::uint32_t pass = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const BlockSegment& seg = segments[s];
        const std::uint8_t* data = bytes_.data() + seg.offset;
        // The coder is started at the first pass, when its kind is known. It is started once per
        // segment, so a segment must not mix raw and arithmetic-coded passes.
        bool started = false;
        for (std::uint32_t k = 0; k < seg.passes; ++k, ++pass) {
            const int type = pass == 0 ? 2 : static_cast<int>((pass - 1) % 3);  // 0 SP, 1 MR, 2 CU
            // The top plane has only a cleanup pass, each later plane has three. With topPlane 7,
            // pass 0 is in plane 7, passes 1..3 in plane 6 and passes 4..6 in plane 5.
            const int plane = topPlane - static_cast<int>((pass + 2) / 3);
            // Passes beyond plane 0 are ignored, and what was decoded so far is kept. If the zero
            // planes use up all magnitude bits, the block stays zero.
            if (plane < 0) return;
            // Pass 10 is the significance pass of the fifth coded plane. Cleanup passes remain
            // arithmetic-coded even in bypass mode.
            const bool isRaw = bypass && pass >= 10 && type != 2;
            if (!started) {
                if (isRaw) {
                    raw.init(data, seg.length);
                } else {
                    mq.init(data);
                }
                started = true;
            }
            if (type == 0) {
                if (isRaw) {
                    significancePass<Causal, true>(b, plane, mq, raw, ctx);
                } else {
                    significancePass<Causal, false>(b, plane, mq, raw, ctx);
                }
            } else if (type == 1) {
                if (isRaw) {
                    refinementPass<Causal, true>(b, plane, mq, raw, ctx);
                } else {
                    refinementPass<Causal, false>(b, plane, mq, raw, ctx);
                }
            } else {
                cleanupPass<Causal>(b, plane, mq, ctx);
                if (segmentation) {
                    // The segmentation symbol takes up four decisions after each cleanup pass;
                    // they must be consumed for a following pass in the segment to start at the
                    // right point.
                    for (int i = 0; i < 4; ++i) mq.decode(ctx.cx[t1::kUniform]);
                }
            }
            if (reset) ctx.reset();
        }
    }
}

// Writes the block row by row for any size and any region-of-interest shift. `stride` counts
// output elements, and `convert` gets the doubled magnitude and a nonzero word for negative
// samples.
template <class Out, class Convert>
void BlockDecoder::store(Out* out, std::ptrdiff_t stride, Convert convert) const {
    const std::uint32_t roi = static_cast<std::uint32_t>(params_.roiShift);
    const std::uint32_t w = params_.width;
    auto value = [roi](std::uint32_t flags, std::uint32_t v) {
        std::uint32_t m = (flags & kSig) ? v : 0u;
        // Magnitudes of 2^roi and more belong to the region of interest and are scaled back;
        // smaller ones are background and stay. With roi = 5, magnitude 64 is held as 129 and
        // becomes 4, meaning 2.
        if (roi > 0 && (m >> 1) >= (1u << roi)) m >>= roi;
        return m;
    };
    for (std::uint32_t y0 = 0; y0 < params_.height; y0 += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, params_.height - y0);
        const std::uint32_t* f = state_.data() + (std::size_t{y0 >> 2} + 1) * stride_ + 4;
        const std::uint32_t* v = f + flagCount_;
        Out* o0 = out + static_cast<std::ptrdiff_t>(y0) * stride;
        for (std::uint32_t j = 0; j < rows; ++j) {
            Out* o = o0 + static_cast<std::ptrdiff_t>(j) * stride;
            for (std::uint32_t x = 0; x < w; ++x)
                o[x] = convert(value(f[4 * x + j], v[4 * x + j]), f[4 * x + j] & kNegative);
        }
    }
}

#if defined(__SSE2__)
// Four columns of a full stripe at a time: each column's four samples are consecutive words, so
// a 4 x 4 transpose turns them into four rows.
template <bool Floats>
void storeStripesSse(const std::uint32_t* flags, std::size_t valueOffset, std::uint32_t width, std::uint32_t height,
                     std::uint32_t stripeWords, void* outVoid, std::ptrdiff_t stride, float halfStep) {
    const __m128i sig = _mm_set1_epi32(static_cast<int>(kSig));
    const __m128 scale = _mm_set1_ps(halfStep);
    // Handles full groups of 4 x 4 only and leaves remaining rows or columns unwritten, so callers
    // must check that both dimensions are multiples of 4.
    for (std::uint32_t y0 = 0; y0 + 4 <= height; y0 += 4) {
        const std::uint32_t* f = flags + (std::size_t{y0 >> 2} + 1) * stripeWords + 4;
        const std::uint32_t* v = f + valueOffset;
        std::uint32_t x = 0;
        for (; x + 4 <= width; x += 4, f += 16, v += 16) {
            __m128 r[4];
            for (int k = 0; k < 4; ++k) {
                const __m128i fl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 4 * k));
                // All ones where the sample is significant, which blanks out stale value words.
                const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(fl, sig), sig);
                const __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * k)), keep);
                // kNegative (bit 15) moved to bit 31.
                const __m128i neg = _mm_srai_epi32(_mm_slli_epi32(fl, 16), 31);
                if constexpr (Floats) {
                    const __m128 mag = _mm_mul_ps(_mm_cvtepi32_ps(m), scale);
                    // The magnitude is not negative, so setting the float's sign bit negates it.
                    r[k] = _mm_or_ps(mag, _mm_castsi128_ps(_mm_slli_epi32(neg, 31)));
                } else {
                    const __m128i mag = _mm_srli_epi32(m, 1);
                    // Negation by mask: for 5 and -1, 5 ^ -1 is -6, and subtracting -1 gives -5.
                    // The cast only relabels the bits for the transpose.
                    r[k] = _mm_castsi128_ps(_mm_sub_epi32(_mm_xor_si128(mag, neg), neg));
                }
            }
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            for (int j = 0; j < 4; ++j) {
                // The float pointer also addresses integer output: both types take 4 bytes, and
                // the store copies bits without converting them.
                float* o = static_cast<float*>(outVoid) +
                           static_cast<std::ptrdiff_t>(y0 + static_cast<std::uint32_t>(j)) * stride + x;
                _mm_storeu_ps(o, r[j]);
            }
        }
    }
}
#endif

// Halves the doubled magnitudes. After plane 0 this drops the midpoint bit and gives the exact
// integer, 13 becoming 6; a block cut short at plane 2 keeps its midpoint, 12 becoming 6 for the
// interval 4..8.
void BlockDecoder::storeIntegers(std::int32_t* out, std::ptrdiff_t stride) const {
    auto convert = [](std::uint32_t m, std::uint32_t negative) {
        const std::int32_t value = static_cast<std::int32_t>(m >> 1);
        const std::int32_t mask = negative ? -1 : 0;
        return (value ^ mask) - mask;
    };
#if defined(__SSE2__)
    // The vector path has no region-of-interest scaling and no handling of leftover rows or
    // columns.
    if (params_.roiShift == 0 && params_.height % 4 == 0 && params_.width % 4 == 0) {
        storeStripesSse<false>(state_.data(), flagCount_, params_.width, params_.height, stride_, out, stride, 0.0f);
        return;
    }
#endif
    store(out, stride, convert);
}

// The values are doubled, so the factor is half the quantisation step: with a step of 0.5,
// halfStep is 0.25 and 28 (magnitude 14) becomes 7.0. The midpoint bit is kept here, so a fully
// decoded 6 comes out as 6.5 steps.
void BlockDecoder::storeFloats(float* out, std::ptrdiff_t stride, float halfStep) const {
    auto convert = [halfStep](std::uint32_t m, std::uint32_t negative) {
        const float value = static_cast<float>(static_cast<std::int32_t>(m)) * halfStep;
        return negative ? -value : value;
    };
#if defined(__SSE2__)
    if (params_.roiShift == 0 && params_.height % 4 == 0 && params_.width % 4 == 0) {
        storeStripesSse<true>(state_.data(), flagCount_, params_.width, params_.height, stride_, out, stride, halfStep);
        return;
    }
#endif
    store(out, stride, convert);
}

}  // namespace j2k::detail
