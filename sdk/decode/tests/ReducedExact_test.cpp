// The reduced-size processor against a plain per-pixel model of its rows: the bytes must be identical for every
// pixel type, both sample forms, real looks with and without highlight reconstruction, odd widths, samples
// outside the code range, and stripes fed one after the other or at the same time from several threads.

#include "decode/ProcessorRCPR.h"

#include "PackFixture.h"
#include "PackerReference.h"
#include "color/ImageProcessingSettingsInt.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/ReducedRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace DUROVAV {
namespace {

using pack_test::BufferBytes;
using pack_test::kAllPixelTypes;
using reference::Scaled;
using reference::TruncClampWide;

// Each test case makes one random picture and sends it down two paths. Cuts and FeedStripe hand it
// to ProcessorRCPR as overlapping stripes, while Model computes each pixel on its own from the
// same tables and matrix. Both output buffers have the same size and start filled with this
// sentinel, so a processor write into bytes the model leaves alone shows up in the final
// comparison. The look's payload belongs to a probe job that outlives the cases borrowing it, and
// stripes on threads must be joined before the buffer is read.
constexpr std::uint8_t kSentinel = 0xEE;

// Raw decoder samples of three components, W x H: floats or 16-bit fixed-point values.
struct Samples {
    std::int32_t W, H;
    bool isFloat;
    // Both forms are filled whatever isFloat says; the flag decides which of the two FeedStripe
    // sends and Indexes reads. Samples lie row by row, pixel (x, y) at y * W + x.
    std::vector<float> f[3];
    std::vector<std::int16_t> s[3];
};

// Mostly ordinary samples, with every kind of stray one: codes past both ends, huge values, infinities, NaN.
Samples MakeSamples(std::int32_t W, std::int32_t H, bool isFloat, std::uint32_t seed)
{
    Samples m{W, H, isFloat, {}, {}};
    // A fixed seed repeats the same picture on each run of a build, so a mismatch can be
    // reproduced.
    std::mt19937 rng(seed);
    // With a deviation of 0.2, a few ordinary values also pass the code range ends at -0.5 and
    // 0.5.
    std::normal_distribution<float> ordinary(0.0f, 0.2f);
    // The values at and just inside 0.5 test the exact range ends, while 3e9 and the infinities
    // overflow a 32-bit integer once scaled by 65535.
    const float strays[] = {0.55f, -0.55f, 0.5f, -0.5f, 1e6f, -1e6f, 3e9f, -3e9f, 300.0f, -300.0f, 40000.0f, -40000.0f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 0.4999f, -0.4999f};
    for (int k = 0; k < 3; ++k) {
        m.f[k].resize(std::size_t(W) * H);
        m.s[k].resize(std::size_t(W) * H);
        for (std::size_t i = 0; i < m.f[k].size(); ++i) {
            const bool stray = rng() % 9 == 0;
            m.f[k][i] = stray ? strays[rng() % std::size(strays)] : ordinary(rng);
            // Strays cover the full 16-bit range; ordinary values stay in -4096..4095, which
            // Indexes maps to 0..4095.
            m.s[k][i] = std::int16_t(stray ? std::int32_t(rng() % 65536) - 32768 : std::int32_t(rng() % 8192) - 4096);
        }
    }
    return m;
}

// The input-table indexes of pixel i, red, green, blue.
void Indexes(const Samples& m, std::size_t i, PixelType type, std::uint32_t out[3])
{
    if (!m.isFloat) {
        // Integer indexes wrap to 16 bits instead of clamping. With component 0 at 0, g12 is 2048;
        // component 2 at -4096 then gives red 2048 + 0 - 4096 = -2048, which the mask turns into
        // 63488.
        const std::int32_t g12 = (std::int32_t(m.s[0][i]) + 4096) >> 1;
        out[0] = std::uint32_t(g12 + 2 * ((std::int32_t(m.s[2][i]) + 4096) >> 1) - 4096) & 0xFFFFu;
        out[1] = std::uint32_t(g12) & 0xFFFFu;
        out[2] = std::uint32_t(g12 + 2 * ((std::int32_t(m.s[1][i]) + 4096) >> 1) - 4096) & 0xFFFFu;
        return;
    }
    // A code can reach the 32-bit limits, and the sums below add up to three times that, so they
    // are done in 64 bits.
    const auto code = [&](int k) {
        return std::int64_t(TruncClampWide<std::int32_t>((m.f[k][i] + 0.5f) * 65535.0f, INT32_MIN, INT32_MAX));
    };
    const auto held = [](std::int64_t v) { return std::uint32_t(std::clamp<std::int64_t>(v, 0, 65535)); };
    // These three types clamp each code before the channels are combined, the others only
    // afterwards, and out-of-range samples tell the two apart. With component 0 at 1.5 (code
    // 131070) and component 2 at -0.5 (code 0), red is 65535 - 65536, held at 0, when clamped
    // first, but 131070 - 65536 = 65534 otherwise.
    const bool first = type == PixelTypeBGRDegasFlipped || type == PixelTypeBGRAInterleaved ||
                       type == PixelTypeBGRInterleaved;
    const std::int64_t c0 = first ? held(code(0)) : code(0);
    const std::int64_t c1 = first ? held(code(1)) : code(1);
    const std::int64_t c2 = first ? held(code(2)) : code(2);
    // Components 2 and 1 carry red and blue as differences from green, centred on half the range:
    // at -0.5 and 0.5 for components 0 and 2, red is 0 + 131070 - 65536 = 65534.
    out[0] = held(c0 + 2 * c2 - 65536);
    out[1] = held(c0);
    out[2] = held(c0 + 2 * c1 - 65536);
}

// The whole image as the processor must leave it, pixel by pixel.
std::vector<std::uint8_t> Model(const Samples& m, const IPPointers& p, float drxAmount, PixelType type)
{
    const std::size_t W = std::size_t(m.W), H = std::size_t(m.H);
    std::vector<std::uint8_t> out(BufferBytes(type, W, H, W), kSentinel);
    const bool key = m.isFloat;
    // The table comes from a shared cache and is paired with the ReleaseItem call at the end, so a
    // new early return in between would have to release it too.
    const float* IN = InputTableCache::Instance().GetItemFor(InputToFloatLUT(key));
    const float* tables[3] = {p.redTable, p.greenTable, p.blueTable};
    float drx[6];
    p.highlightParameters(drx);
    // Carries the even pixel's colours to the odd pixel that completes its 12-bit pair, hence its
    // place outside the column loop.
    std::vector<float> previous(3);
    for (std::size_t y = 0; y < H; ++y) {
        for (std::size_t x = 0; x < W; ++x) {
            std::uint32_t idx[3];
            Indexes(m, y * W + x, type, idx);
            float r = IN[idx[0]], g = IN[idx[1]], b = IN[idx[2]];
            // Highlight reconstruction works on the linear values before the matrix; an amount of
            // 0 skips it entirely.
            if (drxAmount > 0.0f) DRX(r, g, b, drx, drxAmount);
            float T[3];
            std::uint16_t code[3];
            for (int k = 0; k < 3; ++k) {
                // Float addition is not associative, so the grouping of these sums is part of the
                // expected result; regrouping them could change the last bit and then an output
                // byte.
                const float v = ((p.matrix[4 * k] * r + p.matrix[4 * k + 1] * g) + p.matrix[4 * k + 2] * b) +
                                p.matrix[4 * k + 3];
                // The float form indexes its output tables with the full 0..65535 value, the
                // integer form with the top 12 bits: 40000 becomes 40000 >> 4 = 2500.
                const std::int32_t i = TruncClampWide<std::int32_t>(v, 0, 65535) >> (key ? 0 : 4);
                T[k] = tables[k][i];
                // The same table read as 16-bit entries; only the half-float type uses this value,
                // and it is stored as it stands, without scaling.
                code[k] = reinterpret_cast<const std::uint16_t*>(tables[k])[i];
            }
            // Flipped types store the bottom row first: with H = 3, row 0 lands in row 2.
            const std::size_t straight = y * W + x, flipped = (H - 1 - y) * W + x;
            std::uint8_t* o = out.data();
            switch (type) {
            case PixelTypeBGRDegasFlipped:
            case PixelTypeBGRAInterleaved: {
                // Blue sits in the low byte, so on a little-endian machine the bytes in memory run
                // blue, green, red, 0xFF. The two types here differ only in row order.
                const std::uint32_t w =
                    0xFF000000u + (Scaled<255>(T[0]) << 16) + (Scaled<255>(T[1]) << 8) + Scaled<255>(T[2]);
                std::memcpy(o + (type == PixelTypeBGRAInterleaved ? straight : flipped) * 4, &w, 4);
                break;
            }
            case PixelTypeBGRDegasFloatFlipped: {
                const float v[4] = {T[2], T[1], T[0], 1.0f};
                std::memcpy(o + flipped * 16, v, 16);
                break;
            }
            case PixelTypeRGBDegasPlanar:
                for (std::size_t k = 0; k < 3; ++k) {
                    // Whole planes follow each other, red, green, blue, each W * H 16-bit values
                    // long.
                    const auto v = std::uint16_t(Scaled<65535>(T[k]));
                    std::memcpy(o + (k * W * H + straight) * 2, &v, 2);
                }
                break;
            case PixelTypeRGBInterleaved:
            case PixelTypeRGBHalfFloatInterleaved:
                for (std::size_t k = 0; k < 3; ++k) {
                    const auto v = type == PixelTypeRGBInterleaved ? std::uint16_t(Scaled<65535>(T[k])) : code[k];
                    std::memcpy(o + straight * 6 + 2 * k, &v, 2);
                }
                break;
            case PixelTypeBGRInterleaved:
                // Three bytes per pixel, blue first, with no padding at the row end even for odd
                // widths.
                for (std::size_t k = 0; k < 3; ++k) o[straight * 3 + k] = std::uint8_t(Scaled<255>(T[2 - k]));
                break;
            case PixelTypeDPXBInterleaved: {
                // Three 10-bit fields from the top bit down, with the two lowest bits zero. The
                // bytes go out highest first whatever the machine's order: full red alone is
                // 0xFFC00000, stored as FF C0 00 00.
                const std::uint32_t w = (Scaled<1023>(T[0]) << 22) | (Scaled<1023>(T[1]) << 12) | (Scaled<1023>(T[2]) << 2);
                for (std::size_t k = 0; k < 4; ++k) o[straight * 4 + k] = std::uint8_t(w >> (24 - 8 * k));
                break;
            }
            case PixelType12BitInterleaved: {
                if (x >= (W & ~std::size_t(1))) break;  // the last pixel of an odd row has no pair
                if (x % 2 == 0) {
                    previous.assign(T, T + 3);
                    break;
                }
                // A pair is six 12-bit values, blue, green, red of the even pixel and then of the
                // odd one: 72 bits, exactly 9 bytes. Rows hold W / 2 pairs and follow each other
                // without a gap.
                const std::uint32_t v[6] = {Scaled<4095>(previous[2]), Scaled<4095>(previous[1]),
                                            Scaled<4095>(previous[0]), Scaled<4095>(T[2]),
                                            Scaled<4095>(T[1]),        Scaled<4095>(T[0])};
                std::uint8_t* q = o + (y * (W / 2) + x / 2) * 9;
                // The bits are ORed in below, so the sentinel has to be cleared first or its set
                // bits would stay.
                std::fill(q, q + 9, std::uint8_t(0));
                int bit = 0;
                // Highest bit first, across byte borders: a first value of 0xABC fills byte 0 with
                // AB and the upper half of byte 1 with C.
                for (std::uint32_t c : v)
                    for (int b2 = 11; b2 >= 0; --b2, ++bit)
                        if ((c >> b2) & 1u) q[bit / 8] = std::uint8_t(q[bit / 8] | (0x80u >> (bit % 8)));
                break;
            }
            default:
                break;
            }
        }
    }
    InputTableCache::Instance().ReleaseItem(IN);
    return out;
}

// A stripe's picture columns [start, end) and its margins.
struct Cut {
    // start and end are picture columns without the margins; left and right count extra columns
    // outside them that are sent along but belong to the neighbours.
    std::int32_t start, end;
    std::uint32_t left, right;
};

// Feeds one stripe row by row, with one junk row above and below the picture.
bool FeedStripe(LineProcessor& lp, const Samples& m, const Cut& c)
{
    // The row sent begins at the left margin. For W = 9 in two stripes, the second covers columns
    // 4 to 8 with a left margin of 2, so first is 2 and width 7.
    const std::int32_t first = c.start - std::int32_t(c.left);
    const std::int32_t width = c.end + std::int32_t(c.right) - first;
    std::vector<float> f[3];
    std::vector<std::int16_t> s[3];
    // ProcessLine takes 16-bit pointers for both forms; in the float form they really point at
    // floats, and width still counts samples, not 16-bit units.
    const std::int16_t* lines[3];
    for (int k = 0; k < 3; ++k) {
        f[k].resize(std::size_t(width));
        s[k].resize(std::size_t(width));
        lines[k] = m.isFloat ? reinterpret_cast<const std::int16_t*>(f[k].data()) : s[k].data();
    }
    const std::uint32_t margins = PackMargins(1, 1, c.left, c.right);
    // The position is the plane column of the first sample sent, margin included; the leftmost
    // stripe reports 0.
    const std::uint32_t position = c.start == 0 ? 0u : std::uint32_t(first);
    for (std::int32_t row = 0; row < m.H + 2; ++row) {
        // The clamp only keeps the index valid for the two extra rows, whose samples are replaced
        // by junk below.
        const std::int32_t y = std::clamp(row - 1, 0, m.H - 1);
        for (int k = 0; k < 3; ++k) {
            for (std::int32_t i = 0; i < width; ++i) {
                const std::size_t at = std::size_t(y) * std::size_t(m.W) + std::size_t(std::clamp(first + i, 0, m.W - 1));
                // Junk rows hold ordinary in-range values unrelated to the picture, so using one
                // in place of a picture row would change the output. Margin columns hold the real
                // neighbouring samples instead.
                const bool junk = row == 0 || row == m.H + 1;
                f[k][std::size_t(i)] = junk ? 0.3f : m.f[k][at];
                s[k][std::size_t(i)] = junk ? std::int16_t(1234) : m.s[k][at];
            }
        }
        if (!lp.ProcessLine(lines, std::uint32_t(width), std::uint32_t(row), margins, position, 1, 1)) return false;
    }
    return true;
}

ImageProcessingSettingsInt Look(std::int32_t colorVersion, PixelType type)
{
    ImageProcessingSettingsInt look;
    // The half-float type takes its own gamma at any colour version; for the rest, versions above
    // 2 go with the float sample form and the others with the integer one.
    look.gamma = type == PixelTypeRGBHalfFloatInterleaved ? GammaIntHalfFloatOutput
                                                          : (colorVersion > 2 ? GammaIntDEDerove2 : GammaIntZERidaru);
    look.colorSpace = colorVersion > 2 ? ColorIntZERidoza2 : ColorIntZERidaru;
    look.kelvin = 4300.0f;
    look.saturation = 1.3f;
    look.gainRed = 1.1f;
    look.gainGreen = 1.0f;
    look.gainBlue = 0.9f;
    look.iso = 800;
    look.blackLevel = 50;
    look.sensorCode = 1;
    look.colorVersion = colorVersion;
    return look;
}

// Stripes that split the width in `count` parts, each overlapping its neighbours by two columns.
std::vector<Cut> Cuts(std::int32_t W, std::int32_t count)
{
    std::vector<Cut> cuts;
    for (std::int32_t i = 0; i < count; ++i) {
        // Each stripe ends where the next begins, so no column is lost to rounding: 263 in two
        // parts gives 0..131 and 131..263, the second starting on an odd column.
        const std::int32_t a = W * i / count, b = W * (i + 1) / count;
        // The outer edges of the picture get no margin, and an inner margin shrinks when fewer
        // than two columns exist beyond the cut.
        cuts.push_back({a, b, i == 0 ? 0u : std::min<std::uint32_t>(2, std::uint32_t(a)),
                        i + 1 == count ? 0u : std::min<std::uint32_t>(2, std::uint32_t(W - b))});
    }
    return cuts;
}

struct Case {
    // stripes is an upper limit, since the test lowers it to W for narrow pictures; threaded gives
    // each stripe a thread of its own.
    std::int32_t W, H, stripes;
    bool threaded;
};

TEST(ReducedExact, EveryTypeAndFormMatchesThePerPixelModel)
{
    // Widths around the vector lengths and the run length; stripe starts both even and odd; and a frame with
    // more pixels than the output tables have entries, which the processor colours through pre-scaled tables.
    const Case cases[] = {{1, 3, 1, false},  {7, 2, 1, false},  {9, 3, 2, false},    {33, 4, 3, true},
                          {263, 3, 2, true}, {520, 2, 4, true}, {611, 3, 3, false}, {263, 250, 2, true}};
    for (bool vectors : {true, false}) {
        // The call hands back the former setting, which is restored after the pass so that later
        // tests see it unchanged.
        const bool was = reduced::UseVectors(vectors);
        for (std::int32_t colorVersion : {3, 2}) {
            for (PixelType type : kAllPixelTypes) {
                if (type == PixelTypeRGBHalfFloatInterleaved && colorVersion < 3) continue;  // writes nothing
                for (float drxAmount : {0.0f, 0.6f}) {
                    // One payload serves every case of this look; the probe is declared outside
                    // the case loop so that it stays alive while the jobs and Model use it.
                    ImageProcessingJob probe;
                    IPPointers* payload = probe.GetLUTAndMatrix(Look(colorVersion, type));
                    ASSERT_NE(payload, nullptr);
                    for (const Case& c : cases) {
                        if (type == PixelType12BitInterleaved && c.W < 2) continue;  // no pair, no buffer
                        SCOPED_TRACE(testing::Message() << "vectors " << vectors << " version " << colorVersion
                                                        << " type " << type << " drx " << drxAmount << " W " << c.W
                                                        << " stripes " << c.stripes);
                        const Samples m = MakeSamples(c.W, c.H, colorVersion > 2, std::uint32_t(c.W * 31 + type));
                        ImageProcessingJob job;
                        job.planeWidth = std::uint32_t(c.W);
                        job.planeHeight = std::uint32_t(c.H);
                        job.componentCount = 3;
                        job.colorVersion = colorVersion;
                        job.pixelType = type;
                        job.drxAmount = drxAmount;
                        std::vector<std::uint8_t> out(BufferBytes(type, std::size_t(c.W), std::size_t(c.H),
                                                                  std::size_t(c.W)), kSentinel);
                        job.outputBuffer = out.data();
                        job.softwarePayload = payload;
                        ProcessorRCPR lp(job);
                        ASSERT_TRUE(lp.ValidateInput(4, 12));
                        // More stripes than columns would produce empty ones.
                        const std::vector<Cut> cuts = Cuts(c.W, std::min(c.stripes, c.W));
                        if (c.threaded) {
                            std::vector<std::thread> threads;
                            // Chars rather than bools: a vector of bool packs its flags into
                            // shared bytes, and threads setting neighbouring flags would then
                            // race.
                            std::vector<char> ok(cuts.size(), 0);
                            for (std::size_t i = 0; i < cuts.size(); ++i) {
                                // The index is captured by value because the loop goes on changing
                                // it while the threads run; everything taken by reference outlives
                                // the join.
                                threads.emplace_back([&, i] { ok[i] = FeedStripe(lp, m, cuts[i]); });
                            }
                            for (auto& t : threads) t.join();
                            for (char v : ok) EXPECT_TRUE(v);
                        } else {
                            for (const Cut& cut : cuts) ASSERT_TRUE(FeedStripe(lp, m, cut));
                        }
                        job.softwarePayload = nullptr;  // the probe job gives it back
                        // Compares the whole buffer, untouched sentinel bytes included; the
                        // payload is still valid here because the probe holds it.
                        EXPECT_EQ(out, Model(m, *payload, drxAmount, type));
                    }
                }
            }
        }
        reduced::UseVectors(was);
    }
}

}  // namespace
}  // namespace DUROVAV
