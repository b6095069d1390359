// The full-size and half-size processors against the plain kernels and packer run one after the other over
// whole planes: the bytes they pack must be identical, whatever the threads, chunks, options and pixel type.

#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"

#include "DemosaicReference.h"
#include "LineSource.h"
#include "PackFixture.h"
#include "PackerReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;
using line_test::Frame;

constexpr std::uint8_t kSentinel = 0xEE;

// Noise with edges: a bright block, a dark bar and grain of a few codes, so that every lookup path and clamp
// of the kernels is reached.
Frame Scene(std::int32_t w, std::int32_t h, bool isFloat, std::uint32_t seed) {
    Frame f(w, h, 4, isFloat);
    std::mt19937 rng(seed);
    const int top = isFloat ? 65535 : 4095;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const bool bright = x > w / 3 && x < 2 * w / 3 && y > h / 4;
            const bool bar = x % 11 == 3;
            const int g = bar ? 0 : (bright ? top - top / 50 : top / 5);
            const int grain = int(rng() % 9) - 4;
            const int noise = (y * 7 + x) % 13 == 0 ? int(rng() % std::uint32_t(top / 8)) : 0;
            for (int c = 0; c < 4; ++c) {
                const int base = (c == 0 || c == 3) ? g : top / 2 + (c == 1 ? top / 16 : -top / 20);
                f.At(c, x, y) = std::uint16_t(std::clamp(base + grain * (isFloat ? 16 : 1) + noise, 0, top));
            }
        }
    }
    return f;
}

struct Options {
    PixelType type;
    std::int32_t colorVersion;
    std::uint32_t denoise, sharpen, detail;
};

using Plane = std::vector<std::uint16_t>;

struct Decoded {
    std::vector<std::uint8_t> bytes;
    Plane g1, g2, rd, bd;  // the Bayer planes as the lines left them, before the demosaic
    std::uint64_t rowBytes = 0;
    std::int32_t earlyQuads = 0;  // quad columns made while lines still arrived
};

void SetUp(ImageProcessingJob& job, const Frame& f, const IPPointers* payload, const Options& o) {
    job.planeWidth = std::uint32_t(f.W);
    job.planeHeight = std::uint32_t(f.H);
    job.componentCount = 4;
    job.colorVersion = o.colorVersion;
    job.pixelType = o.type;
    job.denoise = o.denoise;
    job.sharpen = o.sharpen;
    job.detail = o.detail;
    job.softwarePayload = const_cast<IPPointers*>(payload);
}

std::size_t OutputBytes(PixelType type, std::int32_t W, std::int32_t H) {
    return BufferBytes(type, std::size_t(W), std::size_t(H), std::size_t(W));
}

// The frame through processor P into an output of W x H pixels, with the Bayer planes its lines left; in one
// stripe, or in the given stripes with the delivered columns announced before each (the processors start on
// them while later stripes arrive).
template <class P>
Decoded DecodeWith(const Frame& f, const IPPointers* payload, const Options& o, ThreadingEngine& engine, std::int32_t W,
                   std::int32_t H, const std::vector<line_test::Stripe>& stripes = {}) {
    Decoded d;
    // The Bayer planes the lines leave, from a processor that only takes them (one that starts on delivered
    // columns may already have smoothed its difference planes by the time the last line is in).
    {
        ImageProcessingJob job;
        SetUp(job, f, payload, o);
        P lp(job, true, &engine);
        EXPECT_TRUE(line_test::Feed(lp, f, stripes.empty() ? std::vector{line_test::Stripe{0, f.W, 0, 0}} : stripes));
        const BayerPlanes& b = lp.Bayer();
        const std::size_t n = BayerPlanes::PlaneSamples(std::uint64_t(b.w), std::uint64_t(b.h));
        d.g1.assign(b.green1, b.green1 + n);
        d.g2.assign(b.green2, b.green2 + n);
        d.rd.assign(b.red, b.red + n);
        d.bd.assign(b.blue, b.blue + n);
        job.softwarePayload = nullptr;  // the test's own
    }
    ImageProcessingJob job;
    SetUp(job, f, payload, o);
    d.bytes.assign(OutputBytes(o.type, W, H), kSentinel);
    job.outputBuffer = d.bytes.data();
    P lp(job, true, &engine);
    EXPECT_TRUE(lp.ValidateInput(4, 12));
    if (stripes.empty()) {
        EXPECT_TRUE(line_test::Feed(lp, f, {line_test::Stripe{0, f.W, 0, 0}}));
    } else {
        EXPECT_TRUE(line_test::Feed(lp, f, stripes, 0, 0, false, true));
    }
    d.rowBytes = lp.RowBytes();
    EXPECT_TRUE(lp.Debayer());
    d.earlyQuads = lp.EarlyQuadColumns();
    job.softwarePayload = nullptr;
    return d;
}

void CopyBorderRows(Plane& p, std::int32_t S, std::int32_t h) {
    const auto row = [&](std::int32_t r) { return p.begin() + std::ptrdiff_t(r) * S; };
    std::copy(row(2), row(3), row(0));
    std::copy(row(2), row(3), row(1));
    std::copy(row(h + 1), row(h + 2), row(h + 2));
    std::copy(row(h + 1), row(h + 2), row(h + 3));
}

// The same frame through the plain kernels, whole planes at a time, from the planes the lines left. Runs after
// the processor's own decode, whose tables (demosaic kernel, bias and noise tables) it shares.
std::vector<std::uint8_t> Reference(const Frame& f, const IPPointers* payload, const Options& o, Decoded d) {
    const std::int32_t S = f.W + 4, R = f.H + 4, W = 2 * f.W, H = 2 * f.H;
    const bool hp = o.colorVersion > 2;
    const std::int32_t maximum = hp ? 65535 : 4095;
    for (Plane* p : {&d.g1, &d.g2, &d.rd, &d.bd}) CopyBorderRows(*p, S, f.H);
    Plane L(std::size_t(4) * S * R);
    TzD2DemosaicLumaInitAndEdges(S, R, d.g1.data(), d.g2.data(), L.data(), hp);
    reference::DemosaicLuma(S, R, d.g1.data(), d.g2.data(), L.data(), 2, R - 2, maximum);
    Plane outRd(std::size_t(W) * H), outG(outRd.size()), outBd(outRd.size());
    if (o.denoise != 0) TzNR2Chroma9x9(S, R, d.rd.data(), d.bd.data(), L.data(), outRd.data(), maximum);
    reference::RGBAdaptive(S, R, ProcessorRCPRFull::kernel, ProcessorRCPRFull::biasLUT, d.rd.data(), d.g1.data(),
                           d.bd.data(), d.g2.data(), L.data(), outRd.data(), outG.data(), outBd.data(), 2, R - 2, hp);
    if (o.sharpen >= 1) {
        Plane U(std::size_t(W + 8) * std::size_t(H + 8));
        reference::BlurGreenRows(W, H, ProcessorRCPRFull::kernelForSharpen, outG.data(), U.data(), 0, H);
        reference::SharpenGreen(W, H, std::int32_t(o.sharpen), 1.0f, outG.data(), U.data(), 0, H);
    }
    ImageProcessingJob job;
    SetUp(job, f, payload, o);
    std::vector<std::uint8_t> bytes(OutputBytes(o.type, W, H), kSentinel);
    job.outputBuffer = bytes.data();
    reference::Pack(JobPackTarget(job, d.rowBytes, W, H, outRd.data(), outG.data(), outBd.data()), 0, H);
    job.softwarePayload = nullptr;
    return bytes;
}

TEST(ProcessorExact, FullSizeBytesMatchThePlainKernels) {
    ThreadingEngine one(1), three(3), eight(8);
    const Options cases[] = {
        {PixelTypeBGRAInterleaved, 3, 0, 0, 0}, {PixelTypeBGRAInterleaved, 2, 0, 0, 1},
        {PixelTypeRGBInterleaved, 3, 0, 0, 2},  {PixelTypeRGBHalfFloatInterleaved, 3, 0, 0, 0},
        {PixelTypeBGRDegasFlipped, 2, 3, 0, 0}, {PixelTypeBGRDegasFloatFlipped, 3, 0, 3, 1},
        {PixelTypeRGBDegasPlanar, 3, 6, 1, 2},  {PixelTypeBGRInterleaved, 2, 0, 5, 0},
        {PixelTypeDPXBInterleaved, 3, 2, 0, 1}, {PixelType12BitInterleaved, 3, 0, 0, 0},
    };
    struct Size {
        std::int32_t w, h;
    };
    std::uint32_t seed = 1;
    for (const Size size : {Size{37, 21}, Size{5, 3}, Size{16, 17}}) {
        for (const Options& o : cases) {
            SCOPED_TRACE(testing::Message()
                         << size.w << " x " << size.h << " quads, type " << int(o.type) << " cv " << o.colorVersion
                         << " denoise " << o.denoise << " sharpen " << o.sharpen << " detail " << o.detail);
            const auto payload = RampPayload(o.colorVersion > 2, o.type == PixelTypeRGBHalfFloatInterleaved);
            const Frame f = Scene(size.w, size.h, o.colorVersion > 2, seed++);
            for (ThreadingEngine* engine : {&one, &three, &eight}) {
                const Decoded d = DecodeWith<ProcessorRCPRFull>(f, payload.get(), o, *engine, 2 * f.W, 2 * f.H);
                ASSERT_EQ(d.bytes, Reference(f, payload.get(), o, d)) << engine->Parts() << " parts";
            }
        }
    }
}

std::vector<std::uint8_t> ReferenceHalf(const Frame& f, const IPPointers* payload, const Options& o, Decoded d) {
    const std::int32_t S = f.W + 4, R = f.H + 4;
    for (Plane* p : {&d.g1, &d.g2, &d.rd, &d.bd}) CopyBorderRows(*p, S, f.H);
    Plane outRd(std::size_t(f.W) * f.H), outG(outRd.size()), outBd(outRd.size());
    reference::Demosaic4kto2K(S, R, 1.5f, 0.1f, 6.0f * float(o.sharpen), d.rd.data(), d.g1.data(), d.g2.data(),
                              d.bd.data(), outRd.data(), outG.data(), outBd.data(), 2, R - 2,
                              o.colorVersion > 2 ? 1.0f : 16.0f);
    ImageProcessingJob job;
    SetUp(job, f, payload, o);
    std::vector<std::uint8_t> bytes(OutputBytes(o.type, f.W, f.H), kSentinel);
    job.outputBuffer = bytes.data();
    reference::Pack(JobPackTarget(job, d.rowBytes, f.W, f.H, outRd.data(), outG.data(), outBd.data()), 0, f.H);
    job.softwarePayload = nullptr;
    return bytes;
}

TEST(ProcessorExact, HalfSizeBytesMatchThePlainKernels) {
    ThreadingEngine one(1), three(3), eight(8);
    const Options cases[] = {
        {PixelTypeBGRAInterleaved, 3, 0, 0, 0}, {PixelTypeBGRAInterleaved, 2, 0, 1, 0},
        {PixelTypeRGBInterleaved, 3, 0, 3, 0},  {PixelTypeRGBHalfFloatInterleaved, 3, 0, 5, 0},
        {PixelTypeRGBDegasPlanar, 2, 0, 0, 0},  {PixelType12BitInterleaved, 3, 0, 1, 0},
    };
    std::uint32_t seed = 100;
    for (const auto& [w, h] : {std::pair{37, 21}, std::pair{5, 3}, std::pair{300, 17}}) {
        for (const Options& o : cases) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " quads, type " << int(o.type) << " cv "
                                            << o.colorVersion << " sharpen " << o.sharpen);
            const auto payload = RampPayload(o.colorVersion > 2, o.type == PixelTypeRGBHalfFloatInterleaved);
            const Frame f = Scene(w, h, o.colorVersion > 2, seed++);
            for (ThreadingEngine* engine : {&one, &three, &eight}) {
                const Decoded d = DecodeWith<ProcessorRCPRHalf>(f, payload.get(), o, *engine, f.W, f.H);
                ASSERT_EQ(d.bytes, ReferenceHalf(f, payload.get(), o, d)) << engine->Parts() << " parts";
            }
        }
    }
}

// Stripes whose columns are announced as they complete: the processors make those columns while the next
// stripes' lines arrive, and the bytes must be those of the whole planes at once, wherever the stripes meet
// (odd columns, stripes too narrow to start on, several in a row).
TEST(ProcessorExact, EarlyColumnsMatchThePlainKernels) {
    using line_test::Stripe;
    ThreadingEngine one(1), three(3), eight(8);
    // Tall enough for every part's window of rows.
    const std::int32_t w = 250, h = 210;
    const std::vector<std::vector<Stripe>> layouts = {
        {{0, 81, 0, 4}, {81, w, 4, 0}},
        {{0, 77, 0, 3}, {77, 151, 3, 3}, {151, 229, 3, 3}, {229, w, 3, 0}},
        {{0, 30, 0, 2}, {30, 170, 2, 2}, {170, 190, 2, 2}, {190, w, 2, 0}},
        {{0, 99, 0, 0}, {99, 200, 0, 0}, {200, w, 0, 0}},
    };
    // Full size: the fused phases, with and without sharpening (whose blur reaches one quad further) and noise
    // reduction (smoothed in place, column range after column range).
    const Options full[] = {{PixelTypeBGRAInterleaved, 3, 0, 0, 2},  {PixelTypeRGBInterleaved, 2, 0, 0, 1},
                            {PixelType12BitInterleaved, 3, 0, 3, 0}, {PixelTypeRGBDegasPlanar, 3, 0, 5, 1},
                            {PixelTypeBGRAInterleaved, 3, 3, 0, 0},  {PixelTypeDPXBInterleaved, 2, 6, 3, 2}};
    const Options half[] = {{PixelTypeBGRInterleaved, 3, 0, 3, 0},   {PixelTypeRGBHalfFloatInterleaved, 3, 0, 0, 0},
                            {PixelType12BitInterleaved, 2, 0, 1, 0}, {PixelTypeRGBDegasPlanar, 3, 0, 5, 0},
                            {PixelTypeBGRAInterleaved, 3, 0, 0, 0},  {PixelTypeRGBInterleaved, 2, 0, 1, 0}};
    std::uint32_t seed = 500;
    for (size_t l = 0; l < layouts.size(); ++l) {
        // Every other option per layout, alternating: each option meets two layouts.
        for (size_t k = l % 2; k < std::size(full); k += 2) {
            for (ThreadingEngine* engine : {&one, l == 1 ? &three : &eight}) {
                SCOPED_TRACE(testing::Message()
                             << "layout " << l << ", options " << k << ", " << engine->Parts() << " parts");
                const Frame f = Scene(w, h, full[k].colorVersion > 2, seed++);
                const auto payload = RampPayload(full[k].colorVersion > 2, false);
                const Decoded d =
                    DecodeWith<ProcessorRCPRFull>(f, payload.get(), full[k], *engine, 2 * w, 2 * h, layouts[l]);
                ASSERT_EQ(d.bytes, Reference(f, payload.get(), full[k], d)) << "full size";
                EXPECT_GT(d.earlyQuads, 0) << "full size";
                const Frame g = Scene(w, h, half[k].colorVersion > 2, seed++);
                const auto halfPayload =
                    RampPayload(half[k].colorVersion > 2, half[k].type == PixelTypeRGBHalfFloatInterleaved);
                const Decoded e =
                    DecodeWith<ProcessorRCPRHalf>(g, halfPayload.get(), half[k], *engine, w, h, layouts[l]);
                ASSERT_EQ(e.bytes, ReferenceHalf(g, halfPayload.get(), half[k], e)) << "half size";
                EXPECT_GT(e.earlyQuads, 0) << "half size";
            }
        }
    }
}

// A processor's planes are kept for the next decode. What no line of the next frame reaches (rows without
// lines, the columns of a stripe that never comes) must read 0 as in fresh planes, not the frame before: the
// same bytes as a frame whose lines carry 0 there.
TEST(ProcessorExact, KeptPlanesReadAsFreshOnes) {
    using line_test::Stripe;
    ThreadingEngine engine(3);
    const std::int32_t w = 150, h = 11, split = 80;
    const auto payload = RampPayload(true, false);
    const Frame busy = Scene(w, h, true, 71);
    const Frame next = Scene(w, h, true, 72);
    Frame zeroed = next;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (x >= split || (y >= 4 && y <= 6))
                for (int c = 0; c < 4; ++c) zeroed.At(c, x, y) = 0;
    // The left stripe of two without rows 4 .. 6; the right stripe never comes.
    struct LeftStripeOnly final : LineProcessor {
        LineProcessor& to;
        explicit LeftStripeOnly(LineProcessor& p) : to(p) {}
        bool ValidateInput(std::uint32_t c, std::uint32_t d) override { return to.ValidateInput(c, d); }
        bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row,
                         std::uint32_t margins, std::uint32_t position, std::uint32_t part, std::uint32_t) override {
            return (row >= 4 && row <= 6) || to.ProcessLine(lines, width, row, margins, position, part, 2);
        }
    };
    const std::vector<Stripe> both = {Stripe{0, split, 0, 0}, Stripe{split, w, 0, 0}};
    for (const Options& o :
         {Options{PixelTypeBGRAInterleaved, 3, 0, 0, 0}, Options{PixelTypeRGBInterleaved, 3, 0, 3, 0},
          Options{PixelTypeRGBInterleaved, 3, 2, 1, 0}}) {
        for (const bool fullSize : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (fullSize ? "full" : "half") << " size, denoise " << o.denoise << " sharpen " << o.sharpen);
            auto decode = [&](const Frame& f, bool leftOnly) {
                const std::int32_t W = fullSize ? 2 * w : w, H = fullSize ? 2 * h : h;
                ImageProcessingJob job;
                DUROVAV::SetUp(job, f, payload.get(), o);
                std::vector<std::uint8_t> bytes(OutputBytes(o.type, W, H), kSentinel);
                job.outputBuffer = bytes.data();
                std::unique_ptr<LineProcessor> lp;
                if (fullSize) {
                    lp = std::make_unique<ProcessorRCPRFull>(job, true, &engine);
                } else {
                    lp = std::make_unique<ProcessorRCPRHalf>(job, true, &engine);
                }
                EXPECT_TRUE(lp->ValidateInput(4, 12));
                if (leftOnly) {
                    LeftStripeOnly feed(*lp);
                    EXPECT_TRUE(line_test::Feed(feed, f, {both[0]}));
                } else {
                    EXPECT_TRUE(line_test::Feed(*lp, f, both, 0, 0, false, true));
                }
                EXPECT_TRUE(lp->Debayer());
                job.softwarePayload = nullptr;
                return bytes;
            };
            decode(busy, false);  // the kept planes now hold a whole frame
            const std::vector<std::uint8_t> partial = decode(next, true);
            decode(busy, false);
            ASSERT_EQ(partial, decode(zeroed, false));
        }
    }
}

}  // namespace
}  // namespace DUROVAV
