// End to end: scenes of the clip generator exposed through its sensor model, encoded at test time into
// codestreams and striped frame payloads, decoded by the wavelet decoder into the full-size, half-size and
// reduced-size processors with a real look, in every pixel type. The pictures must match the scene: flat
// patches flat, neutral patches in their order, edges where they were, no seams at stripe or band
// boundaries, and the same bytes for any number of threads.
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"
#include "decode/WaveletDecoder.h"

#include "PackFixture.h"
#include "PixelReader.h"
#include "WaveletTestSupport.h"
#include "color/ImageProcessingSettingsInt.h"
#include "core/Buffer.h"
#include "gen/Scene.h"
#include "gen/Sensor.h"
#include "j2kenc/Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;
namespace gen = v3atest::gen;

// The component planes have half this size each way, 256 x 128, so stripe starts and margins in
// the layouts below count in columns of 256, not 512.
constexpr std::int32_t kFrameWidth = 512;  // sensor pixels
constexpr std::int32_t kFrameHeight = 256;
// Wavelet decomposition levels of each codestream. A reduced decode gives up one level per
// halving, so this must stay at or above the largest reduce value in use, which is 2.
constexpr std::uint8_t kLevels = 4;

// Both scenes pass through the same default sensor settings, so differences between their planes
// come from the scene alone.
gen::ComponentPlanes Sense(const gen::RgbImage& scene) {
    gen::SensorSettings settings;
    return gen::SplitComponents(gen::Expose(scene, settings, 0));
}

// Quadrants: bright where exactly one of x >= kEdgeX and y >= kEdgeY holds (sensor pixels).
constexpr std::int32_t kEdgeX = 136;
// Both edges are multiples of 8, the largest Scale() in use, so dividing them by the scale is
// exact: 136 / 8 = 17 and 88 / 8 = 11. An edge at 140 would fall inside an output pixel at that
// size, and the middle-crossing checks would lose their meaning.
constexpr std::int32_t kEdgeY = 88;
gen::RgbImage EdgeScene() {
    gen::RgbImage img(kFrameWidth, kFrameHeight);
    for (std::int32_t y = 0; y < img.height; ++y)
        for (std::int32_t x = 0; x < img.width; ++x) {
            // Comparing the two conditions with != gives the checkerboard: (200, 10) is past x
            // alone and bright, while (200, 200) is past both edges and dark again.
            const float v = ((x >= kEdgeX) != (y >= kEdgeY)) ? gen::kBright : gen::kDark;
            float* p = img.Pixel(x, y);
            p[0] = p[1] = p[2] = v;
        }
    return img;
}

// How a frame is cut into stripes, in component columns: each stripe's visible start, the overlap coded past
// every inner edge, and rows coded above and below the picture. bare: one codestream without a stripe table.
struct Layout {
    const char* name;
    // Ascending, with 0 first: a stripe ends where the next one starts, and the last one ends at
    // the plane width. Unused when bare is set.
    std::vector<std::int32_t> starts;
    // Applied to inner edges alone, so the first stripe has no left overlap and the last has no
    // right one. It must not reach beyond the plane, since EncodeStripe reads its columns
    // unclamped.
    std::int32_t margin = 0;
    std::int32_t top = 0, bottom = 0;
    bool bare = false;
};

// A lossless codestream of component columns first .. first + width - 1, with `top` and `bottom` rows of the
// first and last picture rows repeated around the picture.
std::vector<std::uint8_t> EncodeStripe(const gen::ComponentPlanes& p, std::int32_t first, std::int32_t width,
                                       std::int32_t top, std::int32_t bottom) {
    const std::int32_t h = p.Height();
    const std::int32_t rows = h + top + bottom;
    // Owns the samples that image.components points to. It gets its full size here and is not
    // resized afterwards, so the pointers stay valid until Encode returns.
    std::vector<std::vector<std::uint16_t>> planes(4, std::vector<std::uint16_t>(size_t(width) * rows));
    j2k::enc::Image image;
    image.width = std::uint32_t(width);
    image.height = std::uint32_t(rows);
    image.bitDepth = 12;
    for (int c = 0; c < 4; ++c) {
        for (std::int32_t r = 0; r < rows; ++r) {
            // Clamping repeats the border rows: with top = 4, coded rows 0 to 4 all read picture
            // row 0, and rows past the picture read row h - 1.
            const std::int32_t y = std::clamp(r - top, 0, h - 1);
            for (std::int32_t x = 0; x < width; ++x)
                planes[size_t(c)][size_t(r) * width + x] = p.planes[size_t(c)].At(first + x, y);
        }
        image.components.push_back({planes[size_t(c)].data(), width});
    }
    j2k::enc::Params params;
    // The reversible transform brings back the exact samples, so a difference between a striped
    // and a bare decode cannot be coding loss. The byte comparisons below rest on that.
    params.transform = j2k::enc::Transform::Reversible53;
    params.levels = kLevels;
    return j2k::enc::Encode(image, params).Codestream();
}

std::vector<std::uint8_t> EncodeFrame(const gen::ComponentPlanes& p, const Layout& layout) {
    const std::int32_t w = p.Width();
    if (layout.bare) return EncodeStripe(p, 0, w, 0, 0);
    std::vector<wavelettest::TableStripe> stripes;
    for (size_t i = 0; i < layout.starts.size(); ++i) {
        const std::int32_t start = layout.starts[i];
        // The visible end, without overlap. For starts {0, 88, 176} and w = 256 the stripes show
        // columns 0-87, 88-175 and 176-255.
        const std::int32_t end = i + 1 < layout.starts.size() ? layout.starts[i + 1] : w;
        const std::int32_t left = i > 0 ? layout.margin : 0;
        const std::int32_t right = i + 1 < layout.starts.size() ? layout.margin : 0;
        wavelettest::TableStripe s;
        // Table fields count sensor pixels, hence the doubling, and the position is that of the
        // first coded column, overlap included: a start of 88 with a margin of 8 gives 2 * 80 =
        // 160.
        s.position = std::uint16_t(i == 0 ? 0 : 2 * (start - left));
        // The four margins go into one byte each after doubling, so a layout cannot use more than
        // 127 component rows or columns.
        s.top = std::uint8_t(2 * layout.top);
        s.bottom = std::uint8_t(2 * layout.bottom);
        s.left = std::uint8_t(2 * left);
        s.right = std::uint8_t(2 * right);
        // The coded width is the visible width plus both overlaps. The middle stripe of {0, 88,
        // 176} with margin 8 codes 176 + 8 - 88 + 8 = 104 columns, starting at column 80.
        s.codestream = EncodeStripe(p, start - left, end + right - start + left, layout.top, layout.bottom);
        stripes.push_back(std::move(s));
    }
    return wavelettest::MakePayload(std::uint16_t(2 * w), std::uint16_t(2 * p.Height()), stripes);
}

enum class Mode { Full, Half, Reduced };

// Tests fill this by position, as in {Mode::Full, 1, type, 3, 3, 2} for color version 3, sharpen 3
// and denoise 2. Moving or inserting a member changes what those lists mean, in places without a
// compile error.
struct Request {
    Mode mode = Mode::Full;
    std::int32_t reduce = 1;  // Reduced: planes of the component size / 2^reduce
    PixelType type = PixelTypeRGBInterleaved;
    std::int32_t colorVersion = 3;
    std::uint32_t sharpen = 0, denoise = 0;
    // Passed unchanged to the full-size and half-size processors. The reduced processor is built
    // without an engine, so this has no effect there.
    ThreadingEngine* engine = nullptr;
    // Null selects the shared WaveletDecoder::Instance().
    WaveletDecoder* decoder = nullptr;
};

std::string Describe(const Request& r) {
    std::string s =
        r.mode == Mode::Full ? "full" : (r.mode == Mode::Half ? "half" : "reduced /" + std::to_string(2 << r.reduce));
    return s + " cv " + std::to_string(r.colorVersion) + " type " + std::to_string(r.type);
}

// Sensor pixels per output pixel.
std::int32_t Scale(const Request& r) { return r.mode == Mode::Full ? 1 : (r.mode == Mode::Half ? 2 : 2 << r.reduce); }

// Half-float output gets a gamma of its own and the other types share Rec.709. The rest of the
// look is fixed, so pictures of one type and color version are comparable.
ImageProcessingSettingsInt LookFor(std::int32_t colorVersion, PixelType type) {
    ImageProcessingSettingsInt look;
    look.gamma = (type == PixelTypeRGBHalfFloatInterleaved) ? GammaIntHalfFloatOutput : GammaIntRec709;
    look.colorSpace = ColorIntSRGB;
    look.kelvin = 5600.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 320;
    look.blackLevel = 0;
    look.sensorCode = 1;
    look.colorVersion = colorVersion;
    return look;
}

struct Picture {
    std::int32_t W = 0, H = 0;
    PixelType type = PixelTypeNone;
    std::vector<std::uint8_t> bytes;
    // Stays false when the look gives no tables, when decoding fails or when the demosaic step
    // fails, so tests assert it before they read pixels.
    bool ok = false;
    std::array<double, 3> At(std::int32_t x, std::int32_t y) const {
        return PixelAt(bytes.data(), type, size_t(W), size_t(H), size_t(x), size_t(y));
    }
};

// Here w and h are the size of the component planes, not of the output. For 256 x 128 planes the
// full mode gives 512 x 256, half gives 256 x 128, and reduced with reduce = 2 gives 64 x 32.
Picture DecodeFrame(const std::vector<std::uint8_t>& payload, std::int32_t w, std::int32_t h, const Request& r) {
    ImageProcessingJob job;
    const ImageProcessingSettingsInt look = LookFor(r.colorVersion, r.type);
    Picture pic;
    pic.type = r.type;
    // Leaves with W and H still 0 and no bytes, so the caller must look at ok before it calls At.
    if (job.GetLUTAndMatrix(look) == nullptr) return pic;
    job.colorVersion = look.colorVersion;
    job.pixelType = r.type;
    job.sharpen = r.sharpen;
    job.denoise = r.denoise;
    // The reduced path takes three components where the other two take all four.
    job.componentCount = r.mode == Mode::Reduced ? 3 : 4;
    job.planeWidth = std::uint32_t(r.mode == Mode::Reduced ? w >> r.reduce : w);
    job.planeHeight = std::uint32_t(r.mode == Mode::Reduced ? h >> r.reduce : h);
    pic.W = r.mode == Mode::Full ? 2 * w : std::int32_t(job.planeWidth);
    pic.H = r.mode == Mode::Full ? 2 * h : std::int32_t(job.planeHeight);
    // The last argument is the row length in pixels. It equals W, which agrees with the job's
    // default row stride of 0: rows follow each other without padding.
    pic.bytes.assign(BufferBytes(r.type, size_t(pic.W), size_t(pic.H), size_t(pic.W)), 0xEE);
    job.outputBuffer = pic.bytes.data();

    std::unique_ptr<LineProcessor> lp;
    if (r.mode == Mode::Full) {
        lp = std::make_unique<ProcessorRCPRFull>(job, true, r.engine);
    } else if (r.mode == Mode::Half) {
        lp = std::make_unique<ProcessorRCPRHalf>(job, true, r.engine);
    } else {
        lp = std::make_unique<ProcessorRCPR>(job);
    }
    WaveletDecoder& decoder = r.decoder != nullptr ? *r.decoder : WaveletDecoder::Instance();
    // Buffer is built over writable bytes, so it gets a copy. The caller's payload stays as it was
    // and can serve the next request.
    std::vector<std::uint8_t> copy = payload;
    const Buffer buffer(copy.data(), std::uint32_t(copy.size()));
    pic.ok = decoder.Decode(buffer, *lp, job);
    // The full-size and half-size processors make the picture in a second step that needs the
    // decoded planes, so it runs after a successful Decode and its result replaces ok. The reduced
    // mode has no such step.
    if (pic.ok && r.mode != Mode::Reduced) pic.ok = lp->Debayer();
    return pic;
}

// The output rectangle of a scene rectangle, inset by the reach of the filters.
gen::Rect OutputRect(const gen::Rect& r, std::int32_t scale, std::int32_t inset) {
    // Starts round up and ends round down, which drops output pixels the rectangle covers only in
    // part. For x0 = 10, x1 = 50, scale 4 and inset 2 the result is 5 to 10, end exclusive. A
    // small rectangle can come out empty.
    return gen::Rect{(r.x0 + scale - 1) / scale + inset, (r.y0 + scale - 1) / scale + inset, r.x1 / scale - inset,
                     r.y1 / scale - inset};
}

struct Stats {
    std::array<double, 3> lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30}, mean{};
};
// The right and bottom bounds are exclusive. An empty rectangle gives a mean of 0 and lo above hi,
// because the divisor is kept at 1 or more, so callers test for emptiness first.
Stats Measure(const Picture& pic, const gen::Rect& r) {
    Stats s;
    int n = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const auto v = pic.At(x, y);
            for (int k = 0; k < 3; ++k) {
                s.lo[size_t(k)] = std::min(s.lo[size_t(k)], v[size_t(k)]);
                s.hi[size_t(k)] = std::max(s.hi[size_t(k)], v[size_t(k)]);
                s.mean[size_t(k)] += v[size_t(k)];
            }
            ++n;
        }
    for (double& m : s.mean) m /= std::max(n, 1);
    return s;
}

const std::vector<Request>& EveryModeAndType() {
    static const std::vector<Request> requests = [] {
        std::vector<Request> out;
        for (std::int32_t cv : {3, 2}) {
            for (Mode mode : {Mode::Full, Mode::Half, Mode::Reduced}) {
                for (std::int32_t reduce : {1, 2}) {
                    // The full and half modes do not use reduce, so a second pass would repeat the
                    // same request.
                    if (mode != Mode::Reduced && reduce > 1) continue;
                    for (PixelType type : kAllPixelTypes) {
                        // Half-float output is requested with color version 3 alone.
                        if (type == PixelTypeRGBHalfFloatInterleaved && cv < 3) continue;
                        Request r;
                        r.mode = mode;
                        r.reduce = reduce;
                        r.type = type;
                        r.colorVersion = cv;
                        out.push_back(r);
                    }
                }
            }
        }
        return out;
    }();
    return requests;
}

class FrameDecode : public ::testing::Test {
protected:
    // Runs once for the whole suite. The tests share these objects and only read them, so their
    // order does not matter.
    static void SetUpTestSuite() {
        const gen::Scene chart(gen::SceneSpec{kFrameWidth, kFrameHeight, gen::SceneKind::Chart, 1, {}});
        // Kept alongside the planes because the patch test needs the rectangles and scene colours
        // of the chart.
        chart_ = new gen::Scene(chart);
        chartPlanes_ = new gen::ComponentPlanes(Sense(chart.Render(0)));
        edgePlanes_ = new gen::ComponentPlanes(Sense(EdgeScene()));
    }
    static void TearDownTestSuite() {
        delete chart_;
        delete chartPlanes_;
        delete edgePlanes_;
    }
    static inline gen::Scene* chart_ = nullptr;
    static inline gen::ComponentPlanes* chartPlanes_ = nullptr;
    static inline gen::ComponentPlanes* edgePlanes_ = nullptr;
};

// The two stripes code columns 0-135 and 120-255, so sixteen columns around the boundary at 128
// exist in both.
const Layout kTwoStripes{"two stripes", {0, 128}, 8, 0, 0, false};

TEST_F(FrameDecode, PatchesAreFlatAndNeutralsKeepTheirOrderInEveryModeAndType) {
    const auto payload = EncodeFrame(*chartPlanes_, kTwoStripes);
    const std::int32_t w = chartPlanes_->Width(), h = chartPlanes_->Height();
    for (const Request& r : EveryModeAndType()) {
        SCOPED_TRACE(Describe(r));
        const Picture pic = DecodeFrame(payload, w, h, r);
        ASSERT_TRUE(pic.ok);
        // Filters mix in colours from beyond the patch edge. The inset, counted in output pixels,
        // keeps those pixels out of the flatness check.
        const std::int32_t inset = r.mode == Mode::Full ? 3 : 2;
        std::vector<std::pair<float, double>> neutrals;  // scene value, output green
        for (const gen::Patch& patch : chart_->Patches()) {
            const gen::Rect out = OutputRect(patch.rect, Scale(r), inset);
            if (out.Empty()) continue;
            const Stats s = Measure(pic, out);
            for (int k = 0; k < 3; ++k) {
                // Absolute up to a mean of 1 and relative above it, since float output may exceed
                // 1: a mean of 3 allows a spread of 0.036.
                const double tolerance = 0.012 * std::max(1.0, std::abs(s.mean[size_t(k)]));
                EXPECT_LE(s.hi[size_t(k)] - s.lo[size_t(k)], tolerance) << patch.name << " channel " << k;
            }
            if (patch.colour.r == patch.colour.g && patch.colour.g == patch.colour.b) {
                neutrals.emplace_back(patch.colour.g, s.mean[1]);
            }
        }
        // Without this the order check below would pass on an empty list.
        ASSERT_GE(neutrals.size(), 4u);
        // Pairs sort by scene value first, so afterwards the output greens must rise strictly from
        // one entry to the next.
        std::sort(neutrals.begin(), neutrals.end());
        for (size_t i = 1; i < neutrals.size(); ++i) {
            EXPECT_GT(neutrals[i].second, neutrals[i - 1].second) << "neutral of scene value " << neutrals[i].first;
        }
    }
}

TEST_F(FrameDecode, EdgesStayWhereTheSceneHasThem) {
    const auto payload = EncodeFrame(*edgePlanes_, kTwoStripes);
    const std::int32_t w = edgePlanes_->Width(), h = edgePlanes_->Height();
    for (const Request& r : EveryModeAndType()) {
        SCOPED_TRACE(Describe(r));
        const Picture pic = DecodeFrame(payload, w, h, r);
        ASSERT_TRUE(pic.ok);
        const std::int32_t s = Scale(r);
        const std::int32_t ex = kEdgeX / s, ey = kEdgeY / s;
        // The two samples are taken at the centres of the top-left and top-right quadrants, far
        // from any edge. At full size these are (68, 44) and (324, 44).
        const double dark = pic.At(ex / 2, ey / 2)[1];
        const double bright = pic.At((ex + pic.W) / 2, ey / 2)[1];
        // Demands a clear step first; with nearly equal levels the comparisons with mid would say
        // nothing about position.
        ASSERT_GT(bright, dark * 1.5 + 0.05);
        const double mid = 0.5 * (dark + bright);
        // Along a row of the top half: dark, then bright from column ex on: the step crosses the middle
        // between columns ex - 1 and ex. The half-size demosaic centres green and the differences half a
        // sensor pixel apart, so there the crossing may fall one pixel either way.
        const std::int32_t slack = r.mode == Mode::Half ? 1 : 0;
        const std::int32_t row = ey / 2;
        EXPECT_LT(pic.At(ex - 1 - slack, row)[1], mid);
        EXPECT_GT(pic.At(ex + slack, row)[1], mid);
        // The outermost columns must hold the plain levels too, which catches a border filled with
        // the wrong samples.
        EXPECT_NEAR(pic.At(0, row)[1], dark, 0.012);
        EXPECT_NEAR(pic.At(pic.W - 1, row)[1], bright, 0.012 * std::max(1.0, bright));
        // Down a column of the left half: dark, then bright from row ey on.
        const std::int32_t column = ex / 2;
        EXPECT_LT(pic.At(column, ey - 1 - slack)[1], mid);
        EXPECT_GT(pic.At(column, ey + slack)[1], mid);
        EXPECT_NEAR(pic.At(column, pic.H - 1)[1], bright, 0.012 * std::max(1.0, bright));
        // The right half mirrors it.
        EXPECT_GT(pic.At(pic.W - 1, ey - 1 - slack)[1], mid);
        EXPECT_LT(pic.At(pic.W - 1, ey + slack)[1], mid);
    }
}

TEST_F(FrameDecode, NoSeamsAtStripeBoundaries) {
    const std::int32_t w = chartPlanes_->Width(), h = chartPlanes_->Height();
    const std::vector<Layout> layouts = {
        {"one stripe with top and bottom margins", {0}, 0, 4, 6, false},
        {"two stripes", {0, 128}, 8, 0, 0, false},
        {"three stripes", {0, 88, 176}, 8, 2, 2, false},
        {"four stripes", {0, 64, 128, 192}, 8, 0, 4, false},
        {"two stripes at odd columns", {0, 85}, 3, 1, 0, false},
    };
    // The reference has no stripe table and no margins, so each striped picture is measured
    // against a decode that had nothing to join.
    const auto bare = EncodeFrame(*chartPlanes_, Layout{"bare", {}, 0, 0, 0, true});
    // The full-size requests set both sharpen and denoise and the half-size ones set sharpen, so
    // filters that read neighbouring pixels also run across the stripe boundaries.
    for (const Request& base : {Request{Mode::Full, 1, PixelTypeRGBInterleaved, 3, 3, 2},
                                Request{Mode::Full, 1, PixelTypeBGRDegasFlipped, 2, 1, 4},
                                Request{Mode::Half, 1, PixelTypeRGBInterleaved, 3, 3},
                                Request{Mode::Half, 1, PixelType12BitInterleaved, 2, 5},
                                Request{Mode::Reduced, 1, PixelTypeRGBInterleaved, 3},
                                Request{Mode::Reduced, 2, PixelTypeRGBInterleaved, 3}}) {
        SCOPED_TRACE(Describe(base));
        const Picture reference = DecodeFrame(bare, w, h, base);
        ASSERT_TRUE(reference.ok);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            const bool alignedForReduction = layout.margin % (1 << base.reduce) == 0 &&
                                             std::all_of(layout.starts.begin(), layout.starts.end(),
                                                         [&](std::int32_t s) { return s % (1 << base.reduce) == 0; }) &&
                                             layout.top % (1 << base.reduce) == 0;
            // A stripe scales down onto the grid of the whole picture only if its start, overlap
            // and top rows are multiples of 2^reduce. With reduce = 1 the layout at column 85 is
            // left out; with reduce = 2 the three-stripe layout goes too, as its top of 2 is no
            // multiple of 4.
            if (base.mode == Mode::Reduced && !alignedForReduction) continue;
            const Picture striped = DecodeFrame(EncodeFrame(*chartPlanes_, layout), w, h, base);
            ASSERT_TRUE(striped.ok);
            if (base.mode != Mode::Reduced) {
                // At full and half size the overlap has to hide the cut completely, odd start
                // columns included, so not one byte may differ.
                EXPECT_EQ(striped.bytes, reference.bytes);
                continue;
            }
            // At reduced sizes the picture's first and last rows depend on what the codestream holds beyond
            // them (rows coded as margins, or the codec's mirror); everything else must be the same.
            const std::int32_t edgeRows = (layout.top != 0 || layout.bottom != 0) ? 2 : 0;
            // Rows carry no padding, so the total divides evenly by the height.
            const size_t rowBytes = striped.bytes.size() / size_t(striped.H);
            EXPECT_TRUE(std::equal(striped.bytes.begin() + std::ptrdiff_t(edgeRows * rowBytes),
                                   striped.bytes.end() - std::ptrdiff_t(edgeRows * rowBytes),
                                   reference.bytes.begin() + std::ptrdiff_t(edgeRows * rowBytes)));
        }
    }
}

TEST_F(FrameDecode, SameBytesForAnyNumberOfThreads) {
    const std::int32_t w = edgePlanes_->Width(), h = edgePlanes_->Height();
    const auto payload = EncodeFrame(*edgePlanes_, Layout{"three stripes", {0, 88, 176}, 8, 0, 0, false});
    ThreadingEngine one(1), three(3), eight(8);
    // Worker counts of the wavelet decoder, separate from the engine's part counts. The reference
    // takes 1 of both; the comparisons use 8 decoder workers with 3 and then 8 parts.
    WaveletDecoder alone(1), crowd(8);
    for (const Request& base : {Request{Mode::Full, 1, PixelTypeRGBInterleaved, 3, 5, 3},
                                Request{Mode::Full, 1, PixelTypeDPXBInterleaved, 2, 1, 6},
                                Request{Mode::Half, 1, PixelTypeRGBDegasPlanar, 3, 3},
                                Request{Mode::Reduced, 1, PixelTypeBGRAInterleaved, 3}}) {
        SCOPED_TRACE(Describe(base));
        Request r = base;
        r.engine = &one;
        r.decoder = &alone;
        const Picture reference = DecodeFrame(payload, w, h, r);
        ASSERT_TRUE(reference.ok);
        // The reduced request does not use the engine, so its two runs repeat one setting and test
        // the decoder's workers alone.
        for (ThreadingEngine* engine : {&three, &eight}) {
            r.engine = engine;
            r.decoder = &crowd;
            EXPECT_EQ(DecodeFrame(payload, w, h, r).bytes, reference.bytes) << engine->Parts() << " parts";
        }
    }
}

}  // namespace
}  // namespace DUROVAV
