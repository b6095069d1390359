// The clip saver spreads frames over numbered files, finishing each full file with "REOF" and the last with
// "REOB" (one file) or "REOC"/"REOS"; frame numbers run on across files, every file has its own file UUID and
// the clip's UUID; paths without digits, short digit runs and refused frames stop the clip cleanly.

#include "core/Buffer.h"
#include "core/ClipSaver.h"
#include "core/V3AContainer.h"

#include "ClipFiles.h"
#include "TempFiles.h"
#include "V3AItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::Code;
using v3atest::ReadU16;
using v3atest::ReadU32;
using v3atest::ReadU64;

// A writer whose files fill after three of the test frames (version-3 frames of 600 bytes, version-5 frames
// of one 4096-byte block).
class SmallFiles : public V3AContainer {
protected:
    // Three frames use 3 * 4096 of 24576 bytes, or 1800 of 5500. The rest is left for what the
    // writer counts besides frames. Changing a limit or a test frame's size can change the
    // three-frame split the tests expect.
    std::uint64_t FileLengthLimit(bool version5) const override { return version5 ? 6 * 4096 : 5500; }
};

// UUIDs 1, 2, 3 ... in every byte: the clip's is the first made.
struct CountingUuids {
    // The counter is shared so that copies of this callable continue one sequence; with a plain
    // member, each copy would start again at 1. It is a single byte and wraps after 255, so the
    // values are distinct only over a short clip.
    std::shared_ptr<std::uint8_t> next = std::make_shared<std::uint8_t>(1);
    void operator()(std::uint8_t* uuid) const { std::fill(uuid, uuid + 16, (*next)++); }
};

std::unique_ptr<ClipSaver> SaverWithSmallFiles() {
    // The second argument is a factory for the writer, which is how the small limit reaches the
    // saver. The lambda states its return type because the saver wants the base class pointer, not
    // one to SmallFiles.
    return std::make_unique<ClipSaver>(CountingUuids{},
                                       [] { return std::unique_ptr<ContainerLoader>(std::make_unique<SmallFiles>()); });
}

// Makes a complete version-5 frame item. The seed changes only the compressed bytes, so frames can
// be told apart while their size stays the same. The defaults describe a single-track frame; the
// HDRx test passes its own track and flags.
Bytes V5Item(std::uint8_t seed, std::uint8_t track = 1, std::uint8_t trackFlags = 0x01) {
    v3atest::CompressedV5 c;
    v3atest::TileV5 tile;
    tile.width = 256;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The offsets 0, 20, 40 and 60 advance by the same 20 that is stored in the first word,
        // and all of them lie within the 200 bytes of pattern data.
        tile.components[k].offset = 20 * k;
        tile.components[k].words[0] = 20;
    }
    c.tiles = {tile};
    c.data = v3atest::Pattern(200, seed);
    v3atest::FrameV5 f;
    f.track = track;
    f.trackFlags = trackFlags;
    f.width = 256;
    f.height = 128;
    f.metadata = v3atest::MetadataItems().U32(0x3B, 800).bytes();
    f.compressed = c.Serialise();
    return f.Item();
}

Bytes V3Item(std::uint8_t seed) {
    // The 580 bytes follow the 20 bytes ahead of the boxes.
    return testsupport::V3FrameItem(seed, 580);  // 600 bytes
}

Bytes ItemFor(std::uint32_t version, std::uint8_t seed) { return version >= 0x500 ? V5Item(seed) : V3Item(seed); }

// The frame as the clip interface hands it over: the item in a buffer with the writer's room after it.
struct HeldFrame {
    // The item is copied to the front and the room follows it. Passing less than 4096 makes a
    // buffer the saver must refuse.
    explicit HeldFrame(const Bytes& item, std::uint32_t room = 4096)
        : buffer(static_cast<std::uint32_t>(item.size()) + room), size(static_cast<std::uint32_t>(item.size())) {
        std::copy(item.begin(), item.end(), buffer.GetDataPointer());
    }
    Buffer buffer;
    // Length of the item alone. The room behind it is not included, and the saver is given this
    // value, not the buffer's size.
    std::uint32_t size;
};

// Every call copies the item into a fresh buffer, because the writer changes the front of the
// frame it is handed. The caller's bytes stay as made and can be compared with the file later.
// Without a second item the frame goes in as single-track.
bool Add(ClipSaver& saver, const Bytes& item, const Bytes* second = nullptr) {
    HeldFrame frame(item);
    if (second == nullptr) {
        return saver.AddImageBlock(frame.buffer, frame.size, nullptr, 0);
    }
    HeldFrame other(*second);
    return saver.AddImageBlock(frame.buffer, frame.size, &other.buffer, other.size);
}

// What one written file holds.
struct WrittenFile {
    // Starts at a value other than 0, so a file that is too short to be opened is not mistaken for
    // one that opened.
    std::uint32_t open = 99;
    std::uint32_t footer = 0;
    std::uint32_t privateWord = 0;
    std::uint32_t frames = 0;
    std::array<std::uint8_t, 16> clipUuid{};
    std::array<std::uint8_t, 16> fileUuid{};
    std::vector<std::uint64_t> frameNumbers;
    std::vector<Bytes> payloads;
    std::string clipName;
};

// Takes the footer and both UUIDs straight from the raw bytes, then reads the frames back through
// an ordinary container. The caller states the layout, since the fixed positions differ between
// version 5 and older files.
WrittenFile Inspect(const std::string& path, bool version5) {
    WrittenFile w;
    const Bytes bytes = v3atest::ReadFile(path);
    // The offsets below need a header and a footer: two 4096-byte blocks in version 5, otherwise
    // 324 and 56 bytes. Anything shorter returns early with the starting values.
    if (bytes.size() < (version5 ? 2 * 4096u : 324u + 56u)) {
        return w;
    }
    // The footer's code stands 4 bytes into the last item of the file, which is a whole 4096-byte
    // block in version 5 and 56 bytes in older files.
    w.footer = version5 ? ReadU32(bytes, bytes.size() - 4096 + 4) : ReadU32(bytes, bytes.size() - 56 + 4);
    const std::size_t uuidAt = version5 ? 16 : 20;
    std::copy_n(bytes.begin() + uuidAt, 16, w.clipUuid.begin());
    // The file's UUID follows directly on the clip's: bytes 32 to 47 in version 5, 36 to 51 in
    // older files.
    std::copy_n(bytes.begin() + uuidAt + 16, 16, w.fileUuid.begin());
    V3AContainer container;
    ContainerInfo info;
    w.open = container.OpenFile(path.c_str(), info);
    if (w.open != 0) {
        return w;
    }
    w.privateWord = info.privateWord;
    w.frames = info.videoFrameCount;
    w.clipName = info.clipName;
    for (std::uint32_t n = 1; n <= info.videoFrameCount; ++n) {
        Bytes memory(info.largestVideoItemLength);
        std::uint64_t position = 0;
        std::uint64_t length = 0;
        // A failed read ends the loop, leaving fewer frame numbers and payloads than the frame
        // count states.
        if (!container.GetVideoFrameData(n, memory.data()) || !container.GetVideoFrameInfo(n, position, length)) {
            break;
        }
        // The reported length includes the 8-byte item header, while the data read does not, so
        // the surplus is cut off.
        memory.resize(length - 8);
        // The frame number is 64 bits wide at payload offset 64 in version 5, and 32 bits at
        // offset 4 before. It has to be read before the next line moves the bytes away.
        w.frameNumbers.push_back(version5 ? ReadU64(memory, 64) : ReadU32(memory, 4));
        w.payloads.push_back(std::move(memory));
    }
    return w;
}

// The bytes the writer leaves as they were: version 3 from the boxes on, version 5 from the metadata on.
Bytes Kept(const Bytes& itemOrPayload, bool version5, bool isItem) {
    // Offsets are given for a full item; a payload lacks the 8-byte header, so the same place lies
    // 8 lower. For version 5 that is 88 in an item and 80 in a payload, for version 3 it is 20 and
    // 12.
    const std::size_t at = (version5 ? 88 : 20) - (isItem ? 0 : 8);
    return Bytes(itemOrPayload.begin() + static_cast<std::ptrdiff_t>(at), itemOrPayload.end());
}

// The UUID that CountingUuids makes on its call number v, for direct comparison.
std::array<std::uint8_t, 16> Filled(std::uint8_t v) {
    std::array<std::uint8_t, 16> a;
    a.fill(v);
    return a;
}

TEST(ClipSaver, FullFilesRollOverIntoTheNextNumber) {
    struct Case {
        std::uint32_t version;
        std::uint32_t lastFooter;
    };
    const Case cases[] = {{0x300, Code("REOS")}, {0x401, Code("REOS")}, {0x501, Code("REOC")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.version);
        const bool v5 = c.version >= 0x500;
        v3atest::TempDir dir;
        auto saver = SaverWithSmallFiles();
        ASSERT_EQ(saver->CreateClip(dir.File("A001_C002_001.V3A").c_str(), c.version, 256, 128, 24000, 1001, 7), 0u);
        std::vector<Bytes> items;
        for (std::uint8_t i = 0; i < 7; ++i) {
            items.push_back(ItemFor(c.version, static_cast<std::uint8_t>(i + 1)));
            ASSERT_TRUE(Add(*saver, items.back())) << "frame " << int(i);
        }
        // Closing writes the last file's footer, so it has to come before the files are inspected.
        saver->CloseClip();

        const std::uint32_t perFile[] = {3, 3, 1};
        std::set<std::array<std::uint8_t, 16>> fileUuids;
        // Counts frames over the whole clip and is not reset for each file. The first frame of the
        // second file has index 3 here and must carry number 4.
        std::uint32_t frame = 0;
        for (std::uint32_t k = 1; k <= 3; ++k) {
            SCOPED_TRACE(k);
            const std::string name = "A001_C002_00" + std::to_string(k) + ".V3A";
            const WrittenFile w = Inspect(dir.File(name), v5);
            ASSERT_EQ(w.open, 0u);
            // A file that was filled ends in REOF whatever the version. Only the last footer
            // depends on it: REOS for the two older versions, REOC for version 5.
            EXPECT_EQ(w.footer, k < 3 ? Code("REOF") : c.lastFooter);
            EXPECT_EQ(w.privateWord, k);
            EXPECT_EQ(w.clipUuid, Filled(1));
            fileUuids.insert(w.fileUuid);
            if (!v5) {
                EXPECT_EQ(w.clipName, name);
            }
            // Stops the test on a wrong count, since the loop below indexes the frame lists and
            // the expected items by it.
            ASSERT_EQ(w.frames, perFile[k - 1]);
            for (std::uint32_t i = 0; i < w.frames; ++i, ++frame) {
                EXPECT_EQ(w.frameNumbers[i], frame + 1u);
                EXPECT_EQ(Kept(w.payloads[i], v5, false), Kept(items[frame], v5, true));
            }
        }
        EXPECT_EQ(fileUuids.size(), 3u);
        // No file may reuse the clip's own UUID, which is the first one made.
        EXPECT_EQ(fileUuids.count(Filled(1)), 0u);
        EXPECT_FALSE(std::filesystem::exists(dir.File("A001_C002_004.V3A")));
    }
}

TEST(ClipSaver, OneFrameClipIsOneFileEndingInREOB) {
    for (const std::uint32_t version : {0x300u, 0x502u}) {
        SCOPED_TRACE(version);
        v3atest::TempDir dir;
        ClipSaver saver;
        const std::string path = dir.File("snap_001.V3A");
        ASSERT_EQ(saver.CreateClip(path.c_str(), version, 256, 128, 25, 1, 0), 0u);
        // Nothing is written before the first frame.
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(Add(saver, ItemFor(version, 9)));
        saver.CloseClip();
        const WrittenFile w = Inspect(path, version >= 0x500);
        ASSERT_EQ(w.open, 0u);
        EXPECT_EQ(w.footer, Code("REOB"));
        EXPECT_EQ(w.frames, 1u);
        // This saver uses its own UUIDs, whose values are not known in advance. The test can only
        // ask that the clip's is not zero and differs from the file's.
        EXPECT_NE(w.clipUuid, w.fileUuid);
        EXPECT_NE(w.clipUuid, Filled(0));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

TEST(ClipSaver, TheFirstFileIsNumberOneWhateverThePathSays) {
    v3atest::TempDir dir;
    ClipSaver saver;
    // The digits in the path give the width of the number, not its value: 042 becomes 001.
    ASSERT_EQ(saver.CreateClip(dir.File("clip_042.V3A").c_str(), 0x300, 256, 128, 24, 1, 0), 0u);
    ASSERT_TRUE(Add(saver, V3Item(1)));
    saver.CloseClip();
    EXPECT_TRUE(std::filesystem::exists(dir.File("clip_001.V3A")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("clip_042.V3A")));
}

TEST(ClipSaver, TheDigitRunAndTheFileLimitEndTheClip) {
    struct Case {
        const char* name;
        std::uint32_t lastFile;  // the last file that can be made
        const char* lastName;
    };
    // Two digits run out at 99. Four digits could count to 9999, but the saver's own limit ends
    // the clip at file 999, so the last name keeps its leading zero.
    const Case cases[] = {
        {"clip_01.V3A", 99, "clip_99.V3A"},
        {"clip_0001.V3A", 999, "clip_0999.V3A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::TempDir dir;
        auto saver = SaverWithSmallFiles();
        ASSERT_EQ(saver->CreateClip(dir.File(c.name).c_str(), 0x300, 256, 128, 24, 1, 0), 0u);
        std::uint32_t written = 0;
        // The bound lies 5 frames past the expected end, so a saver that never refuses makes the
        // test fail instead of running on. The seed wraps every 256 frames, which does no harm
        // because contents are not compared here.
        while (written < 3 * c.lastFile + 5 && Add(*saver, V3Item(static_cast<std::uint8_t>(written)))) {
            ++written;
        }
        // Three frames per file make 297 frames for 99 files and 2997 for 999.
        EXPECT_EQ(written, 3 * c.lastFile);
        // Later frames are refused too, and no file past the last is made.
        EXPECT_FALSE(Add(*saver, V3Item(1)));
        saver->CloseClip();
        EXPECT_TRUE(std::filesystem::exists(dir.File(c.lastName)));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), c.lastFile);
        const WrittenFile last = Inspect(dir.File(c.lastName), false);
        EXPECT_EQ(last.frames, 3u);
        EXPECT_EQ(last.frameNumbers.back(), 3u * c.lastFile);
    }
}

TEST(ClipSaver, APathWithoutDigitsHoldsOneFile) {
    v3atest::TempDir dir;
    auto saver = SaverWithSmallFiles();
    const std::string path = dir.File("clip.V3A");
    ASSERT_EQ(saver->CreateClip(path.c_str(), 0x501, 256, 128, 24, 1, 0), 0u);
    for (std::uint8_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(Add(*saver, V5Item(i)));
    }
    // The next file would have the same name: the frame is refused.
    EXPECT_FALSE(Add(*saver, V5Item(3)));
    saver->CloseClip();
    const WrittenFile w = Inspect(path, true);
    ASSERT_EQ(w.open, 0u);
    EXPECT_EQ(w.frames, 3u);
    // The file was full when the fourth frame was tried, so it was already finished with REOF.
    // Closing the clip afterwards does not turn that into REOB.
    EXPECT_EQ(w.footer, Code("REOF"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ClipSaver, RefusedCallsWriteNothing) {
    v3atest::TempDir dir;
    const std::string path = dir.File("c_001.V3A");
    {
        // Before CreateClip, and after a refused CreateClip.
        ClipSaver saver;
        EXPECT_FALSE(Add(saver, V3Item(1)));
        // A null and an empty path both give error 1, and the saver goes on refusing frames as it
        // did before any clip was created.
        EXPECT_EQ(saver.CreateClip(nullptr, 0x300, 256, 128, 24, 1, 0), 1u);
        EXPECT_EQ(saver.CreateClip("", 0x300, 256, 128, 24, 1, 0), 1u);
        EXPECT_FALSE(Add(saver, V3Item(1)));
    }
    ClipSaver saver;
    ASSERT_EQ(saver.CreateClip(path.c_str(), 0x501, 256, 128, 24, 1, 0), 0u);
    {
        // Sizes of 0, and buffers without the writer's room after the item.
        HeldFrame frame(V5Item(1));
        // One byte less than the 4096 bytes of room the writer needs, which pins the limit
        // exactly. It is tried below as first and as second frame.
        HeldFrame cramped(V5Item(1), 4095);
        HeldFrame second(V5Item(2, 2));
        EXPECT_FALSE(saver.AddImageBlock(frame.buffer, 0, nullptr, 0));
        EXPECT_FALSE(saver.AddImageBlock(frame.buffer, frame.size, &second.buffer, 0));
        EXPECT_FALSE(saver.AddImageBlock(cramped.buffer, cramped.size, nullptr, 0));
        EXPECT_FALSE(saver.AddImageBlock(frame.buffer, frame.size, &cramped.buffer, cramped.size));
        // A buffer with no memory must be refused even though the stated length of 600 is not
        // zero.
        Buffer empty(nullptr, 0);
        EXPECT_FALSE(saver.AddImageBlock(empty, 600, nullptr, 0));
    }
    // The refusals above come before any file is made, so the path is still free.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A frame the writer cannot take (no version-5 compressed data).
    Bytes broken = V5Item(1);
    // Clears one byte behind the metadata that V5Item puts at offset 88. The index is tied to that
    // layout, so changing the item's metadata means adjusting it here.
    broken[96 + 32 + 1] = 0;
    EXPECT_FALSE(Add(saver, broken));
    saver.CloseClip();
}

TEST(ClipSaver, AnExistingFileIsNeverReplaced) {
    v3atest::TempDir dir;
    const Bytes kept = v3atest::Pattern(5000, 7);
    const std::string path = dir.Write("c_001.V3A", kept);
    ClipSaver saver;
    ASSERT_EQ(saver.CreateClip(path.c_str(), 0x300, 256, 128, 24, 1, 0), 0u);
    // The file is created with the first frame, so CreateClip succeeds and the clash shows only
    // here. The second frame is refused as well: the saver does not move on to number 2.
    EXPECT_FALSE(Add(saver, V3Item(1)));
    EXPECT_FALSE(Add(saver, V3Item(2)));
    saver.CloseClip();
    EXPECT_EQ(v3atest::ReadFile(path), kept);
    EXPECT_FALSE(std::filesystem::exists(dir.File("c_002.V3A")));
}

TEST(ClipSaver, SecondTrackFramesGoIntoTheSameFiles) {
    v3atest::TempDir dir;
    // The empty factory leaves the saver with its normal writer and normal file limit, so four
    // pairs fit into one file without a rollover.
    ClipSaver saver(CountingUuids{}, {});
    const std::string path = dir.File("hdr_001.V3A");
    ASSERT_EQ(saver.CreateClip(path.c_str(), 0x509, 256, 128, 24, 1, 0), 0u);
    for (std::uint8_t i = 0; i < 4; ++i) {
        // An HDRx pair: both track records say so.
        const Bytes a = V5Item(i, 1, 0x13);
        // Adding 100 to the seed gives the second track other data than the first track's frame of
        // the same pair.
        const Bytes x = V5Item(static_cast<std::uint8_t>(i + 100), 2, 0x03);
        ASSERT_TRUE(Add(saver, a, &x));
    }
    // A frame without its second-track frame does not fit the file.
    EXPECT_FALSE(Add(saver, V5Item(9)));
    saver.CloseClip();
    V3AContainer container;
    ContainerInfo info;
    ASSERT_EQ(container.OpenFile(path.c_str(), info), 0u);
    EXPECT_EQ(info.videoFrameCount, 4u);
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    // The frame count above is one for each pair, not 8, and the second track is reached by the
    // same numbers, up to 4.
    EXPECT_TRUE(container.GetVideoFrame2Info(4, position, length));
}

TEST(ClipSaver, FilenameIsTheLastPathElement) {
    // A slash or backslash starts a new element only if another kind of character follows it. In
    // "/a/b/" the last such place is before the b, so the trailing slash stays in the name;
    // "dir//" has no such place and comes back whole.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/b/clip_001.V3A", "clip_001.V3A"},
        {"C:\\media\\clip.V3A", "clip.V3A"},
        {"mixed/dir\\x.v3a", "x.v3a"},
        {"clip.V3A", "clip.V3A"},
        {"/a/b/", "b/"},
        {"dir//", "dir//"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetFilename(c.path), c.name) << c.path;
    }
    EXPECT_EQ(GetFilename(nullptr), nullptr);
}

TEST(ClipSaver, CreateUuidMakesFreshIdentities) {
    std::uint8_t a[16] = {};
    std::uint8_t b[16] = {};
    CreateUuid(a);
    CreateUuid(b);
    // Both arrays start as zeros, so a call that wrote nothing would leave them equal and fail
    // here.
    EXPECT_FALSE(std::equal(a, a + 16, b));
    EXPECT_FALSE(std::all_of(a, a + 16, [](std::uint8_t v) { return v == 0; }));
}

}  // namespace
}  // namespace DUROVAV
