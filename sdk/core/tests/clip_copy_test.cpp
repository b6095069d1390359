// Trims and snapshots: frames copied from an open clip through the saver, as the clip interface copies them,
// make a numbered clip (rolling over into more files when one is full) that the loader opens from any of its
// files and reads back frame for frame, both tracks, in every payload form.

#include "core/Buffer.h"
#include "core/ClipLoader.h"
#include "core/ClipSaver.h"
#include "core/MetadataStore.h"
#include "core/V3AContainer.h"

#include "LoaderClips.h"
#include "TempFiles.h"
#include "gen/ClipGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using loadertest::OpenedClip;
using v3atest::Bytes;
using namespace v3atest::gen;

// Files that fill after a few small frames.
class SmallFiles : public V3AContainer {
protected:
    // The limits are 28672 bytes for version 5 and 12000 for the older form, low enough that the
    // six copied frames need at least two files.
    std::uint64_t FileLengthLimit(bool version5) const override { return version5 ? 7 * 4096 : 12000; }
};

// Differs from the small counter values given to the files, so a file UUID taken for the clip's
// would show up in the comparison.
constexpr std::uint8_t kClipUuid = 0xC1;

// Builds a saver with predictable UUIDs. The counter is held by a shared_ptr so that copies of the
// lambda keep counting together; a counter captured by value would restart in each copy and could
// hand out the clip's UUID twice.
std::unique_ptr<ClipSaver> TestSaver(bool smallFiles) {
    // The clip's UUID first, then 1, 2, 3 ... for the files.
    auto uuids = [next = std::make_shared<std::uint8_t>(0)](std::uint8_t* uuid) {
        std::fill(uuid, uuid + 16, *next == 0 ? kClipUuid : *next);
        ++*next;
    };
    ClipSaver::ContainerMaker containers;
    // Without small files the maker stays an empty function, and the saver is built without a
    // container type from the test.
    if (smallFiles) {
        containers = [] { return std::unique_ptr<ContainerLoader>(std::make_unique<SmallFiles>()); };
    }
    return std::make_unique<ClipSaver>(uuids, containers);
}

// Copies frames first..last (1-based) of the source into a new clip at `path`, the way a trim does: each
// stored block read 8 bytes into a buffer of the largest block size + 4104, then handed on with its length + 8.
bool Copy(ClipLoader& source, const MetadataStore& record, bool twoTracks, ClipSaver& saver, const std::string& path,
          std::uint32_t first, std::uint32_t last) {
    const MetadataClipSettings& c = record.clipSettings;
    // CreateClip reports success with 0. The version and header word are taken from the source
    // record, so the copy keeps the payload form of its source.
    if (saver.CreateClip(path.c_str(), record.priv.fileVersion, c.imageWidth, c.imageHeight, c.frameRateNumerator,
                         c.frameRateDenominator, c.headerWord) != 0) {
        return false;
    }
    // The 4104 bytes are the 8 in front of the block plus 4096 beyond the largest block, so each
    // view below has the largest block size + 4096 bytes to fill.
    const std::uint32_t size = source.GetMaximumVideoBlockSize() + 4104;
    for (std::uint32_t n = first; n <= last; ++n) {
        Buffer a(size);
        Buffer x(size);
        // The views own nothing and point into a and x, which must outlive them. GetVideoBlock
        // writes through the view, and the saver then gets the outer buffer with the 8 leading
        // bytes counted in its length.
        Buffer aBlock(a.GetDataPointer() + 8, size - 8);
        Buffer xBlock(x.GetDataPointer() + 8, size - 8);
        const std::uint32_t aLength = source.GetVideoBlock(true, n, &aBlock);
        const std::uint32_t xLength = twoTracks ? source.GetVideoBlock(false, n, &xBlock) : 0;
        // A length of 0 means the block could not be read. For a single track xLength is always 0,
        // so it counts as a failure only when two tracks are copied.
        if (aLength == 0 || (twoTracks && xLength == 0)) {
            return false;
        }
        if (!saver.AddImageBlock(a, aLength + 8, twoTracks ? &x : nullptr, twoTracks ? xLength + 8 : 0)) {
            return false;
        }
    }
    // The tests open the new files while the saver is still alive, so the clip has to be finished
    // here and not left to the destructor. The early returns above skip this step, and callers
    // assert on the result before opening anything.
    saver.CloseClip();
    return true;
}

// Returns just the bytes the loader reports as written. A frame that gives no data comes back
// empty, so two failed reads compare equal and callers need a separate check for emptiness.
Bytes Read(ClipLoader& loader, bool firstTrack, std::uint32_t n, CsStyle style) {
    std::vector<std::uint8_t> memory(loader.GetMaximumVideoBlockSize() + 8192);
    Buffer out(memory.data(), static_cast<std::uint32_t>(memory.size()));
    const std::uint32_t length = loader.GetVideoFrameData(firstTrack, n, &out, style);
    return Bytes(memory.begin(), memory.begin() + length);
}

// Copies the middle of a generated clip, then opens the result from its first and from its last
// file. Both must report the whole clip and return the same bytes as the source for each track and
// output style.
TEST(ClipCopy, ATrimReadsBackFrameForFrame) {
    struct Case {
        const char* name;
        std::uint16_t version;
        bool hdrx;
    };
    const Case cases[] = {
        {"3.1", 0x301, false},     {"4.0", 0x400, false},     {"5.1", 0x501, false},
        {"5.3 HDRx", 0x503, true}, {"5.9 HDRx", 0x509, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.width = 128;
        spec.height = 64;
        spec.frames = 8;
        spec.framesPerFile = 3;
        spec.fileVersion = c.version;
        spec.hdrx = c.hdrx;
        spec.coding.compressionRatio = 4.0;
        // The source carries audio although Copy moves only video, so the check for 0 audio blocks
        // below shows that none is announced in the copy.
        spec.audio = {2, 24, static_cast<std::uint8_t>(c.version >= 0x500 ? 5 : 3), false};
        const ClipGenerator gen(spec);
        v3atest::TempDir sourceDir;
        const GeneratedClip clip = gen.Write(sourceDir.Path().string());
        OpenedClip source(clip.FirstPath());
        ASSERT_EQ(source.result, 0u);

        // Frames 2 to 7, across the source's files, into small files.
        v3atest::TempDir outDir;
        auto saver = TestSaver(true);
        ASSERT_TRUE(Copy(source.loader, source.record, c.hdrx, *saver, outDir.File("TRIM_001.V3A"), 2, 7));
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(outDir.Path())) {
            written.push_back(entry.path().string());
        }
        // Directory iteration has no defined order. Sorting by name puts TRIM_001 first and the
        // last file written at the back.
        std::sort(written.begin(), written.end());
        // At least two files are needed, both to prove the rollover and to make front and back
        // different files.
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.front(), outDir.File("TRIM_001.V3A"));

        for (const std::string& path : {written.front(), written.back()}) {
            SCOPED_TRACE(path);
            OpenedClip copy(path);
            ASSERT_EQ(copy.result, 0u);
            ClipLoader& loader = copy.loader;
            EXPECT_EQ(loader.GetNumberOfChunks(), written.size());
            // Frames 2 to 7 inclusive are 7 - 2 + 1 = 6 frames, numbered from 1 again in the copy.
            ASSERT_EQ(loader.GetNumberOfVideoFrames(), 6u);
            EXPECT_EQ(loader.GetNumberOfAudioBlocks(), 0u);
            EXPECT_EQ(copy.record.clipSettings.imageWidth, spec.width);
            EXPECT_EQ(copy.record.clipSettings.imageHeight, spec.height);
            EXPECT_EQ(copy.record.clipSettings.frameRateNumerator, spec.rateNumerator);
            EXPECT_EQ(copy.record.clipSettings.frameRateDenominator, spec.rateDenominator);
            EXPECT_EQ(copy.record.priv.fileVersion, c.version);
            EXPECT_EQ(copy.record.imageSettings.hdrxPairFlag, c.hdrx ? 1 : 0);
            EXPECT_TRUE(std::all_of(copy.record.clipSettings.clipUUID, copy.record.clipSettings.clipUUID + 16,
                                    [](std::uint8_t v) { return v == kClipUuid; }));
            for (std::uint32_t n = 1; n <= 6; ++n) {
                for (const bool first : {true, false}) {
                    if (!first && !c.hdrx) {
                        continue;
                    }
                    for (const CsStyle style : {CsStyleProcessor, CsStyleBoard, CsStyleBoardHalf}) {
                        SCOPED_TRACE(::testing::Message() << "frame " << n << (first ? " A " : " X ") << style);
                        // Frame n of the copy is frame n + 1 of the source, so 1 is compared with
                        // 2 and 6 with 7.
                        const Bytes expected = Read(source.loader, first, n + 1, style);
                        EXPECT_EQ(Read(loader, first, n, style), expected);
                        // Guards against two empty results passing as a match. Versions below 5
                        // may give nothing in the half style, so there only equality is required.
                        if (c.version >= 0x500 || style != CsStyleBoardHalf) {
                            EXPECT_FALSE(expected.empty());
                        }
                    }
                }
            }
        }
    }
}

TEST(ClipCopy, ASnapshotIsOneFile) {
    ClipSpec spec;
    spec.width = 128;
    spec.height = 64;
    spec.frames = 4;
    spec.fileVersion = 0x502;
    spec.coding.compressionRatio = 4.0;
    const ClipGenerator gen(spec);
    v3atest::TempDir sourceDir;
    const GeneratedClip clip = gen.Write(sourceDir.Path().string());
    OpenedClip source(clip.FirstPath());
    ASSERT_EQ(source.result, 0u);

    v3atest::TempDir outDir;
    auto saver = TestSaver(false);
    const std::string path = outDir.File("SNAP_001.V3A");
    // First and last are both 3, so the loop in Copy runs once.
    ASSERT_TRUE(Copy(source.loader, source.record, false, *saver, path, 3, 3));
    const Bytes bytes = v3atest::ReadFile(path);
    // Keeps the subtraction below from wrapping around on a short file.
    ASSERT_GT(bytes.size(), 4096u);
    // The file must end in a 4096-byte block that holds the code REOB at its offset 4. With 20480
    // bytes, for example, the code is read at 16388.
    EXPECT_EQ(v3atest::ReadU32(bytes, bytes.size() - 4096 + 4), v3atest::Code("REOB"));
    OpenedClip copy(path);
    ASSERT_EQ(copy.result, 0u);
    EXPECT_EQ(copy.loader.GetNumberOfChunks(), 1u);
    ASSERT_EQ(copy.loader.GetNumberOfVideoFrames(), 1u);
    // The only frame of the snapshot is number 1 there and number 3 in the source.
    EXPECT_EQ(Read(copy.loader, true, 1, CsStyleBoard), Read(source.loader, true, 3, CsStyleBoard));
}

}  // namespace
}  // namespace DUROVAV
