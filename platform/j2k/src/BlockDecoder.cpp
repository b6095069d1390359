#include "BlockDecoder.h"

#include <algorithm>
#include <cstring>

#include "Markers.h"
#include "MqTables.h"
#include "T1Tables.h"

namespace j2k::detail {
namespace {

// Per-sample state bits (see T1Tables.h for the neighbourhood bits 0..11).
constexpr std::uint32_t kSigN = 1u << 0, kSigS = 1u << 1, kSigW = 1u << 2, kSigE = 1u << 3;
constexpr std::uint32_t kSigNW = 1u << 4, kSigNE = 1u << 5, kSigSW = 1u << 6, kSigSE = 1u << 7;
constexpr std::uint32_t kSgnN = 1u << 8, kSgnS = 1u << 9, kSgnW = 1u << 10, kSgnE = 1u << 11;
constexpr std::uint32_t kSig = 1u << 12;
constexpr std::uint32_t kVisited = 1u << 13;
constexpr std::uint32_t kRefined = 1u << 14;
constexpr std::uint32_t kNegative = 1u << 15;
constexpr std::uint32_t kNeighbours = 0xFF;
// In vertically causal mode the last row of a stripe ignores the stripe below.
constexpr std::uint32_t kCausalMask = ~(kSigS | kSigSW | kSigSE | kSgnS);

inline unsigned signIndex(std::uint32_t f) { return (f & 0x0F) | ((f >> 4) & 0xF0); }

// The MQ decoder of ISO/IEC 15444-1 Annex C, with the code register holding the offset of the
// code value within the current interval.
struct Mq {
  std::uint32_t a;
  std::uint32_t c;
  std::int32_t ct;
  const std::uint8_t* p;

  void init(const std::uint8_t* data) {
    p = data;
    c = std::uint32_t{p[0]} << 16;
    byteIn();
    c <<= 7;
    ct -= 7;
    a = 0x8000;
  }

  inline void byteIn() {
    if (p[0] == 0xFF) {
      if (p[1] > 0x8F) {
        c += 0xFF00;
        ct = 8;
      } else {
        ++p;
        c += std::uint32_t{p[0]} << 9;
        ct = 7;
      }
    } else {
      ++p;
      c += std::uint32_t{p[0]} << 8;
      ct = 8;
    }
  }

  inline void renormalise() {
    do {
      if (ct == 0) byteIn();
      a <<= 1;
      c <<= 1;
      --ct;
    } while ((a & 0x8000) == 0);
  }

  inline std::uint32_t decode(std::uint8_t& cx) {
    const mq::Transition& t = mq::kTransitions[cx];
    const std::uint32_t qe = t.qe;
    a -= qe;
    std::uint32_t d;
    if ((c >> 16) < qe) {
      if (a < qe) {
        d = cx & 1u;
        cx = t.afterMps;
      } else {
        d = (cx & 1u) ^ 1u;
        cx = t.afterLps;
      }
      a = qe;
      renormalise();
    } else {
      c -= qe << 16;
      if (a & 0x8000) return cx & 1u;
      if (a < qe) {
        d = (cx & 1u) ^ 1u;
        cx = t.afterLps;
      } else {
        d = cx & 1u;
        cx = t.afterMps;
      }
      renormalise();
    }
    return d;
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
    c = 0;
    ct = 0;
  }
  inline std::uint32_t bit() {
    if (ct == 0) {
      const bool stuffed = c == 0xFF;
      c = p < end ? *p++ : 0xFF;
      ct = stuffed ? 7 : 8;
    }
    --ct;
    return (c >> ct) & 1u;
  }
};

struct Contexts {
  std::uint8_t cx[t1::kContextCount];
  void reset() {
    for (int i = 0; i < t1::kContextCount; ++i) cx[i] = static_cast<std::uint8_t>(t1::kInitialState[static_cast<std::size_t>(i)] << 1);
  }
};

struct PassState {
  std::uint32_t* flags;  // first sample, inside the border
  std::uint32_t* values;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;  // of flags
  const std::uint8_t* zc;
};

inline void makeSignificant(std::uint32_t* f, std::uint32_t stride, std::uint32_t negative) {
  const std::uint32_t s = negative ? ~0u : 0u;
  std::uint32_t* up = f - stride;
  std::uint32_t* down = f + stride;
  up[-1] |= kSigSE;
  up[0] |= kSigS | (kSgnS & s);
  up[1] |= kSigSW;
  f[-1] |= kSigE | (kSgnE & s);
  f[0] |= kSig | (kNegative & s);
  f[1] |= kSigW | (kSgnW & s);
  down[-1] |= kSigNE;
  down[0] |= kSigN | (kSgnN & s);
  down[1] |= kSigNW;
}

template <bool Causal, class Decide, class Sign>
inline void significancePass(const PassState& st, int plane, Decide decide, Sign sign) {
  const std::uint32_t one = 3u << plane;
  for (std::uint32_t y0 = 0; y0 < st.height; y0 += 4) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, st.height - y0);
    std::uint32_t* col = st.flags + y0 * st.stride;
    std::uint32_t* vcol = st.values + y0 * st.width;
    for (std::uint32_t x = 0; x < st.width; ++x, ++col, ++vcol) {
      for (std::uint32_t j = 0; j < rows; ++j) {
        std::uint32_t* fp = col + j * st.stride;
        const std::uint32_t f = *fp;
        const std::uint32_t fm = (Causal && j == 3) ? (f & kCausalMask) : f;
        if ((f & kSig) == 0 && (fm & kNeighbours) != 0) {
          if (decide(st.zc[fm & kNeighbours])) {
            const std::uint32_t negative = sign(fm);
            vcol[j * st.width] = one;
            makeSignificant(fp, st.stride, negative);
          }
          *fp |= kVisited;
        }
      }
    }
  }
}

template <bool Causal, class Decide>
inline void refinementPass(const PassState& st, int plane, Decide decide) {
  const std::uint32_t delta = 1u << plane;
  for (std::uint32_t y0 = 0; y0 < st.height; y0 += 4) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, st.height - y0);
    std::uint32_t* col = st.flags + y0 * st.stride;
    std::uint32_t* vcol = st.values + y0 * st.width;
    for (std::uint32_t x = 0; x < st.width; ++x, ++col, ++vcol) {
      for (std::uint32_t j = 0; j < rows; ++j) {
        std::uint32_t* fp = col + j * st.stride;
        const std::uint32_t f = *fp;
        if ((f & (kSig | kVisited)) == kSig) {
          const std::uint32_t fm = (Causal && j == 3) ? (f & kCausalMask) : f;
          const int ctx = (f & kRefined) ? 16 : ((fm & kNeighbours) ? 15 : 14);
          std::uint32_t& v = vcol[j * st.width];
          v = decide(ctx) ? v + delta : v - delta;
          *fp = f | kRefined;
        }
      }
    }
  }
}

template <bool Causal>
inline void cleanupPass(const PassState& st, int plane, Mq& mq, Contexts& ctx) {
  const std::uint32_t one = 3u << plane;
  auto sign = [&](std::uint32_t fm) {
    const std::uint8_t sc = t1::kSignCoding[signIndex(fm)];
    return mq.decode(ctx.cx[sc >> 1]) ^ (sc & 1u);
  };
  for (std::uint32_t y0 = 0; y0 < st.height; y0 += 4) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, st.height - y0);
    std::uint32_t* col = st.flags + y0 * st.stride;
    std::uint32_t* vcol = st.values + y0 * st.width;
    for (std::uint32_t x = 0; x < st.width; ++x, ++col, ++vcol) {
      std::uint32_t j = 0;
      if (rows == 4) {
        std::uint32_t f3 = col[3 * st.stride];
        if (Causal) f3 &= kCausalMask;
        const std::uint32_t any = col[0] | col[st.stride] | col[2 * st.stride] | f3;
        if ((any & (kSig | kVisited | kNeighbours)) == 0) {
          if (!mq.decode(ctx.cx[t1::kRunLength])) continue;
          std::uint32_t r = mq.decode(ctx.cx[t1::kUniform]) << 1;
          r |= mq.decode(ctx.cx[t1::kUniform]);
          std::uint32_t* fp = col + r * st.stride;
          const std::uint32_t fm = (Causal && r == 3) ? (*fp & kCausalMask) : *fp;
          const std::uint32_t negative = sign(fm);
          vcol[r * st.width] = one;
          makeSignificant(fp, st.stride, negative);
          j = r + 1;
        }
      }
      for (; j < rows; ++j) {
        std::uint32_t* fp = col + j * st.stride;
        const std::uint32_t f = *fp;
        if ((f & (kSig | kVisited)) == 0) {
          const std::uint32_t fm = (Causal && j == 3) ? (f & kCausalMask) : f;
          if (mq.decode(ctx.cx[st.zc[fm & kNeighbours]])) {
            const std::uint32_t negative = sign(fm);
            vcol[j * st.width] = one;
            makeSignificant(fp, st.stride, negative);
          }
        }
        *fp &= ~kVisited;
      }
    }
  }
}

}  // namespace

void BlockDecoder::decode(const BlockParams& params, const BlockSegment* segments, std::size_t count) {
  params_ = params;
  stride_ = params.width + 2;
  const std::size_t flagCount = std::size_t{stride_} * (params.height + 2);
  if (flags_.size() < flagCount) flags_.resize(flagCount);
  std::memset(flags_.data(), 0, flagCount * sizeof(std::uint32_t));
  const std::size_t valueCount = std::size_t{params.width} * params.height;
  if (values_.size() < valueCount) values_.resize(valueCount);
  if (count == 0 || params.width == 0 || params.height == 0) return;
  if (params.style & marker::kStyleCausal) {
    run<true>(segments, count);
  } else {
    run<false>(segments, count);
  }
}

template <bool Causal>
void BlockDecoder::run(const BlockSegment* segments, std::size_t count) {
  PassState st;
  st.flags = flags_.data() + stride_ + 1;
  st.values = values_.data();
  st.width = params_.width;
  st.height = params_.height;
  st.stride = stride_;
  st.zc = t1::kZeroCoding[static_cast<std::size_t>(params_.orientation)].data();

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
    bool started = false;
    for (std::uint32_t k = 0; k < seg.passes; ++k, ++pass) {
      const int type = pass == 0 ? 2 : static_cast<int>((pass - 1) % 3);  // 0 SP, 1 MR, 2 CU
      const int plane = topPlane - static_cast<int>((pass + 2) / 3);
      if (plane < 0) return;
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
          significancePass<Causal>(
              st, plane, [&](int) { return raw.bit(); }, [&](std::uint32_t) { return raw.bit(); });
        } else {
          significancePass<Causal>(
              st, plane, [&](int c) { return mq.decode(ctx.cx[c]); },
              [&](std::uint32_t fm) {
                const std::uint8_t sc = t1::kSignCoding[signIndex(fm)];
                return mq.decode(ctx.cx[sc >> 1]) ^ (sc & 1u);
              });
        }
      } else if (type == 1) {
        if (isRaw) {
          refinementPass<Causal>(st, plane, [&](int) { return raw.bit(); });
        } else {
          refinementPass<Causal>(st, plane, [&](int c) { return mq.decode(ctx.cx[c]); });
        }
      } else {
        cleanupPass<Causal>(st, plane, mq, ctx);
        if (segmentation) {
          for (int i = 0; i < 4; ++i) mq.decode(ctx.cx[t1::kUniform]);
        }
      }
      if (reset) ctx.reset();
    }
  }
}

void BlockDecoder::storeIntegers(std::int32_t* out, std::ptrdiff_t stride) const {
  const std::uint32_t* f = flags_.data() + stride_ + 1;
  const std::uint32_t* v = values_.data();
  const int roi = params_.roiShift;
  for (std::uint32_t y = 0; y < params_.height; ++y) {
    for (std::uint32_t x = 0; x < params_.width; ++x) {
      const std::uint32_t flags = f[x];
      std::int32_t value = 0;
      if (flags & kSig) {
        std::uint32_t m = v[x];
        if (roi > 0 && (m >> 1) >= (1u << roi)) m >>= roi;
        value = static_cast<std::int32_t>(m >> 1);
        if (flags & kNegative) value = -value;
      }
      out[x] = value;
    }
    f += stride_;
    v += params_.width;
    out += stride;
  }
}

void BlockDecoder::storeFloats(float* out, std::ptrdiff_t stride, float halfStep) const {
  const std::uint32_t* f = flags_.data() + stride_ + 1;
  const std::uint32_t* v = values_.data();
  const int roi = params_.roiShift;
  for (std::uint32_t y = 0; y < params_.height; ++y) {
    for (std::uint32_t x = 0; x < params_.width; ++x) {
      const std::uint32_t flags = f[x];
      float value = 0.0f;
      if (flags & kSig) {
        std::uint32_t m = v[x];
        if (roi > 0 && (m >> 1) >= (1u << roi)) m >>= roi;
        value = static_cast<float>(m) * halfStep;
        if (flags & kNegative) value = -value;
      }
      out[x] = value;
    }
    f += stride_;
    v += params_.width;
    out += stride;
  }
}

}  // namespace j2k::detail
