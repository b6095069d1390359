// Reduced-size line processor: the pixel pipeline of both sample forms, the same bytes as the packers for
// every pixel type, and the row geometry: margins, positions, clamping to the line and the plane, strides.
#include "decode/ProcessorRCPR.h"

#include "LineSource.h"
#include "PackFixture.h"
#include "decode/Packers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;
using line_test::Frame;
using line_test::Stripe;

// Buffers are filled with this byte before decoding, so bytes that a processor should leave alone
// can be compared with it afterwards.
constexpr std::uint8_t kSentinel = 0xEE;

// Couples a job with the buffer it writes to. The job keeps a raw pointer into `out` and one to
// the caller's payload, so the payload must outlive this object. A copied Decode would still point
// at the first one's buffer, so build it in place.
struct Decode {
    ImageProcessingJob job;
    std::vector<std::uint8_t> out;

    Decode(const IPPointers& payload, PixelType type, std::int32_t W, std::int32_t H, std::int32_t colorVersion,
           std::uint32_t rowStrideBytes = 0, size_t bufferBytes = 0)
    {
        job.planeWidth = std::uint32_t(W);
        job.planeHeight = std::uint32_t(H);
        job.componentCount = 3;
        job.colorVersion = colorVersion;
        job.pixelType = type;
        // Zero asks for tightly packed rows: RowOrderPlanesAndStrides expects 40 bytes for ten
        // 4-byte pixels.
        job.rowStride = rowStrideBytes;
        // A nonzero bufferBytes replaces the computed size, for tests with padded rows or an exact
        // row count. The vector must have its final size before its address goes into the job,
        // since growing it later could move the bytes.
        out.assign(bufferBytes != 0 ? bufferBytes : BufferBytes(type, size_t(W), size_t(H), size_t(W)), kSentinel);
        job.outputBuffer = out.data();
        job.softwarePayload = const_cast<IPPointers*>(&payload);
    }
    // This body runs before the members are destroyed, so the job's own destructor already sees a
    // null payload.
    ~Decode() { job.softwarePayload = nullptr; }  // the payload is the test's own
};

// A random 3-component frame in the code range of the sample form.
Frame RandomFrame(std::int32_t W, std::int32_t H, bool isFloat, std::uint32_t seed)
{
    Frame f(W, H, 3, isFloat);
    std::mt19937 rng(seed);
    // Both ends are included: 16-bit codes for float samples, 12-bit codes for fixed ones. The
    // sequence a distribution draws may differ between standard libraries, so tests compare two
    // results for the same frame and not stored values.
    std::uniform_int_distribution<int> dist(0, isFloat ? 65535 : 4095);
    for (auto& plane : f.codes)
        for (auto& v : plane) v = std::uint16_t(dist(rng));
    return f;
}

// The packer's bytes for the same frame: G, Rd, Bd on the 16-bit scale.
std::vector<std::uint8_t> PackerBytes(const Frame& f, const IPPointers& payload, PixelType type, bool key)
{
    const size_t n = size_t(f.W) * f.H;
    std::vector<std::uint16_t> G(n), Rd(n), Bd(n);
    // Float frames already hold 16-bit codes. Fixed frames hold 12-bit codes, which 16 lifts to
    // the same scale: 4095 becomes 65520, which still fits 16 bits.
    const int scale = key ? 1 : 16;
    for (size_t i = 0; i < n; ++i) {
        G[i] = std::uint16_t(f.codes[0][i] * scale);
        // Plane 1 of the frame is the blue difference and plane 2 the red one, so the order here
        // is G, Bd, Rd.
        Bd[i] = std::uint16_t(f.codes[1][i] * scale);
        Rd[i] = std::uint16_t(f.codes[2][i] * scale);
    }
    std::vector<std::uint8_t> out(BufferBytes(type, size_t(f.W), size_t(f.H), size_t(f.W)), kSentinel);
    PackTarget t;
    t.type = type;
    t.out = out.data();
    // The interleaved pointer and the three plane pointers describe the same buffer. Planes follow
    // each other at n samples, so for 10 x 3 pixels the second starts at sample 30.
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
    PackBand(t, 0, f.H);
    return out;
}

TEST(ProcessorRCPR, WritesWhatThePackersWriteForEveryTypeAndSampleForm)
{
    for (bool isFloat : {true, false}) {
        for (PixelType type : kAllPixelTypes) {
            if (type == PixelTypeRGBHalfFloatInterleaved && !isFloat) continue;  // written only at version 3
            SCOPED_TRACE(testing::Message() << "type " << type << (isFloat ? " float" : " fixed"));
            auto payload = RampPayload(isFloat, type == PixelTypeRGBHalfFloatInterleaved);
            // Adding the type to the seed gives the pixel types different frames, while a rerun of
            // one type repeats its frame.
            const Frame f = RandomFrame(6, 3, isFloat, 11 + type);
            Decode d(*payload, type, f.W, f.H, isFloat ? 3 : 2);
            ProcessorRCPR lp(d.job);
            ASSERT_TRUE(lp.ValidateInput(4, 12));
            // Two stripes overlapping by two columns each way give the same bytes as the packer.
            ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 3, 0, 2}, Stripe{3, 6, 2, 0}}, 1, 1));
            // Both buffers have the same size and start out full of the sentinel, so this also
            // fails when one side writes a byte that the other leaves alone.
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
    // Expected output-table indices for red and green; blue is not compared.
    std::int32_t red, green;
};

TEST(ProcessorRCPR, PixelPipelineOfBothSampleForms)
{
    const InputTable in16(true);
    const InputTable in12(false);
    // Follows the expected path of a code: hold it to 0..65535, then look it up. The clamp matters
    // for sums such as the -2 that a red code reaches when green is 0 and the difference code is
    // 32767.
    const auto idx16 = [&](std::int32_t code) { return std::int32_t(in16[size_t(std::clamp(code, 0, 65535))]); };
    // 1.05 * 65535 truncates to 68811, above the 16-bit range on purpose; the next line gives 0.45
    // * 65535, or 29490.
    const std::int32_t c055 = std::int32_t((0.55f + 0.5f) * 65535.0f);
    const std::int32_t cm005 = std::int32_t((-0.05f + 0.5f) * 65535.0f);
    // Red is green + 2 * difference - 65536 in the float form. For the sample 0.5 that is 65535 +
    // 2 * 32767 - 65536 = 65533; for 0.55 with -0.05 it is 68811 + 2 * 29490 - 65536 = 62255,
    // which needs no clamp although green alone does.
    const std::vector<IndexCase> cases = {
        {"fixed zero samples", 2, PixelTypeBGRDegasFloatFlipped, {0, 0, 0}, {}, std::int32_t(in12[2048]) >> 4,
         std::int32_t(in12[2048]) >> 4},
        {"fixed -4096 red index wraps to 61440", 2, PixelTypeBGRDegasFloatFlipped, {-4096, 0, -4096}, {}, 0, 0},
        // A difference sample of 0.0 is code 32767, one below the middle: red = green - 2.
        {"float 0", 3, PixelTypeBGRDegasFloatFlipped, {}, {0.0f, 0.0f, 0.0f}, idx16(32765), idx16(32767)},
        {"float 0.5", 3, PixelTypeBGRDegasFloatFlipped, {}, {0.5f, 0.0f, 0.0f}, idx16(65533), 65535},
        {"float -0.5", 3, PixelTypeBGRDegasFloatFlipped, {}, {-0.5f, 0.0f, 0.0f}, 0, 0},
        {"float sum clamped only at the end", 3, PixelTypeBGRDegasFloatFlipped, {}, {0.55f, 0.0f, -0.05f},
         idx16(c055 + 2 * cm005 - 65536), 65535},
    };
    // Pins the expected index as a plain number, because the first case derives its own
    // expectation from the same table.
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
        // Both sample forms pass through int16 pointers. Above color version 2 the pointer really
        // addresses floats, so the version given to the job and the kind of data here must agree.
        for (int k = 0; k < 3; ++k)
            lines[k] = c.colorVersion > 2 ? reinterpret_cast<const std::int16_t*>(&fl[k]) : &fixed[k];
        ASSERT_TRUE(lp.ProcessLine(lines, 1, 0, 0, 0, 1, 1));
        float out[4];
        // One pixel of this type is four floats, 16 bytes, with green at index 1 and red at index
        // 2.
        std::memcpy(out, d.out.data(), 16);
        EXPECT_EQ(out[2], float(c.red));
        EXPECT_EQ(out[1], float(c.green));
    }
}

// 0.55 and -0.05: types 8, 13 and 16 hold the green code to 65535 before adding the difference, the others
// clamp only the sum and so take a higher red.
TEST(ProcessorRCPR, ClampOrderDiffersForThe8BitTypes)
{
    const InputTable in16(true);
    const std::int32_t c0 = std::int32_t((0.55f + 0.5f) * 65535.0f);
    const std::int32_t c2 = std::int32_t((-0.05f + 0.5f) * 65535.0f);
    // If green stayed within the range, both clamp orders would give the same red and the test
    // would prove nothing.
    ASSERT_GT(c0, 65535);
    // 65535 + 2 * 29490 - 65536 = 58979 when green is clamped first, against 68811 + 58980 - 65536
    // = 62255 on the next line.
    const std::int32_t clampedFirst = std::int32_t(in16[size_t(65535 + 2 * c2 - 65536)]);
    const std::int32_t clampedLast = std::int32_t(in16[size_t(c0 + 2 * c2 - 65536)]);
    // The input table must keep the two codes apart as well, or the outputs below could not show
    // which order was used.
    ASSERT_LT(clampedFirst, clampedLast);
    auto payload = RampPayload(true, false);
    const float fl[3] = {0.55f, 0.0f, -0.05f};
    const std::int16_t* lines[3];
    for (int k = 0; k < 3; ++k) lines[k] = reinterpret_cast<const std::int16_t*>(&fl[k]);

    Decode bgra(*payload, PixelTypeBGRAInterleaved, 1, 1, 3);
    ProcessorRCPR lp13(bgra.job);
    lp13.ProcessLine(lines, 1, 0, 0, 0, 1, 1);
    // The table value is scaled to 255 and truncated, not rounded. Red is the third byte of a BGRA
    // pixel.
    EXPECT_EQ(bgra.out[2], std::uint8_t(std::int32_t(payload->tables[0][clampedFirst] * 255.0f)));

    Decode rgb16(*payload, PixelTypeRGBInterleaved, 1, 1, 3);
    ProcessorRCPR lp14(rgb16.job);
    lp14.ProcessLine(lines, 1, 0, 0, 0, 1, 1);
    std::uint16_t red;
    std::memcpy(&red, rgb16.out.data(), 2);
    EXPECT_EQ(red, std::uint16_t(std::int32_t(payload->tables[0][clampedLast] * 65535.0f)));
}

// Which output columns a line of marked samples reaches: columns hold the sample index + 1 in their red byte.
struct GeometryCase {
    const char* what;
    std::uint32_t width, row, margins, position;
    std::vector<int> columns;  // per output column of row 0: the line sample it shows, or -1 for untouched
};

TEST(ProcessorRCPR, RowGeometryClampsToTheLineAndThePlane)
{
    const std::uint32_t top2 = PackMargins(2, 0, 0, 0);
    // At position 0 the left margin's samples are dropped and the rest moves to column 0.
    // Elsewhere sample k goes to column position + k: with position 2, width 4 and margins of 1 on
    // both sides, samples 1 and 2 land in columns 3 and 4. The top margin is subtracted from the
    // row, so with a margin of 2, row 2 is plane row 0.
    const std::vector<GeometryCase> cases = {
        {"position 0 with left margin 3 starts at column 0 and sample 3", 8, 0, PackMargins(0, 0, 3, 0), 0,
         {3, 4, 5, 6, 7, -1}},
        {"position 2 with left margin 1 starts at column 3", 4, 0, PackMargins(0, 0, 1, 1), 2,
         {-1, -1, -1, 1, 2, -1}},
        {"cut at the plane width", 20, 0, 0, 0, {0, 1, 2, 3, 4, 5}},
        {"row in the top margin", 6, 1, top2, 0, {-1, -1, -1, -1, -1, -1}},
        {"first row after the top margin", 6, 2, top2, 0, {0, 1, 2, 3, 4, 5}},
        {"row past the plane", 6, 1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"margins wider than the line", 4, 0, PackMargins(0, 0, 3, 2), 0, {-1, -1, -1, -1, -1, -1}},
        {"position past the plane", 6, 0, 0, 7, {-1, -1, -1, -1, -1, -1}},
        {"position at the end of the address range", 6, 0, PackMargins(0, 0, 255, 0), 0xFFFFFFFFu,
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
            // The widest case has 20 samples, so the largest code is 40000 and the cast loses
            // nothing.
            const std::uint16_t code = std::uint16_t(2000 * (k + 1));
            line[k] = line_test::FloatSample(code);
            indexOf[k] = std::int32_t(in[code]);
        }
        // Zero difference samples for red and blue; the check below reads green, which depends on
        // the first line alone.
        const std::vector<float> diff(c.width, 0.0f);
        const std::int16_t* lines[3] = {reinterpret_cast<const std::int16_t*>(line.data()),
                                        reinterpret_cast<const std::int16_t*>(diff.data()),
                                        reinterpret_cast<const std::int16_t*>(diff.data())};
        Decode d(*payload, PixelTypeBGRDegasFloatFlipped, 6, 1, 3);  // exactly one row of six pixels
        ProcessorRCPR lp(d.job);
        // A line that falls wholly outside the plane is still a success: it writes nothing and
        // returns true.
        EXPECT_TRUE(lp.ProcessLine(lines, c.width, c.row, c.margins, c.position, 1, 1));
        for (size_t x = 0; x < 6; ++x) {
            float px[4];
            std::memcpy(px, d.out.data() + x * 16, 16);
            if (c.columns[x] < 0) {
                EXPECT_EQ(d.out[x * 16], kSentinel) << "column " << x;
            } else {
                // Green comes from the second output table, at the index the input table gives for
                // the sample's code.
                EXPECT_EQ(px[1], payload->tables[1][indexOf[size_t(c.columns[x])]]) << "column " << x;
            }
        }
    }
}

TEST(ProcessorRCPR, RowOrderPlanesAndStrides)
{
    auto payload = RampPayload(true, false);
    Frame f = RandomFrame(10, 3, true, 5);
    // `flipped` means image row 0 is stored in the last buffer row; `rowBytes` is the distance
    // between rows that the processor should report.
    struct Case {
        PixelType type;
        std::uint32_t strideBytes;
        size_t pixelBytes, rowBytes;
        bool flipped;
    };
    for (const Case& c : {Case{PixelTypeBGRAInterleaved, 256, 4, 256, false}, Case{PixelTypeBGRAInterleaved, 0, 4, 40, false},
                          Case{PixelTypeBGRDegasFlipped, 0, 4, 40, true}, Case{PixelTypeBGRDegasFloatFlipped, 0, 16, 160, true}}) {
        SCOPED_TRACE(testing::Message() << c.type << " stride " << c.strideBytes);
        Decode d(*payload, c.type, f.W, f.H, 3, c.strideBytes, c.rowBytes * 3);
        ProcessorRCPR lp(d.job);
        EXPECT_EQ(lp.RowBytes(), c.rowBytes);
        ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 10, 0, 0}}));
        // The 8-bit flipped type is checked against the packer's top-down BGRA bytes, so the
        // packed row is the image row. For the float flipped type the packer's own output is
        // already upside down, so both sides use the buffer row.
        const auto packed = PackerBytes(f, *payload, c.type == PixelTypeBGRDegasFlipped ? PixelTypeBGRAInterleaved : c.type, true);
        for (std::int32_t y = 0; y < f.H; ++y) {
            // With three rows, image row 0 of a flipped type is found in buffer row 2.
            const size_t bufferRow = c.flipped ? size_t(f.H - 1 - y) : size_t(y);
            const size_t packedRow = c.type == PixelTypeBGRDegasFloatFlipped ? bufferRow : size_t(y);
            EXPECT_EQ(0, std::memcmp(d.out.data() + bufferRow * c.rowBytes,
                                     packed.data() + packedRow * f.W * c.pixelBytes, f.W * c.pixelBytes))
                << "image row " << y;
            // Padding after the pixels must keep its sentinel. With stride 256 that is bytes 40 to
            // 255 of a row; with tight rows the loop body does not run.
            for (size_t b = f.W * c.pixelBytes; b < c.rowBytes; ++b) EXPECT_EQ(d.out[bufferRow * c.rowBytes + b], kSentinel);
        }
    }
    // Planar: R at the buffer start, G and B one and two planes later.
    Decode d(*payload, PixelTypeRGBDegasPlanar, f.W, f.H, 3);
    ProcessorRCPR lp(d.job);
    ASSERT_TRUE(line_test::Feed(lp, f, {Stripe{0, 10, 0, 0}}));
    std::vector<std::uint16_t> planes(size_t(f.W) * f.H * 3);
    // Copies the whole output, so the buffer size computed for this type must not exceed three
    // 16-bit planes, here 180 bytes.
    std::memcpy(planes.data(), d.out.data(), d.out.size());
    const size_t n = size_t(f.W) * f.H;
    const InputTable in(true);
    const std::uint16_t g = f.codes[0][0];
    // Sample n, here 30, is the first one of the second plane. Green needs no difference code, so
    // its value follows from one input code.
    EXPECT_EQ(planes[n], std::uint16_t(std::int32_t(payload->tables[1][std::int32_t(in[g])] * 65535.0f)));
}

// Odd plane width: the last pixel of each row has no pair and is dropped; a pair split by a stripe boundary
// is written half by half.
TEST(ProcessorRCPR, TwelveBitPairsAtOddWidthsAndOddStripeStarts)
{
    auto payload = RampPayload(true, false);
    const Frame f = RandomFrame(5, 2, true, 3);
    // Two pixels of three 12-bit values take 72 bits, or 9 bytes, so five columns give two pairs
    // and 18 bytes.
    const size_t rowBytes = 2 * 9;
    const auto decode = [&](const std::vector<Stripe>& stripes) {
        Decode d(*payload, PixelType12BitInterleaved, f.W, f.H, 3, 0, rowBytes * 2);  // exactly two rows
        ProcessorRCPR lp(d.job);
        EXPECT_TRUE(line_test::Feed(lp, f, stripes));
        return d.out;
    };
    const auto whole = decode({Stripe{0, 5, 0, 0}});
    // A boundary at column 3 splits the pair of columns 2 and 3. A pixel takes 36 bits, not a
    // whole number of bytes, so writing one half must keep what the other stripe wrote. The next
    // check splits the first pair instead.
    EXPECT_EQ(decode({Stripe{0, 3, 0, 1}, Stripe{3, 5, 1, 0}}), whole);
    EXPECT_EQ(decode({Stripe{0, 1, 0, 0}, Stripe{1, 5, 0, 0}}), whole);
    Frame even = f;
    even.W = 4;
    // Planes are stored row by row, so lowering W alone would shift the second row. The loop drops
    // elements 4 and 9 to leave four columns in both rows.
    for (auto& plane : even.codes) {
        std::vector<std::uint16_t> cut;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) cut.push_back(plane[size_t(y) * 5 + x]);
        plane = cut;
    }
    EXPECT_EQ(whole, PackerBytes(even, *payload, PixelType12BitInterleaved, true));
}

TEST(ProcessorRCPR, TypesThatWriteNothing)
{
    auto payload = RampPayload(false, false);
    // Taken before any processor exists, so the check in the loop shows that these types do not
    // take a shared input table either.
    const std::int32_t uses = InputTableUses();
    for (auto [type, cv] : {std::pair{PixelType(11), 3}, std::pair{PixelType(12), 3}, std::pair{PixelTypeNone, 3},
                            std::pair{PixelTypeRGBHalfFloatInterleaved, 2}}) {
        SCOPED_TRACE(type);
        // The buffer size is given explicitly, so it does not rest on a computed size for types
        // that have no output.
        Decode d(*payload, type, 4, 2, cv, 0, 64);
        ProcessorRCPR lp(d.job);
        EXPECT_TRUE(lp.ValidateInput(4, 12));
        EXPECT_TRUE(line_test::Feed(lp, RandomFrame(4, 2, cv > 2, 1), {Stripe{0, 4, 0, 0}}));
        EXPECT_EQ(d.out, std::vector<std::uint8_t>(64, kSentinel));
        EXPECT_EQ(InputTableUses(), uses);
    }
}

TEST(ProcessorRCPR, ValidateInputRefusals)
{
    auto payload = RampPayload(true, false);
    struct Case {
        const char* what;
        std::uint32_t components, depth, W, H;
        bool withPayload, withBuffer, expected;
    };
    // The absurd plane has 2^62 pixels; at 4 bytes each that is 2^64, which wraps to 0 in 64-bit
    // arithmetic, so a plain size product would look small.
    for (const Case& c : {Case{"four 12-bit components", 4, 12, 8, 8, true, true, true},
                          Case{"three components", 3, 12, 8, 8, true, true, false},
                          Case{"13-bit", 4, 13, 8, 8, true, true, false},
                          Case{"no payload", 4, 12, 8, 8, false, true, false},
                          Case{"no buffer", 4, 12, 8, 8, true, false, false},
                          Case{"empty plane", 4, 12, 0, 8, true, true, false},
                          Case{"absurd plane", 4, 12, 0x80000000u, 0x80000000u, true, true, false}}) {
        SCOPED_TRACE(c.what);
        // Built as 1 x 1 so that the buffer stays tiny, then the job's plane size is overwritten.
        // No line is processed here, so nothing is written at the claimed size.
        Decode d(*payload, PixelTypeBGRAInterleaved, 1, 1, 3);
        d.job.planeWidth = c.W;
        d.job.planeHeight = c.H;
        if (!c.withPayload) d.job.softwarePayload = nullptr;
        if (!c.withBuffer) d.job.outputBuffer = nullptr;
        // Constructed after the job is edited, so the processor cannot have picked up the earlier
        // values.
        ProcessorRCPR lp(d.job);
        EXPECT_EQ(lp.ValidateInput(c.components, c.depth), c.expected);
    }
}

}  // namespace
}  // namespace DUROVAV
