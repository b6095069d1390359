/*
 * Runs one set of checks on a TokenStream over a 256-byte Buffer and again on one over a file with
 * the same bytes, so both kinds of source must behave alike. The fixture builds the stream, and
 * the tests compare what lands in a target Buffer with the kept content. Reads and accepted seeks
 * move the stream's position, while a refused read leaves it where it was. The last two tests
 * cover a file alone: one whose handle is closed between reads and one never opened.
 */
#include "core/Buffer.h"
#include "core/File.h"
#include "core/TokenStream.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::Pattern;

// The same stream behaviour over a buffer and over a file.
class StreamTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        content_ = Pattern(256, 3);
        if (GetParam()) {
            path_ = dir_.Write("s.bin", content_);
            ASSERT_TRUE(file_.OpenFileForRead(path_.c_str()));
            stream_ = std::make_unique<TokenStream>(file_);
        } else {
            source_ = std::make_unique<Buffer>(content_.data(), static_cast<std::uint32_t>(content_.size()));
            stream_ = std::make_unique<TokenStream>(*source_);
        }
    }

    bool Holds(const Buffer& b, std::size_t at, std::size_t n) const {
        return std::memcmp(b.GetDataPointer(), content_.data() + at, n) == 0;
    }

    // Members are destroyed in reverse order: the stream goes before the Buffer or File it was
    // built on, and the File before its directory.
    v3atest::TempDir dir_;
    std::string path_;
    Bytes content_;
    File file_;
    std::unique_ptr<Buffer> source_;
    std::unique_ptr<TokenStream> stream_;
};

TEST_P(StreamTest, GetBytesCopiesAndCountsDown) {
    TokenStream& s = *stream_;
    EXPECT_EQ(s.Size(), 256u);
    Buffer b(16);
    b.SkipBytes(3);
    ASSERT_TRUE(s.GetBytes(b, 10));
    EXPECT_TRUE(Holds(b, 0, 10));
    EXPECT_EQ(b.GetReadPosition(), 3u) << "the target's read position is not touched";
    EXPECT_EQ(s.Remaining(), 246u);
    // Without a count the read fills the whole window: 16 bytes from offset 10, so 246 - 16 = 230
    // remain.
    ASSERT_TRUE(s.GetBytes(b));
    EXPECT_TRUE(Holds(b, 10, 16));
    EXPECT_EQ(s.Remaining(), 230u);
}

TEST_P(StreamTest, GetBytesRefusals) {
    TokenStream& s = *stream_;
    Buffer b(16);
    EXPECT_FALSE(s.GetBytes(b, 0));
    EXPECT_FALSE(s.GetBytes(b, 17)) << "more than the window";
    ASSERT_TRUE(s.SeekFromEnd(5));
    EXPECT_FALSE(s.GetBytes(b, 6)) << "more than remains";
    EXPECT_EQ(s.Remaining(), 5u);
    ASSERT_TRUE(s.GetBytes(b, 5));
    EXPECT_EQ(s.Remaining(), 0u);
    EXPECT_FALSE(s.GetBytes(b, 1)) << "nothing remains";
}

TEST_P(StreamTest, Seeks) {
    TokenStream& s = *stream_;
    Buffer b(4);
    // A distance of 0 is refused by all three seeks, so SeekFromEnd(256), the full size, is the
    // way back to the start further down.
    EXPECT_FALSE(s.SeekFromStart(0));
    EXPECT_FALSE(s.SeekFromStart(257));
    ASSERT_TRUE(s.SeekFromStart(256));
    EXPECT_EQ(s.Remaining(), 0u);
    ASSERT_TRUE(s.SeekFromStart(100));
    EXPECT_EQ(s.Remaining(), 156u);
    EXPECT_FALSE(s.SeekFromCurrentPosition(0));
    EXPECT_FALSE(s.SeekFromCurrentPosition(157));
    // The refusals before this must not have moved the stream: it still stands at 100, so 20 more
    // leads to 120.
    ASSERT_TRUE(s.SeekFromCurrentPosition(20));
    ASSERT_TRUE(s.GetBytes(b));
    EXPECT_TRUE(Holds(b, 120, 4));
    EXPECT_FALSE(s.SeekFromEnd(0));
    EXPECT_FALSE(s.SeekFromEnd(257));
    ASSERT_TRUE(s.SeekFromEnd(256));
    EXPECT_EQ(s.Remaining(), 256u);
    ASSERT_TRUE(s.GetBytes(b));
    EXPECT_TRUE(Holds(b, 0, 4));
}

TEST_P(StreamTest, GetBytesAtReadsPositionZeroOnlyAtTheStart) {
    TokenStream& s = *stream_;
    Buffer b(8);
    ASSERT_TRUE(s.GetBytesAt(b, 0)) << "a fresh stream stands at 0";
    EXPECT_TRUE(Holds(b, 0, 8));
    ASSERT_TRUE(s.GetBytesAt(b, 8)) << "already there";
    EXPECT_TRUE(Holds(b, 8, 8));
    ASSERT_TRUE(s.GetBytesAt(b, 200));
    EXPECT_TRUE(Holds(b, 200, 8));
    // The last read left the stream at 208; position 0 is served only while the stream already
    // stands there.
    EXPECT_FALSE(s.GetBytesAt(b, 0));
    EXPECT_FALSE(s.GetBytesAt(b, 252)) << "only 4 bytes there";
    EXPECT_FALSE(s.GetBytesAt(b, 300));
}

INSTANTIATE_TEST_SUITE_P(BufferAndFile, StreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Buffer"; });

TEST(StreamOverFile, ReadAfterHandleClosedForNowContinuesWhereTheStreamStands) {
    v3atest::TempDir dir;
    const Bytes content = Pattern(4096, 5);
    const std::string path = dir.Write("c.v3a", content);
    File file;
    ASSERT_TRUE(file.OpenFileForRead(path.c_str()));
    TokenStream s(file);
    Buffer b(16);
    ASSERT_TRUE(s.GetBytesAt(b, 1000));
    // The read of 16 bytes at 1000 left the stream at 1016, and the next one must go on from
    // there.
    file.CloseHandleForNow();
    ASSERT_TRUE(s.GetBytes(b));
    EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), content.data() + 1016, 16));
}

TEST(StreamOverFile, MissingFileGivesAnEmptyStream) {
    File file;
    TokenStream s(file);
    EXPECT_EQ(s.Size(), 0u);
    Buffer b(4);
    EXPECT_FALSE(s.GetBytes(b));
}

}  // namespace
}  // namespace DUROVAV
