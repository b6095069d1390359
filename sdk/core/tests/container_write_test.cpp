/*
 * Checks what V3AContainer writes and when it refuses to. Create takes the header data from a
 * first frame without storing that frame, AddImageBlock appends frames, and CloseFile adds the
 * index items and the footer, so the tests inspect the bytes after closing. Writer wraps this
 * order for one file in a temporary folder, while ReadBack opens the result with a second
 * container to show that both halves agree. Subclasses that lower FileLengthLimit bring the
 * full-file behaviour within reach of a few small frames. The expected offsets are worked out by
 * hand from the sizes that V3Frame and V5Frame produce.
 */
#include "core/V3AContainer.h"

#include "ClipFiles.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace DUROVAV {
namespace {

using namespace testsupport;
using v3atest::Bytes;
using v3atest::Code;
using v3atest::Pattern;
using v3atest::ReadU16;
using v3atest::ReadU32;
using v3atest::ReadU64;

// The two identifiers share no byte value, so the layout tests would notice them being swapped in
// the header.
const std::uint8_t kClipUuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::uint8_t kFileUuid[16] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
                                    0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xF0};

// A frame item with room for the writer, handed over as a VideoTrack.
struct Frame {
    // The size is read from the member, not from the moved parameter. That works because bytes is
    // declared before size, and because the initialisers run before the body adds the 4096 spare
    // bytes, which therefore do not count as frame data.
    explicit Frame(Bytes item) : bytes(std::move(item)), size(static_cast<std::uint32_t>(bytes.size())) {
        bytes.resize(bytes.size() + 4096);
    }
    // Points into this object's own buffer, so the Frame must outlive the call that uses the
    // track.
    VideoTrack Track() { return VideoTrack{bytes.data(), size}; }
    // Gives the item as it stands now. After AddImageBlock the tests compare this with the file,
    // frame number included, so it has to be taken after the call.
    Bytes Item() const { return Bytes(bytes.begin(), bytes.begin() + size); }
    Bytes bytes;
    std::uint32_t size;
};

// A version-3 frame item of exactly `size` bytes.
Frame V3Frame(std::uint32_t size, std::uint8_t seed = 1) { return Frame(V3FrameItem(seed, size - 20)); }

// A version-5 frame item whose compressed data holds one tile of four components.
Frame V5Frame(std::size_t dataBytes = 200, std::uint8_t seed = 1, std::uint8_t trackFlags = 0x01,
              Bytes metadata = v3atest::MetadataItems().U32(0x3B, 800).bytes()) {
    // One tile makes the compressed part 24 + 168 + 176 = 368 bytes before its data, rounded up to
    // 384. With the default 8 bytes of metadata, rounded up to 32, the whole item is 96 + 32 + 384
    // + dataBytes, or 712 bytes for 200.
    v3atest::CompressedV5 c;
    v3atest::TileV5 tile;
    tile.width = 4096;
    // The components start at 0, 20, 40 and 60 within the data. The last one, 60, is the value
    // that the writer's index record depends on.
    for (std::uint32_t k = 0; k < 4; ++k) {
        tile.components[k].offset = 20 * k;
        tile.components[k].words[0] = 20;
    }
    c.tiles = {tile};
    c.data = Pattern(dataBytes, seed);
    v3atest::FrameV5 f;
    f.trackFlags = trackFlags;
    f.metadata = std::move(metadata);
    f.compressed = c.Serialise();
    return Frame(f.Item());
}

// The first size word a version-5 frame's record holds: where tile 0's last component starts.
std::uint32_t FirstSizeWord(const Frame& f) {
    // Metadata length is the 16-bit word at 94, and the compressed part starts after the metadata,
    // padded to 32. For a default frame that is 96 + 32 = 128, and the answer is 128 + 384 + 60 =
    // 572. The word at 152 is the offset of the tile's fourth component.
    const std::uint32_t data = 96 + static_cast<std::uint32_t>(v3atest::RoundUp(ReadU16(f.bytes, 94), 32));
    return data + static_cast<std::uint32_t>(v3atest::RoundUp(24 + 168 + 176, 32)) + ReadU32(f.bytes, data + 152);
}

// Drives one container through Create, Add and Close on a file of its own. The folder is declared
// first because path_ is built from it, and it is destroyed last, after the container.
class Writer {
public:
    explicit Writer(std::uint32_t version, std::uint32_t privateWord = 1)
        : version_(version), privateWord_(privateWord), path_(dir_.File("out.v3a")) {}
    // The first frame serves as a pattern for the header and is not stored, so a test has to pass
    // it to Add as well. With into, another container writes to this Writer's path; Add and Close
    // then do not apply, as they work on container_.
    std::uint32_t Create(Frame& first, Frame* second = nullptr, V3AContainer* into = nullptr) {
        V3AContainer& c = into != nullptr ? *into : container_;
        VideoTrack s = second != nullptr ? second->Track() : VideoTrack{};
        return c.Create(path_.c_str(), version_, kClipUuid, kFileUuid, privateWord_, 1, 4096, 2160, 24000, 1001, 0x99,
                        "A001_C001_0101AB.v3a", first.Track(), second != nullptr ? &s : nullptr);
    }
    // VideoTrack s lives until the call returns, which is long enough for the pointer passed to
    // it. A null second stands for a pair without a second-track frame.
    std::uint32_t Add(Frame& first, Frame* second = nullptr) {
        VideoTrack s = second != nullptr ? second->Track() : VideoTrack{};
        return container_.AddImageBlock(first.Track(), second != nullptr ? &s : nullptr);
    }
    // The index and footer are written by CloseFile, so reading the file before it would show
    // frames alone.
    Bytes Close() {
        container_.CloseFile();
        return v3atest::ReadFile(path_);
    }
    const std::string& Path() const { return path_; }
    V3AContainer& Container() { return container_; }

private:
    v3atest::TempDir dir_;
    std::uint32_t version_;
    std::uint32_t privateWord_;
    std::string path_;
    V3AContainer container_;
};

Bytes Payload(const Bytes& item) { return Bytes(item.begin() + 8, item.end()); }

// Reads every frame back through the container.
std::vector<Bytes> ReadBack(const std::string& path, ContainerInfo& info, bool second = false) {
    V3AContainer reader;
    std::vector<Bytes> frames;
    // A file that does not open gives an empty list, which differs from a frame that cannot be
    // read: that one adds an empty entry and keeps the positions of the others.
    if (reader.OpenFile(path.c_str(), info) != 0) {
        return frames;
    }
    for (std::uint32_t n = 1; n <= info.videoFrameCount; ++n) {
        // Exactly the reported largest length, with no reserve, so the reading also depends on
        // that figure being right.
        std::vector<std::uint8_t> memory(info.largestVideoItemLength);
        std::uint64_t position = 0, length = 0;
        const bool ok =
            second ? reader.GetVideoFrame2Data(n, memory.data()) && reader.GetVideoFrame2Info(n, position, length)
                   : reader.GetVideoFrameData(n, memory.data()) && reader.GetVideoFrameInfo(n, position, length);
        frames.push_back(ok ? Bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(length - 8))
                            : Bytes{});
    }
    return frames;
}

// Follows a version 3 file byte by byte: header, frames padded so that the next item starts at a
// multiple of 512, four index items of 512 bytes, and a 56-byte footer. The header itself is not
// padded, so the first frame starts at 324.
TEST(V3AContainerWrite, Version3FileLayout) {
    Writer w(0x300);
    Frame first = V3Frame(1000, 1);
    Frame second = V3Frame(1020, 2);
    ASSERT_EQ(w.Create(first), 0u);
    ASSERT_EQ(w.Add(first), 0u);
    ASSERT_EQ(w.Add(second), 0u);
    const Bytes file = w.Close();

    // Header: 324 bytes.
    EXPECT_EQ(ReadU32(file, 0), 324u);
    EXPECT_EQ(ReadU32(file, 4), Code("DOZ1"));
    EXPECT_EQ(file[8], 3u);
    EXPECT_EQ(ReadU16(file, 10), 0x5231u);
    EXPECT_EQ(ReadU32(file, 12), 0x99u);
    EXPECT_EQ(ReadU32(file, 16), 1u);
    EXPECT_EQ(0, std::memcmp(file.data() + 20, kClipUuid, 16));
    EXPECT_EQ(0, std::memcmp(file.data() + 36, kFileUuid, 16));
    EXPECT_EQ(ReadU32(file, 52), 4096u);
    EXPECT_EQ(ReadU32(file, 60), 24000u);
    EXPECT_EQ(ReadU16(file, 64), 1001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 67)), "A001_C001_0101AB.v3a");
    // A 1000-byte frame at 324 ends at 1324: a 212-byte padding item follows.
    EXPECT_EQ(ReadU32(file, 324), 1000u);
    EXPECT_EQ(ReadU32(file, 328), Code("DOZV"));
    EXPECT_EQ(ReadU32(file, 336), 1u) << "the frame number";
    EXPECT_EQ(ReadU32(file, 1324), 212u);
    EXPECT_EQ(ReadU32(file, 1328), Code("RPAD"));
    // A frame ending 4 bytes before a 512 boundary: 4 + 512 bytes of padding.
    EXPECT_EQ(ReadU32(file, 1536), 1020u);
    EXPECT_EQ(ReadU32(file, 1536 + 12), 2u);
    // A padding item needs 8 bytes for its own length and identifier. The 4 bytes up to 2560
    // cannot hold that, so the padding runs on to 3072.
    EXPECT_EQ(ReadU32(file, 2556), 516u);
    // Index items and footer.
    EXPECT_EQ(ReadU32(file, 3072), 512u);
    EXPECT_EQ(ReadU32(file, 3076), Code("RDVO"));
    // The entries begin after the 8-byte item header. RDVO lists the frame positions, and RDVS at
    // 3584 lists the lengths in the same order, without padding.
    EXPECT_EQ(ReadU32(file, 3080), 324u);
    EXPECT_EQ(ReadU32(file, 3084), 1536u);
    EXPECT_EQ(ReadU32(file, 3584 + 4), Code("RDVS"));
    EXPECT_EQ(ReadU32(file, 3584 + 8), 1000u);
    EXPECT_EQ(ReadU32(file, 3584 + 12), 1020u);
    // Nothing but video was written, yet both audio index items are present and the footer gives
    // their positions.
    EXPECT_EQ(ReadU32(file, 4096 + 4), Code("RDAO"));
    EXPECT_EQ(ReadU32(file, 4608 + 4), Code("RDAS"));
    ASSERT_EQ(file.size(), 5120u + 56);
    const std::size_t footer = 5120;
    EXPECT_EQ(ReadU32(file, footer), 56u);
    EXPECT_EQ(ReadU32(file, footer + 4), Code("REOB"));
    // The footer lists the four index positions in file order, then the numbers of frames and
    // audio blocks, the file length with the footer itself included, and the largest frame.
    EXPECT_EQ(ReadU32(file, footer + 8), 3072u);
    EXPECT_EQ(ReadU32(file, footer + 12), 3584u);
    EXPECT_EQ(ReadU32(file, footer + 16), 4096u);
    EXPECT_EQ(ReadU32(file, footer + 20), 4608u);
    EXPECT_EQ(ReadU32(file, footer + 24), 2u);
    EXPECT_EQ(ReadU32(file, footer + 28), 0u);
    EXPECT_EQ(ReadU32(file, footer + 32), file.size());
    EXPECT_EQ(ReadU32(file, footer + 36), 1020u);

    ContainerInfo info;
    const std::vector<Bytes> frames = ReadBack(w.Path(), info);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Payload(first.Item()));
    EXPECT_EQ(frames[1], Payload(second.Item()));
    EXPECT_EQ(info.majorVersion, 3u);
    EXPECT_EQ(info.frameRateDenominator, 1001u);
    EXPECT_EQ(info.audioBlockCount, 0u);
}

// In version 5 the items are padded to 4096 bytes while their length words keep the unpadded size.
// Positions in the index and the footer can therefore be stored as multiples of 4096.
TEST(V3AContainerWrite, Version5FileLayout) {
    Writer w(0x50A);
    std::vector<Frame> frames;
    // The three figures taken off are the frame header, the padded metadata and the padded
    // compressed header, so the item comes to exactly 10000 bytes.
    frames.push_back(V5Frame(10000 - 96 - 32 - 384, 1));
    for (std::uint8_t k = 2; k <= 5; ++k) {
        frames.push_back(V5Frame(300, k));
    }
    ASSERT_EQ(frames[0].size, 10000u);
    ASSERT_EQ(w.Create(frames[0]), 0u);
    // frames[0] is used a second time here, because Create took just its header data; the file
    // ends up with five frames, not six.
    for (Frame& f : frames) {
        ASSERT_EQ(w.Add(f), 0u);
    }
    const Bytes file = w.Close();

    // Header: the first frame's first 64 bytes, then the track record and the metadata; 4096 bytes.
    const std::uint16_t m = ReadU16(frames[0].bytes, 94);
    EXPECT_EQ(ReadU32(file, 0), m + 94u);
    EXPECT_EQ(ReadU32(file, 4), Code("DOZ2"));
    // The minor version is 1, from the frame, although Create was asked for 0x50A. The reader
    // reports the same at the end of this test.
    EXPECT_EQ(ReadU32(file, 8), 0x05015232u);
    EXPECT_EQ(file[14], 12u) << "alignment bits from the frame's check word";
    EXPECT_EQ(0, std::memcmp(file.data() + 16, kClipUuid, 16));
    EXPECT_EQ(ReadU16(file, 48), 1u);
    EXPECT_EQ(file[64], 1u);
    EXPECT_EQ(file[67], 1u);
    EXPECT_EQ(ReadU32(file, 68), Code("rdi", 1));
    // The track record starts at 68 and is 24 bytes long, so the metadata length follows at 92 and
    // the metadata at 94. That is where the 94 in the header length comes from.
    EXPECT_EQ(ReadU32(file, 68 + 8), 4096u);
    EXPECT_EQ(file[68 + 16], 0x01u);
    EXPECT_EQ(file[68 + 17], 2u);
    EXPECT_EQ(ReadU16(file, 68 + 18), 1001u);
    EXPECT_EQ(ReadU32(file, 68 + 20), 24000u);
    EXPECT_EQ(ReadU16(file, 92), m);
    // A 10,000-byte frame is written as 12,288 bytes.
    EXPECT_EQ(ReadU32(file, 4096), 10000u);
    EXPECT_EQ(ReadU32(file, 4100), Code("RDI", 1));
    EXPECT_EQ(ReadU64(file, 4096 + 72), 1u);
    EXPECT_EQ(ReadU32(file, 4096 + 12288), frames[1].size);
    EXPECT_EQ(ReadU64(file, 4096 + 12288 + 72), 2u);
    // One "RII" of length 12 × 5 + 68 = 128, written as 4096 bytes.
    const std::size_t index = 4096 + 12288 + 4 * 4096;
    EXPECT_EQ(ReadU32(file, index), 128u);
    EXPECT_EQ(ReadU32(file, index + 4), Code("RII", 1));
    EXPECT_EQ(file[index + 64], 2u);
    EXPECT_EQ(ReadU32(file, index + 68), 1u);
    // For this frame the word is 572, counted from the start of the frame item and not from the
    // start of the file.
    EXPECT_EQ(ReadU32(file, index + 72), FirstSizeWord(frames[0]));
    EXPECT_EQ(ReadU32(file, index + 76), 10000u) << "the record holds the unpadded length";
    // Records are 12 bytes long and start with a position in blocks of 4096. The first frame
    // starts in block 1 and takes three, so the second one starts in block 4.
    EXPECT_EQ(ReadU32(file, index + 68 + 12), 4u);
    // Footer: the last 4096 bytes.
    ASSERT_EQ(file.size(), index + 2 * 4096);
    const std::size_t footer = index + 4096;
    EXPECT_EQ(ReadU32(file, footer), m + 24u + 82);
    EXPECT_EQ(ReadU32(file, footer + 4), Code("REOB"));
    EXPECT_EQ(ReadU32(file, footer + 68), file.size());
    EXPECT_EQ(file[footer + 76], 1u);
    EXPECT_EQ(file[footer + 79], 1u);
    EXPECT_EQ(ReadU32(file, footer + 80), Code("rdi", 1));
    // The index is at 4096 + 12288 + 16384 = 32768, which is stored as 8.
    EXPECT_EQ(ReadU32(file, footer + 84), index / 4096);
    EXPECT_EQ(ReadU32(file, footer + 88), 10000u) << "largest frame";
    EXPECT_EQ(ReadU32(file, footer + 92), 5u);
    EXPECT_EQ(ReadU64(file, footer + 96), 5u) << "last frame number";
    EXPECT_EQ(ReadU16(file, footer + 104), ReadU16(frames[4].bytes, 94)) << "the latest frame's metadata";

    ContainerInfo info;
    const std::vector<Bytes> read = ReadBack(w.Path(), info);
    ASSERT_EQ(read.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(read[k], Payload(frames[k].Item())) << k;
    }
    EXPECT_EQ(info.largestVideoItemLength, 10000u);
    EXPECT_EQ(info.minorVersion, 1u) << "taken from the frame";
}

// The identifier that closes a file depends on how the file ended and on the private word. A full
// file gets REOF whatever the private word is; otherwise private word 1 gives REOB, and a higher
// one gives REOS in version 3 and REOC in version 5.
TEST(V3AContainerWrite, FooterKinds) {
    struct Case {
        std::uint32_t version;
        std::uint32_t privateWord;
        bool full;
        std::uint32_t id;
    };
    const std::vector<Case> cases = {
        {0x300, 1, false, Code("REOB")}, {0x300, 2, false, Code("REOS")}, {0x300, 1, true, Code("REOF")},
        {0x500, 1, false, Code("REOB")}, {0x500, 3, false, Code("REOC")}, {0x500, 2, true, Code("REOF")},
    };
    class Small : public V3AContainer {
    protected:
        // Six blocks for version 5: header, index and footer take one each, which leaves room for
        // three frames of one block at most. The loop below offers eight, so the limit must be
        // met.
        std::uint64_t FileLengthLimit(bool version5) const override { return version5 ? 5 * 4096 + 4096 : 4096; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.version << " private " << c.privateWord << " full " << c.full);
        Writer w(c.version, c.privateWord);
        const bool v5 = c.version >= 0x500;
        Frame f = v5 ? V5Frame() : V3Frame(600);
        Small small;
        V3AContainer& container = c.full ? small : w.Container();
        ASSERT_EQ(w.Create(f, nullptr, &container), 0u);
        std::uint32_t answer = 0;
        int written = 0;
        // Stops at the first refusal. Without the lowered limit all eight frames go in and the
        // answer stays 0.
        for (int k = 0; k < 8 && answer == 0; ++k) {
            Frame next = v5 ? V5Frame() : V3Frame(600);
            answer = container.AddImageBlock(next.Track(), nullptr);
            written += answer == 0;
        }
        EXPECT_EQ(answer, c.full ? 1u : 0u);
        container.CloseFile();
        const Bytes file = v3atest::ReadFile(w.Path());
        // A version 5 footer is padded like the other items and starts 4096 bytes before the end;
        // the version 3 footer is exactly the last 56 bytes.
        const std::size_t footer = v5 ? file.size() - 4096 : file.size() - 56;
        EXPECT_EQ(ReadU32(file, footer + 4), c.id);
        ContainerInfo info;
        // Frames that were refused must leave no trace, so the reader has to find the number that
        // was accepted.
        EXPECT_EQ(ReadBack(w.Path(), info).size(), static_cast<std::size_t>(written));
    }
}

// Create answers 1 when the path is null or taken, 4 when an argument or the first frame is unfit,
// and 2 when the file cannot be created.
TEST(V3AContainerWrite, CreateAnswers) {
    v3atest::TempDir dir;
    const std::string existing = dir.Write("exists.v3a", Pattern(10));
    Frame v3 = V3Frame(600);
    Frame v5 = V5Frame();
    Frame shortV3 = V3Frame(511);
    // One byte less than the 96-byte frame header, so the metadata length at its end is cut in
    // half.
    Frame shortV5(v3atest::CutShort(V5Frame().Item(), 95));
    // The header needs 94 bytes besides the metadata, and 94 + 4003 = 4097 is one byte more than
    // its 4096-byte buffer holds.
    Frame longMetadata = V5Frame(200, 1, 1, Pattern(4003));
    struct Case {
        const char* name;
        const char* path;
        std::uint32_t version;
        const std::uint8_t* uuid;
        const std::uint8_t* second;
        std::uint32_t privateWord;
        std::uint64_t firstFrame;
        Frame* frame;
        bool secondTrack;
        std::uint32_t expected;
    };
    const std::string fresh = dir.File("fresh.v3a");
    const std::string noFolder = dir.File("no/such/folder.v3a");
    const std::vector<Case> cases = {
        {"null path", nullptr, 0x300, kClipUuid, kFileUuid, 1, 1, &v3, false, 1},
        {"existing file", existing.c_str(), 0x300, kClipUuid, kFileUuid, 1, 1, &v3, false, 1},
        {"first frame number 0", fresh.c_str(), 0x300, kClipUuid, kFileUuid, 1, 0, &v3, false, 4},
        {"no clip UUID", fresh.c_str(), 0x300, nullptr, kFileUuid, 1, 1, &v3, false, 4},
        {"no second block", fresh.c_str(), 0x300, kClipUuid, nullptr, 1, 1, &v3, false, 4},
        {"private word 0", fresh.c_str(), 0x300, kClipUuid, kFileUuid, 0, 1, &v3, false, 4},
        {"second track in version 4", fresh.c_str(), 0x4FF, kClipUuid, kFileUuid, 1, 1, &v3, true, 4},
        {"version-3 frame shorter than 512", fresh.c_str(), 0x300, kClipUuid, kFileUuid, 1, 1, &shortV3, false, 4},
        {"version-5 frame cut short", fresh.c_str(), 0x500, kClipUuid, kFileUuid, 1, 1, &shortV5, false, 4},
        {"metadata too long for the header", fresh.c_str(), 0x500, kClipUuid, kFileUuid, 1, 1, &longMetadata, false, 4},
        {"folder missing", noFolder.c_str(), 0x300, kClipUuid, kFileUuid, 1, 1, &v3, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3AContainer container;
        VideoTrack secondFrame = c.frame->Track();
        EXPECT_EQ(container.Create(c.path, c.version, c.uuid, c.second, c.privateWord, c.firstFrame, 4096, 2160, 24, 1,
                                   0, "x", c.frame->Track(), c.secondTrack ? &secondFrame : nullptr),
                  c.expected);
        // A refusal must not leave a file behind. The rows share this path, so a leftover would
        // also make the later ones answer 1 as an existing file.
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    EXPECT_EQ(v3atest::ReadFile(existing), Pattern(10)) << "an existing file is not truncated";
    V3AContainer container;
    // After the refusals the same path still takes a valid call.
    EXPECT_EQ(container.Create(fresh.c_str(), 0x500, kClipUuid, kFileUuid, 1, 1, 4096, 2160, 24, 1, 0, "x", v5.Track(),
                               nullptr),
              0u);
}

// A frame that is damaged or missing its data answers 3. In version 5, a second frame that does
// not match the number of tracks given to Create answers 4, while version 3 answers 3 to a second
// frame.
TEST(V3AContainerWrite, AddImageBlockAnswers) {
    Frame bad5 = V5Frame();
    bad5.bytes[96 + 32 + 1] = 0x15;  // compressed data signature
    // This keeps 100 bytes of the compressed part. The tile record runs from 24 to 192 and the
    // offset the index needs is at 152, so that word is gone.
    Frame tooShort5(v3atest::CutShort(V5Frame().Item(), 96 + 32 + 100));
    Frame wordPastEnd = V5Frame();
    v3atest::ByteWriter patch(wordPastEnd.bytes);
    // Replaces the last component's offset, 60 in an intact frame, with one that points far
    // outside the frame, so no first size word can be found.
    patch.PatchU32(96 + 32 + 152, 0x7FFFFFFF);
    wordPastEnd.bytes = patch.Take();
    Frame hugeMetadata = V5Frame();
    // This is the high byte of a big-endian 16-bit length. The low byte keeps its 8, so the length
    // becomes 0x1008, or 4104.
    hugeMetadata.bytes[94] = 0x10;  // metadata length 4096 and more
    Frame nullData = V3Frame(600);
    struct Case {
        const char* name;
        std::uint32_t version;
        bool twoTracks;
        // A callable instead of a frame, because some rows need a null pointer, a zero size or a
        // second track, which a plain Frame cannot express.
        std::function<std::uint32_t(V3AContainer&)> add;
        std::uint32_t expected;
    };
    // The frame is captured by reference, so the frames used in the table must live as long as the
    // table does.
    auto one = [](Frame& f) { return [&f](V3AContainer& c) { return c.AddImageBlock(f.Track(), nullptr); }; };
    Frame v3 = V3Frame(600);
    Frame v3short = V3Frame(511);
    Frame v5 = V5Frame();
    const std::vector<Case> cases = {
        {"good version 3", 0x300, false, one(v3), 0},
        {"version-3 frame shorter than 512", 0x300, false, one(v3short), 3},
        {"null data", 0x300, false,
         [](V3AContainer& c) {
             return c.AddImageBlock(VideoTrack{nullptr, 600}, nullptr);
         },
         3},
        {"size 0", 0x300, false,
         [&](V3AContainer& c) {
             return c.AddImageBlock(VideoTrack{v3.bytes.data(), 0}, nullptr);
         },
         3},
        {"second frame in version 3", 0x300, false,
         [&](V3AContainer& c) {
             VideoTrack s = v3.Track();
             return c.AddImageBlock(v3.Track(), &s);
         },
         3},
        {"second frame without a second track", 0x500, false,
         [&](V3AContainer& c) {
             VideoTrack s = v5.Track();
             return c.AddImageBlock(v5.Track(), &s);
         },
         4},
        {"no second frame with a second track", 0x500, true, one(v5), 4},
        {"bad compressed-data signature", 0x500, false, one(bad5), 3},
        {"cut inside the tile records", 0x500, false, one(tooShort5), 3},
        {"component offset past the frame", 0x500, false, one(wordPastEnd), 3},
        {"metadata longer than the header buffer", 0x500, false, one(hugeMetadata), 3},
        {"good version 5", 0x500, false, one(v5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file for each row, so that an earlier refusal cannot influence the next answer.
        Writer w(c.version);
        Frame first = c.version >= 0x500 ? V5Frame() : V3Frame(600);
        Frame secondTrack = V5Frame();
        ASSERT_EQ(w.Create(first, c.twoTracks ? &secondTrack : nullptr), 0u);
        EXPECT_EQ(c.add(w.Container()), c.expected);
    }
    V3AContainer closed;
    EXPECT_EQ(closed.AddImageBlock(v3.Track(), nullptr), 3u) << "no file open for writing";
}

// In a two-track file the second-track frame of a pair is written first. With version 0x500 the
// two tracks also exchange their places, which shows in the header records, the frame identifiers
// and the footer records, while the reader must still return the caller's first track as the main
// one.
TEST(V3AContainerWrite, TwoTrackFilesAndTheExchange) {
    struct Case {
        std::uint32_t version;
        bool exchanged;
    };
    for (const Case& c : {Case{0x509, false}, Case{0x500, true}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.version);
        Writer w(c.version);
        // Four bytes of item header and 36 characters make 40 bytes. The first-track frames keep
        // the default 8 bytes, so the length alone tells whose metadata was copied.
        const Bytes metadata40 = v3atest::MetadataItems().Text(0x02, std::string(36, 'c')).bytes();
        std::vector<Frame> firsts, seconds;
        for (std::uint8_t k = 0; k < 3; ++k) {
            // Data lengths differ between the tracks and grow with k, so the third frame is the
            // largest of its track and a mix-up of the tracks would change the footer.
            firsts.push_back(V5Frame(300 + k, static_cast<std::uint8_t>(10 + k), 0x13));
            seconds.push_back(V5Frame(500 + k, static_cast<std::uint8_t>(20 + k), 0x03, metadata40));
        }
        ASSERT_EQ(w.Create(firsts[0], &seconds[0]), 0u);
        // A pair whose second frame fails the check is refused whole.
        Frame bad = V5Frame();
        // Breaks the signature of the compressed part. The first frame of the pair is valid, so a
        // writer that stored frames one at a time could leave half a pair behind.
        bad.bytes[96 + 32 + 1] = 0;
        ASSERT_EQ(w.Add(firsts[0], &bad), 3u);
        // The three pairs take blocks 1 to 6. Had the refused pair written anything, the index
        // items would not start at block 7.
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(w.Add(firsts[k], &seconds[k]), 0u);
        }
        const Bytes file = w.Close();
        // Header: two track records; the metadata comes from the second-track frame.
        EXPECT_EQ(ReadU32(file, 0), 40u + 118);
        EXPECT_EQ(file[64], 2u);
        EXPECT_EQ(file[68 + 16], c.exchanged ? 0x03u : 0x13u);
        EXPECT_EQ(file[68 + 24 + 16], c.exchanged ? 0x13u : 0x03u);
        EXPECT_EQ(ReadU16(file, 116), 40u);
        // Frames: the second-track frame first; the track bytes swap with the exchange.
        EXPECT_EQ(ReadU32(file, 4096 + 4), Code("RDI", c.exchanged ? 1 : 2));
        EXPECT_EQ(ReadU32(file, 2 * 4096 + 4), Code("RDI", c.exchanged ? 2 : 1));
        // Index items: slot k holds the frames whose identifier ends in k + 1.
        const std::size_t rii1 = 4096 * 7;
        const std::size_t rii2 = 4096 * 8;
        EXPECT_EQ(ReadU32(file, rii1 + 4), Code("RII", 1));
        EXPECT_EQ(ReadU32(file, rii2 + 4), Code("RII", 2));
        // Follows the first record of each index item to its frame: the stored block number times
        // 4096 is the position, and the last byte of the identifier there must match the index
        // item's own track number.
        for (std::size_t rii : {rii1, rii2}) {
            const std::uint32_t frameAt = ReadU32(file, rii + 68) * 4096;
            EXPECT_EQ(ReadU32(file, frameAt + 4) & 0xFF, rii == rii1 ? 1u : 2u);
        }
        const std::size_t footer = file.size() - 4096;
        // The header used the second-track metadata, but the footer has 8 bytes of it, since the
        // first-track frame is the later one in each pair. The 48 is two track records of 24
        // bytes.
        EXPECT_EQ(ReadU32(file, footer), 8u + 48 + 82) << "the metadata of the latest frame, a first-track one";
        EXPECT_EQ(file[footer + 76], 2u);
        const std::uint32_t largestFirst = firsts[2].size;
        const std::uint32_t largestSecond = seconds[2].size;
        // Footer records are 24 bytes apart, so the same field of the other track is at 88 + 24.
        // The sizes trade places when the tracks are exchanged.
        EXPECT_EQ(ReadU32(file, footer + 88), c.exchanged ? largestSecond : largestFirst);
        EXPECT_EQ(ReadU32(file, footer + 88 + 24), c.exchanged ? largestFirst : largestSecond);
        EXPECT_EQ(ReadU32(file, footer + 92), 3u);
        EXPECT_EQ(ReadU32(file, footer + 92 + 24), 3u);

        // Read back: the header's main-track flag leads the reader to the caller's first track either way.
        ContainerInfo info;
        const std::vector<Bytes> main = ReadBack(w.Path(), info);
        const std::vector<Bytes> other = ReadBack(w.Path(), info, true);
        ASSERT_EQ(main.size(), 3u);
        ASSERT_EQ(other.size(), 3u);
        EXPECT_EQ(info.hdrxPairFlag, 1u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(main[k], Payload(firsts[k].Item())) << k;
            EXPECT_EQ(other[k], Payload(seconds[k].Item())) << k;
        }
    }
}

// One container writes three files in a row. The full state belongs to a single file, but the
// largest frame length is carried into the next file unless private word 1 begins a new clip.
TEST(V3AContainerWrite, FileFullFlagAndLargestLengthsAcrossFiles) {
    class Small : public V3AContainer {
    protected:
        std::uint64_t FileLengthLimit(bool) const override { return 8 * 4096; }
    };
    v3atest::TempDir dir;
    Small container;
    Frame first = V5Frame(300, 1);
    // Reuses the same container on purpose, as the carried lengths live in it and a new one would
    // have nothing to carry over.
    auto create = [&](const std::string& name, std::uint32_t privateWord, Frame& f) {
        return container.Create(dir.File(name).c_str(), 0x500, kClipUuid, kFileUuid, privateWord, 1, 4096, 2160, 24, 1,
                                0, "x", f.Track(), nullptr);
    };
    ASSERT_EQ(create("1.v3a", 1, first), 0u);
    // The item is 6512 bytes long and takes two blocks. It is the largest frame of the first file
    // and is not added to the later ones, so finding its length there proves the carrying.
    Frame big = V5Frame(6000, 2);
    ASSERT_EQ(container.AddImageBlock(big.Track(), nullptr), 0u);
    std::uint32_t answer = 0;
    int frames = 1;
    // The bound of 20 ends the loop even if the limit is not noticed; the assertion after it then
    // fails.
    while (answer == 0 && frames < 20) {
        Frame next = V5Frame(300, 3);
        answer = container.AddImageBlock(next.Track(), nullptr);
        frames += answer == 0;
    }
    ASSERT_EQ(answer, 1u) << "the lowered limit is reached";
    const std::uint64_t sizeBefore = std::filesystem::file_size(dir.File("1.v3a"));
    Frame refused = V5Frame(300, 4);
    // The file remains full after the first refusal, and the repeated answer comes without a
    // write.
    EXPECT_EQ(container.AddImageBlock(refused.Track(), nullptr), 1u);
    EXPECT_EQ(std::filesystem::file_size(dir.File("1.v3a")), sizeBefore) << "nothing written";

    // The next file of the clip: the flag is cleared, the largest lengths carry on (private word 2).
    ASSERT_EQ(create("2.v3a", 2, first), 0u);
    // No CloseFile came before this second Create, yet the first file is checked below for its
    // REOF footer, so Create has to finish the open file itself.
    ASSERT_EQ(container.AddImageBlock(first.Track(), nullptr), 0u);
    container.CloseFile();
    const Bytes one = v3atest::ReadFile(dir.File("1.v3a"));
    const Bytes two = v3atest::ReadFile(dir.File("2.v3a"));
    EXPECT_EQ(ReadU32(one, one.size() - 4096 + 4), Code("REOF"));
    EXPECT_EQ(ReadU32(two, two.size() - 4096 + 4), Code("REOC"));
    EXPECT_EQ(ReadU32(one, one.size() - 4096 + 88), big.size);
    EXPECT_EQ(ReadU32(two, two.size() - 4096 + 88), big.size) << "carried from the previous file";
    EXPECT_LE(one.size(), 8u * 4096);

    // Private word 1 starts a new clip: the lengths start again.
    ASSERT_EQ(create("3.v3a", 1, first), 0u);
    // The earlier CloseFile did not clear the largest lengths by itself; it is private word 1 in
    // Create that does.
    ASSERT_EQ(container.AddImageBlock(first.Track(), nullptr), 0u);
    container.CloseFile();
    const Bytes three = v3atest::ReadFile(dir.File("3.v3a"));
    EXPECT_EQ(ReadU32(three, three.size() - 4096 + 4), Code("REOB"));
    EXPECT_EQ(ReadU32(three, three.size() - 4096 + 88), first.size);
}

TEST(V3AContainerWrite, Version5FilesEndWithinTheLimit) {
    // With 336 records an index item no longer fits one block: a file filled up to the limit must leave room
    // for its index items as they are written, one or two of them.
    constexpr std::uint64_t kLimit = 676 * 4096;
    // 335 records need 12 × 335 + 68 = 4088 bytes, 336 need 4100. With two tracks, 335 pairs take
    // 670 blocks plus two for the index, one for the header and one for the footer, 674 in all.
    // One more pair adds two frames and also a block to both index items, which makes 678 and
    // passes 676.
    class Small : public V3AContainer {
    protected:
        std::uint64_t FileLengthLimit(bool) const override { return kLimit; }
    };
    for (const bool twoTracks : {false, true}) {
        SCOPED_TRACE(twoTracks ? "two tracks" : "one track");
        v3atest::TempDir dir;
        const std::string path = dir.File("full.v3a");
        Small container;
        Frame a = V5Frame(200, 1, 0x13);
        Frame b = V5Frame(200, 2, 0x03);
        VideoTrack bt = b.Track();
        ASSERT_EQ(container.Create(path.c_str(), 0x509, kClipUuid, kFileUuid, 1, 1, 64, 64, 24, 1, 0, "full", a.Track(),
                                   twoTracks ? &bt : nullptr),
                  0u);
        std::uint32_t answer = 0;
        std::uint32_t added = 0;
        // A bound for the case that the limit is not noticed: 1400 frames are more than the 676
        // blocks could hold.
        while (answer == 0 && added < 1400) {
            Frame x = V5Frame(200, 1, 0x13);
            Frame y = V5Frame(200, 2, 0x03);
            VideoTrack yt = y.Track();
            answer = container.AddImageBlock(x.Track(), twoTracks ? &yt : nullptr);
            added += answer == 0;
        }
        ASSERT_EQ(answer, 1u);
        container.CloseFile();
        const Bytes file = v3atest::ReadFile(path);
        EXPECT_LE(file.size(), kLimit) << added << " frames";
        ASSERT_GE(file.size(), 4096u);
        EXPECT_EQ(ReadU32(file, file.size() - 4096 + 4), Code("REOF"));
        // The footer states the length of the finished file, itself included, so it must agree
        // with the size on disk even when the index took two blocks.
        EXPECT_EQ(ReadU32(file, file.size() - 4096 + 68), file.size());
        ContainerInfo info;
        // For two tracks this counts pairs: the description reports main-track frames, and added
        // goes up by one for a pair.
        EXPECT_EQ(ReadBack(path, info).size(), added);
        EXPECT_EQ(info.videoFrameCount, added);
    }
}

TEST(V3AContainerWrite, Version3FileFullLimit) {
    class Small : public V3AContainer {
    protected:
        std::uint64_t FileLengthLimit(bool) const override { return 4096; }
    };
    v3atest::TempDir dir;
    Small container;
    Frame f = V3Frame(1000);
    ASSERT_EQ(container.Create(dir.File("a.v3a").c_str(), 0x300, kClipUuid, kFileUuid, 1, 1, 64, 64, 24, 1, 0, "a",
                               f.Track(), nullptr),
              0u);
    // bytes written 324; A = roundup(1000 + 24 + 8, 512) = 1536; B = roundup(1536 + 8, 512) = 2048;
    // 324 + 2048 + 1080 = 3452 fits; after the frame (1536 written): 4 + 1536 + ... passes 4096.
    EXPECT_EQ(container.AddImageBlock(f.Track(), nullptr), 0u);
    Frame g = V3Frame(1000);
    // The second frame would start at 1536 and end at 2536, padded to 2560. Four index items of
    // 512 and the 56-byte footer would bring the file to 4664, past the limit of 4096.
    EXPECT_EQ(container.AddImageBlock(g.Track(), nullptr), 1u);
    container.CloseFile();
    const Bytes file = v3atest::ReadFile(dir.File("a.v3a"));
    EXPECT_EQ(ReadU32(file, file.size() - 56 + 4), Code("REOF"));
    // With one frame the file ends at 1536 + 2048 + 56 = 3640.
    EXPECT_LE(file.size(), 4096u);
}

TEST(V3AContainerWrite, Version5FooterOnlyWhereReadersLook) {
    // Metadata of 4000 bytes fits the header buffer, but a footer of 4000 + 24 + 82 bytes does not fit the
    // last 4096 bytes, even when the index item is padded to 8192 (340 frames).
    Writer w(0x500);
    // The header takes 4000 + 94 = 4094 bytes and just fits, so Create accepts the frame, while
    // the footer would need 4106. The frame is 96 + 4000 + 384 + 200 = 4680 bytes and takes two
    // blocks.
    Frame f = V5Frame(200, 1, 1, Pattern(4000));
    ASSERT_EQ(w.Create(f), 0u);
    for (int k = 0; k < 340; ++k) {
        ASSERT_EQ(w.Add(f), 0u);
    }
    const Bytes file = w.Close();
    // The index needs 12 × 340 + 68 = 4148 bytes, which is why it is padded to 8192 and not to
    // 4096.
    const std::size_t index = 4096 + 340 * v3atest::RoundUp(f.size, 4096);
    EXPECT_EQ(ReadU32(file, index + 4), Code("RII", 1));
    EXPECT_EQ(file.size(), index + 8192) << "the index is the last item: no footer";
    ContainerInfo info;
    // Leaving the footer out costs the reader nothing but speed of access here: the frames are
    // complete and can be found item by item.
    EXPECT_EQ(ReadBack(w.Path(), info).size(), 340u) << "without a footer the scan finds the frames";
}

// GetLength1 answers where the last component of tile 0 starts, counted from the start of the
// frame, and 0 when the frame is too short to tell. It has to agree with the FirstSizeWord helper
// used for the index checks.
TEST(V3AContainerWrite, FirstSizeWord) {
    Frame f = V5Frame(400);
    const std::uint32_t d = 96 + 32;
    struct Case {
        const char* name;
        std::uint8_t tileByte;
        std::uint32_t word;
        std::uint32_t expected;
    };
    // The part before the data is 24 + 168 × tiles + 176, rounded up to 32: 224 for no tile, 384
    // for one, 544 for two. The offset word is added when there is a tile to take it from; without
    // one the answer is the start of the data. An offset beyond the 912 bytes of the frame gives
    // 0.
    const std::vector<Case> cases = {
        {"one tile", 0x01, 60, d + 384 + 60},     {"tile count in the low nibble only", 0x11, 60, d + 384 + 60},
        {"two tiles", 0x02, 60, d + 544 + 60},    {"no tile", 0x00, 60, d + 224},
        {"word past the frame", 0x01, 100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::ByteWriter b(f.bytes);
        // The tile count is in the low four bits, so 0x11 must count as one tile and not as
        // seventeen.
        b.PatchU8(d + 2, c.tileByte);
        b.PatchU32(d + 152, c.word);
        const Bytes bytes = b.Take();
        EXPECT_EQ(GetLength1(bytes.data(), f.size), c.expected);
    }
    // The metadata length takes bytes 94 and 95, so 95 bytes are one too few to read it.
    EXPECT_EQ(GetLength1(f.bytes.data(), 95), 0u);
    // The frame stops right before the byte with the tile count.
    EXPECT_EQ(GetLength1(f.bytes.data(), d + 2), 0u);
    EXPECT_EQ(GetLength1(f.bytes.data(), d + 155), 0u) << "the tile record's word is cut off";
    EXPECT_EQ(GetLength1(nullptr, 1000), 0u);
}

}  // namespace
}  // namespace DUROVAV
