// The packers against a plain per-pixel version kept here as the reference: every byte of every pixel type must
// be identical on random and extreme planes, hostile tables and matrices, both precisions, with and without
// highlight reconstruction, odd widths, padding and any split into bands.

#include "decode/Packers.h"
#include "decode/DemosaicKernels.h"
#include "decode/PixelPipeline.h"

#include "PackFixture.h"
#include "PackerReference.h"
#include "color/HighlightReconstruction.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;

constexpr std::uint8_t kSentinel = 0xA5;


// Payloads: a look's own tables, and hostile ones whose matrix and tables drive every clamp (negative and
// huge results, NaN and infinite table entries).
std::unique_ptr<IPPointers> HostilePayload(std::mt19937& rng, bool halfCodes)
{
    auto p = IdentityPayload();
    std::uniform_real_distribution<float> coefficient(-1.5f, 2.5f);
    std::uniform_real_distribution<float> offset(-20000.0f, 20000.0f);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) p->matrix[4 * k + c] = coefficient(rng) * 60000.0f;
        p->matrix[4 * k + 3] = offset(rng);
        p->clipLevels[k] = 0.5f + 0.1f * float(k);
        p->clipInverses[k] = 1.0f / p->clipLevels[k];
    }
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (int k = 0; k < 3; ++k) {
        if (halfCodes) {
            auto* codes = reinterpret_cast<std::uint16_t*>(p->tables[k]);
            for (int i = 0; i < 65536; ++i) codes[i] = std::uint16_t(rng());
            continue;
        }
        for (int i = 0; i < kSoftwareTableEntries; ++i) {
            float v = value(rng);
            switch (rng() % 64) {
            case 0: v = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: v = std::numeric_limits<float>::infinity(); break;
            case 2: v = -std::numeric_limits<float>::infinity(); break;
            case 3: v = -0.0f; break;
            default: break;
            }
            p->tables[k][i] = v;
        }
    }
    return p;
}

// A payload that reads like a look's: increasing tables, a mild matrix scaled to 16-bit codes.
std::unique_ptr<IPPointers> LookPayload(bool halfCodes)
{
    auto p = RampPayload(true, halfCodes);
    const float m[12] = {1.6f, -0.4f, -0.2f, 0.0f, -0.3f, 1.5f, -0.2f, 0.0f, -0.1f, -0.5f, 1.6f, 0.0f};
    for (int k = 0; k < 12; ++k) p->matrix[k] = m[k] * 65535.0f;
    for (int k = 0; k < 3; ++k) {
        p->clipLevels[k] = 0.8f;
        p->clipInverses[k] = 1.25f;
    }
    if (!halfCodes) {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kSoftwareTableEntries; ++i)
                p->tables[k][i] = std::pow(float(i) / 65535.0f, 0.45f + 0.05f * float(k));
    }
    return p;
}

struct Image {
    std::int32_t W, H;
    std::vector<std::uint16_t> G, Rd, Bd;
};

// Planes of random codes, with runs of the extremes 0 and 65535 and of a smooth ramp.
Image MakeImage(std::int32_t W, std::int32_t H, std::mt19937& rng)
{
    Image im{W, H, {}, {}, {}};
    const std::size_t n = std::size_t(W) * std::size_t(H);
    for (auto* plane : {&im.G, &im.Rd, &im.Bd}) {
        plane->resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            switch ((i / 7 + rng() % 3) % 5) {
            case 0: (*plane)[i] = 0; break;
            case 1: (*plane)[i] = 65535; break;
            case 2: (*plane)[i] = std::uint16_t(20000 + (i % std::size_t(W)) * 7); break;
            default: (*plane)[i] = std::uint16_t(rng()); break;
            }
        }
    }
    return im;
}

std::size_t Bytes(PixelType type, std::int32_t W, std::int32_t H, std::int32_t pad)
{
    const std::size_t L = std::size_t(W + pad);
    return BufferBytes(type, std::size_t(W), std::size_t(H), L) + 64;
}

struct Output {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> planes;
};

PackTarget Target(PixelType type, Image& im, const IPPointers& payload, std::int32_t pad, bool key, float drx,
                  Output& run)
{
    PackTarget t;
    t.type = type;
    run.bytes.assign(Bytes(type, im.W, im.H, pad), kSentinel);
    t.out = run.bytes.data();
    if (type == PixelTypeRGBDegasPlanar) {
        const std::size_t planeSize = std::size_t(im.W + pad) * std::size_t(im.H);
        run.planes.assign(3 * planeSize, 0xA5A5);
        for (int k = 0; k < 3; ++k) t.planes[k] = run.planes.data() + std::size_t(k) * planeSize;
    }
    t.W = im.W;
    t.H = im.H;
    t.pad = pad;
    t.Rd = im.Rd.data();
    t.G = im.G.data();
    t.Bd = im.Bd.data();
    t.payload = &payload;
    t.drxAmount = drx;
    t.key = key;
    return t;
}

testing::AssertionResult SameRun(const Output& want, const Output& got)
{
    for (std::size_t i = 0; i < want.bytes.size(); ++i) {
        if (want.bytes[i] != got.bytes[i]) {
            return testing::AssertionFailure() << "byte " << i << ": reference " << int(want.bytes[i]) << ", got "
                                               << int(got.bytes[i]);
        }
    }
    for (std::size_t i = 0; i < want.planes.size(); ++i) {
        if (want.planes[i] != got.planes[i]) {
            return testing::AssertionFailure() << "plane sample " << i << ": reference " << want.planes[i]
                                               << ", got " << got.planes[i];
        }
    }
    return testing::AssertionSuccess();
}

struct Shape {
    std::int32_t W, H, pad;
};
// Widths either side of the packers' runs of 256 and of every vector width, odd and even, with padding.
constexpr Shape kShapes[] = {{1, 3, 0},  {2, 2, 1},  {3, 4, 0},   {7, 2, 3},   {16, 3, 0},  {17, 2, 1},
                             {33, 3, 0}, {64, 2, 2}, {255, 2, 0}, {256, 2, 1}, {257, 3, 0}, {513, 2, 5}};

TEST(PackersExact, EveryByteMatchesTheReference)
{
    std::mt19937 rng(505);
    for (bool halfCodes : {false, true}) {
        const std::unique_ptr<IPPointers> payloads[] = {LookPayload(halfCodes), HostilePayload(rng, halfCodes)};
        for (PixelType type : kAllPixelTypes) {
            if ((type == PixelTypeRGBHalfFloatInterleaved) != halfCodes) continue;
            for (size_t pi = 0; pi < 2; ++pi) {
                for (bool key : {true, false}) {
                    // The packers also run from the payload's tables scaled for the type (none for 9 and 15).
                    std::vector<std::uint8_t> storage(kScaledTableBytes);
                    pixel::ScaledTables scaled;
                    const bool hasScaled = MakeScaledTables(type, key, payloads[pi].get(), storage.data(), scaled);
                    EXPECT_EQ(hasScaled, type != PixelTypeBGRDegasFloatFlipped && !halfCodes);
                    for (float drx : {0.0f, 0.7f}) {
                        for (const Shape& shape : kShapes) {
                            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", payload " << pi << ", key "
                                                            << key << ", drx " << drx << ", " << shape.W << " x "
                                                            << shape.H << " pad " << shape.pad);
                            Image im = MakeImage(shape.W, shape.H, rng);
                            Output want, got, fromScaled, byColumns;
                            const PackTarget wantTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, want);
                            const PackTarget gotTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, got);
                            PackTarget scaledTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, fromScaled);
                            scaledTarget.scaled = hasScaled ? &scaled : nullptr;
                            reference::Pack(wantTarget, 0, im.H);
                            // Bands: one row each, bottom up, and one reaching past both ends.
                            for (std::int32_t r = im.H - 1; r >= 1; --r) PackBand(gotTarget, r, r + 1);
                            PackBand(gotTarget, -4, 1);
                            ASSERT_TRUE(SameRun(want, got));
                            PackBand(scaledTarget, 0, im.H);
                            ASSERT_TRUE(SameRun(want, fromScaled)) << "from scaled tables";
                            // Rows cut into two ranges of columns, right one first.
                            PackTarget columnTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, byColumns);
                            columnTarget.scaled = scaledTarget.scaled;
                            const std::int32_t cut = std::uniform_int_distribution<std::int32_t>(0, im.W)(rng);
                            columnTarget.column0 = cut;
                            PackBand(columnTarget, 0, im.H);
                            columnTarget.column0 = 0;
                            columnTarget.column1 = cut;
                            if (cut > 1) PackBand(columnTarget, 0, im.H);
                            ASSERT_TRUE(SameRun(want, byColumns)) << "columns cut at " << cut;
                        }
                    }
                }
            }
        }
    }
}

// Bands packed from planes that hold only the band's rows (planeRow0), as the processors' row windows do: every
// type, both precisions, odd widths and padding, windows of one to three rows.
TEST(PackersExact, RowWindowsMatchTheReference)
{
    std::mt19937 rng(707);
    for (PixelType type : kAllPixelTypes) {
        const bool halfCodes = type == PixelTypeRGBHalfFloatInterleaved;
        const auto payload = LookPayload(halfCodes);
        for (bool key : {true, false}) {
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(testing::Message() << "type " << int(type) << ", key " << key << ", " << shape.W
                                                << " x 7 pad " << shape.pad);
                Image im = MakeImage(shape.W, 7, rng);
                Output want, got;
                const PackTarget wantTarget = Target(type, im, *payload, shape.pad, key, 0.7f, want);
                PackTarget gotTarget = Target(type, im, *payload, shape.pad, key, 0.7f, got);
                reference::Pack(wantTarget, 0, im.H);
                const std::size_t W = std::size_t(shape.W);
                for (std::int32_t r0 = 0, rows = 1; r0 < im.H; r0 += rows, rows = rows % 3 + 1) {
                    const std::int32_t r1 = std::min(r0 + rows, im.H);
                    const auto window = [&](const std::vector<std::uint16_t>& plane) {
                        return std::vector<std::uint16_t>(plane.begin() + std::ptrdiff_t(std::size_t(r0) * W),
                                                          plane.begin() + std::ptrdiff_t(std::size_t(r1) * W));
                    };
                    std::vector<std::uint16_t> rd = window(im.Rd), g = window(im.G), bd = window(im.Bd);
                    gotTarget.Rd = rd.data();
                    gotTarget.G = g.data();
                    gotTarget.Bd = bd.data();
                    gotTarget.planeRow0 = r0;
                    // The first window also asks for rows before the image.
                    PackBand(gotTarget, r0 == 0 ? -2 : r0, r1);
                }
                ASSERT_TRUE(SameRun(want, got));
            }
        }
    }
}

// The blur and the unsharp mask of the Sharpen twins, for every amount and threshold regime (no threshold, a
// threshold, amounts whose products leave 32 bits), widths on both sides of the vector widths, in bands, and
// in windows of rows with the columns cut in two.
TEST(PackersExact, BlurAndSharpenMatchTheReference)
{
    std::mt19937 rng(808);
    float gaussian[5][5], uneven[5][5];
    TzD25x5GaussianKernel(gaussian, 0.6f);
    for (auto& row : uneven)
        for (float& v : row) v = std::uniform_real_distribution<float>(0.0f, 0.3f)(rng);
    const std::int32_t amounts[] = {0, 1, 3, 5, -3, 32767, 32768, 100000, INT32_MAX};
    const float thresholds[] = {0.0f, 1.0f, 0.01f, 300.0f, -1.0f};
    int round = 0;
    for (const Shape& shape : kShapes) {
        for (std::int32_t H : {1, 2, 3, 7}) {
            const std::int32_t W = shape.W;
            Image im = MakeImage(W, H, rng);
            const float (*k)[5] = round % 2 ? uneven : gaussian;
            std::vector<std::uint16_t> wantU(std::size_t(W + 8) * std::size_t(H + 8), 0x5A5A), gotU(wantU);
            reference::BlurGreenRows(W, H, k, im.G.data(), wantU.data(), 0, H);
            for (std::int32_t r = H - 1; r >= 0; --r) TzD2BlurGreenRows(W, H, k, im.G.data(), gotU.data(), r, r + 1);
            SCOPED_TRACE(testing::Message() << W << " x " << H);
            ASSERT_EQ(wantU, gotU);
            const std::int32_t amount = amounts[size_t(round) % std::size(amounts)];
            const float threshold = thresholds[size_t(round / 3) % std::size(thresholds)];
            ++round;
            SCOPED_TRACE(testing::Message() << "amount " << amount << " threshold " << threshold);
            std::vector<std::uint16_t> wantG = im.G, gotG = im.G;
            reference::SharpenGreen(W, H, amount, threshold, wantG.data(), wantU.data(), 0, H);
            TzD2SharpenGreen(W, H, amount, threshold, gotG.data(), gotU.data(), -2, 1);
            TzD2SharpenGreen(W, H, amount, threshold, gotG.data(), gotU.data(), 1, H + 3);
            ASSERT_EQ(wantG, gotG);

            // The same from windows of rows, a row at a time, the columns cut in two: G's rows y - 2 .. y + 2
            // (clamped) copied out, U and the sharpened G in windows of one row.
            const std::int32_t cut = std::uniform_int_distribution<std::int32_t>(0, W)(rng);
            for (std::int32_t y = 0; y < H; ++y) {
                const std::int32_t g0 = std::max(y - 2, 0), g1 = std::min(y + 3, H);
                std::vector<std::uint16_t> window(im.G.begin() + std::ptrdiff_t(g0) * W,
                                                  im.G.begin() + std::ptrdiff_t(g1) * W);
                std::vector<std::uint16_t> u(std::size_t(W + 8), 0x5A5A);
                // Column 0 .. 0 means the whole row: a cut at 0 runs the row once.
                const std::vector<std::pair<std::int32_t, std::int32_t>> pieces =
                    cut == 0 ? std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}
                             : std::vector<std::pair<std::int32_t, std::int32_t>>{{cut, 0}, {0, cut}};
                for (const auto& [c0, c1] : pieces) {
                    TzD2BlurGreenRows(W, H, k, window.data(), u.data(), y, y + 1, g0, y, c0, c1);
                }
                ASSERT_TRUE(std::equal(u.begin(), u.end(), wantU.begin() + std::ptrdiff_t(y + 4) * (W + 8)))
                    << "blurred row " << y << " from a window, columns cut at " << cut;
                std::vector<std::uint16_t> row(window.begin() + std::ptrdiff_t(y - g0) * W,
                                               window.begin() + std::ptrdiff_t(y - g0 + 1) * W);
                for (const auto& [c0, c1] : pieces) {
                    TzD2SharpenGreen(W, H, amount, threshold, row.data(), u.data(), y, y + 1, y, y, c0, c1);
                }
                ASSERT_TRUE(std::equal(row.begin(), row.end(), wantG.begin() + std::ptrdiff_t(y) * W))
                    << "sharpened row " << y << " in a window, columns cut at " << cut;
            }
        }
    }
    // Differences right at the threshold (255 for 1.0), either side of it and of zero.
    Image im = MakeImage(67, 3, rng);
    std::vector<std::uint16_t> U(std::size_t(67 + 8) * (3 + 8));
    const int offsets[] = {-256, -255, -254, -1, 0, 1, 254, 255, 256};
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 67; ++x) {
            const int g = im.G[std::size_t(y) * 67 + std::size_t(x)];
            U[std::size_t(y + 4) * 75 + std::size_t(x + 4)] =
                std::uint16_t(std::clamp(g - offsets[(x + y) % 9], 0, 65535));
        }
    }
    for (std::int32_t amount : {1, 5, 40000}) {
        std::vector<std::uint16_t> wantG = im.G, gotG = im.G;
        reference::SharpenGreen(67, 3, amount, 1.0f, wantG.data(), U.data(), 0, 3);
        TzD2SharpenGreen(67, 3, amount, 1.0f, gotG.data(), U.data(), 0, 3);
        ASSERT_EQ(wantG, gotG) << "amount " << amount;
    }
}

// Frame-width rows of every type with the look's payload: the widths the processors pack.
TEST(PackersExact, FrameWidthRowsMatchTheReference)
{
    std::mt19937 rng(606);
    for (PixelType type : kAllPixelTypes) {
        const bool halfCodes = type == PixelTypeRGBHalfFloatInterleaved;
        const auto payload = LookPayload(halfCodes);
        for (bool key : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", key " << key);
            Image im = MakeImage(4096, 3, rng);
            Output want, got;
            const PackTarget wantTarget = Target(type, im, *payload, 0, key, 0.0f, want);
            const PackTarget gotTarget = Target(type, im, *payload, 0, key, 0.0f, got);
            reference::Pack(wantTarget, 0, im.H);
            PackBand(gotTarget, 0, im.H);
            ASSERT_TRUE(SameRun(want, got));
        }
    }
}

}  // namespace
}  // namespace DUROVAV
