// Full-size and half-size processors fed by a test line source: flat fields through every option and pixel
// type, identical results for any number of threads, no seams at stripe boundaries, the table rebuild rules,
// sharpening, and refusals.
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"

#include "LineSource.h"
#include "PackFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;
using line_test::Frame;
using line_test::Stripe;

// Buffers start filled with this byte, so that a refused decode can be shown to have written
// nothing.
constexpr std::uint8_t kSentinel = 0xEE;

enum class Kind { Full, Half };

struct Options {
    Kind kind = Kind::Full;
    PixelType type = PixelTypeRGBInterleaved;
    // Versions above 2 are fed as float lines carrying 16-bit codes, version 2 as integer lines
    // carrying 12-bit codes; frame and payload must be made for the same version.
    std::int32_t colorVersion = 3;
    std::uint32_t denoise = 0;
    std::uint32_t sharpen = 0;
    // Picks the bias table of the full-size path: 1 gives lut_detail 5 and 2 gives 10, as the
    // table test below checks.
    std::uint32_t detail = 2;
    // Null runs the processor without an engine, which must give the same bytes as a run with one.
    ThreadingEngine* engine = nullptr;
    std::vector<Stripe> stripes;  // empty: one stripe over the whole width
    std::uint32_t top = 0, bottom = 0;
};

struct Output {
    // Size in output pixels: twice the quad counts for full size, equal to them for half size.
    std::int32_t W = 0, H = 0;
    std::vector<std::uint8_t> bytes;
    bool debayered = false;
};

// Decodes a 4-component frame (w x h quads) through the processor of the options.
Output DecodeFrame(const Frame& f, const IPPointers* payload, const Options& o) {
    ImageProcessingJob job;
    job.planeWidth = std::uint32_t(f.W);
    job.planeHeight = std::uint32_t(f.H);
    job.componentCount = 4;
    job.colorVersion = o.colorVersion;
    job.pixelType = o.type;
    job.denoise = o.denoise;
    job.sharpen = o.sharpen;
    job.detail = o.detail;
    job.softwarePayload = const_cast<IPPointers*>(payload);
    Output out;
    out.W = o.kind == Kind::Full ? 2 * f.W : f.W;
    out.H = o.kind == Kind::Full ? 2 * f.H : f.H;
    // Rows are packed without padding: the stride passed is the width itself, which the pixel
    // offsets computed in the tests below rely on.
    out.bytes.assign(BufferBytes(o.type, size_t(out.W), size_t(out.H), size_t(out.W)), kSentinel);
    job.outputBuffer = out.bytes.data();
    std::unique_ptr<LineProcessor> lp;
    if (o.kind == Kind::Full) {
        lp = std::make_unique<ProcessorRCPRFull>(job, true, o.engine);
    } else {
        lp = std::make_unique<ProcessorRCPRHalf>(job, true, o.engine);
    }
    const std::vector<Stripe> stripes = o.stripes.empty() ? std::vector<Stripe>{Stripe{0, f.W, 0, 0}} : o.stripes;
    // Order matters: the input is validated before a line is fed, and Debayer runs only after all
    // lines went in. A refusal at either step leaves debayered false.
    if (lp->ValidateInput(4, 12) && line_test::Feed(*lp, f, stripes, o.top, o.bottom, true)) {
        out.debayered = lp->Debayer();
    }
    // The processor goes first, while the job and the buffer it was given are still alive.
    lp.reset();
    job.softwarePayload = nullptr;  // the test's own
    return out;
}

// A frame of flat greens and differences (12-bit codes for version 2, 16-bit for version 3).
Frame Flat(std::int32_t w, std::int32_t h, bool isFloat, std::uint16_t green, std::uint16_t difference) {
    Frame f(w, h, 4, isFloat);
    // Components 0 and 3 carry the greens, 1 and 2 the blue and red differences; the middle codes
    // 2048 and 32768 used by the callers stand for no difference.
    for (int c = 0; c < 4; ++c)
        for (auto& v : f.codes[size_t(c)]) v = (c == 0 || c == 3) ? green : difference;
    return f;
}

// A noisy frame with a bright block: greens and differences vary from quad to quad.
Frame Textured(std::int32_t w, std::int32_t h, bool isFloat, std::uint32_t seed) {
    Frame f(w, h, 4, isFloat);
    std::mt19937 rng(seed);
    const int top = isFloat ? 65535 : 4095;
    // The noise is a fortieth of the range either way, 102 codes of 4095 or 1638 of 65535. The
    // seed makes the frame the same on each run.
    std::uniform_int_distribution<int> noise(-top / 40, top / 40);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const bool bright = x > w / 3 && x < 2 * w / 3 && y > h / 4;
            const int g = (bright ? top * 3 / 4 : top / 5);
            for (int c = 0; c < 4; ++c) {
                // The two differences sit on opposite sides of the middle, so mixing up components
                // 1 and 2 would change the picture.
                const int base = (c == 0 || c == 3) ? g : top / 2 + (c == 1 ? top / 16 : -top / 20);
                f.At(c, x, y) = std::uint16_t(std::clamp(base + noise(rng), 0, top));
            }
        }
    }
    return f;
}

std::unique_ptr<IPPointers> PayloadFor(std::int32_t colorVersion, PixelType type) {
    return RampPayload(colorVersion > 2, type == PixelTypeRGBHalfFloatInterleaved);
}

// The channel values of every pixel, scaled to 0..1 (type 15: its raw codes over 65535).
std::vector<double> ChannelValues(const Output& out, PixelType type) {
    std::vector<double> v;
    const std::uint8_t* b = out.bytes.data();
    const size_t n = out.bytes.size();
    // memcpy avoids reading a 16-bit value through a byte pointer that may not suit its alignment.
    const auto u16 = [&](size_t i) {
        std::uint16_t x;
        std::memcpy(&x, b + i, 2);
        return x;
    };
    switch (type) {
    case PixelTypeBGRDegasFlipped:
    case PixelTypeBGRAInterleaved:
        // Values are pushed in memory order, so which colour comes first depends on the type; that
        // is enough for flatness checks. The fourth byte of a pixel is left out.
        for (size_t i = 0; i < n; i += 4)
            for (int k = 0; k < 3; ++k) v.push_back(b[i + k] / 255.0);
        break;
    case PixelTypeBGRInterleaved:
        for (size_t i = 0; i < n; ++i) v.push_back(b[i] / 255.0);
        break;
    case PixelTypeBGRDegasFloatFlipped:
        for (size_t i = 0; i < n; i += 16)
            for (int k = 0; k < 3; ++k) {
                float f;
                std::memcpy(&f, b + i + 4 * k, 4);
                v.push_back(f);
            }
        break;
    case PixelTypeRGBDegasPlanar:
    case PixelTypeRGBInterleaved:
    case PixelTypeRGBHalfFloatInterleaved:
        for (size_t i = 0; i < n; i += 2) v.push_back(u16(i) / 65535.0);
        break;
    case PixelTypeDPXBInterleaved:
        for (size_t i = 0; i < n; i += 4) {
            // The word is big-endian and holds three 10-bit fields from the top bit down; the
            // lowest two bits are not looked at.
            const std::uint32_t w = (std::uint32_t(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
            for (int shift : {22, 12, 2}) v.push_back(((w >> shift) & 1023) / 1023.0);
        }
        break;
    case PixelType12BitInterleaved:
        // Byte 4 is shared: its high half ends the first pixel and its low half begins the second,
        // so nine bytes give 4 * 8 + 4 = 36 bits each. A shorter tail is ignored.
        for (size_t i = 0; i + 9 <= n; i += 9) {
            // Two 36-bit pixels B, G, R of 12 bits each, most significant bits first.
            std::uint64_t first = 0, second = 0;
            for (int k = 0; k < 4; ++k) first = (first << 8) | b[i + k];
            first = (first << 4) | (b[i + 4] >> 4);
            second = b[i + 4] & 15u;
            for (int k = 5; k < 9; ++k) second = (second << 8) | b[i + k];
            for (std::uint64_t px : {first, second})
                for (int shift : {24, 12, 0}) v.push_back(double((px >> shift) & 4095) / 4095.0);
        }
        break;
    // An unlisted type returns no values, which ExpectFlat turns into a failure.
    default: break;
    }
    return v;
}

// Flat within the quantisation of one plane code: the demosaic's single-precision sums may put a site one code
// off its neighbours.
void ExpectFlat(const Output& out, PixelType type) {
    const std::vector<double> v = ChannelValues(out, type);
    ASSERT_FALSE(v.empty());
    // Planar output lists one whole channel after another, so it is cut into thirds; the other
    // types repeat their channels every three values.
    if (type == PixelTypeRGBDegasPlanar) {
        const size_t plane = v.size() / 3;
        for (size_t p = 0; p < 3; ++p) {
            const auto [lo, hi] = std::minmax_element(v.begin() + p * plane, v.begin() + (p + 1) * plane);
            // One 8-bit step is 1 / 255, about 0.0039, so 0.005 lets an 8-bit output differ by one
            // code but not by two.
            EXPECT_LE(*hi - *lo, 0.005) << "plane " << p;
        }
        return;
    }
    for (size_t k = 0; k < 3; ++k) {
        double lo = 1e9, hi = -1e9;
        for (size_t i = k; i < v.size(); i += 3) {
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
        EXPECT_LE(hi - lo, 0.005) << "channel " << k;
    }
}

TEST(Debayer, FlatFieldsStayFlatThroughEveryOptionAndPixelType) {
    for (Kind kind : {Kind::Full, Kind::Half}) {
        for (std::int32_t cv : {2, 3}) {
            for (PixelType type : kAllPixelTypes) {
                // Half-float output is only tried with version 3 payloads.
                if (type == PixelTypeRGBHalfFloatInterleaved && cv < 3) continue;
                SCOPED_TRACE(testing::Message()
                             << (kind == Kind::Full ? "full" : "half") << " cv " << cv << " type " << type);
                auto payload = PayloadFor(cv, type);
                Options o;
                o.kind = kind;
                o.type = type;
                o.colorVersion = cv;
                // Both stages are switched on because neither may disturb a flat field: averages
                // of equal samples keep their value, and a sharpened difference of zero adds
                // nothing.
                o.denoise = 3;
                o.sharpen = 3;
                const Frame f = cv > 2 ? Flat(10, 7, true, 30000, 32768) : Flat(10, 7, false, 1900, 2048);
                const Output out = DecodeFrame(f, payload.get(), o);
                ASSERT_TRUE(out.debayered);
                ExpectFlat(out, type);
            }
        }
    }
}

// Through index tables and pixel type 9 the outputs are output-table indexes: a flat field keeps its level.
TEST(Debayer, FlatFieldKeepsItsLevel) {
    struct Case {
        Kind kind;
        std::int32_t cv;
        std::uint16_t green, difference;
        std::uint16_t level16;  // the 16-bit level the planes should hold
    };
    // Planes hold 16-bit levels for both versions: version 2 multiplies by 16, so a 12-bit green
    // of 1000 becomes 16000.
    for (const Case& c : {Case{Kind::Full, 3, 30000, 32768, 30000}, Case{Kind::Full, 2, 1000, 2048, 16000},
                          Case{Kind::Half, 3, 30000, 32768, 30000}, Case{Kind::Half, 2, 1000, 2048, 16000}}) {
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::Full ? "full" : "half") << " cv " << c.cv);
        auto payload = IdentityPayload();
        IndexTables(*payload);
        Options o;
        o.kind = c.kind;
        o.type = PixelTypeBGRDegasFloatFlipped;
        o.colorVersion = c.cv;
        const Output out = DecodeFrame(Flat(8, 6, c.cv > 2, c.green, c.difference), payload.get(), o);
        ASSERT_TRUE(out.debayered);
        const InputTable in(c.cv > 2);
        const int shift = c.cv > 2 ? 0 : 4;
        float lo = 1e9f, hi = -1e9f;
        // The level may be two 16-bit codes off. Version 3 looks up entries 29998..30002; version
        // 2 first drops four bits, so 15998..16002 become entries 999 and 1000. The extremes of
        // the looked-up values bound the result.
        for (int d = -2; d <= 2; ++d) {
            const float v = float(std::int32_t(in[size_t((c.level16 + d) >> shift)]) >> shift);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        float px[4];
        // Pixel (3, 2), at 16 bytes a pixel. Neutral differences make its three colours equal, so
        // one range serves all of them.
        std::memcpy(px, out.bytes.data() + 16 * (size_t(out.W) * 2 + 3), 16);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(px[k], lo) << "channel " << k;
            EXPECT_LE(px[k], hi) << "channel " << k;
        }
    }
}

TEST(Debayer, IdenticalResultsWhateverTheNumberOfThreads) {
    ThreadingEngine one(1), two(2), three(3), seven(7);
    struct Case {
        Kind kind;
        std::int32_t cv;
        PixelType type;
        std::uint32_t denoise, sharpen, detail;
    };
    for (const Case& c :
         {Case{Kind::Full, 3, PixelTypeRGBInterleaved, 2, 5, 1}, Case{Kind::Full, 2, PixelTypeBGRDegasFlipped, 6, 1, 0},
          Case{Kind::Full, 3, PixelTypeBGRAInterleaved, 0, 0, 2}, Case{Kind::Half, 3, PixelTypeRGBInterleaved, 0, 3, 2},
          Case{Kind::Half, 2, PixelType12BitInterleaved, 0, 5, 2}}) {
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::Full ? "full" : "half") << " cv " << c.cv << " type "
                                        << c.type);
        auto payload = PayloadFor(c.cv, c.type);
        // 17 quad rows do not divide evenly by 2, 3 or 7, so the bands have unequal heights; the
        // single-part decode is the reference.
        const Frame f = Textured(24, 17, c.cv > 2, 99);
        Options o;
        o.kind = c.kind;
        o.type = c.type;
        o.colorVersion = c.cv;
        o.denoise = c.denoise;
        o.sharpen = c.sharpen;
        o.detail = c.detail;
        o.engine = &one;
        const Output reference = DecodeFrame(f, payload.get(), o);
        ASSERT_TRUE(reference.debayered);
        // The cast gives the braced list one element type; a bare nullptr among the pointers would
        // not compile there.
        for (ThreadingEngine* e : {&two, &three, &seven, static_cast<ThreadingEngine*>(nullptr)}) {
            o.engine = e;
            EXPECT_EQ(DecodeFrame(f, payload.get(), o).bytes, reference.bytes) << (e ? e->Parts() : 0) << " parts";
        }
    }
}

TEST(Debayer, NoSeamsAtStripeBoundaries) {
    for (Kind kind : {Kind::Full, Kind::Half}) {
        for (std::int32_t cv : {2, 3}) {
            SCOPED_TRACE(testing::Message() << (kind == Kind::Full ? "full" : "half") << " cv " << cv);
            auto payload = PayloadFor(cv, PixelTypeRGBInterleaved);
            const Frame f = Textured(30, 9, cv > 2, 5);
            Options o;
            o.kind = kind;
            o.colorVersion = cv;
            o.denoise = kind == Kind::Full ? 4 : 0;
            o.sharpen = 3;
            const Output whole = DecodeFrame(f, payload.get(), o);
            ASSERT_TRUE(whole.debayered);
            o.top = 2;
            o.bottom = 3;
            // The stripes overlap through their margins: the first carries columns 0..15 and owns
            // 0..11, the second carries 8..29 and owns 12..29. The filters read across column 12,
            // so a column left out or stored with other data would change the bytes. The margin
            // rows above and below must vanish as well.
            o.stripes = {Stripe{0, 12, 0, 4}, Stripe{12, 30, 4, 0}};
            EXPECT_EQ(DecodeFrame(f, payload.get(), o).bytes, whole.bytes) << "two stripes";
            o.stripes = {Stripe{0, 7, 0, 3}, Stripe{7, 19, 2, 5}, Stripe{19, 30, 4, 0}};
            EXPECT_EQ(DecodeFrame(f, payload.get(), o).bytes, whole.bytes) << "three stripes";
        }
    }
}

TEST(Debayer, TablesAreRebuiltOnlyWhenTheirKeysChange) {
    auto payload = PayloadFor(3, PixelTypeRGBInterleaved);
    const Frame f = Textured(8, 6, true, 1);
    Options o;
    o.detail = 1;
    o.denoise = 2;
    ASSERT_TRUE(DecodeFrame(f, payload.get(), o).debayered);
    std::vector<float> expected(kBiasTableSize);
    // Detail 1 stands for 5, squared to 25; the noise table below takes strength 500 for level 2,
    // squared too.
    TzD2BiasBellFunctionAbsLUT(expected.data(), 25.0f, 10.0f);
    EXPECT_EQ(ProcessorRCPRFull::lut_detail, 5.0f);
    EXPECT_EQ(0, std::memcmp(ProcessorRCPRFull::biasLUT, expected.data(), sizeof(float) * kBiasTableSize));
    EXPECT_EQ(ProcessorRCPRFull::noiseReductionLevel, 2);
    TzD2BiasBellFunctionAbsLUT(expected.data(), 500.0f * 500.0f, 1000.0f);
    EXPECT_EQ(0, std::memcmp(NR_biasLUT, expected.data(), sizeof(float) * kBiasTableSize));

    // Marked tables survive decodes with the same keys, and a denoise level of 0.
    ProcessorRCPRFull::biasLUT[0] = -1.0f;
    NR_biasLUT[0] = -1.0f;
    // The bell function gives no negative entries, so -1 can only be the mark. The tables and
    // their keys are static and outlive the processor, since each DecodeFrame builds a new one; a
    // surviving mark proves that the table was not made again.
    ASSERT_TRUE(DecodeFrame(f, payload.get(), o).debayered);
    o.denoise = 0;
    ASSERT_TRUE(DecodeFrame(f, payload.get(), o).debayered);
    EXPECT_EQ(ProcessorRCPRFull::biasLUT[0], -1.0f);
    EXPECT_EQ(NR_biasLUT[0], -1.0f);
    // Level 0 must not overwrite the stored key, or going back to level 2 would rebuild a table
    // that is still right.
    EXPECT_EQ(ProcessorRCPRFull::noiseReductionLevel, 2);

    o.detail = 2;
    o.denoise = 5;
    ASSERT_TRUE(DecodeFrame(f, payload.get(), o).debayered);
    EXPECT_EQ(ProcessorRCPRFull::lut_detail, 10.0f);
    // New keys rebuild both tables, which also removes the marks before other tests use them.
    EXPECT_NE(ProcessorRCPRFull::biasLUT[0], -1.0f);
    EXPECT_EQ(ProcessorRCPRFull::noiseReductionLevel, 5);
    TzD2BiasBellFunctionAbsLUT(expected.data(), 50.0f * 50.0f, 1000.0f);
    EXPECT_EQ(0, std::memcmp(NR_biasLUT, expected.data(), sizeof(float) * kBiasTableSize));
}

TEST(Debayer, DenoiseAndSharpenChangeDetailButNotFlatAreas) {
    // Columns 0..15 dark, 16..31 bright (full resolution), rows of light noise.
    Frame f(16, 8, 4, true);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-600, 600);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) {
                // Greens are flat on both sides and only the differences carry noise: the step
                // gives sharpening something to act on, and the noise does the same for the
                // denoiser.
                const int g = x < 8 ? 12000 : 40000;
                f.At(c, x, y) = std::uint16_t((c == 0 || c == 3) ? g : 32768 + noise(rng));
            }
    auto payload = PayloadFor(3, PixelTypeRGBInterleaved);
    Options o;
    const Output plain = DecodeFrame(f, payload.get(), o);
    o.sharpen = 3;
    const Output sharpened = DecodeFrame(f, payload.get(), o);
    o.sharpen = 0;
    o.denoise = 1;
    const Output denoised = DecodeFrame(f, payload.get(), o);
    ASSERT_TRUE(plain.debayered && sharpened.debayered && denoised.debayered);
    EXPECT_NE(sharpened.bytes, plain.bytes);
    EXPECT_NE(denoised.bytes, plain.bytes);
    // Green of row 8 at each column: sharpening steepens the edge at column 16 and leaves the far sides.
    const auto green = [](const Output& out, int x) {
        std::uint16_t v[3];
        // Six bytes a pixel, three 16-bit channels; index 1 is the middle one, green.
        std::memcpy(v, out.bytes.data() + (size_t(8) * out.W + x) * 6, 6);
        return int(v[1]);
    };
    EXPECT_LT(green(sharpened, 15), green(plain, 15));
    EXPECT_GT(green(sharpened, 16), green(plain, 16));
    // Columns 4 and 28 lie more than ten pixels from the step, where the greens are flat and
    // sharpening has nothing to add.
    EXPECT_EQ(green(sharpened, 4), green(plain, 4));
    EXPECT_EQ(green(sharpened, 28), green(plain, 28));
}

// Planes are kept from one decode to the next: a crafted frame whose lines leave columns out must come out
// the same whatever frame was decoded before it.
TEST(Debayer, AFrameWithMissingColumnsShowsNothingOfThePreviousFrame) {
    for (Kind kind : {Kind::Full, Kind::Half}) {
        SCOPED_TRACE(kind == Kind::Full ? "full" : "half");
        auto payload = PayloadFor(3, PixelTypeRGBInterleaved);
        Options o;
        o.kind = kind;
        const Frame bright = Flat(12, 8, true, 60000, 32768);
        const Frame dark = Flat(12, 8, true, 1000, 32768);
        const Frame partial = Textured(12, 8, true, 4);
        Options crafted = o;
        crafted.stripes = {Stripe{0, 7, 0, 0}};  // columns 7..11 never arrive
        ASSERT_TRUE(DecodeFrame(bright, payload.get(), o).debayered);
        // The two earlier frames differ widely, 60000 against 1000, so samples left over in
        // columns 7..11 would make the two results differ.
        const Output afterBright = DecodeFrame(partial, payload.get(), crafted);
        ASSERT_TRUE(DecodeFrame(dark, payload.get(), o).debayered);
        const Output afterDark = DecodeFrame(partial, payload.get(), crafted);
        EXPECT_EQ(afterBright.bytes, afterDark.bytes);
    }
}

TEST(Debayer, HalfSizeSharpenStrengthIsSixTimesTheLevel) {
    // Levels 0, 1, 3 and 5 map to 0, 6, 18 and 30, the strengths the half-size kernel tests use.
    for (auto [level, strength] : {std::pair{0u, 0}, std::pair{1u, 6}, std::pair{3u, 18}, std::pair{5u, 30}}) {
        ImageProcessingJob job;
        job.planeWidth = 4;
        job.planeHeight = 4;
        job.sharpen = level;
        ProcessorRCPRHalf half(job, true);
        EXPECT_EQ(half.SharpenStrength(), strength);
    }
}

TEST(Debayer, NothingToPackIsRefusedOrSkipped) {
    const Frame f = Flat(4, 4, true, 20000, 32768);
    auto payload = PayloadFor(3, PixelTypeBGRAInterleaved);
    for (Kind kind : {Kind::Full, Kind::Half}) {
        SCOPED_TRACE(kind == Kind::Full ? "full" : "half");
        Options o;
        o.kind = kind;
        o.type = PixelTypeBGRAInterleaved;
        Output out = DecodeFrame(f, nullptr, o);  // no payload: refused before any line
        EXPECT_FALSE(out.debayered);
        EXPECT_EQ(out.bytes, std::vector<std::uint8_t>(out.bytes.size(), kSentinel));
        o.type = PixelType(12);  // no packer: accepted, nothing written
        out = DecodeFrame(f, payload.get(), o);
        EXPECT_FALSE(out.debayered);
        EXPECT_EQ(out.bytes, std::vector<std::uint8_t>(out.bytes.size(), kSentinel));
    }
    ImageProcessingJob job;
    job.planeWidth = job.planeHeight = 4;
    job.pixelType = PixelTypeBGRAInterleaved;
    job.softwarePayload = payload.get();
    // 4 x 4 quads become 8 x 8 pixels of 4 bytes.
    std::vector<std::uint8_t> buffer(8 * 8 * 4);
    job.outputBuffer = buffer.data();
    ProcessorRCPRFull full(job, true);
    // Four components of 12 bits pass; changing either number alone is refused.
    EXPECT_TRUE(full.ValidateInput(4, 12));
    EXPECT_FALSE(full.ValidateInput(3, 12));
    EXPECT_FALSE(full.ValidateInput(4, 13));
    // The payload belongs to the unique_ptr above, so the job drops its pointer before it is
    // destroyed.
    job.softwarePayload = nullptr;
}

}  // namespace
}  // namespace DUROVAV
