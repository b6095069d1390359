// Reduced-size line processor: the pixel pipeline of both sample forms, the same bytes as the packers for
// every pixel type, and the row geometry: margins, positions, clamping to the line and the plane, strides
// (cases); then against a plain per-pixel model of its rows (exact): identical bytes for every pixel type,
// both sample forms, real looks with and without highlight reconstruction, odd widths, samples outside the
// code range, and stripes fed one after the other or at the same time from several threads.

#include "decode/ProcessorRCPR.h"
#include "LineSource.h"
#include "PackFixture.h"
#include "PackerReference.h"
#include "color/ImageProcessingSettingsInt.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/Packers.h"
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

namespace cases {

using namespace pack_test;
using line_test::Frame;
using line_test::Stripe;

// Output buffers start filled with this byte, so a test can tell the places the processor left
// alone from the ones it wrote.
constexpr std::uint8_t kSentinel = 0xEE;

// Ties a job to the buffer it writes. job.outputBuffer points into out, so out must not be resized
// and the struct must not be copied while a processor works on the job.
struct Decode {
    ImageProcessingJob job;
    std::vector<std::uint8_t> out;

    // A rowStrideBytes of 0 asks for tight rows. The default buffer size is worked out from W
    // alone and knows nothing of the stride, so a caller that passes a stride must pass
    // bufferBytes too.
    Decode(const IPPointers& payload, PixelType type, std::int32_t W, std::int32_t H, std::int32_t colorVersion,
           std::uint32_t rowStrideBytes = 0, size_t bufferBytes = 0) {
        job.planeWidth = std::uint32_t(W);
        job.planeHeight = std::uint32_t(H);
        job.componentCount = 3;
        job.colorVersion = colorVersion;
        job.pixelType = type;
        job.rowStride = rowStrideBytes;
        out.assign(bufferBytes != 0 ? bufferBytes : BufferBytes(type, size_t(W), size_t(H), size_t(W)), kSentinel);
        job.outputBuffer = out.data();
        // The job field takes a non-const pointer, hence the cast. The payload is only borrowed
        // and has to outlive this object.
        job.softwarePayload = const_cast<IPPointers*>(&payload);
    }
    // This body runs before the members are destroyed, so the job is torn down with no payload
    // attached.
    ~Decode() { job.softwarePayload = nullptr; }  // the payload is the test's own
};

// A random 3-component frame in the code range of the sample form.
Frame RandomFrame(std::int32_t W, std::int32_t H, bool isFloat, std::uint32_t seed) {
    // The seed fixes the frame, so a failing case can be run again with the same samples. Both
    // ends of the code range can occur, 4095 for fixed-point and 65535 for float.
    Frame f(W, H, 3, isFloat);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, isFloat ? 65535 : 4095);
    for (auto& plane : f.codes)
        for (auto& v : plane) v = std::uint16_t(dist(rng));
    return f;
}

// The packer's bytes for the same frame: G, Rd, Bd on the 16-bit scale.
std::vector<std::uint8_t> PackerBytes(const Frame& f, const IPPointers& payload, PixelType type, bool key) {
    // The expected bytes come from the packers, not from the processor, so agreement means two
    // separate paths give the same result.
    const size_t n = size_t(f.W) * f.H;
    std::vector<std::uint16_t> G(n), Rd(n), Bd(n);
    // Fixed-point codes have 12 bits, and times 16 they reach the 16-bit scale: 4095 becomes
    // 65520, which still fits. Float codes are on that scale already.
    const int scale = key ? 1 : 16;
    for (size_t i = 0; i < n; ++i) {
        // Component 0 is green, 1 the blue difference and 2 the red difference. Swapping the last
        // two would swap red and blue in the expected image.
        G[i] = std::uint16_t(f.codes[0][i] * scale);
        Bd[i] = std::uint16_t(f.codes[1][i] * scale);
        Rd[i] = std::uint16_t(f.codes[2][i] * scale);
    }
    std::vector<std::uint8_t> out(BufferBytes(type, size_t(f.W), size_t(f.H), size_t(f.W)), kSentinel);
    PackTarget t;
    t.type = type;
    t.out = out.data();
    auto* planes = reinterpret_cast<std::uint16_t*>(out.data());
    t.planes[0] = planes;
    t.planes[1] = planes + n;
    t.planes[2] = planes + 2 * n;
    t.W = f.W;
    t.H = f.H;
    t.Rd = Rd.data();
    t.G = G.data();
    t.Bd = Bd.data();
    t.payload = &payload;
    t.key = key;
    // One band over all the rows, so the result does not depend on how the packer splits its work.
    PackBand(t, 0, f.H);
    return out;
}

TEST(ProcessorRCPR, WritesWhatThePackersWriteForEveryTypeAndSampleForm) {
    for (bool isFloat : {true, false}) {
        for (PixelType type : kAllPixelTypes) {
            if (type == PixelTypeRGBHalfFloatInterleaved && !isFloat) continue;  // written only at version 3
            SCOPED_TRACE(testing::Message() << "type " << type << (isFloat ? " float" : " fixed"));
            auto payload = RampPayload(isFloat, type == PixelTypeRGBHalfFloatInterleaved);
            // Adding the type to the seed gives each type its own frame.
            const Frame f = RandomFrame(6, 3, isFloat, 11 + type);
            Decode d(*payload, type, f.W, f.H, isFloat ? 3 : 2);
            ProcessorRCPR lp(d.job);
            ASSERT_TRUE(lp.ValidateInput(4, 12));
            // Two stripes overlapping by two columns each way give the same bytes as the packer.
            ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 3, 0, 2}, Stripe{3, 6, 2, 0}}, 1, 1));
            // The whole buffer is compared, so a byte that one side writes and the other leaves at
            // the sentinel also fails.
            EXPECT_EQ(d.out, PackerBytes(f, *payload, type, isFloat));
        }
    }
}

// With tables that hold their own index and pixel type 9, each output float is the output-table index.
struct IndexCase {
    const char* what;
    std::int32_t colorVersion;
    PixelType type;
    std::int16_t s[3];  // fixed-point samples of lines 0, 1, 2
    float f[3];         // float samples
    // Expected output-table indexes. Blue goes through the pipeline as well but is not checked
    // here.
    std::int32_t red, green;
};

// Each case sends a single sample per component through a 1 x 1 plane. Because the output tables
// return their own index, the floats in the buffer show directly which entry the pipeline reached.
TEST(ProcessorRCPR, PixelPipelineOfBothSampleForms) {
    const InputTable in16(true);
    const InputTable in12(false);
    // Turns a 16-bit code into the expected output index: hold it to 0..65535, look it up in the
    // float input table and drop the fraction.
    const auto idx16 = [&](std::int32_t code) { return std::int32_t(in16[size_t(std::clamp(code, 0, 65535))]); };
    // 0.55 gives 1.05 * 65535, cut to 68811, which is past the end of the code range on purpose.
    // The next line gives 0.45 * 65535, cut to 29490.
    const std::int32_t c055 = std::int32_t((0.55f + 0.5f) * 65535.0f);
    const std::int32_t cm005 = std::int32_t((-0.05f + 0.5f) * 65535.0f);
    // Worked through: a float 0.5 is code 65535 and a zero difference is 32767, so red is 65535 +
    // 2 * 32767 - 65536 = 65533. For -0.5 green is 0, red comes to -2 and is held at 0. In the
    // last case red is 68811 + 58980 - 65536 = 62255, reached only if green is not cut to 65535
    // first.
    const std::vector<IndexCase> cases = {
        {"fixed zero samples",
         2,
         PixelTypeBGRDegasFloatFlipped,
         {0, 0, 0},
         {},
         std::int32_t(in12[2048]) >> 4,
         std::int32_t(in12[2048]) >> 4},
        {"fixed -4096 red index wraps to 61440", 2, PixelTypeBGRDegasFloatFlipped, {-4096, 0, -4096}, {}, 0, 0},
        // A difference sample of 0.0 is code 32767, one below the middle: red = green - 2.
        {"float 0", 3, PixelTypeBGRDegasFloatFlipped, {}, {0.0f, 0.0f, 0.0f}, idx16(32765), idx16(32767)},
        {"float 0.5", 3, PixelTypeBGRDegasFloatFlipped, {}, {0.5f, 0.0f, 0.0f}, idx16(65533), 65535},
        {"float -0.5", 3, PixelTypeBGRDegasFloatFlipped, {}, {-0.5f, 0.0f, 0.0f}, 0, 0},
        {"float sum clamped only at the end",
         3,
         PixelTypeBGRDegasFloatFlipped,
         {},
         {0.55f, 0.0f, -0.05f},
         idx16(c055 + 2 * cm005 - 65536),
         65535},
    };
    // Pins one table value to a plain number, so the fixed-point expectations above do not rest on
    // the table alone.
    EXPECT_EQ(std::int32_t(in12[2048]) >> 4, 1024);
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto payload = IdentityPayload();
        IndexTables(*payload);
        Decode d(*payload, c.type, 1, 1, c.colorVersion);
        ProcessorRCPR lp(d.job);
        const float fl[3] = {c.f[0], c.f[1], c.f[2]};
        const std::int16_t* lines[3];
        std::int16_t fixed[3] = {c.s[0], c.s[1], c.s[2]};
        // ProcessLine takes 16-bit pointers for both sample forms. Above colour version 2 the
        // memory behind them holds floats, so the pointer is cast and the samples are not
        // converted.
        for (int k = 0; k < 3; ++k)
            lines[k] = c.colorVersion > 2 ? reinterpret_cast<const std::int16_t*>(&fl[k]) : &fixed[k];
        // The line is one sample wide, at row 0 and position 0, with no margins, so the sample
        // lands on the only pixel.
        ASSERT_TRUE(lp.ProcessLine(lines, 1, 0, 0, 0, 1, 1));
        float out[4];
        // This type stores blue, green, red and a fourth float, so red is out[2] and green is
        // out[1].
        std::memcpy(out, d.out.data(), 16);
        EXPECT_EQ(out[2], float(c.red));
        EXPECT_EQ(out[1], float(c.green));
    }
}

// 0.55 and -0.05: types 8, 13 and 16 hold the green code to 65535 before adding the difference, the others
// clamp only the sum and so take a higher red.
TEST(ProcessorRCPR, ClampOrderDiffersForThe8BitTypes) {
    const InputTable in16(true);
    // Here c0 is 68811 and c2, on the next line, is 29490, the same codes as in the last case of
    // the pipeline test.
    const std::int32_t c0 = std::int32_t((0.55f + 0.5f) * 65535.0f);
    const std::int32_t c2 = std::int32_t((-0.05f + 0.5f) * 65535.0f);
    // Without a green code above 65535 both clamp orders give the same sum and the test would show
    // nothing.
    ASSERT_GT(c0, 65535);
    // Green held first gives 65535 + 58980 - 65536 = 58979. Holding only the sum gives 62255 on
    // the next line.
    const std::int32_t clampedFirst = std::int32_t(in16[size_t(65535 + 2 * c2 - 65536)]);
    const std::int32_t clampedLast = std::int32_t(in16[size_t(c0 + 2 * c2 - 65536)]);
    // Also makes sure that the input table keeps the two codes apart once they are cut to output
    // indexes.
    ASSERT_LT(clampedFirst, clampedLast);
    auto payload = RampPayload(true, false);
    const float fl[3] = {0.55f, 0.0f, -0.05f};
    const std::int16_t* lines[3];
    for (int k = 0; k < 3; ++k) lines[k] = reinterpret_cast<const std::int16_t*>(&fl[k]);

    Decode bgra(*payload, PixelTypeBGRAInterleaved, 1, 1, 3);
    ProcessorRCPR lp13(bgra.job);
    lp13.ProcessLine(lines, 1, 0, 0, 0, 1, 1);
    // Red is the third byte of a BGRA pixel. The value is truncated, not rounded, when scaled to
    // 255.
    EXPECT_EQ(bgra.out[2], std::uint8_t(std::int32_t(payload->tables[0][clampedFirst] * 255.0f)));

    Decode rgb16(*payload, PixelTypeRGBInterleaved, 1, 1, 3);
    ProcessorRCPR lp14(rgb16.job);
    lp14.ProcessLine(lines, 1, 0, 0, 0, 1, 1);
    std::uint16_t red;
    std::memcpy(&red, rgb16.out.data(), 2);
    // Red comes first in this type, so the first two bytes of the buffer are enough.
    EXPECT_EQ(red, std::uint16_t(std::int32_t(payload->tables[0][clampedLast] * 65535.0f)));
}

// Which output columns a line of marked samples reaches: columns hold the sample index + 1 in their red byte.
struct GeometryCase {
    const char* what;
    // width counts the samples of the line with its margins, row counts from the top of the fed
    // area with the top margin included, and position is the plane column given for the line
    // before its left margin is skipped.
    std::uint32_t width, row, margins, position;
    std::vector<int> columns;  // per output column of row 0: the line sample it shows, or -1 for untouched
};

// Each case feeds one line to a plane of six columns and one row. Away from position 0, the first
// column written is position plus left margin: 2 + 1 = 3 in the second case. At position 0 the
// left margin is skipped in the line but moves nothing, so sample 3 lands on column 0.
TEST(ProcessorRCPR, RowGeometryClampsToTheLineAndThePlane) {
    const std::uint32_t top2 = PackMargins(2, 0, 0, 0);
    const std::vector<GeometryCase> cases = {
        {"position 0 with left margin 3 starts at column 0 and sample 3",
         8,
         0,
         PackMargins(0, 0, 3, 0),
         0,
         {3, 4, 5, 6, 7, -1}},
        {"position 2 with left margin 1 starts at column 3", 4, 0, PackMargins(0, 0, 1, 1), 2, {-1, -1, -1, 1, 2, -1}},
        {"cut at the plane width", 20, 0, 0, 0, {0, 1, 2, 3, 4, 5}},
        {"row in the top margin", 6, 1, top2, 0, {-1, -1, -1, -1, -1, -1}},
        {"first row after the top margin", 6, 2, top2, 0, {0, 1, 2, 3, 4, 5}},
        {"row past the plane", 6, 1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"margins wider than the line", 4, 0, PackMargins(0, 0, 3, 2), 0, {-1, -1, -1, -1, -1, -1}},
        {"position past the plane", 6, 0, 0, 7, {-1, -1, -1, -1, -1, -1}},
        {"position at the end of the address range",
         6,
         0,
         PackMargins(0, 0, 255, 0),
         0xFFFFFFFFu,
         {-1, -1, -1, -1, -1, -1}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto payload = RampPayload(true, false);
        // Sample k of the line has its own green code, so each column tells which sample reached it.
        const InputTable in(true);
        std::vector<float> line(c.width);
        std::vector<std::int32_t> indexOf(c.width);
        for (std::uint32_t k = 0; k < c.width; ++k) {
            // The widest case has 20 samples, so the largest code is 40000 and fits in 16 bits.
            const std::uint16_t code = std::uint16_t(2000 * (k + 1));
            line[k] = line_test::FloatSample(code);
            // The output-table index this sample should reach, used below to look up the expected
            // green.
            indexOf[k] = std::int32_t(in[code]);
        }
        // The differences affect red and blue only. Green is what the test reads, so one row of
        // zeros serves both.
        const std::vector<float> diff(c.width, 0.0f);
        const std::int16_t* lines[3] = {reinterpret_cast<const std::int16_t*>(line.data()),
                                        reinterpret_cast<const std::int16_t*>(diff.data()),
                                        reinterpret_cast<const std::int16_t*>(diff.data())};
        // There is no spare room after the row, so a write beyond column 5 would leave the buffer.
        Decode d(*payload, PixelTypeBGRDegasFloatFlipped, 6, 1, 3);  // exactly one row of six pixels
        ProcessorRCPR lp(d.job);
        // A line that falls wholly outside the plane is still a success. It just writes nothing.
        EXPECT_TRUE(lp.ProcessLine(lines, c.width, c.row, c.margins, c.position, 1, 1));
        for (size_t x = 0; x < 6; ++x) {
            float px[4];
            std::memcpy(px, d.out.data() + x * 16, 16);
            if (c.columns[x] < 0) {
                // Pixels are 16 bytes wide, and the first byte is taken as the sign that the pixel
                // was left alone.
                EXPECT_EQ(d.out[x * 16], kSentinel) << "column " << x;
            } else {
                EXPECT_EQ(px[1], payload->tables[1][indexOf[size_t(c.columns[x])]]) << "column " << x;
            }
        }
    }
}

// Checks where rows go rather than what colours they hold: top-down and bottom-up order, tight and
// padded rows, and the plane offsets of the planar type.
TEST(ProcessorRCPR, RowOrderPlanesAndStrides) {
    auto payload = RampPayload(true, false);
    Frame f = RandomFrame(10, 3, true, 5);
    struct Case {
        PixelType type;
        std::uint32_t strideBytes;
        // pixelBytes and rowBytes are the expected sizes. With 10 columns of 4 bytes a stride of 0
        // must give 40, while a stride of 256 is kept as it is.
        size_t pixelBytes, rowBytes;
        bool flipped;
    };
    for (const Case& c :
         {Case{PixelTypeBGRAInterleaved, 256, 4, 256, false}, Case{PixelTypeBGRAInterleaved, 0, 4, 40, false},
          Case{PixelTypeBGRDegasFlipped, 0, 4, 40, true}, Case{PixelTypeBGRDegasFloatFlipped, 0, 16, 160, true}}) {
        SCOPED_TRACE(testing::Message() << c.type << " stride " << c.strideBytes);
        // The buffer size is passed in because the default would leave out the row padding.
        Decode d(*payload, c.type, f.W, f.H, 3, c.strideBytes, c.rowBytes * 3);
        ProcessorRCPR lp(d.job);
        EXPECT_EQ(lp.RowBytes(), c.rowBytes);
        ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 10, 0, 0}}));
        // The flipped 8-bit type has the same pixel bytes as BGRA, so it is checked against the
        // top-down BGRA image with the rows turned round here.
        const auto packed =
            PackerBytes(f, *payload, c.type == PixelTypeBGRDegasFlipped ? PixelTypeBGRAInterleaved : c.type, true);
        for (std::int32_t y = 0; y < f.H; ++y) {
            // With three rows, image row 0 of a flipped type is buffer row 2.
            const size_t bufferRow = c.flipped ? size_t(f.H - 1 - y) : size_t(y);
            // The float type is packed as itself and its packer output is bottom-up already, so
            // the buffer row is used on both sides.
            const size_t packedRow = c.type == PixelTypeBGRDegasFloatFlipped ? bufferRow : size_t(y);
            EXPECT_EQ(0, std::memcmp(d.out.data() + bufferRow * c.rowBytes,
                                     packed.data() + packedRow * f.W * c.pixelBytes, f.W * c.pixelBytes))
                << "image row " << y;
            // Bytes between the end of the pixels and the end of the row must stay untouched, for
            // example 40 to 255 with the stride of 256.
            for (size_t b = f.W * c.pixelBytes; b < c.rowBytes; ++b)
                EXPECT_EQ(d.out[bufferRow * c.rowBytes + b], kSentinel);
        }
    }
    // Planar: R at the buffer start, G and B one and two planes later.
    Decode d(*payload, PixelTypeRGBDegasPlanar, f.W, f.H, 3);
    ProcessorRCPR lp(d.job);
    ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 10, 0, 0}}));
    std::vector<std::uint16_t> planes(size_t(f.W) * f.H * 3);
    std::memcpy(planes.data(), d.out.data(), d.out.size());
    const size_t n = size_t(f.W) * f.H;
    const InputTable in(true);
    const std::uint16_t g = f.codes[0][0];
    // planes[n] is the first sample of the second plane, so it has to show the green of pixel 0.
    EXPECT_EQ(planes[n], std::uint16_t(std::int32_t(payload->tables[1][std::int32_t(in[g])] * 65535.0f)));
}

// Odd plane width: the last pixel of each row has no pair and is dropped; a pair split by a stripe boundary
// is written half by half.
TEST(ProcessorRCPR, TwelveBitPairsAtOddWidthsAndOddStripeStarts) {
    auto payload = RampPayload(true, false);
    const Frame f = RandomFrame(5, 2, true, 3);
    // A pair is six 12-bit values, 72 bits or 9 bytes. Five columns make two pairs, so a row takes
    // 18 bytes.
    const size_t rowBytes = 2 * 9;
    const auto decode = [&](const std::vector<Stripe>& stripes) {
        Decode d(*payload, PixelType12BitInterleaved, f.W, f.H, 3, 0, rowBytes * 2);  // exactly two rows
        ProcessorRCPR lp(d.job);
        EXPECT_TRUE(line_test::Feed(lp, f, stripes));
        return d.out;
    };
    const auto whole = decode({Stripe{0, 5, 0, 0}});
    // Column 3 is the second half of the pair that begins at column 2, so the two stripes each
    // write one half. The next line splits the first pair in the same way, without margins.
    EXPECT_EQ(decode({Stripe{0, 3, 0, 1}, Stripe{3, 5, 1, 0}}), whole);
    EXPECT_EQ(decode({Stripe{0, 1, 0, 0}, Stripe{1, 5, 0, 0}}), whole);
    // The packer gets the same picture with the fifth column removed. That is what the processor
    // should leave once it drops the unpaired pixel. W and the planes have to shrink together.
    Frame even = f;
    even.W = 4;
    for (auto& plane : even.codes) {
        std::vector<std::uint16_t> cut;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) cut.push_back(plane[size_t(y) * 5 + x]);
        plane = cut;
    }
    EXPECT_EQ(whole, PackerBytes(even, *payload, PixelType12BitInterleaved, true));
}

TEST(ProcessorRCPR, TypesThatWriteNothing) {
    auto payload = RampPayload(false, false);
    // The count before any processor exists. It must not move, because a processor with nothing to
    // write has no need of an input table.
    const std::int32_t uses = InputTableUses();
    for (auto [type, cv] : {std::pair{PixelType(11), 3}, std::pair{PixelType(12), 3}, std::pair{PixelTypeNone, 3},
                            std::pair{PixelTypeRGBHalfFloatInterleaved, 2}}) {
        SCOPED_TRACE(type);
        // The buffer is a fixed 64 bytes, so the test does not ask for a buffer size for types
        // that have no output.
        Decode d(*payload, type, 4, 2, cv, 0, 64);
        ProcessorRCPR lp(d.job);
        // These types are not errors: validation and feeding both succeed, and the only effect is
        // that the buffer stays as it was.
        EXPECT_TRUE(lp.ValidateInput(4, 12));
        EXPECT_TRUE(line_test::Feed(lp, RandomFrame(4, 2, cv > 2, 1), {Stripe{0, 4, 0, 0}}));
        EXPECT_EQ(d.out, std::vector<std::uint8_t>(64, kSentinel));
        // Checked while the processor is still alive, so a table that was taken and later released
        // would show up.
        EXPECT_EQ(InputTableUses(), uses);
    }
}

// Starts from one accepted setup and changes one thing at a time. The accepted stream has four
// components of 12 bits, even though the job itself counts three.
TEST(ProcessorRCPR, ValidateInputRefusals) {
    auto payload = RampPayload(true, false);
    struct Case {
        const char* what;
        std::uint32_t components, depth, W, H;
        bool withPayload, withBuffer, expected;
    };
    for (const Case& c :
         {Case{"four 12-bit components", 4, 12, 8, 8, true, true, true},
          Case{"three components", 3, 12, 8, 8, true, true, false}, Case{"13-bit", 4, 13, 8, 8, true, true, false},
          Case{"no payload", 4, 12, 8, 8, false, true, false}, Case{"no buffer", 4, 12, 8, 8, true, false, false},
          Case{"empty plane", 4, 12, 0, 8, true, true, false},
          Case{"absurd plane", 4, 12, 0x80000000u, 0x80000000u, true, true, false}}) {
        SCOPED_TRACE(c.what);
        // The buffer is made for a 1 x 1 plane and the job changed afterwards, so the absurd size
        // is never allocated.
        Decode d(*payload, PixelTypeBGRAInterleaved, 1, 1, 3);
        d.job.planeWidth = c.W;
        d.job.planeHeight = c.H;
        if (!c.withPayload) d.job.softwarePayload = nullptr;
        if (!c.withBuffer) d.job.outputBuffer = nullptr;
        // Built after the pointers are cleared, so the constructor has to cope with a missing
        // payload or buffer and leave the refusal to ValidateInput.
        ProcessorRCPR lp(d.job);
        EXPECT_EQ(lp.ValidateInput(c.components, c.depth), c.expected);
    }
}

}  // namespace cases

namespace exact {

using pack_test::BufferBytes;
using pack_test::kAllPixelTypes;
using reference::Scaled;
using reference::TruncClampWide;

constexpr std::uint8_t kSentinel = 0xEE;

// Raw decoder samples of three components, W x H: floats or 16-bit fixed-point values.
struct Samples {
    std::int32_t W, H;
    bool isFloat;
    // Component order is green, blue difference, red difference. MakeSamples fills both forms, and
    // isFloat picks the one that is used.
    std::vector<float> f[3];
    std::vector<std::int16_t> s[3];
};

// Mostly ordinary samples, with every kind of stray one: codes past both ends, huge values, infinities, NaN.
Samples MakeSamples(std::int32_t W, std::int32_t H, bool isFloat, std::uint32_t seed) {
    Samples m{W, H, isFloat, {}, {}};
    std::mt19937 rng(seed);
    // With a spread of 0.2 most values fall inside the -0.5 to 0.5 that maps onto the code range.
    std::normal_distribution<float> ordinary(0.0f, 0.2f);
    // Values such as 40000 pass the 32-bit integer range once multiplied by 65535, about 2.6e9,
    // while 300 stays inside it but far beyond the code range. 0.4999 lands just below the top
    // code.
    const float strays[] = {0.55f,
                            -0.55f,
                            0.5f,
                            -0.5f,
                            1e6f,
                            -1e6f,
                            3e9f,
                            -3e9f,
                            300.0f,
                            -300.0f,
                            40000.0f,
                            -40000.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            0.4999f,
                            -0.4999f};
    for (int k = 0; k < 3; ++k) {
        m.f[k].resize(std::size_t(W) * H);
        m.s[k].resize(std::size_t(W) * H);
        for (std::size_t i = 0; i < m.f[k].size(); ++i) {
            // About one sample in nine is a stray, so strays sit among ordinary neighbours rather
            // than filling whole vectors.
            const bool stray = rng() % 9 == 0;
            m.f[k][i] = stray ? strays[rng() % std::size(strays)] : ordinary(rng);
            // Strays cover the full 16-bit range. Ordinary values run from -4096 to 4095, which
            // the index formula maps to codes 0 to 4095.
            m.s[k][i] = std::int16_t(stray ? std::int32_t(rng() % 65536) - 32768 : std::int32_t(rng() % 8192) - 4096);
        }
    }
    return m;
}

// The input-table indexes of pixel i, red, green, blue.
void Indexes(const Samples& m, std::size_t i, PixelType type, std::uint32_t out[3]) {
    // The fixed-point form does not clamp. It keeps the low 16 bits, so green and red samples of
    // -4096 give 0 + 0 - 4096, which becomes index 61440.
    if (!m.isFloat) {
        const std::int32_t g12 = (std::int32_t(m.s[0][i]) + 4096) >> 1;
        out[0] = std::uint32_t(g12 + 2 * ((std::int32_t(m.s[2][i]) + 4096) >> 1) - 4096) & 0xFFFFu;
        out[1] = std::uint32_t(g12) & 0xFFFFu;
        out[2] = std::uint32_t(g12 + 2 * ((std::int32_t(m.s[1][i]) + 4096) >> 1) - 4096) & 0xFFFFu;
        return;
    }
    // Codes are limited to the 32-bit range but returned as 64-bit, because green plus twice a
    // difference can pass what 32 bits hold.
    const auto code = [&](int k) {
        return std::int64_t(TruncClampWide<std::int32_t>((m.f[k][i] + 0.5f) * 65535.0f, INT32_MIN, INT32_MAX));
    };
    const auto held = [](std::int64_t v) { return std::uint32_t(std::clamp<std::int64_t>(v, 0, 65535)); };
    // For these three types each code is held to 0..65535 before the sum. The others hold only the
    // result, which gives a different red or blue when a code is out of range.
    const bool first =
        type == PixelTypeBGRDegasFlipped || type == PixelTypeBGRAInterleaved || type == PixelTypeBGRInterleaved;
    const std::int64_t c0 = first ? held(code(0)) : code(0);
    const std::int64_t c1 = first ? held(code(1)) : code(1);
    const std::int64_t c2 = first ? held(code(2)) : code(2);
    // A difference counts twice around the middle of the range. With green 40000 and a difference
    // code of 32768 the sum is 40000 + 65536 - 65536, so red equals green.
    out[0] = held(c0 + 2 * c2 - 65536);
    out[1] = held(c0);
    out[2] = held(c0 + 2 * c1 - 65536);
}

// The whole image as the processor must leave it, pixel by pixel.
std::vector<std::uint8_t> Model(const Samples& m, const IPPointers& p, float drxAmount, PixelType type) {
    const std::size_t W = std::size_t(m.W), H = std::size_t(m.H);
    std::vector<std::uint8_t> out(BufferBytes(type, W, H, W), kSentinel);
    const bool key = m.isFloat;
    const float* IN = InputTableCache::Instance().GetItemFor(InputToFloatLUT(key));
    const float* tables[3] = {p.redTable, p.greenTable, p.blueTable};
    float drx[6];
    p.highlightParameters(drx);
    std::vector<float> previous(3);
    for (std::size_t y = 0; y < H; ++y) {
        for (std::size_t x = 0; x < W; ++x) {
            std::uint32_t idx[3];
            Indexes(m, y * W + x, type, idx);
            float r = IN[idx[0]], g = IN[idx[1]], b = IN[idx[2]];
            // Highlight reconstruction works on the input-table values before the matrix, and an
            // amount of 0 skips it altogether.
            if (drxAmount > 0.0f) DRX(r, g, b, drx, drxAmount);
            float T[3];
            std::uint16_t code[3];
            for (int k = 0; k < 3; ++k) {
                // The brackets fix the order of the additions. Float sums depend on that order,
                // and the test asks for identical bytes, so they must not be regrouped. The fourth
                // entry of each matrix row is an offset.
                const float v =
                    ((p.matrix[4 * k] * r + p.matrix[4 * k + 1] * g) + p.matrix[4 * k + 2] * b) + p.matrix[4 * k + 3];
                // The float form indexes the output tables with 16 bits. The fixed-point form
                // drops four, so 65535 becomes 4095.
                const std::int32_t i = TruncClampWide<std::int32_t>(v, 0, 65535) >> (key ? 0 : 4);
                T[k] = tables[k][i];
                // Reads the same table memory as 16-bit codes. Only the half-float type uses this
                // value, all the others use T.
                code[k] = reinterpret_cast<const std::uint16_t*>(tables[k])[i];
            }
            // Pixel numbers for top-down and bottom-up images. Both assume tight rows, as the
            // buffer size above does.
            const std::size_t straight = y * W + x, flipped = (H - 1 - y) * W + x;
            std::uint8_t* o = out.data();
            switch (type) {
            case PixelTypeBGRDegasFlipped:
            case PixelTypeBGRAInterleaved: {
                // The fields do not overlap, so adding them is the same as joining them. On a
                // little-endian machine the bytes in memory are blue, green, red, 255.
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
                    const auto v = std::uint16_t(Scaled<65535>(T[k]));
                    std::memcpy(o + (k * W * H + straight) * 2, &v, 2);
                }
                break;
            case PixelTypeRGBInterleaved:
            case PixelTypeRGBHalfFloatInterleaved:
                for (std::size_t k = 0; k < 3; ++k) {
                    // Half-float output copies the table code as it is, because scaling it like
                    // the integer types would destroy its bit pattern.
                    const auto v = type == PixelTypeRGBInterleaved ? std::uint16_t(Scaled<65535>(T[k])) : code[k];
                    std::memcpy(o + straight * 6 + 2 * k, &v, 2);
                }
                break;
            case PixelTypeBGRInterleaved:
                for (std::size_t k = 0; k < 3; ++k) o[straight * 3 + k] = std::uint8_t(Scaled<255>(T[2 - k]));
                break;
            case PixelTypeDPXBInterleaved: {
                const std::uint32_t w =
                    (Scaled<1023>(T[0]) << 22) | (Scaled<1023>(T[1]) << 12) | (Scaled<1023>(T[2]) << 2);
                // The three 10-bit fields sit at the top of the word with two zero bits below
                // them. Shifting by 24, 16, 8 and 0 stores the highest byte first on every
                // machine.
                for (std::size_t k = 0; k < 4; ++k) o[straight * 4 + k] = std::uint8_t(w >> (24 - 8 * k));
                break;
            }
            case PixelType12BitInterleaved: {
                if (x >= (W & ~std::size_t(1))) break;  // the last pixel of an odd row has no pair
                if (x % 2 == 0) {
                    // The first pixel of a pair is only remembered here. Both are written when x
                    // reaches the odd one.
                    previous.assign(T, T + 3);
                    break;
                }
                // Blue, green, red of the first pixel, then the same for the second.
                const std::uint32_t v[6] = {Scaled<4095>(previous[2]), Scaled<4095>(previous[1]),
                                            Scaled<4095>(previous[0]), Scaled<4095>(T[2]),
                                            Scaled<4095>(T[1]),        Scaled<4095>(T[0])};
                // Rows hold W / 2 whole pairs, so a width of 7 gives rows of 27 bytes.
                std::uint8_t* q = o + (y * (W / 2) + x / 2) * 9;
                // The bits below are only ever switched on, so the sentinel has to be cleared
                // first.
                std::fill(q, q + 9, std::uint8_t(0));
                int bit = 0;
                // Values go in highest bit first without gaps: the first fills byte 0 and the
                // upper half of byte 1, and the second starts in the lower half of byte 1.
                for (std::uint32_t c : v)
                    for (int b2 = 11; b2 >= 0; --b2, ++bit)
                        if ((c >> b2) & 1u) q[bit / 8] = std::uint8_t(q[bit / 8] | (0x80u >> (bit % 8)));
                break;
            }
            default: break;
            }
        }
    }
    // Gives back the table taken at the top. IN must not be read after this.
    InputTableCache::Instance().ReleaseItem(IN);
    return out;
}

// A stripe's picture columns [start, end) and its margins.
struct Cut {
    std::int32_t start, end;
    // Extra columns fed on each side, which the processor must skip.
    std::uint32_t left, right;
};

// Feeds one stripe row by row, with one junk row above and below the picture.
bool FeedStripe(LineProcessor& lp, const Samples& m, const Cut& c) {
    // The plane column of the first sample in the line. For columns 4 to 9 with a left margin of 2
    // it is 2, and the width is 9 + 0 - 2 = 7.
    const std::int32_t first = c.start - std::int32_t(c.left);
    const std::int32_t width = c.end + std::int32_t(c.right) - first;
    std::vector<float> f[3];
    std::vector<std::int16_t> s[3];
    const std::int16_t* lines[3];
    for (int k = 0; k < 3; ++k) {
        f[k].resize(std::size_t(width));
        s[k].resize(std::size_t(width));
        lines[k] = m.isFloat ? reinterpret_cast<const std::int16_t*>(f[k].data()) : s[k].data();
    }
    const std::uint32_t margins = PackMargins(1, 1, c.left, c.right);
    // Position 0 is taken as the left edge of the picture, whatever the left margin. A stripe that
    // starts further right therefore needs a start greater than its left margin, or it would be
    // placed at column 0.
    const std::uint32_t position = c.start == 0 ? 0u : std::uint32_t(first);
    // Row 0 and row H + 1 are the junk rows, so picture row y is fed as row y + 1. If either were
    // written, its constant samples would spoil the comparison.
    for (std::int32_t row = 0; row < m.H + 2; ++row) {
        // The clamp only keeps the index valid on the junk rows, whose samples are replaced below.
        const std::int32_t y = std::clamp(row - 1, 0, m.H - 1);
        for (int k = 0; k < 3; ++k) {
            for (std::int32_t i = 0; i < width; ++i) {
                const std::size_t at =
                    std::size_t(y) * std::size_t(m.W) + std::size_t(std::clamp(first + i, 0, m.W - 1));
                const bool junk = row == 0 || row == m.H + 1;
                f[k][std::size_t(i)] = junk ? 0.3f : m.f[k][at];
                s[k][std::size_t(i)] = junk ? std::int16_t(1234) : m.s[k][at];
            }
        }
        if (!lp.ProcessLine(lines, std::uint32_t(width), std::uint32_t(row), margins, position, 1, 1)) return false;
    }
    return true;
}

// Settings that are not neutral: the three gains differ and saturation is not 1. Gamma and colour
// space follow the colour version, and half-float output has a gamma of its own.
ImageProcessingSettingsInt Look(std::int32_t colorVersion, PixelType type) {
    ImageProcessingSettingsInt look;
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
std::vector<Cut> Cuts(std::int32_t W, std::int32_t count) {
    std::vector<Cut> cuts;
    for (std::int32_t i = 0; i < count; ++i) {
        // Each end is the next start, so the parts cover the width without gaps: 9 columns in two
        // parts give 0 to 4 and 4 to 9. count must not exceed W, or some parts would be empty.
        const std::int32_t a = W * i / count, b = W * (i + 1) / count;
        // The outer edges get no margin, and the inner ones never reach beyond the columns that
        // exist.
        cuts.push_back({a, b, i == 0 ? 0u : std::min<std::uint32_t>(2, std::uint32_t(a)),
                        i + 1 == count ? 0u : std::min<std::uint32_t>(2, std::uint32_t(W - b))});
    }
    return cuts;
}

struct Case {
    std::int32_t W, H, stripes;
    bool threaded;
};

// Every combination of row code, colour version, pixel type and highlight amount is run over all
// the sizes, and the whole buffer is compared with Model.
TEST(ReducedExact, EveryTypeAndFormMatchesThePerPixelModel) {
    // Widths around the vector lengths and the run length; stripe starts both even and odd; and a frame with
    // more pixels than the output tables have entries, which the processor colours through pre-scaled tables.
    const Case cases[] = {{1, 3, 1, false},  {7, 2, 1, false},  {9, 3, 2, false},   {33, 4, 3, true},
                          {263, 3, 2, true}, {520, 2, 4, true}, {611, 3, 3, false}, {263, 250, 2, true}};
    for (bool vectors : {true, false}) {
        // The switch outlives the processor, so the old setting is kept here and put back after
        // the run.
        const bool was = reduced::UseVectors(vectors);
        for (std::int32_t colorVersion : {3, 2}) {
            for (PixelType type : kAllPixelTypes) {
                if (type == PixelTypeRGBHalfFloatInterleaved && colorVersion < 3) continue;  // writes nothing
                for (float drxAmount : {0.0f, 0.6f}) {
                    ImageProcessingJob probe;
                    // The payload depends on version and type but not on the frame, so one is
                    // built here and lent to every job in the loop below. probe has to live until
                    // the last of them is done.
                    IPPointers* payload = probe.GetLUTAndMatrix(Look(colorVersion, type));
                    ASSERT_NE(payload, nullptr);
                    for (const Case& c : cases) {
                        if (type == PixelType12BitInterleaved && c.W < 2) continue;  // no pair, no buffer
                        SCOPED_TRACE(testing::Message()
                                     << "vectors " << vectors << " version " << colorVersion << " type " << type
                                     << " drx " << drxAmount << " W " << c.W << " stripes " << c.stripes);
                        const Samples m = MakeSamples(c.W, c.H, colorVersion > 2, std::uint32_t(c.W * 31 + type));
                        ImageProcessingJob job;
                        job.planeWidth = std::uint32_t(c.W);
                        job.planeHeight = std::uint32_t(c.H);
                        job.componentCount = 3;
                        job.colorVersion = colorVersion;
                        job.pixelType = type;
                        job.drxAmount = drxAmount;
                        std::vector<std::uint8_t> out(
                            BufferBytes(type, std::size_t(c.W), std::size_t(c.H), std::size_t(c.W)), kSentinel);
                        job.outputBuffer = out.data();
                        job.softwarePayload = payload;
                        ProcessorRCPR lp(job);
                        ASSERT_TRUE(lp.ValidateInput(4, 12));
                        const std::vector<Cut> cuts = Cuts(c.W, std::min(c.stripes, c.W));
                        if (c.threaded) {
                            std::vector<std::thread> threads;
                            // One char per thread. The packed bits of a vector<bool> would share
                            // bytes, and threads writing them at the same time would race.
                            std::vector<char> ok(cuts.size(), 0);
                            for (std::size_t i = 0; i < cuts.size(); ++i) {
                                // i is copied because the loop changes it. The rest is captured by
                                // reference, which holds because the threads are joined before
                                // these objects go away. With width 33 the cut at column 11 splits
                                // a 12-bit pair, whose halves share a byte, between two threads.
                                threads.emplace_back([&, i] { ok[i] = FeedStripe(lp, m, cuts[i]); });
                            }
                            for (auto& t : threads) t.join();
                            for (char v : ok) EXPECT_TRUE(v);
                        } else {
                            for (const Cut& cut : cuts) ASSERT_TRUE(FeedStripe(lp, m, cut));
                        }
                        job.softwarePayload = nullptr;  // the probe job gives it back
                        // Compared after all stripes are finished, since any one of them fills
                        // only its own columns.
                        EXPECT_EQ(out, Model(m, *payload, drxAmount, type));
                    }
                }
            }
        }
        reduced::UseVectors(was);
    }
}

}  // namespace exact

}  // namespace
}  // namespace DUROVAV
