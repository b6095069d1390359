// The decoder's interface: facts, restriction geometry, per-tile sizes, sample scales, restart,
// independent codestream objects, message sinks and misuse.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace {

// Exercises the decoder's public calls on small codestreams that opj_compress makes from synthetic
// images. The usual path is to encode into the fixture's temporary folder, open a Codestream,
// optionally restrict it, then build a TileDecoder and compare its geometry, rows or thrown errors
// with values worked out in the test. An open TileDecoder blocks further open and restrict calls
// on its Codestream, so scopes and loop bodies decide when each tile ends. The message tests use
// Capture as a sink that records text and can throw.
class Api : public ::testing::Test {
protected:
    void SetUp() override {
        if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; on failure the caller goes on with an empty vector.
    std::vector<std::uint8_t> encode(const j2ktest::Image& img, const std::string& args, bool isSigned = false) {
        auto cs = j2ktest::opjCompress(img, args, dir_, isSigned);
        EXPECT_FALSE(cs.empty());
        return cs;
    }
    j2ktest::TempDir dir_;
};

// The 64-bit parameters keep a + b - 1 from wrapping for 32-bit inputs; b must not be zero. For
// example ceilDiv(11, 4) = 14 / 4 = 3.
std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

TEST_F(Api, FactsAndGeometryAtEveryRestriction) {
    const auto cs = encode(j2ktest::makeImage(101, 77, 3, 10), "-d 9,11 -T 5,7 -t 40,30 -s 2,2 -n 4 -r 10,5");
    j2k::Codestream c;
    c.open(cs.data(), cs.size());
    EXPECT_EQ(c.componentCount(), 3u);
    EXPECT_EQ(c.bitDepth(1), 10u);
    EXPECT_FALSE(c.isSigned(1));
    EXPECT_EQ(c.xStep(2), 2u);
    EXPECT_EQ(c.layerCount(), 2u);
    EXPECT_EQ(c.minDecompositionLevels(), 3u);
    const j2k::Rect image = c.imageRect();
    // opj_compress -s puts the 101 x 77 samples every second canvas position.
    EXPECT_EQ(image, (j2k::Rect{9, 11, 9 + 201, 11 + 153}));
    EXPECT_EQ(c.validTiles(), (j2k::TileRange{{0, 0}, c.tilesAcross(), c.tilesDown()}));
    // Tiles are counted from the tile origin (5, 7), not from the image corner: (210 - 5) / 40
    // rounds up to 6 across, and (164 - 7) / 30 to 6 down.
    EXPECT_EQ(c.tilesAcross(), ceilDiv(image.x1 - 5, 40));
    EXPECT_EQ(c.tilesDown(), ceilDiv(image.y1 - 7, 30));

    for (std::uint32_t d = 0; d <= 3; ++d) {
        SCOPED_TRACE(d);
        c.restrict({1, 2, d, 0});
        // The sampling step 2 times 2^d for the discarded levels. At d = 3 the step is 16, so x
        // runs from ceil(9 / 16) = 1 to ceil(210 / 16) = 14.
        const std::uint32_t s = 2u << d;
        EXPECT_EQ(c.componentRect(1),
                  (j2k::Rect{ceilDiv(9, s), ceilDiv(11, s), ceilDiv(image.x1, s), ceilDiv(image.y1, s)}));
        std::uint64_t rows = 0;
        for (std::uint32_t ty = 0; ty < c.tilesDown(); ++ty) {
            const j2k::Rect t = c.tileRect({0, ty}, 2);
            rows += t.height();
            // Lives for one iteration only, which frees the Codestream for the next tile and the
            // next restrict. Component indices stay those of the codestream: 1 and 2 are valid
            // here and 0 is refused.
            j2k::TileDecoder tile(c, {0, ty}, j2k::SampleFormat::float32);
            EXPECT_EQ(tile.firstComponent(), 1u);
            EXPECT_EQ(tile.componentCount(), 2u);
            EXPECT_EQ(tile.rect(2), t);
            EXPECT_EQ(tile.rowsLeft(2), t.height());
            EXPECT_THROW(tile.rect(0), j2k::Error);
            EXPECT_THROW(tile.nextRowFloat(0), j2k::Error);
        }
        EXPECT_EQ(rows, c.componentRect(2).height()) << "the tiles' rows make up the component";
    }
    // Edge tiles have their own, smaller sizes.
    c.restrict({});
    // The first tile covers canvas x 9 to 45, which is 18 samples at step 2; the last covers 205
    // to 210, which is 2.
    EXPECT_NE(c.tileRect({0, 0}, 0).width(), c.tileRect({c.tilesAcross() - 1, 0}, 0).width());
    // One past each limit: four levels where three exist, first component 3 of 0 to 2, and three
    // components starting at 1.
    EXPECT_THROW(c.restrict({0, 0, 4, 0}), j2k::Error);
    EXPECT_THROW(c.restrict({3, 0, 0, 0}), j2k::Error);
    EXPECT_THROW(c.restrict({1, 3, 0, 0}), j2k::Error);
    EXPECT_THROW(c.tileRect({99, 0}, 0), j2k::Error);
}

TEST_F(Api, SampleScalesOfBothFormats) {
    const j2ktest::Image img = j2ktest::makeImage(33, 20, 1, 12);
    const auto cs = encode(img, "-n 3");
    j2k::Codestream c;
    c.open(cs.data(), cs.size());
    {
        j2k::TileDecoder tile(c, {0, 0}, j2k::SampleFormat::fixed16);
        // The refused call must not use up a row: the loop below still expects row 0 first and 20
        // rows in all.
        EXPECT_THROW(tile.nextRowFloat(0), j2k::Error);
        for (std::uint32_t y = 0; y < 20; ++y) {
            const std::int16_t* row = tile.nextRowFixed16(0);
            // At 12 bits one sample unit is two fixed-point steps, so 4095 becomes 2 * 2047 =
            // 4094. Equality can be exact because the encoding is reversible and has no rate
            // limit.
            for (std::uint32_t x = 0; x < 33; ++x) ASSERT_EQ(row[x], 2 * (img.planes[0][y * 33 + x] - 2048));
        }
        EXPECT_THROW(tile.nextRowFixed16(0), j2k::Error);
    }
    {
        j2k::TileDecoder tile(c, {0, 0}, j2k::SampleFormat::float32);
        for (std::uint32_t y = 0; y < 20; ++y) {
            const float* row = tile.nextRowFloat(0);
            // Dividing by a power of two is exact in float, so no tolerance is needed: 4095 gives
            // 2047 / 4096.
            for (std::uint32_t x = 0; x < 33; ++x) ASSERT_EQ(row[x], (img.planes[0][y * 33 + x] - 2048) / 4096.0f);
        }
    }
    // A signed component is not level shifted: s / 2^B.
    j2ktest::Image signedImg = img;
    for (auto& v : signedImg.planes[0]) v -= 2048;
    const auto scs = encode(signedImg, "-n 3", true);
    j2k::Codestream s;
    s.open(scs.data(), scs.size());
    EXPECT_TRUE(s.isSigned(0));
    j2k::TileDecoder tile(s, {0, 0}, j2k::SampleFormat::float32);
    const float* row = tile.nextRowFloat(0);
    for (std::uint32_t x = 0; x < 33; ++x) ASSERT_EQ(row[x], signedImg.planes[0][x] / 4096.0f);
}

TEST_F(Api, MinimumLevelsCountComponentOverrides) {
    const auto cs = encode(j2ktest::makeImage(64, 64, 3, 8), "-n 6");
    j2ktest::SplitCodestream s = j2ktest::split(cs);
    // COC for component 1: the COD's style with 2 levels.
    std::vector<std::uint8_t> coc = {1, 0};
    // A reference into s.header, so it must be read before the insert below, which may move the
    // segments. The coding style proper starts at byte 5 with the level count, which lands in
    // coc[2].
    const auto& cod = j2ktest::find(s, 0xFF52)->body;
    coc.insert(coc.end(), cod.begin() + 5, cod.end());
    coc[2] = 2;
    s.header.insert(s.header.begin() + 2, {0xFF53, coc});
    const auto edited = j2ktest::join(s);
    j2k::Codestream c;
    c.open(edited.data(), edited.size());
    // The smaller of 5 (from -n 6) and the override's 2. Only header facts are tested: the packets
    // of component 1 still hold five levels, so the edited stream is not fit for decoding.
    EXPECT_EQ(c.minDecompositionLevels(), 2u);
    EXPECT_NO_THROW(c.restrict({0, 0, 2, 0}));
    EXPECT_THROW(c.restrict({0, 0, 3, 0}), j2k::Error);
}

TEST_F(Api, RestartAndIndependentObjects) {
    const auto a = encode(j2ktest::makeImage(90, 70, 3, 12, 1), "-n 4 -I -r 6");
    const auto b = encode(j2ktest::makeImage(50, 30, 1, 8, 2), "-n 2 -t 20,20");
    const auto da = j2ktest::decode(a), db = j2ktest::decode(b);
    j2k::Codestream c;
    for (int round = 0; round < 2; ++round) {
        for (const auto* cs : {&a, &b}) {
            // Reopens the same object without a close in between; the tile of the previous round
            // has already been destroyed.
            c.open(cs->data(), cs->size());
            const auto& want = cs == &a ? da : db;
            EXPECT_EQ(c.componentRect(0), want.rects[0]);
            j2k::TileDecoder t(c, {0, 0}, j2k::SampleFormat::float32);
            EXPECT_EQ(t.rect(0), c.tileRect({0, 0}, 0));
        }
    }
    c.close();
    EXPECT_FALSE(c.isOpen());
    EXPECT_THROW(c.componentCount(), j2k::Error);

    // Several objects on several threads at once, sharing one thread group.
    j2k::ThreadGroup group(3);
    std::vector<std::thread> threads;
    // int rather than bool: vector<bool> packs its elements into shared words, and the threads
    // below would race when writing them.
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop changes it while the threads run. The expected
        // values were decoded without a group, so threaded decoding must give identical floats.
        threads.emplace_back([&, i] {
            const auto& cs = i % 2 ? b : a;
            const auto& want = i % 2 ? db : da;
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && j2ktest::decode(cs, {}, j2k::SampleFormat::float32, &group).values == want.values;
            ok[static_cast<std::size_t>(i)] = same;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST_F(Api, OneOpenTileAtATime) {
    const auto cs = encode(j2ktest::makeImage(40, 40, 1, 8), "-n 2 -t 20,20");
    j2k::Codestream c;
    c.open(cs.data(), cs.size());
    {
        j2k::TileDecoder t(c, {0, 0}, j2k::SampleFormat::float32);
        EXPECT_THROW(j2k::TileDecoder(c, {1, 0}, j2k::SampleFormat::float32), j2k::Error);
        EXPECT_THROW(c.restrict({}), j2k::Error);
        EXPECT_THROW(c.open(cs.data(), cs.size()), j2k::Error);
    }
    // The temporary dies with its statement, so the refusal on the next line comes from tile
    // column 2 lying outside the 2 x 2 grid, not from a tile still open.
    EXPECT_NO_THROW(j2k::TileDecoder(c, {1, 1}, j2k::SampleFormat::fixed16));
    EXPECT_THROW(j2k::TileDecoder(c, {2, 0}, j2k::SampleFormat::fixed16), j2k::Error);
}

struct Capture final : j2k::MessageSink {
    std::string text;
    int messages = 0;
    bool throws = false;
    void putText(std::string_view t) override { text += t; }
    void flush(bool end) override {
        // Only the flush that ends a message counts. The int thrown below cannot be mistaken for
        // the decoder's own j2k::Error.
        if (!end) return;
        ++messages;
        if (throws) throw 0;
    }
};

TEST_F(Api, MessagesGoToTheInstalledSinks) {
    const auto cs = encode(j2ktest::makeImage(20, 20, 1, 8), "-n 2");
    Capture warnings, errors;
    errors.throws = true;
    // Both sinks are locals and must be uninstalled before the test returns. A failed EXPECT still
    // reaches the restoring calls at the end, whereas a failed ASSERT would return before them.
    j2k::MessageSink* oldWarning = j2k::setWarningSink(&warnings);
    j2k::MessageSink* oldError = j2k::setErrorSink(&errors);
    const std::vector<std::uint8_t> noEoc(cs.begin(), cs.end() - 2);
    j2k::Codestream c;
    c.open(noEoc.data(), noEoc.size());
    EXPECT_EQ(warnings.messages, 1);
    EXPECT_NE(warnings.text.find("EOC"), std::string::npos);

    // Thirty bytes end inside the SIZ segment, so the header cannot be read.
    const std::vector<std::uint8_t> broken(cs.begin(), cs.begin() + 30);
    bool caught = false;
    try {
        c.open(broken.data(), broken.size());
    } catch (int code) {
        caught = code == 0;
    }
    EXPECT_TRUE(caught) << "the error sink's exception leaves the call";
    EXPECT_EQ(errors.messages, 1);
    // The object was open on the previous codestream; a failed open leaves it closed.
    EXPECT_FALSE(c.isOpen());

    // A sink that returns: the decoder throws j2k::Error itself.
    errors.throws = false;
    EXPECT_THROW(c.open(broken.data(), broken.size()), j2k::Error);
    EXPECT_EQ(errors.messages, 2);
    j2k::setWarningSink(oldWarning);
    j2k::setErrorSink(oldError);
}

TEST(Messages, LineWrappingSinkBreaksLongMessages) {
    Capture out;
    j2k::LineWrappingSink wrap(out, 20, 4);
    wrap.putText("  one two three four five six seven eight nine ten");
    EXPECT_EQ(out.messages, 0);
    wrap.flush(true);
    EXPECT_EQ(out.messages, 1);
    std::size_t start = 0;
    int lines = 0;
    while (start < out.text.size()) {
        const std::size_t end = out.text.find('\n', start);
        // Has to be fatal: npos + 1 wraps to 0 and the loop would start over for ever. It also
        // requires the last line to end with a newline.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 20u);
        if (lines > 0) {
            EXPECT_EQ(out.text.compare(start, 2, "  "), 0) << "continuation lines keep the indent";
        }
        start = end + 1;
        ++lines;
    }
    // The message has 50 characters, more than two lines of 20 can hold.
    EXPECT_GE(lines, 3);
    out.throws = true;
    wrap.putText("x");
    EXPECT_THROW(wrap.flush(true), int);
}

}  // namespace
