// The wavelet decoder with a recording line processor, on codestreams made by the encoder at test time.
#include "decode/CodecMessages.h"
#include "decode/WaveletDecoder.h"

#include "WaveletTestSupport.h"

#include "core/Buffer.h"
#include "j2k/j2k.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using wavelettest::CodestreamShape;
using wavelettest::Delivered;
using wavelettest::MakeCodestream;
using wavelettest::MakePayload;
using wavelettest::RecordedLine;
using wavelettest::RecordingProcessor;
using wavelettest::Sample;
using wavelettest::TableStripe;

// Encodes pictures with known samples, decodes them through WaveletDecoder and compares the
// recorded lines with those samples or with the codec's own rows. The fixture's Decode turns a Job
// into an ImageProcessingJob, runs one decode and returns the answer with the recording processor;
// Stitch then lays the lines on a plane, where a gap or an overlap shows as coverage other than 1.
// A payload is either a bare codestream or a stripe table whose values are twice the component
// units. Refusals come back as false and codec errors as exceptions, and the decoder must hold no
// codestream after either.
struct Job {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 4;
    // Above 2 the tests expect float samples, at 2 fixed-point ones.
    std::int32_t colorVersion = 3;
    // With 1 the decoder leaves out the last quality layer if there is more than one; with 0 it
    // uses them all.
    std::uint32_t layerMode = 0;
};

class WaveletDecoderTest : public ::testing::Test {
protected:
    // The sinks belong to the codec library, not to the decoder, so they are set for each test and
    // cleared again in TearDown. Otherwise a throwing error sink would stay in place for tests
    // that do not use this fixture.
    void SetUp() override { InstallCodecMessageSinks(); }
    void TearDown() override {
        j2k::setWarningSink(nullptr);
        j2k::setErrorSink(nullptr);
    }

    // Tests that set flags on the processor, or that expect an exception, call this and then the
    // decoder directly instead of going through the helper below.
    static void Fill(ImageProcessingJob& job, const Job& shape) {
        job.planeWidth = shape.width;
        job.planeHeight = shape.height;
        job.componentCount = shape.components;
        job.colorVersion = shape.colorVersion;
        job.layerMode = shape.layerMode;
    }

    // The recording processor after a decode, with the decode's answer.
    std::pair<bool, RecordingProcessor> Decode(std::vector<std::uint8_t> payload, const Job& shape,
                                               WaveletDecoder* decoder = nullptr) {
        // The payload is taken by value, so these bytes belong to this call alone and stay alive
        // until the decode has returned.
        ImageProcessingJob job;
        Fill(job, shape);
        RecordingProcessor lp(job);
        Buffer buffer(payload.data(), static_cast<std::uint32_t>(payload.size()));
        WaveletDecoder& d = decoder != nullptr ? *decoder : decoder_;
        const bool ok = d.Decode(buffer, lp, job);
        // Checked after refusals as well as successes: whichever way a decode ends by returning,
        // the codestream must have been released.
        EXPECT_FALSE(d.HasLiveCodestream());
        return {ok, std::move(lp)};
    }

    // googletest builds a new fixture for each test, so this decoder is shared by the decodes
    // within one test but not between tests.
    WaveletDecoder decoder_{4};
};

// Lines recorded for one codestream decoded directly by the codec at the given restriction.
std::vector<std::vector<std::vector<float>>> CodecRows(const std::vector<std::uint8_t>& codestream,
                                                       j2k::Restriction restriction) {
    // Serves as the reference for the layer test, so it goes to the codec without WaveletDecoder.
    // The restriction is applied before the tile decoder is made. Only tile (0, 0) is read and the
    // width of component 0 is used for all components, so the codestream must have a single tile
    // and no sub-sampling.
    j2k::Codestream cs;
    cs.open(codestream.data(), codestream.size());
    cs.restrict(restriction);
    j2k::TileDecoder tile(cs, {0, 0}, j2k::SampleFormat::float32);
    std::vector<std::vector<std::vector<float>>> rows;
    const j2k::Rect r = tile.rect(0);
    for (std::uint32_t y = 0; y < r.height(); ++y) {
        std::vector<std::vector<float>> row;
        for (std::uint32_t c = 0; c < restriction.componentCount; ++c) {
            // Each component is asked for its next row once per pass, which keeps all components
            // on the same row. The samples are copied out before the next request.
            const float* line = tile.nextRowFloat(c);
            row.emplace_back(line, line + r.width());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// --- resolution choice -------------------------------------------------------------------------------

TEST_F(WaveletDecoderTest, DiscardLevelIsTheOneThatGivesThePlaneSize) {
    // A level is usable only if it is lower than the number of decomposition levels. With 2 levels
    // 2048 x 1080 can be halved once but not twice; with 3 levels 256 x 136 goes down to 64 x 34
    // but not to 32 x 17.
    CodestreamShape two;
    two.width = 2048;
    two.height = 1080;
    two.levels = 2;
    const std::vector<std::uint8_t> full = MakeCodestream(two);
    CodestreamShape three;
    three.width = 256;
    three.height = 136;
    three.levels = 3;
    const std::vector<std::uint8_t> small = MakeCodestream(three);
    // The same picture without any decomposition level, which is refused even at its full size.
    three.levels = 0;
    const std::vector<std::uint8_t> flat = MakeCodestream(three);

    const struct {
        const char* name;
        const std::vector<std::uint8_t>* codestream;
        std::uint32_t planeWidth, planeHeight;
        bool decodes;
        std::uint32_t lineWidth, rows;
    } cases[] = {
        {"2048x1080 for 1024x540: one level", &full, 1024, 540, true, 1024, 540},
        {"2048x1080 for 1000x540: no level", &full, 1000, 540, false, 0, 0},
        {"2048x1080 at full size", &full, 2048, 1080, true, 2048, 1080},
        {"2 levels cannot give a quarter", &full, 512, 270, false, 0, 0},
        {"3 levels give a quarter", &small, 64, 34, true, 64, 34},
        {"3 levels cannot give an eighth", &small, 32, 17, false, 0, 0},
        {"no decomposition level refuses", &flat, 256, 136, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto [ok, lp] = Decode(*c.codestream, {c.planeWidth, c.planeHeight, 3});
        EXPECT_EQ(ok, c.decodes) << c.name;
        // A refused size must not have handed over a single line, since the processor has no way
        // to take lines back.
        if (!c.decodes) {
            EXPECT_TRUE(lp.recorded.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lp.recorded.size(), c.rows) << c.name;
        for (std::uint32_t y = 0; y < c.rows; ++y) {
            const RecordedLine& line = lp.recorded[y];
            ASSERT_EQ(line.row, y) << c.name;
            ASSERT_EQ(line.width, c.lineWidth) << c.name;
            // A bare codestream is reported as one part out of one, with no margins and at
            // position 0.
            ASSERT_EQ(line.margins, 0u) << c.name;
            ASSERT_EQ(line.position, 0u) << c.name;
            ASSERT_EQ(line.part, 1u) << c.name;
            ASSERT_EQ(line.parts, 1u) << c.name;
            ASSERT_EQ(line.samples.size(), 3u) << c.name;
        }
    }
}

// Covers both sample forms with three and four components. The comparison is exact, and every
// sample of every component is looked at.
TEST_F(WaveletDecoderTest, FullResolutionRowsComeInTheAskedSampleForm) {
    CodestreamShape shape;
    shape.width = 40;
    shape.height = 12;
    const std::vector<std::uint8_t> cs = MakeCodestream(shape);
    for (std::int32_t colorVersion : {2, 3}) {
        for (std::uint32_t components : {3u, 4u}) {
            auto [ok, lp] = Decode(cs, {40, 12, components, colorVersion});
            ASSERT_TRUE(ok);
            // The processor is asked once per decode, and the pair is the same whether the job
            // wants three or four components.
            ASSERT_EQ(lp.validations, (std::vector<RecordingProcessor::Validation>{{4, 12}}));
            ASSERT_EQ(lp.recorded.size(), 12u);
            for (std::uint32_t y = 0; y < 12; ++y) {
                ASSERT_EQ(lp.recorded[y].samples.size(), components);
                for (std::uint32_t c = 0; c < components; ++c) {
                    for (std::uint32_t x = 0; x < 40; ++x) {
                        ASSERT_EQ(lp.recorded[y].samples[c][x], Delivered(Sample(c, x, y), colorVersion > 2))
                            << "version " << colorVersion << " c " << c << " (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

TEST_F(WaveletDecoderTest, FrameFormCodestreamsDecodeInBothSampleForms) {
    // Irreversible ATK 5/3 as version-5 frames carry it: fixed point is the float value times 2^13.
    CodestreamShape shape;
    shape.width = 96;
    shape.height = 20;
    shape.levels = 3;
    shape.frameForm = true;
    const std::vector<std::uint8_t> cs = MakeCodestream(shape);
    // With 3 levels, 0 to 2 are all the usable discard levels; the plane shrinks from 96 x 20 to
    // 48 x 10 and 24 x 5.
    for (std::uint32_t discard : {0u, 1u, 2u}) {
        const Job job{96u >> discard, 20u >> discard, 4, 3};
        auto [floatOk, floatLp] = Decode(cs, job);
        auto [fixedOk, fixedLp] = Decode(cs, {job.width, job.height, 4, 2});
        ASSERT_TRUE(floatOk);
        ASSERT_TRUE(fixedOk);
        ASSERT_EQ(floatLp.recorded.size(), fixedLp.recorded.size());
        for (std::size_t i = 0; i < floatLp.recorded.size(); ++i) {
            const RecordedLine& f = floatLp.recorded[i];
            const RecordedLine& q = fixedLp.recorded[i];
            // Both forms must lead to the same sequence of calls; otherwise the samples compared
            // below would not belong together.
            ASSERT_TRUE(f.SameCall(q));
            for (std::uint32_t c = 0; c < 4; ++c) {
                for (std::uint32_t x = 0; x < f.width; ++x) {
                    // The fixed-point form saturates at the 16-bit limits, so the scaled float is
                    // clamped the same way. A float of 0.25 becomes 2048, while 4.0 would be 32768
                    // and is held at 32767.
                    const float scaled = std::clamp(f.samples[c][x] * 8192.0f, -32768.0f, 32767.0f);
                    ASSERT_NEAR(q.samples[c][x], scaled, 1.0f) << "D " << discard << " c " << c << " x " << x;
                    // Only full-size rows can be held against the source samples, as a reduced row
                    // has no source row of the same size. The tolerance of 1/4096 equals two
                    // fixed-point steps of 1/8192.
                    if (discard == 0) {
                        ASSERT_NEAR(f.samples[c][x], Delivered(Sample(c, x, f.row), true), 1.0f / 4096)
                            << "c " << c << " (" << x << ", " << f.row << ")";
                    }
                }
            }
        }
    }
}

// --- stripes -----------------------------------------------------------------------------------------

// The two stripes of width 1028 (component units) at positions 0 and 1020, margins right 4 and left 4, of a
// picture 2048 wide and `h` high; the table holds twice these values.
std::vector<TableStripe> TwoStripes(std::uint32_t h) {
    // Both stripes show parts of one picture: originX makes the second start at picture column
    // 1020. The first shows columns 0 to 1023 (1028 - 4) and the second 1024 to 2047 (1020 + 4
    // onward), so the visible parts meet without overlap while the coded parts share 8 columns.
    CodestreamShape a;
    a.width = 1028;
    a.height = h;
    CodestreamShape b = a;
    b.originX = 1020;
    return {
        TableStripe{0, 0, 0, 0, 8, MakeCodestream(a)},
        TableStripe{2040, 0, 0, 8, 0, MakeCodestream(b)},
    };
}

TEST_F(WaveletDecoderTest, TwoStripesAtFullSizeFillThePlaneOnce) {
    const std::uint32_t h = 6;
    std::vector<TableStripe> stripes = TwoStripes(h);
    // Runs the table in both orders; the expected lines are the same, as the part number follows
    // the position and not the place in the table.
    for (bool reversed : {false, true}) {
        std::vector<TableStripe> table = stripes;
        if (reversed) {
            std::swap(table[0], table[1]);  // sorted by position before decoding
        }
        for (std::int32_t colorVersion : {2, 3}) {
            auto [ok, lp] = Decode(MakePayload(4096, 2 * h, table), {2048, h, 4, colorVersion});
            ASSERT_TRUE(ok);
            // Each stripe delivers all its h rows before the next begins, so the row number starts
            // again at 0 halfway through.
            ASSERT_EQ(lp.recorded.size(), 2 * h);
            for (std::uint32_t i = 0; i < 2 * h; ++i) {
                const RecordedLine& line = lp.recorded[i];
                const bool first = i < h;
                // The width handed over still includes the margins, and the position is that of
                // the first coded column. The processor cuts the margins off: 1020 + 4 = 1024 is
                // where the second stripe becomes visible.
                EXPECT_EQ(line.width, 1028u);
                EXPECT_EQ(line.row, i % h);
                EXPECT_EQ(line.margins, first ? PackMargins(0, 0, 0, 4) : PackMargins(0, 0, 4, 0));
                EXPECT_EQ(line.position, first ? 0u : 1020u);
                EXPECT_EQ(line.part, first ? 1u : 2u);
                EXPECT_EQ(line.parts, 2u);
            }
            const wavelettest::Stitched plane = wavelettest::Stitch(lp.recorded, 2048, h, 4);
            // Nothing may fall outside the plane once the margins are removed, and the loop below
            // wants each pixel written exactly once.
            EXPECT_EQ(plane.outside, 0);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < 2048; ++x) {
                    ASSERT_EQ(plane.coverage[y * 2048 + x], 1) << x << ", " << y;
                    for (std::uint32_t c = 0; c < 4; ++c) {
                        ASSERT_EQ(plane.planes[c][y * 2048 + x], Delivered(Sample(c, x, y), colorVersion > 2))
                            << "c " << c << " (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

TEST_F(WaveletDecoderTest, TwoStripesAtOneDiscardedLevelScaleMarginsAndPosition) {
    const std::uint32_t h = 8;
    // The table stays as it was for full size; only the requested plane is halved. Width 1028
    // becomes 514, margin 4 becomes 2 and position 1020 becomes 510, so each stripe shows 514 - 2
    // = 512 columns.
    auto [ok, lp] = Decode(MakePayload(4096, 2 * h, TwoStripes(h)), {1024, h / 2, 3});
    ASSERT_TRUE(ok);
    ASSERT_EQ(lp.recorded.size(), h);
    for (std::uint32_t i = 0; i < h; ++i) {
        const RecordedLine& line = lp.recorded[i];
        const bool first = i < h / 2;
        EXPECT_EQ(line.width, 514u);
        EXPECT_EQ(line.row, i % (h / 2));
        EXPECT_EQ(line.margins, first ? PackMargins(0, 0, 0, 2) : PackMargins(0, 0, 2, 0));
        EXPECT_EQ(line.position, first ? 0u : 510u);
    }
    const wavelettest::Stitched plane = wavelettest::Stitch(lp.recorded, 1024, h / 2, 3);
    EXPECT_EQ(plane.outside, 0);
    EXPECT_EQ(plane.coverage, std::vector<int>(1024 * h / 2, 1));
}

TEST_F(WaveletDecoderTest, OddMarginsRoundAtAReducedLevel) {
    // One stripe 64 x 16 visible, coded with margins top 3, bottom 1, left 3, right 1 (table: twice).
    CodestreamShape shape;
    // The origin of -3 in both directions puts picture sample (0, 0) on the first visible pixel,
    // behind the left and top margins. The coded size is 3 + 64 + 1 = 68 by 3 + 16 + 1 = 20.
    shape.width = 68;
    shape.height = 20;
    shape.originX = -3;
    shape.originY = -3;
    const std::vector<std::uint8_t> payload = MakePayload(128, 32, {TableStripe{0, 6, 2, 6, 2, MakeCodestream(shape)}});

    auto [full, fullLp] = Decode(payload, {64, 16, 4});
    ASSERT_TRUE(full);
    ASSERT_EQ(fullLp.recorded.size(), 20u);
    EXPECT_EQ(fullLp.recorded[0].margins, PackMargins(3, 1, 3, 1));
    const wavelettest::Stitched plane = wavelettest::Stitch(fullLp.recorded, 64, 16, 4);
    EXPECT_EQ(plane.coverage, std::vector<int>(64 * 16, 1));
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(plane.planes[2][y * 64 + x], Delivered(Sample(2, x, y), true)) << x << ", " << y;
        }
    }

    // At D = 1: top 1.5 + 0.5 -> 2, bottom 0.5 + 0.5 -> 1, left 1.5 -> 1, right (34 - 34) + 0.5 + 0.5 -> 1.
    auto [half, halfLp] = Decode(payload, {32, 8, 4});
    ASSERT_TRUE(half);
    ASSERT_EQ(halfLp.recorded.size(), 10u);
    for (const RecordedLine& line : halfLp.recorded) {
        // All lines carry the same rounded margins. Across, 34 - 1 - 1 = 32 columns remain,
        // exactly the plane width.
        EXPECT_EQ(line.width, 34u);
        EXPECT_EQ(line.margins, PackMargins(2, 1, 1, 1));
    }
    const wavelettest::Stitched halfPlane = wavelettest::Stitch(halfLp.recorded, 32, 8, 4);
    EXPECT_EQ(halfPlane.coverage, std::vector<int>(32 * 8, 1));
}

// --- tiles -------------------------------------------------------------------------------------------

TEST_F(WaveletDecoderTest, EachTileKeepsItsOwnSizeAndPlace) {
    // 64 x 18 in tiles of 40 x 10: at D = 1 the tile columns are 20 and 12 wide, the tile rows 5 and 4 high
    // (the halved height 9 is odd).
    CodestreamShape shape;
    shape.width = 64;
    shape.height = 18;
    shape.tileWidth = 40;
    shape.tileHeight = 10;
    const std::vector<std::uint8_t> cs = MakeCodestream(shape);

    // The halved tile columns add up to 20 + 12 = 32 and the tile rows to 5 + 4 = 9. A decoder
    // that took the size of the first tile for all of them would run past the plane on both sides.
    auto [half, lp] = Decode(cs, {32, 9, 4, 2});
    ASSERT_TRUE(half);
    struct Call {
        std::uint32_t row, width, position, part;
    };
    // Builds the calls in the order they must come: the left tile with all its rows, then the
    // right tile with the same rows, then the next tile row. That makes 2 * (5 + 4) = 18 calls.
    std::vector<Call> expected;
    for (std::uint32_t ty = 0; ty < 2; ++ty) {
        for (std::uint32_t tx = 0; tx < 2; ++tx) {
            for (std::uint32_t y = 0; y < (ty == 0 ? 5u : 4u); ++y) {
                // Rows count from the top of the plane and not of the tile, so the second tile row
                // starts at 5. The part number names the tile column and begins again at 1 in each
                // tile row.
                expected.push_back({ty * 5 + y, tx == 0 ? 20u : 12u, tx == 0 ? 0u : 20u, tx + 1});
            }
        }
    }
    ASSERT_EQ(lp.recorded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RecordedLine& line = lp.recorded[i];
        EXPECT_EQ(line.row, expected[i].row) << i;
        EXPECT_EQ(line.width, expected[i].width) << i;
        EXPECT_EQ(line.position, expected[i].position) << i;
        EXPECT_EQ(line.part, expected[i].part) << i;
        // Parts counts the tiles side by side, not all four tiles.
        EXPECT_EQ(line.parts, 2u) << i;
    }
    EXPECT_EQ(wavelettest::Stitch(lp.recorded, 32, 9, 4).coverage, std::vector<int>(32 * 9, 1));

    auto [full, fullLp] = Decode(cs, {64, 18, 4, 2});
    ASSERT_TRUE(full);
    const wavelettest::Stitched plane = wavelettest::Stitch(fullLp.recorded, 64, 18, 4);
    EXPECT_EQ(plane.coverage, std::vector<int>(64 * 18, 1));
    for (std::uint32_t y = 0; y < 18; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(plane.planes[3][y * 64 + x], Delivered(Sample(3, x, y), false)) << x << ", " << y;
        }
    }
}

// --- layers and threads ------------------------------------------------------------------------------

TEST_F(WaveletDecoderTest, LayerModeDropsTheLastLayer) {
    // The expected rows come from the codec itself, since samples rebuilt from fewer layers cannot
    // be worked out from the source picture.
    CodestreamShape shape;
    shape.width = 48;
    shape.height = 16;
    shape.layers = 3;
    const std::vector<std::uint8_t> layered = MakeCodestream(shape);
    const auto allLayers = CodecRows(layered, {0, 3, 0, 0});
    // The last number limits the layers; 0, as in the line above, sets no limit.
    const auto twoLayers = CodecRows(layered, {0, 3, 0, 2});
    // Guards the test itself: if the third layer changed nothing, the comparisons below would pass
    // for either layer count.
    ASSERT_NE(allLayers, twoLayers);

    auto rows = [](const RecordingProcessor& lp) {
        std::vector<std::vector<std::vector<float>>> out;
        for (const RecordedLine& line : lp.recorded) {
            out.push_back(line.samples);
        }
        return out;
    };
    auto [every, everyLp] = Decode(layered, {48, 16, 3, 3, 0});
    ASSERT_TRUE(every);
    EXPECT_EQ(rows(everyLp), allLayers);
    auto [reduced, reducedLp] = Decode(layered, {48, 16, 3, 3, 1});
    ASSERT_TRUE(reduced);
    EXPECT_EQ(rows(reducedLp), twoLayers);

    // With a single layer there is none to leave out, so layer mode 1 must still decode it and
    // give the full rows.
    shape.layers = 1;
    const std::vector<std::uint8_t> single = MakeCodestream(shape);
    auto [one, oneLp] = Decode(single, {48, 16, 3, 3, 1});
    ASSERT_TRUE(one);
    EXPECT_EQ(rows(oneLp), CodecRows(single, {0, 3, 0, 0}));
}

TEST_F(WaveletDecoderTest, ThreadCountDoesNotChangeTheRows) {
    // The calling thread counts as one, so n threads need n - 1 workers, and the workers stop at 9
    // however many are asked for.
    EXPECT_EQ(WaveletDecoder(1).WorkerThreads(), 0u);
    EXPECT_EQ(WaveletDecoder(2).WorkerThreads(), 1u);
    EXPECT_EQ(WaveletDecoder(64).WorkerThreads(), 9u);

    const std::vector<std::uint8_t> payload = MakePayload(4096, 8, TwoStripes(4));
    WaveletDecoder alone(1);
    WaveletDecoder crowd(10);
    // One job runs at full size in float and the other at half size in fixed point. Comparing the
    // whole recordings checks the order of the lines as well as their samples, so threads may not
    // reorder the calls.
    for (const Job& job : {Job{2048, 4, 4, 3}, Job{1024, 2, 4, 2}}) {
        auto [a, aLp] = Decode(payload, job, &alone);
        auto [b, bLp] = Decode(payload, job, &crowd);
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_EQ(aLp.recorded, bLp.recorded);
    }
}

// --- refusals ----------------------------------------------------------------------------------------

TEST_F(WaveletDecoderTest, MalformedFramesAreRefusedBeforeAnyLine) {
    CodestreamShape shape;
    shape.width = 36;
    shape.height = 8;
    const std::vector<std::uint8_t> cs = MakeCodestream(shape);
    // Takes the table values, which are twice the component units, but the coded width in
    // component units.
    auto stripe = [&](std::uint16_t position, std::uint8_t left, std::uint8_t right, std::uint32_t width = 36) {
        CodestreamShape s = shape;
        s.width = width;
        return TableStripe{position, 0, 0, left, right, MakeCodestream(s)};
    };
    // A valid pair for a picture 64 wide: coded 0..35 (right 4) and 28..63 (left 4), positions 0 and 28.
    const std::vector<TableStripe> pair = {stripe(0, 0, 8), stripe(56, 8, 0)};
    // Proves that the pair decodes when untouched, so a refusal below comes from the one thing its
    // row changes.
    ASSERT_TRUE(Decode(MakePayload(128, 16, pair), {64, 8}).first);

    auto withByte = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // Five stripes of one column at table positions 0, 2, 4, 6 and 8 fill a plane 5 wide without a
    // gap. The geometry adds up, so only the number of stripes is left as a reason to refuse.
    auto fiveStripes = [&] {
        std::vector<TableStripe> five;
        for (int i = 0; i < 5; ++i) {
            five.push_back(stripe(static_cast<std::uint16_t>(i == 0 ? 0 : 2 * i), 0, 0, 1));
        }
        return MakePayload(10, 16, five);
    };
    const std::vector<std::uint8_t> good = MakePayload(128, 16, pair);
    // Without its last byte the second codestream reaches past the payload. No lines are expected
    // here either, so the extents of all stripes must be checked before the first one is decoded.
    std::vector<std::uint8_t> cut = good;
    cut.pop_back();

    // Stripes are checked and decoded in turn: a frame refused at its second stripe has already handed over
    // the first stripe's lines (part 1 only).
    const struct {
        const char* name;
        std::vector<std::uint8_t> payload;
        Job job;
        bool firstStripeDecodes = false;
    } cases[] = {
        {"job without components", good, {64, 8, 0}},
        {"empty payload", {}, {64, 8}},
        {"too short for a table", {1, 0, 0, 128}, {64, 8}},
        {"no stripes", withByte(good, 0, 0), {64, 8}},
        {"five stripes", fiveStripes(), {5, 8}},
        {"reserved byte set", withByte(good, 1, 1), {64, 8}},
        {"table past the payload", withByte(good, 0, 4), {64, 8}},
        {"codestream past the payload", cut, {64, 8}},
        {"no stripe at position 0", MakePayload(128, 16, {stripe(2, 0, 8), stripe(56, 8, 0)}), {64, 8}},
        {"two stripes at position 0", MakePayload(128, 16, {stripe(0, 0, 8), stripe(0, 8, 0)}), {64, 8}},
        {"heights do not add up", MakePayload(128, 18, pair), {64, 9}},
        {"widths do not add up", MakePayload(126, 16, pair), {63, 8}, true},
        {"stripes overlap", MakePayload(128, 16, {stripe(0, 0, 8), stripe(56, 0, 0)}), {64, 8}},
        // Both add up in unsigned arithmetic: a stripe whose margins cover it, and a second stripe that starts
        // 90 columns left of the plane.
        {"margins cover the whole stripe", MakePayload(128, 16, {stripe(0, 20, 0, 10), stripe(20, 0, 0, 64)}), {64, 8}},
        {"start left of the plane", MakePayload(128, 16, {stripe(0, 200, 0, 10), stripe(20, 0, 0, 154)}), {64, 8}},
        {"stripe ends past the plane",
         MakePayload(128, 16, {stripe(0, 0, 0, 36), stripe(72, 0, 0, 36)}),
         {64, 8},
         true},
        {"more components than coded", cs, {36, 8, 5}},
        {"no plane of 35 columns", cs, {35, 8}},
    };
    // In the row with the plane of 63 the first stripe still fits, 28 + 4 + 4 = 36, while the
    // second would need 63 - 28 = 35 columns. In the row with overlapping stripes the first
    // already fails, as 28 + 0 + 4 gives 32 and not 36.
    for (const auto& c : cases) {
        auto [ok, lp] = Decode(c.payload, c.job);
        EXPECT_FALSE(ok) << c.name;
        // Checked so that a row marked this way cannot pass by being refused too early.
        if (c.firstStripeDecodes) {
            EXPECT_FALSE(lp.recorded.empty()) << c.name;
        }
        std::size_t firstStripeLines = 0;
        for (const RecordedLine& line : lp.recorded) {
            firstStripeLines += line.part == 1 ? 1 : 0;
        }
        // Every recorded line must come from part 1; a line of a refused second stripe would make
        // the two counts differ.
        EXPECT_EQ(firstStripeLines, lp.recorded.size()) << c.name;
        EXPECT_TRUE(c.firstStripeDecodes || lp.recorded.empty()) << c.name;
    }
}

TEST_F(WaveletDecoderTest, InputTheProcessorOrTheDecoderCannotTakeIsRefused) {
    // The depths stand on both sides of each limit: 9 and 13 are the outermost ones accepted. For
    // 8 and 14 the decoder refuses on its own, before the processor is asked.
    for (std::uint8_t depth : {8, 9, 13, 14}) {
        CodestreamShape shape;
        shape.width = 16;
        shape.height = 8;
        shape.bitDepth = depth;
        auto [ok, lp] = Decode(MakeCodestream(shape), {16, 8});
        const bool usable = depth >= 9 && depth <= 13;
        EXPECT_EQ(ok, usable) << int{depth};
        EXPECT_EQ(lp.validations.size(), usable ? 1u : 0u) << int{depth};
    }

    CodestreamShape shape;
    shape.width = 16;
    shape.height = 8;
    std::vector<std::uint8_t> cs = MakeCodestream(shape);
    {
        ImageProcessingJob job;
        Fill(job, {16, 8});
        RecordingProcessor lp(job);
        // The processor turns the input down, which must end the decode before any line is
        // delivered. The flag has to be set before the decode starts, hence the direct call.
        lp.acceptInput = false;
        Buffer buffer(cs.data(), static_cast<std::uint32_t>(cs.size()));
        EXPECT_FALSE(decoder_.Decode(buffer, lp, job));
        EXPECT_TRUE(lp.recorded.empty());
    }
    {
        ImageProcessingJob job;
        Fill(job, {16, 8});
        RecordingProcessor lp(job);
        // The processor gives up in the middle of the picture. The decode must stop at once, with
        // no fourth line, answer false and still release the codestream.
        lp.stopAfter = 3;
        Buffer buffer(cs.data(), static_cast<std::uint32_t>(cs.size()));
        EXPECT_FALSE(decoder_.Decode(buffer, lp, job));
        EXPECT_EQ(lp.recorded.size(), 3u);
        EXPECT_FALSE(decoder_.HasLiveCodestream());
    }
    // Component 1 sub-sampled horizontally: its lines would be shorter than component 0's.
    std::vector<std::uint8_t> sampled = cs;
    // The component entries of the SIZ segment begin at byte 42 and take three bytes each: depth,
    // horizontal and vertical sub-sampling. The horizontal factor of component 1 is therefore at
    // 42 + 3 + 1 = 46.
    sampled[46] = 2;
    auto [ok, lp] = Decode(sampled, {16, 8});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(lp.recorded.empty());
}

// --- codec errors ------------------------------------------------------------------------------------

// A codestream whose first packet header is damaged: the codec fails inside the tile.
std::vector<std::uint8_t> DamagedInsideTheTile(const std::vector<std::uint8_t>& cs) {
    // Looks for the first start-of-data marker, FF 93, and overwrites the four bytes after it, so
    // at least four must follow. The headers before it stay intact, which lets the codestream open
    // normally. If there is no marker, the copy comes back unchanged.
    std::vector<std::uint8_t> damaged = cs;
    for (std::size_t i = 0; i + 1 < damaged.size(); ++i) {
        if (damaged[i] == 0xFF && damaged[i + 1] == 0x93) {
            for (std::size_t k = 2; k < 6; ++k) {
                damaged[i + k] = 0xFF;
            }
            break;
        }
    }
    return damaged;
}

TEST_F(WaveletDecoderTest, ACodecErrorLeavesNoCodestreamAndTheNextDecodeStartsAfresh) {
    const std::vector<std::uint8_t> goodPayload = MakePayload(4096, 8, TwoStripes(4));
    const std::vector<TableStripe> stripes = TwoStripes(4);
    std::vector<TableStripe> broken = stripes;
    // Only the second stripe is damaged, so the error strikes when the first has already been
    // decoded and the decoder is in the middle of a frame.
    broken[1].codestream = DamagedInsideTheTile(broken[1].codestream);
    const std::vector<std::uint8_t> badPayload = MakePayload(4096, 8, broken);
    const std::vector<std::uint8_t> badHeader(stripes[0].codestream.begin(),
                                              stripes[0].codestream.begin() + 60);  // main header cut short

    // Taken before any error has occurred; the decodes after each failure are compared with this
    // recording.
    auto [reference, referenceLp] = Decode(goodPayload, {2048, 4});
    ASSERT_TRUE(reference);

    // The pass with sinks has to come first, because the error sink is removed for the second pass
    // and not installed again within the test.
    for (bool withSinks : {true, false}) {
        if (!withSinks) {
            j2k::setErrorSink(nullptr);
        }
        for (const std::vector<std::uint8_t>* bad : {&badPayload, &badHeader}) {
            ImageProcessingJob job;
            Fill(job, {2048, 4});
            RecordingProcessor lp(job);
            std::vector<std::uint8_t> bytes = *bad;
            Buffer buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            if (withSinks) {
                // With the sink installed its int exception replaces the codec's own; without it
                // j2k::Error reaches the caller. Code that calls Decode has to be ready for both
                // types.
                EXPECT_THROW(decoder_.Decode(buffer, lp, job), int);
            } else {
                EXPECT_THROW(decoder_.Decode(buffer, lp, job), j2k::Error);
            }
            // The exception leaves Decode before it can return, so the release of the codestream
            // must not depend on the normal path.
            EXPECT_FALSE(decoder_.HasLiveCodestream());

            // Uses the same decoder object that has just failed. Anything left over from the
            // broken frame, such as lines or worker state, would show as a difference from the
            // reference.
            auto [again, againLp] = Decode(goodPayload, {2048, 4});
            EXPECT_TRUE(again);
            EXPECT_EQ(againLp.recorded, referenceLp.recorded);
        }
    }
}

// Uses no fixture, as the message objects are driven directly and the codec takes no part. The
// constructor flag decides whether a message throws, and flush(true) marks its end.
TEST(CodecMessages, OnlyTheErrorSinkThrowsAndOnlyAtTheEndOfAMessage) {
    StreamMessage warning(false);
    StreamMessage error(true);
    warning.putText("text");
    EXPECT_NO_THROW(warning.flush(true));
    error.putText("text");
    // A flush in the middle of a message must not throw, or the rest of the text would be lost.
    EXPECT_NO_THROW(error.flush(false));
    // Written out with try and catch because the value of the exception is checked too, not just
    // its type.
    try {
        error.flush(true);
        ADD_FAILURE() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, kCodecErrorCode);
    }
    // The two shared message objects must behave like the local ones above: the warning returns
    // and the error throws.
    pretty_warning.putText("a warning");
    EXPECT_NO_THROW(pretty_warning.flush(true));
    pretty_error.putText("an error");
    EXPECT_THROW(pretty_error.flush(true), int);
}

}  // namespace
}  // namespace DUROVAV
