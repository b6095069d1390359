// Bayer planes of the full-size and half-size processors: sample conversion, stripes and borders, every
// write clamped to its row, and the band splits of the phases.
#include "decode/BayerPlanes.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"

#include "LineSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace DUROVAV {
namespace {

using line_test::Frame;
using line_test::Stripe;

// Bayer planes of our own, zero-filled, with a guard plane after them.
struct Planes {
    // Image size without the border: a stored plane has two more samples on each side, so it is (w
    // + 4) x (h + 4).
    std::int32_t w, h;
    std::vector<std::uint16_t> block;
    BayerPlanes bayer;
    // All four planes and the guard come from one allocation of five equal parts, so a write past
    // the end of green2 lands in the guard instead of outside the vector. The pointers aim into
    // this object's own block, so use the object where it was built: a copied one would still
    // point at the first one's samples.
    Planes(std::int32_t width, std::int32_t height) : w(width), h(height) {
        const size_t n = size_t(w + 4) * (h + 4);
        block.assign(5 * n, 0);
        bayer.green1 = block.data();
        bayer.blue = block.data() + n;
        bayer.red = block.data() + 2 * n;
        bayer.green2 = block.data() + 3 * n;
        bayer.w = w;
        bayer.h = h;
    }
    size_t N() const { return size_t(w + 4) * (h + 4); }
    // x and y count the border, so image sample (0, 0) is At(plane, 2, 2). Planes 0 to 3 follow
    // the block's order: green1, blue, red, green2; plane 4 is the guard.
    std::uint16_t At(int plane, int x, int y) const { return block[size_t(plane) * N() + size_t(y) * (w + 4) + x]; }
};

// The expected codes fit truncation of (f + 0.5) * 65535 for floats and (s + 4096) / 2 for
// integers, each clamped to its range. For f = 0 that is 32767.5, stored as 32767; for s = 4095 it
// is 8191 / 2, stored as 4095, and s = 30000 is held at 4095.
TEST(BayerPlanes, SampleConversionOfBothForms) {
    struct Case {
        bool isFloat;
        float f;
        std::int16_t s;
        std::uint16_t expected;
    };
    for (const Case& c :
         {Case{true, -0.5f, 0, 0}, Case{true, 0.0f, 0, 32767}, Case{true, 0.49999f, 0, 65534},
          Case{true, 0.7f, 0, 65535}, Case{true, -3.0f, 0, 0}, Case{false, 0, -4096, 0}, Case{false, 0, 0, 2048},
          Case{false, 0, 4095, 4095}, Case{false, 0, 30000, 4095}, Case{false, 0, -30000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.isFloat << " " << c.f << " " << c.s);
        Planes p(1, 1);
        const float fl[4] = {c.f, c.f, c.f, c.f};
        const std::int16_t fx[4] = {c.s, c.s, c.s, c.s};
        const std::int16_t* lines[4];
        // Lines travel as 16-bit pointers in both forms; the flag given to StoreLine decides how
        // they are read, so pointer and flag must agree.
        for (int k = 0; k < 4; ++k) lines[k] = c.isFloat ? reinterpret_cast<const std::int16_t*>(&fl[k]) : &fx[k];
        ASSERT_TRUE(p.bayer.StoreLine(lines, c.isFloat, 1, 0, 0, 0, 1, 1));
        for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(p.At(plane, 2, 2), c.expected);
    }
}

// Two strips of 1028 at positions 0 and 1020 with margins 0/4 and 4/0 fill columns 2..2049 exactly once, and
// the outer strips' first and last samples fill the border columns.
TEST(BayerPlanes, OverlappingStripsFillEveryColumnOnceAndTheBorders) {
    Planes p(2048, 2);
    Frame f(2048, 2, 4, false);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2048; ++x) f.At(c, x, y) = std::uint16_t((x * 7 + y * 3 + c) & 0xFFF);
    struct Sink : LineProcessor {
        BayerPlanes* b;
        bool ValidateInput(std::uint32_t, std::uint32_t) override { return true; }
        bool ProcessLine(const std::int16_t* const* l, std::uint32_t w, std::uint32_t r, std::uint32_t m,
                         std::uint32_t pos, std::uint32_t part, std::uint32_t parts) override {
            return b->StoreLine(l, false, w, r, m, pos, part, parts);
        }
    } sink;
    sink.b = &p.bayer;
    ASSERT_TRUE(line_test::Feed(sink, f, {Stripe{0, 1024, 0, 4}, Stripe{1024, 2048, 4, 0}}, 0, 0, true));
    const int planeOf[4] = {0, 1, 2, 3};
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2048; ++x) ASSERT_EQ(p.At(planeOf[c], x + 2, y + 2), f.At(c, x, y)) << c << " " << x;
            EXPECT_EQ(p.At(c, 0, y + 2), f.At(c, 0, y));
            EXPECT_EQ(p.At(c, 1, y + 2), f.At(c, 0, y));
            EXPECT_EQ(p.At(c, 2050, y + 2), f.At(c, 2047, y));
            EXPECT_EQ(p.At(c, 2051, y + 2), f.At(c, 2047, y));
        }
    }
    // Run this only after the lines are stored: rows 0 and 1 become copies of row 2, and rows 4
    // and 5 of row 3, the border columns included, which is why the loop covers all 2052 columns.
    p.bayer.CopyBorderRows();
    for (int x = 0; x < 2052; ++x) {
        EXPECT_EQ(p.At(3, x, 0), p.At(3, x, 2));
        EXPECT_EQ(p.At(3, x, 1), p.At(3, x, 2));
        EXPECT_EQ(p.At(3, x, 4), p.At(3, x, 3));
        EXPECT_EQ(p.At(3, x, 5), p.At(3, x, 3));
    }
}

// Crafted geometry: whatever a line claims, only its own row of each plane changes, inside the row.
TEST(BayerPlanes, EveryWriteStaysInsideItsRow) {
    struct Case {
        const char* what;
        std::uint32_t width, row, margins, position, part, parts;
        int firstColumn, lastColumn;  // columns of row 2 + row - top that may change; first > last: none
    };
    const std::uint32_t top1 = PackMargins(1, 0, 0, 0);
    // The plane is 6 wide, so a stored row has columns 0..9, with the image in 2..7. Only the
    // first part may write columns 0 and 1, and only the last part the right border. In the last
    // case three samples at position 2 take columns 4..6 and the border copies follow at 7 and 8.
    const std::vector<Case> cases = {
        {"a plain line", 6, 0, 0, 0, 1, 1, 0, 9},
        {"a line wider than the plane is cut at the last image column", 40, 0, 0, 0, 1, 1, 0, 9},
        {"a line wider than the plane, middle piece", 40, 0, 0, 0, 2, 3, 2, 7},
        {"a position past the plane", 6, 0, 0, 7, 2, 2, 1, 0},
        {"a position near the address limit", 6, 0, PackMargins(0, 0, 200, 0), 0xFFFFFFF0u, 2, 2, 1, 0},
        {"margins wider than the line", 6, 0, PackMargins(0, 0, 4, 4), 0, 1, 1, 1, 0},
        {"a row in the top margin", 6, 0, top1, 0, 1, 1, 1, 0},
        {"a row past the plane", 6, 2, 0, 0, 1, 1, 1, 0},
        {"a row past the plane after the top margin", 6, 3, top1, 0, 1, 1, 1, 0},
        {"the last piece ending short writes its border after its samples", 3, 0, 0, 2, 2, 2, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planes p(6, 2);
        // A sample of 4095 is stored as 4095, so a stray write stands out from the zero fill.
        std::vector<std::int16_t> line(c.width, 4095);
        const std::int16_t* lines[4] = {line.data(), line.data(), line.data(), line.data()};
        // Geometry that leaves nothing to store still returns true: such a line is dropped and the
        // decode goes on.
        EXPECT_TRUE(p.bayer.StoreLine(lines, false, c.width, c.row, c.margins, c.position, c.part, c.parts));
        const int y = 2 + int(c.row) - int(TopMargin(c.margins));
        // The scan runs over the guard plane too, and plane < 4 makes a change there a failure.
        for (size_t i = 0; i < p.block.size(); ++i) {
            const int plane = int(i / p.N());
            const int yy = int(i % p.N()) / 10;
            const int x = int(i % p.N()) % 10;
            const bool mayChange = plane < 4 && yy == y && x >= c.firstColumn && x <= c.lastColumn;
            if (!mayChange) {
                ASSERT_EQ(p.block[i], 0) << "plane " << plane << " row " << yy << " column " << x;
            }
        }
        if (c.firstColumn <= c.lastColumn) {
            EXPECT_EQ(p.At(0, c.firstColumn, y), 4095);
        }
    }
}

TEST(BayerPlanes, MissingComponentLineStopsTheDecode) {
    Planes p(4, 1);
    std::vector<std::int16_t> line(4, 0);
    const std::int16_t* lines[4] = {line.data(), line.data(), nullptr, line.data()};
    EXPECT_FALSE(p.bayer.StoreLine(lines, false, 4, 0, 0, 0, 1, 1));
    EXPECT_FALSE(p.bayer.StoreLine(nullptr, false, 4, 0, 0, 0, 1, 1));
}

// A band gets rows / parts rows, rounded down, and the last takes the rest: 10 quad rows in 3
// parts give 3, 3 and 4. Quad rows start at 2, after the border rows. With fewer rows than parts
// the quotient is 0, so the last part does all the work.
TEST(BayerPlanes, BandSplits) {
    struct Case {
        bool quadRows;
        std::int32_t parts, rows;
        std::vector<BandRows> bands;
    };
    const std::vector<Case> cases = {
        {true, 4, 1080, {{2, 272}, {272, 542}, {542, 812}, {812, 1082}}},
        {false, 4, 2160, {{0, 540}, {540, 1080}, {1080, 1620}, {1620, 2160}}},
        {false, 4, 1080, {{0, 270}, {270, 540}, {540, 810}, {810, 1080}}},
        {true, 1, 1080, {{2, 1082}}},
        {true, 3, 10, {{2, 5}, {5, 8}, {8, 12}}},
        {false, 5, 3, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        for (std::int32_t part = 0; part < c.parts; ++part) {
            const BandRows b = c.quadRows ? QuadRowBand(part, c.parts, c.rows) : OutputRowBand(part, c.parts, c.rows);
            EXPECT_EQ(b.start, c.bands[size_t(part)].start) << c.rows << " rows, part " << part;
            EXPECT_EQ(b.end, c.bands[size_t(part)].end) << c.rows << " rows, part " << part;
        }
    }
}

TEST(BayerPlanes, ProcessorsRefuseAbsurdPlaneSizes) {
    for (std::uint32_t side : {0u, 40000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(side);
        ImageProcessingJob job;
        job.planeWidth = side;
        job.planeHeight = 16;
        // The job sets neither payload nor output buffer. Type 11 is accepted that way, as the
        // half-size case with side 40000 shows, so the plane size alone decides the answer here.
        job.pixelType = PixelType(11);
        ProcessorRCPRFull full(job, true);
        EXPECT_FALSE(full.PlanesValid());
        EXPECT_FALSE(full.ValidateInput(4, 12));
        ImageProcessingJob halfJob;
        halfJob.planeWidth = 16;
        halfJob.planeHeight = side;
        halfJob.pixelType = PixelType(11);
        ProcessorRCPRHalf half(halfJob, true);
        EXPECT_EQ(half.PlanesValid(), side == 40000u);
        EXPECT_EQ(half.ValidateInput(4, 12), side == 40000u);
    }
}

}  // namespace
}  // namespace DUROVAV
