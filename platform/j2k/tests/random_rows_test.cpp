// Random-access rows of a decoded tile: the same samples as the sequential rows, from any thread
// and in any order, and refused outside the tile or in the other format.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

// Compares two ways of reading a decoded tile: by row index from several threads, and in sequence
// from one. The test walks through encodings, discard levels, tiles and both sample formats, and
// hands each new TileDecoder to expectSameRows. That function fills its copies through rowAt first
// and only then consumes the sequence through nextRow, which can be done once per decoder.
class RandomRows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    }
    j2ktest::TempDir dir_;
};

template <typename Sample>
const Sample* rowAt(const j2k::TileDecoder& tile, std::uint32_t c, std::uint32_t y) {
    // The choice has to be made at compile time: the branch for the other format returns a pointer
    // that does not convert to const Sample*, so a plain if would not compile.
    if constexpr (std::is_same_v<Sample, float>) {
        return tile.rowFloat(c, y);
    } else {
        return tile.rowFixed16(c, y);
    }
}

template <typename Sample>
const Sample* nextRow(j2k::TileDecoder& tile, std::uint32_t c) {
    // Unlike rowAt, this takes the tile by non-const reference, because taking a row moves the
    // component's sequence on.
    if constexpr (std::is_same_v<Sample, float>) {
        return tile.nextRowFloat(c);
    } else {
        return tile.nextRowFixed16(c);
    }
}

// Rows of every component of the tile read at random by several threads at once (bottom to top,
// interleaved), then compared bit for bit with the rows nextRow* hands out.
template <typename Sample>
void expectSameRows(j2k::TileDecoder& tile) {
    const std::uint32_t first = tile.firstComponent();
    const std::uint32_t count = tile.componentCount();
    std::vector<std::vector<Sample>> copies(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const j2k::Rect r = tile.rect(first + i);
        // Sized before any thread starts, so the buffers stay put while the readers fill them. No
        // lock is needed, as no two readers write the same row.
        copies[i].assign(std::size_t{r.width()} * r.height(), Sample{});
    }
    constexpr std::uint32_t kReaders = 4;
    std::vector<std::thread> readers;
    for (std::uint32_t t = 0; t < kReaders; ++t) {
        // t is captured by value because the loop changes it; the rest can be references, since
        // the threads are joined before those variables go away.
        readers.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < count; ++i) {
                const j2k::Rect r = tile.rect(first + i);
                // Reader t takes every fourth row counted from the bottom. With 10 rows, reader 1
                // gets k = 1, 5, 9, which are rows 8, 4 and 0.
                for (std::uint32_t k = t; k < r.height(); k += kReaders) {
                    const std::uint32_t y = r.height() - 1 - k;
                    const Sample* row = rowAt<Sample>(tile, first + i, y);
                    std::memcpy(copies[i].data() + std::size_t{y} * r.width(), row, r.width() * sizeof(Sample));
                }
            }
        });
    }
    for (std::thread& t : readers) t.join();

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t c = first + i;
        const j2k::Rect r = tile.rect(c);
        for (std::uint32_t y = 0; y < r.height(); ++y) {
            const Sample* row = nextRow<Sample>(tile, c);
            // Comparing bytes is stricter than comparing floats: 0.0f and -0.0f would count as
            // different.
            ASSERT_EQ(std::memcmp(row, copies[i].data() + std::size_t{y} * r.width(), r.width() * sizeof(Sample)), 0)
                << "component " << c << " row " << y;
            // Taking rows does not move the random-access ones.
            ASSERT_EQ(rowAt<Sample>(tile, c, y), row);
        }
        // Rows are counted from the top of the tile, so the height is the first index out of
        // range.
        EXPECT_THROW(rowAt<Sample>(tile, c, r.height()), j2k::Error);
    }
    EXPECT_THROW(rowAt<Sample>(tile, first + count, 0), j2k::Error);
}

TEST_F(RandomRows, EqualSequentialRowsInEveryTileLevelAndFormat) {
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        {"reversible, tiled", "-n 3 -t 40,30"},
        {"irreversible, tiled", "-I -n 3 -t 48,36 -r 8"},
        {"irreversible, one tile", "-I -n 3 -r 6"},
    };
    // The size is no multiple of the tile sizes, so edge tiles are cut short: 97 columns in tiles
    // of 48 leave a last tile one sample wide.
    const j2ktest::Image img = j2ktest::makeImage(97, 83, 3, 12, 5);
    j2k::ThreadGroup group(3);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto bytes = j2ktest::opjCompress(img, cs.args, dir_);
        ASSERT_FALSE(bytes.empty());
        j2k::Codestream c;
        c.open(bytes.data(), bytes.size());
        // -n 3 gives two decomposition levels, so discard takes the values 0 and 1.
        for (std::uint32_t discard = 0; discard < c.minDecompositionLevels(); ++discard) {
            SCOPED_TRACE(discard);
            // With one level discarded, just components 1 and 2 are kept, so component numbers no
            // longer start at 0 and code that confuses them with loop indexes fails.
            c.restrict({discard == 1 ? 1u : 0u, discard == 1 ? 2u : 3u, discard, 0});
            const j2k::TileRange tiles = c.validTiles();
            for (std::uint32_t ty = tiles.first.y; ty < tiles.first.y + tiles.down; ++ty) {
                for (std::uint32_t tx = tiles.first.x; tx < tiles.first.x + tiles.across; ++tx) {
                    SCOPED_TRACE(testing::Message() << "tile " << tx << "," << ty);
                    {
                        j2k::TileDecoder tile(c, {tx, ty}, j2k::SampleFormat::fixed16, &group);
                        // The refused call comes before the comparison, which thus also shows that
                        // the tile is still usable after the error.
                        EXPECT_THROW(tile.rowFloat(tile.firstComponent(), 0), j2k::Error);
                        expectSameRows<std::int16_t>(tile);
                    }
                    {
                        j2k::TileDecoder tile(c, {tx, ty}, j2k::SampleFormat::float32, &group);
                        EXPECT_THROW(tile.rowFixed16(tile.firstComponent(), 0), j2k::Error);
                        expectSameRows<float>(tile);
                    }
                }
            }
        }
    }
}

}  // namespace
