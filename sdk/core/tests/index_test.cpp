/*
 * Checks the position and length tables that locate video, audio and auxiliary blocks, and the
 * parser that loads them from a file. The store tests feed it raw payloads, then read back counts,
 * offsets, sizes and maxima. Version 3/4 tables come as separate offset and size arrays holding
 * byte offsets, while version 5 tables hold entries whose positions count 4096-byte units. The
 * parser tests build whole files in memory, put the item positions into the store first and then
 * call Parse, which reads them from there. Several tests reuse one store across loads, so the
 * order of their steps matters.
 */
#include "core/DozFileIndex.h"
#include "core/IndexStore.h"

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
using v3atest::IndexEntryV5;
using v3atest::IndexV5;
using v3atest::TableItem;

// Builds a complete table item and drops its first 8 bytes, because the store's loaders take the
// payload without the item header.
Bytes TablePayload(const std::vector<std::uint32_t>& entries, std::size_t length) {
    Bytes item = TableItem(Code("RDVO"), entries, static_cast<std::uint32_t>(length));
    return Bytes(item.begin() + 8, item.end());
}

std::unique_ptr<Buffer> V5Table(const IndexV5& index) { return BufferOf(index.Payload()); }

TEST(TempIndexStore, AddsAndRemoves) {
    TempIndexStore list;
    // Removing from an empty list has to leave the count at 0 rather than wrap below it.
    list.RemoveLastIndex();
    EXPECT_EQ(list.GetCount(), 0u);
    list.AddIndex(10, 20, 30);
    list.AddIndex(40, 50, 60);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetItem(1).position, 40u);
    EXPECT_EQ(list.GetItem(1).length, 50u);
    EXPECT_EQ(list.GetItem(1).third, 60u);
    list.RemoveLastIndex();
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(IndexStore, Version34TablesCountUpToTheFirstZeroSize) {
    IndexStore store;
    // The fifth size is 0, so the count ends at 4 and the sixth entry is out of reach although its
    // size is 100. Offset 4 therefore reads as 0, not as the 500 held in the table.
    ASSERT_TRUE(store.LoadVideoTable(BufferOf(TablePayload({100, 200, 300, 400, 500, 600}, 504)),
                                     BufferOf(TablePayload({100, 100, 100, 150, 0, 100}, 504))));
    EXPECT_EQ(store.GetVideoCount(), 4u);
    EXPECT_EQ(store.GetMaximumVideoSize(), 150u);
    EXPECT_EQ(store.GetVideoOffset(3), 400u);
    EXPECT_EQ(store.GetVideoSize(3), 150);
    EXPECT_EQ(store.GetVideoOffset(4), 0u);
    EXPECT_EQ(store.GetVideoSize(4), 0) << "the count";
    EXPECT_EQ(store.GetAudioSize(0), 0) << "no table";
    EXPECT_EQ(store.GetAudioOffset(0), 0u);

    struct Case {
        const char* name;
        std::size_t offsetsLength;
        std::size_t sizesLength;
        bool nullOffsets;
    };
    // Each row breaks one condition of a load. The 506 row has equal lengths, so it can be refused
    // just for not being whole 32-bit words.
    const std::vector<Case> refused = {
        {"lengths differ", 504, 508, false}, {"not a multiple of 4", 506, 506, false}, {"null", 504, 504, true}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(store.LoadAudioTable(c.nullOffsets ? nullptr : BufferOf(Bytes(c.offsetsLength)),
                                          BufferOf(TablePayload({4}, c.sizesLength))));
    }
    EXPECT_EQ(store.GetVideoCount(), 4u) << "a refused load leaves other tables alone";
}

TEST(IndexStore, Version5EntrySizes) {
    struct Case {
        const char* name;
        std::uint8_t sizeWords;
        std::vector<std::uint32_t> words;  // of the one entry after its position
        std::int32_t size;
    };
    // The first size word decides. If it is negative as a signed number it becomes the size
    // itself, as with 0xFFFFFFFF giving -1; otherwise the last word is the length, so {0x10, 0x20,
    // 0x30} gives 0x30. With one size word, the same word plays both parts.
    const std::vector<Case> cases = {
        {"missing block", 2, {0xFFFFFFFF, 0x00020000}, -1},
        {"last word is the length", 2, {0x00010000, 0x00020000}, 0x00020000},
        {"one size word", 1, {0x00030000}, 0x00030000},
        {"three size words", 3, {0x10, 0x20, 0x30}, 0x30},
        {"first negative of three", 3, {0x80000005, 0x20, 0x30}, static_cast<std::int32_t>(0x80000005)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexV5 index;
        index.sizeWordsPerEntry = c.sizeWords;
        index.entries = {IndexEntryV5{0x00001234, c.words}};
        IndexStore store;
        ASSERT_TRUE(store.LoadDZMCVideoTable(V5Table(index)));
        ASSERT_EQ(store.GetVideoCount(), 1u);
        EXPECT_EQ(store.GetVideoOffset(0), 0x00001234u * 4096);
        EXPECT_EQ(store.GetVideoSize(0), c.size);
        // A negative size must not enter the unsigned maximum, where -1 would become the largest
        // value there is.
        EXPECT_EQ(store.GetMaximumVideoSize(), c.size > 0 ? static_cast<std::uint32_t>(c.size) : 0u);
    }
}

TEST(IndexStore, Version5CountsAndRefusals) {
    IndexV5 index;
    // A negative size marks a missing block but does not end the count; a zero size does. The
    // entries at 1, 3, 5 and 6 count, the one at 7 ends the table, and the 9999 after it must not
    // raise the maximum above 7000.
    index.entries = {{1, {1, 5000}}, {3, {1, 7000}}, {5, {0xFFFFFFFF, 0}}, {6, {1, 6000}}, {7, {1, 0}}, {8, {1, 9999}}};
    IndexStore store;
    ASSERT_TRUE(store.LoadDZMCVideoTable(V5Table(index)));
    EXPECT_EQ(store.GetVideoCount(), 4u) << "cut at the first zero size";
    EXPECT_EQ(store.GetMaximumVideoSize(), 7000u);
    EXPECT_EQ(store.GetVideoSize(2), -1);

    IndexV5 noWords;
    // Entries without size words have no length to read, so the load succeeds with a count of 0.
    noWords.sizeWordsPerEntry = 0;
    noWords.entries = {{1, {}}, {2, {}}};
    ASSERT_TRUE(store.LoadDZMCAudioTable(V5Table(noWords)));
    EXPECT_EQ(store.GetAudioCount(), 0u);

    // A partial entry at the end is not counted.
    Bytes partial = index.Payload();
    // An entry here takes 12 bytes, a 4-byte position and two 4-byte size words. Keeping 12 + 8
    // bytes of entries leaves one whole entry and two thirds of the next.
    partial.resize(60 + 12 + 8);
    ASSERT_TRUE(store.LoadDZMCVideoTable(BufferOf(partial)));
    EXPECT_EQ(store.GetVideoCount(), 1u);

    EXPECT_FALSE(store.LoadDZMCVideoTable(nullptr));
    EXPECT_FALSE(store.LoadDZMCVideoTable(BufferOf(Bytes(70))));
    EXPECT_FALSE(store.LoadDZMCVideoTable(BufferOf(Bytes(56)))) << "shorter than its entry-size field";
    // The refused loads above leave the count from the partial table in place.
    EXPECT_EQ(store.GetVideoCount(), 1u);
}

TEST(IndexStore, AuxiliaryMaximumCountsDataLengths) {
    IndexV5 index;
    index.sizeWordsPerEntry = 2;
    // A length replaces the running maximum if it is still larger after 96 is taken off, and it is
    // then stored whole. Here 500 is followed by 550 (454, not above 500), then 700 (604, above
    // 500), which gives 700. The 50 is smaller than 96, so the subtraction must not wrap to a huge
    // unsigned value.
    index.entries = {{1, {1, 500}}, {2, {1, 550}}, {3, {1, 700}}, {4, {1, 50}}};
    IndexStore store;
    ASSERT_TRUE(store.LoadDZMCAuxTable(V5Table(index)));
    EXPECT_EQ(store.GetAuxCount(), 4u);
    EXPECT_EQ(store.GetMaximumAuxSize(), 700u);
    EXPECT_EQ(store.GetAuxOffset(1), 2u * 4096);

    IndexV5 first;
    first.entries = {{1, {1, 500}}, {2, {1, 550}}};
    ASSERT_TRUE(store.LoadDZMCAuxTable(V5Table(first)));
    EXPECT_EQ(store.GetMaximumAuxSize(), 500u) << "550 - 96 is not above 500";

    IndexV5 noWords;
    noWords.sizeWordsPerEntry = 0;
    ASSERT_TRUE(store.LoadDZMCAuxTable(V5Table(noWords)));
    // The entry's position is 1, yet the offset reads as 0 and not 4096, since the table has no
    // size words.
    EXPECT_EQ(store.GetAuxOffset(0), 0u);
}

TEST(IndexStore, ScanTablesReplaceAVersion5Table) {
    IndexV5 index;
    index.entries = {{1, {1, 5000}}, {3, {1, 7000}}};
    IndexStore store;
    ASSERT_TRUE(store.LoadDZMCVideoTable(V5Table(index)));
    TempIndexStore empty;
    EXPECT_EQ(store.LoadVideoTable(empty), 0u);
    EXPECT_EQ(store.GetVideoCount(), 2u) << "an empty list changes nothing";

    // The new list must also switch the way offsets are read. If the version 5 form stayed in
    // force, 1324 would be taken as a block number and multiplied by 4096.
    TempIndexStore scan;
    scan.AddIndex(324, 1000, 0);
    scan.AddIndex(1324, 3000, 0);
    scan.AddIndex(4324, 2000, 0);
    EXPECT_EQ(store.LoadVideoTable(scan), 3u);
    EXPECT_EQ(store.GetVideoOffset(1), 1324u) << "read in the version 3/4 form";
    EXPECT_EQ(store.GetVideoSize(2), 2000);
    EXPECT_EQ(store.GetMaximumVideoSize(), 3000u);
    EXPECT_EQ(store.LoadAudioTable(scan), 3u);
    EXPECT_EQ(store.GetAudioOffset(0), 324u);
}

// A version 3/4 file with its four index items.
struct Locations {
    // File positions of the four items. ApplyTo puts the positions of the size tables into the
    // store's two "Word" fields, which is where Parse looks for them in version 3/4 files.
    std::uint32_t videoOffsets = 0, videoSizes = 0, audioOffsets = 0, audioSizes = 0;
    void ApplyTo(IndexStore& store) const {
        store.videoIndexPosition = videoOffsets;
        store.videoIndexWord = videoSizes;
        store.audioIndexPosition = audioOffsets;
        store.audioIndexWord = audioSizes;
    }
};

struct V34IndexFile {
    Bytes bytes;
    Locations locations;
};

// Writes the header and then the four tables, with offsets 1000, 2000, 3000 and so on for the
// given sizes. sizesPayload changes the length of RDVS alone, which lets a test make it differ
// from RDVO.
V34IndexFile MakeV34IndexFile(const std::vector<std::uint32_t>& videoSizes, std::size_t sizesPayload = 504) {
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < videoSizes.size(); ++i) {
        offsets.push_back(static_cast<std::uint32_t>(1000 * (i + 1)));
    }
    v3atest::ByteWriter w(v3atest::HeaderV34().Item());
    V34IndexFile f;
    // The writer's size is taken before each item is added, so it is the position at which that
    // item starts.
    f.locations.videoOffsets = static_cast<std::uint32_t>(w.Size());
    w.Raw(TableItem(Code("RDVO"), offsets));
    f.locations.videoSizes = static_cast<std::uint32_t>(w.Size());
    w.Raw(TableItem(Code("RDVS"), videoSizes, static_cast<std::uint32_t>(sizesPayload)));
    f.locations.audioOffsets = static_cast<std::uint32_t>(w.Size());
    w.Raw(TableItem(Code("RDAO"), {7000}));
    f.locations.audioSizes = static_cast<std::uint32_t>(w.Size());
    w.Raw(TableItem(Code("RDAS"), {64}));
    f.bytes = w.Take();
    return f;
}

TEST(DozFileIndex, Version34ItemsNeedAllFour) {
    V34IndexFile f = MakeV34IndexFile({600, 700, 800});
    {
        ItemSource s(f.bytes);
        IndexStore store;
        f.locations.ApplyTo(store);
        ASSERT_TRUE(DozFileIndex::Parse(s.tokenizer, store, 0x300));
        EXPECT_EQ(store.GetVideoCount(), 3u);
        EXPECT_EQ(store.GetVideoOffset(2), 3000u);
        EXPECT_EQ(store.GetVideoSize(2), 800);
        EXPECT_EQ(store.GetAudioCount(), 1u);
        EXPECT_EQ(store.GetAudioSize(0), 64);
        // Parse moves about the file to reach the items and must put the cursor back where it was.
        EXPECT_EQ(s.tokenizer.Cursor(), 0u);
    }
    struct Case {
        const char* name;
        std::uint32_t Locations::*word;
        std::uint32_t value;
    };
    // Each row changes a single position through a pointer to member, and the file is rebuilt for
    // each, so one bad item out of four is enough to refuse the file.
    const std::vector<Case> cases = {
        {"RDVO position wrong", &Locations::videoOffsets, 0},
        {"RDVS position points at RDVO", &Locations::videoSizes, f.locations.videoOffsets},
        {"RDAO beyond the file", &Locations::audioOffsets, 1000000},
        {"RDAS position inside an item", &Locations::audioSizes, f.locations.audioSizes + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V34IndexFile damaged = MakeV34IndexFile({600, 700, 800});
        damaged.locations.*c.word = c.value;
        ItemSource s(damaged.bytes);
        IndexStore store;
        damaged.locations.ApplyTo(store);
        EXPECT_FALSE(DozFileIndex::Parse(s.tokenizer, store, 0x400));
    }
    V34IndexFile unequal = MakeV34IndexFile({600, 700}, 1016);
    ItemSource s(unequal.bytes);
    IndexStore store;
    unequal.locations.ApplyTo(store);
    EXPECT_FALSE(DozFileIndex::Parse(s.tokenizer, store, 0x300)) << "RDVO and RDVS of different lengths";
}

TEST(DozFileIndex, Version5ItemsWithOptionalAudioAndAux) {
    IndexV5 video;
    video.id = Code("RII", 2);
    video.entries = {{1, {1, 5000}}, {3, {1, 6000}}};
    IndexV5 audio;
    audio.id = Code("RIA", 1);
    audio.entries = {{5, {1, 400}}};
    IndexV5 aux;
    aux.id = Code("RIX", 1);
    aux.entries = {{6, {1, 300}}};
    v3atest::ByteWriter w(v3atest::HeaderV5().Item());
    w.PadTo(4096);
    const std::uint32_t videoAt = static_cast<std::uint32_t>(w.Size());
    w.Raw(video.Item()).PadTo(4096);
    const std::uint32_t audioAt = static_cast<std::uint32_t>(w.Size());
    w.Raw(audio.Item()).PadTo(4096);
    const std::uint32_t auxAt = static_cast<std::uint32_t>(w.Size());
    w.Raw(aux.Item()).PadTo(4096);
    const Bytes file = w.Take();

    struct Case {
        const char* name;
        std::uint32_t video, audio, aux;
        bool parsed;
        std::uint32_t audioCount, auxCount;
    };
    // Position 0 means "not there" for audio and aux, which are optional, but it is an error for
    // video. A position that leads to an item of another kind is refused, even though that item is
    // itself well formed.
    const std::vector<Case> cases = {
        {"all three", videoAt, audioAt, auxAt, true, 1, 1},
        {"no audio index", videoAt, 0, auxAt, true, 0, 1},
        {"video only", videoAt, 0, 0, true, 0, 0},
        {"audio at the video item", videoAt, videoAt, 0, false, 0, 0},
        {"aux at the audio item", videoAt, audioAt, audioAt, false, 0, 0},
        {"video beyond the file", 0x7FFFF000, 0, 0, false, 0, 0},
        {"video position 0", 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemSource s(file);
        // The header item is read before Parse is called, so parsing starts here from a tokenizer
        // that has already moved on.
        ASSERT_TRUE(s.tokenizer.NextToken());
        IndexStore store;
        store.videoIndexPosition = c.video;
        store.audioIndexPosition = c.audio;
        store.auxIndexPosition = c.aux;
        EXPECT_EQ(DozFileIndex::Parse(s.tokenizer, store, 0x500), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(store.GetVideoCount(), 2u);
            EXPECT_EQ(store.GetVideoSize(1), 6000);
            EXPECT_EQ(store.GetAudioCount(), c.audioCount);
            EXPECT_EQ(store.GetAuxCount(), c.auxCount);
        }
    }
}

}  // namespace
}  // namespace DUROVAV
