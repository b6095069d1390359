/*
 * Checks how the footer at the end of a clip is found and read in its two forms. ConstructFrom
 * takes a tokenizer over a whole file and the file version, looks at a set distance from the end
 * and returns a footer or null; Parse reads a payload already in memory. Versions 3 and 4 use a
 * 56-byte item, version 5 a block of 4096 bytes whose record positions count in units of 4096.
 * Both forms fill the same fields, with positions in bytes, and a damaged footer is expected to
 * count as no footer.
 */
#include "core/DozFileFooter.h"

#include "ItemSource.h"
#include "V3AItems.h"

#include <gtest/gtest.h>

namespace DUROVAV {
namespace {

using testsupport::BufferOf;
using testsupport::ItemSource;
using v3atest::Bytes;
using v3atest::Code;
using v3atest::Concat;
using v3atest::FooterIndexRecord;
using v3atest::FooterV34;
using v3atest::FooterV5;

// A version 3/4 header item and n zero bytes, so that the footer under test does not stand at the
// start of the file.
Bytes Leading(std::size_t n) { return v3atest::Concat({v3atest::HeaderV34().Item(), Bytes(n)}); }

// The 56 bytes are 8 of item header and 48 of payload, and the item has to begin exactly there.
TEST(DozFileFooter, Version34FootersAreTheLast56Bytes) {
    FooterV34 f;
    f.videoOffsetsPosition = 1000;
    f.videoSizesPosition = 2000;
    f.audioOffsetsPosition = 3000;
    f.audioSizesPosition = 4000;
    f.videoFrameCount = 12;
    f.audioBlockCount = 5;
    f.fileLength = 9999;
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    FooterV34 reos = f;
    reos.id = Code("REOS");
    FooterV34 reof = f;
    reof.id = Code("REOF");
    FooterV34 reoc = f;
    reoc.id = Code("REOC");
    // A payload of 52 makes the item 60 bytes long, so the last 56 start four bytes inside it and
    // do not begin with the identifier. That holds even where the final 48 bytes are a proper
    // payload. A single byte after the footer shifts it in the same way.
    const std::vector<Case> cases = {
        {"REOB", Concat({Leading(100), f.Item()}), true},
        {"REOS", Concat({Leading(100), reos.Item()}), true},
        {"REOF", Concat({Leading(100), reof.Item()}), true},
        {"REOC is version 5 only", Concat({Leading(100), reoc.Item()}), false},
        {"payload 52", Concat({Leading(100), v3atest::Item(Code("REOB"), Concat({f.Payload(), Bytes(4)}))}), false},
        {"payload 52 ending in a 48-byte look-alike",
         Concat({Leading(100), v3atest::Item(Code("REOB"), Concat({Bytes(4), f.Payload()}))}), false},
        {"footer followed by a byte", Concat({Leading(100), f.Item(), Bytes(1)}), false},
        {"cut off", Concat({Leading(100), v3atest::CutShort(f.Item(), 50)}), false},
        {"file shorter than a footer", v3atest::CutShort(f.Item(), 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemSource s(c.file);
        auto footer = DozFileFooter::ConstructFrom(s.tokenizer, 0x300);
        ASSERT_EQ(footer != nullptr, c.found);
        if (footer == nullptr) {
            continue;
        }
        EXPECT_EQ(footer->firstTrackVideoIndexPosition, 1000u);
        EXPECT_EQ(footer->firstTrackVideoIndexWord, 2000u);
        EXPECT_EQ(footer->audioIndexPosition, 3000u);
        EXPECT_EQ(footer->audioIndexWord, 4000u);
        EXPECT_EQ(footer->firstTrackFrameCount, 12u);
        EXPECT_EQ(footer->audioBlockCount, 5u);
        EXPECT_EQ(footer->fileLength, 9999u);
        // This form fills neither the second track nor the auxiliary index, so those fields stay
        // at zero.
        EXPECT_EQ(footer->secondTrackVideoIndexPosition, 0u);
        EXPECT_EQ(footer->auxIndexPosition, 0u);
        EXPECT_EQ(footer->auxBlockCount, 0u);
        EXPECT_EQ(s.tokenizer.Cursor(), 0u) << "the walk is not moved";
    }
}

FooterV5 FullV5Footer() {
    FooterV5 f;
    f.id = Code("REOC");
    // The file length is in bytes, while the record positions below are in units of 4096: 90
    // stands for byte 368640.
    f.fileLength = 100 * 4096;
    f.image = {FooterIndexRecord{Code("rdi", 1), 90, 0x1111, 24}, FooterIndexRecord{Code("rdi", 2), 91, 0x2222, 23},
               FooterIndexRecord{Code("rdi", 3), 92, 0x3333, 22}};
    // The second audio record, with identifier 0, must not displace the first, whose values are
    // the ones checked.
    f.audio = {FooterIndexRecord{Code("ria", 1), 93, 0x4444, 7}, FooterIndexRecord{0, 1, 1, 1}};
    f.aux = {FooterIndexRecord{Code("rix", 1), 94, 0x5555, 3}};
    f.trailing = Bytes(10, 0xEE);
    return f;
}

TEST(DozFileFooter, Version5FooterStarts4096BytesBeforeTheEnd) {
    const FooterV5 f = FullV5Footer();
    ItemSource s(Concat({v3atest::HeaderV5().Item(), Bytes(4096 * 3), f.Block()}));
    auto footer = DozFileFooter::ConstructFrom(s.tokenizer, 0x500);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->fileLength, 100u * 4096);
    EXPECT_EQ(footer->firstTrackVideoIndexPosition, 90u * 4096);
    EXPECT_EQ(footer->firstTrackVideoIndexWord, 0x1111u);
    EXPECT_EQ(footer->firstTrackFrameCount, 24u);
    EXPECT_EQ(footer->secondTrackVideoIndexPosition, 91u * 4096);
    EXPECT_EQ(footer->secondTrackVideoIndexWord, 0x2222u);
    EXPECT_EQ(footer->secondTrackFrameCount, 23u);
    EXPECT_EQ(footer->audioIndexPosition, 93u * 4096);
    EXPECT_EQ(footer->audioIndexWord, 0x4444u);
    EXPECT_EQ(footer->audioBlockCount, 7u);
    EXPECT_EQ(footer->auxIndexPosition, 94u * 4096);
    EXPECT_EQ(footer->auxIndexWord, 0x5555u);
    EXPECT_EQ(footer->auxBlockCount, 3u);

    // Any of the three identifiers; the version decides which lengths count.
    for (std::uint32_t id : {Code("REOB"), Code("REOF")}) {
        FooterV5 other = f;
        other.id = id;
        ItemSource o(Concat({v3atest::HeaderV5().Item(), other.Block()}));
        EXPECT_NE(DozFileFooter::ConstructFrom(o.tokenizer, 0x50A), nullptr) << id;
    }
    // 0x4FF is the last value below version 5, so the same block is judged by the version 3/4
    // rules, which do not accept REOC.
    ItemSource asV34(Concat({v3atest::HeaderV5().Item(), f.Block()}));
    EXPECT_EQ(DozFileFooter::ConstructFrom(asV34.tokenizer, 0x4FF), nullptr);
}

TEST(DozFileFooter, AuxiliaryRecordInsideTheLastBlockIsDropped) {
    struct Case {
        std::uint32_t auxPosition;  // units
        bool kept;
    };
    const std::vector<Case> cases = {
        {98, true}, {99, false}, {100, false}, {0x00100005, true /* bytes computed in 32 bits: 20480 */}};
    // The file is 100 units long, so its last block is unit 99: 98 is kept, 99 and 100 are
    // dropped. 0x00100005 * 4096 is 0x100005000, of which 32 bits keep 0x5000, an early position
    // that passes. Dropping clears position, word and count together, and the parse still
    // succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auxPosition);
        FooterV5 f = FullV5Footer();
        f.aux[0].position = c.auxPosition;
        DozFileFooter footer;
        ASSERT_TRUE(footer.Parse(BufferOf(f.Payload()), 0x500));
        EXPECT_EQ(footer.auxIndexPosition != 0, c.kept);
        EXPECT_EQ(footer.auxBlockCount, c.kept ? 3u : 0u);
        EXPECT_EQ(footer.auxIndexWord, c.kept ? 0x5555u : 0u);
    }
}

TEST(DozFileFooter, DamagedVersion5FootersCountAsNone) {
    struct Case {
        const char* name;
        FooterV5 footer;
    };
    std::vector<Case> cases;
    // At least one image record is required; valid audio and auxiliary records do not make up for
    // it.
    FooterV5 noImage = FullV5Footer();
    noImage.image.clear();
    cases.push_back({"no image record", noImage});
    FooterV5 imagePast = FullV5Footer();
    // The field claims 200 records while three are written, so reading by the count would leave
    // the payload.
    imagePast.imageCountField = 200;
    cases.push_back({"image records past the payload", imagePast});
    FooterV5 audioPast = FullV5Footer();
    audioPast.audioCountField = 90;
    cases.push_back({"audio records past the payload", audioPast});
    FooterV5 trailingPast = FullV5Footer();
    // Ten trailing bytes are present, so a claim of 11 passes the end by one.
    trailingPast.trailingLengthField = 11;
    cases.push_back({"trailing block past the payload", trailingPast});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DozFileFooter footer;
        // Starts as true so that the check below can pass just when Parse itself has answered
        // false.
        bool parsed = true;
        EXPECT_NO_THROW(parsed = footer.Parse(BufferOf(c.footer.Payload()), 0x500));
        EXPECT_FALSE(parsed);
        EXPECT_EQ(footer.firstTrackVideoIndexPosition, 0u) << "nothing half-read is left";
        // The same damage met through a whole file has to give null, not an exception or an empty
        // footer.
        ItemSource s(Concat({v3atest::HeaderV5().Item(), c.footer.Block()}));
        std::unique_ptr<DozFileFooter> found;
        EXPECT_NO_THROW(found = DozFileFooter::ConstructFrom(s.tokenizer, 0x500));
        EXPECT_EQ(found, nullptr);
    }
    DozFileFooter footer;
    EXPECT_FALSE(footer.Parse(nullptr, 0x500));
    EXPECT_FALSE(footer.Parse(BufferOf(Bytes(20)), 0x300)) << "a version 3/4 payload cut short";
}

}  // namespace
}  // namespace DUROVAV
