// Damaged and hostile clips: what cannot be opened answers its failure code and leaves the loader closed
// (nothing leaks, also when the metadata mapper runs out of bytes); files cut short, corrupted or missing
// shorten the clip but every frame it counts reads; reads never see another item's bytes nor report a block
// the caller's memory did not hold.

#include "core/Buffer.h"
#include "core/ClipLoader.h"

#include "FrameConversion.h"
#include "LoaderClips.h"
#include "TempFiles.h"
#include "V3AFile.h"
#include "gen/ClipGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using namespace loadertest;
using v3atest::gen::ClipGenerator;
using v3atest::gen::ClipSpec;
using v3atest::gen::GeneratedClip;

// Gives the bytes the loader should deliver for a stored frame item. The first 8 bytes of the item
// are not part of its payload and are skipped, so the item must have at least that many. A failed
// conversion gives empty bytes, just as Read does when the loader answers 0.
Bytes Converted(const Bytes& item, CsStyle style = CsStyleProcessor) {
    auto c = testsupport::Convert(Bytes(item.begin() + 8, item.end()), {.style = style});
    return c->ok ? c->Payload() : Bytes{};
}

// Reads frame n, counted from 1, into the caller-memory form of GetVideoFrameData and returns
// exactly the bytes the loader reports. The buffer is larger than the largest block by 8192 bytes,
// so lack of room should not be the reason for an answer of 0.
Bytes Read(ClipLoader& loader, std::uint32_t n, CsStyle style = CsStyleProcessor) {
    std::vector<std::uint8_t> memory(loader.GetMaximumVideoBlockSize() + 8192);
    Buffer out(memory.data(), static_cast<std::uint32_t>(memory.size()));
    const std::uint32_t length = loader.GetVideoFrameData(true, n, &out, style);
    return Bytes(memory.begin(), memory.begin() + length);
}

// Checks every query a closed loader must still answer: container type 1, counts of 0, null
// pointers and reads of 0 bytes. Used after a failed open as well as after CloseClip, because both
// have to end in the same state.
void ExpectClosed(ClipLoader& loader) {
    EXPECT_EQ(loader.GetContainerType(), 1u);
    EXPECT_EQ(loader.GetNumberOfVideoFrames(), 0u);
    EXPECT_EQ(loader.GetNumberOfAudioBlocks(), 0u);
    EXPECT_EQ(loader.GetNumberOfAudioSamples(), 0u);
    EXPECT_EQ(loader.GetNumberOfChunks(), 0u);
    EXPECT_EQ(loader.GetMaximumAudioBlockSize(), 0u);
    EXPECT_EQ(loader.GetVideoFrameData(true, 1), nullptr);
    EXPECT_EQ(loader.GetEdgeTimecode(1), nullptr);
    EXPECT_EQ(loader.GetAbsoluteTimecode(1), nullptr);
    std::uint32_t frames = 7;
    std::uint32_t blocks = 7;
    EXPECT_EQ(loader.GetChunkInfo(0, frames, blocks), nullptr);
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    EXPECT_FALSE(loader.GetChunkVideoFrameInfo(0, 0, position, length));
    std::uint8_t memory[256];
    Buffer out(memory, sizeof memory);
    EXPECT_EQ(loader.GetVideoFrameData(true, 1, &out, CsStyleProcessor), 0u);
    EXPECT_EQ(loader.GetVideoBlock(true, 1, &out), 0u);
    EXPECT_EQ(loader.GetAudioBlockData(1, memory), 0u);
    EXPECT_EQ(loader.GetAudioSamples(0, 1, memory, 1), 0u);
    EXPECT_EQ(loader.GetAuxBlockData(1, memory), 0u);
    // With no clip open there is nothing to reopen, and that counts as success.
    EXPECT_TRUE(loader.ReopenHandles());
}

// Writes a single-file clip at 24 frames per second. A case that passes audio must also pass its
// channel count, as the default header declares none. The file name is fixed, so a second clip
// needs a folder of its own.
std::string V5File(v3atest::TempDir& dir, const std::vector<Bytes>& frames, const std::vector<Bytes>& audio = {},
                   std::uint8_t channels = 0) {
    v3atest::V3AFileBuilder file(V5Header(256, 128, 24, 1, channels));
    for (const Bytes& f : frames) {
        file.Frame(f);
    }
    for (const Bytes& a : audio) {
        file.Audio(a);
    }
    return dir.Write("bad_001.V3A", file.Build());
}

TEST(ClipLoaderDamage, WhatCannotBeOpenedAnswersItsCodeAndLeavesTheLoaderClosed) {
    const Bytes frame = V5Frame(MetadataItems().U16(0x3B, 800));
    struct Case {
        const char* name;
        std::function<std::string(v3atest::TempDir&)> make;  // the path to open
        // 1 stands for an unusable argument, 2 for a path with nothing there, and 3 for something
        // that exists but does not open as a clip.
        std::uint32_t answer;
    };
    const Case cases[] = {
        {"an empty path", [](v3atest::TempDir&) { return std::string(); }, 1},
        {"no file", [](v3atest::TempDir& d) { return d.File("none_001.V3A"); }, 2},
        {"a folder", [](v3atest::TempDir& d) { return d.Path().string(); }, 3},
        {"an empty file", [](v3atest::TempDir& d) { return d.Write("e_001.V3A", {}); }, 3},
        {"not a V3A file", [](v3atest::TempDir& d) { return d.Write("r_001.V3A", v3atest::Pattern(9000, 3)); }, 3},
        {"a header and no frames", [](v3atest::TempDir& d) { return V5File(d, {}); }, 3},
        {"frame 1 is not a frame",
         [](v3atest::TempDir& d) {
             // The item sits where the first frame belongs but carries another code, so the file
             // has a good header and still no frame.
             return V5File(d, {v3atest::Item(v3atest::Code("RDI", 1), v3atest::Pattern(600, 1))});
         },
         3},
        {"frame 1 has no codestream",
         [](v3atest::TempDir& d) {
             // The frame's one box is a "free" box; with no "jp2c" box there is no codestream to
             // find.
             v3atest::FrameV3 f;
             f.boxes = v3atest::Box(v3atest::Code("free"), v3atest::Pattern(600, 2));
             v3atest::V3AFileBuilder file(V3Header(256, 128, 24, 1, 0));
             file.Frame(f.Item());
             return d.Write("v3_001.V3A", file.Build());
         },
         3},
        {"frame 1's metadata runs out of bytes",
         [](v3atest::TempDir& d) {
             // A complete item comes before the one with just two bytes of value, so the mapping
             // fails partway, after it has begun to work on the metadata.
             return V5File(d, {V5Frame(MetadataItems().U16(0x3B, 800).Add(0x2008, Bytes{1, 2}))});
         },
         3},
        {"audio block 1 does not parse",
         [&](v3atest::TempDir& d) {
             // The frame is good and the header declares 2 channels, so the block version of 4 is
             // what makes the open fail.
             v3atest::AudioBlockV5 a;
             a.blockVersion = 4;
             a.samples = SampleWords(2, 100, 1);
             return V5File(d, {frame}, {a.Item()}, 2);
         },
         3},
        {"an HDRx pair without its second track",
         [&](v3atest::TempDir& d) {
             // Both tracks are flagged 0x03 as a pair, but the single frame is written without
             // naming a track and nothing is written for the second one.
             v3atest::HeaderV5 h = V5Header(256, 128, 24, 1, 0);
             h.minor = 9;
             h.tracks.resize(2, h.tracks[0]);
             h.tracks[0].flags = 0x03;
             h.tracks[1].flags = 0x03;
             v3atest::V3AFileBuilder file(h);
             file.Frame(frame);
             return d.Write("x_001.V3A", file.Build());
         },
         3},
    };
    // A good clip first, so that each failure also shows it closes what was open.
    v3atest::TempDir good;
    const std::string goodPath = V5File(good, {frame, frame});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::TempDir dir;
        const std::string path = c.make(dir);
        ClipLoader loader;
        MetadataStore record;
        MutableMetastore metadata;
        // The same loader, record and metadata go through three opens: good, failing, good. The
        // failing open must drop the first clip rather than leave it in place, and the last one
        // must not be disturbed by what the failure left behind.
        ASSERT_EQ(loader.OpenClip(goodPath.c_str(), &record, &metadata), 0u);
        ASSERT_EQ(loader.GetNumberOfVideoFrames(), 2u);
        EXPECT_EQ(loader.OpenClip(path.c_str(), &record, &metadata), c.answer);
        ExpectClosed(loader);
        // The loader is as good as new.
        ASSERT_EQ(loader.OpenClip(goodPath.c_str(), &record, &metadata), 0u);
        EXPECT_EQ(Read(loader, 2), Converted(frame));
    }
    ClipLoader loader;
    MetadataStore record;
    MutableMetastore metadata;
    // Each of the three arguments is left out once while the other two are valid, so each null has
    // to be caught by itself.
    EXPECT_EQ(loader.OpenClip(nullptr, &record, &metadata), 1u);
    EXPECT_EQ(loader.OpenClip(goodPath.c_str(), nullptr, &metadata), 1u);
    EXPECT_EQ(loader.OpenClip(goodPath.c_str(), &record, nullptr), 1u);
    ExpectClosed(loader);
    // Closing a loader that has nothing open, and doing it twice, must change nothing.
    loader.CloseClip();
    loader.CloseClip();
    ExpectClosed(loader);
}

// Nine frames in files of three make three files. The loop over the files below relies on that 3
// when it works out which source frame to expect, and kWhole relies on the 9.
ClipSpec DamageSpec() {
    ClipSpec s;
    s.width = 128;
    s.height = 64;
    s.frames = 9;
    s.framesPerFile = 3;
    s.coding.compressionRatio = 6.0;
    s.audio = {2, 24, 5, false};
    return s;
}

TEST(ClipLoaderDamage, DamagedFilesShortenTheClipAndEveryCountedFrameReads) {
    struct Case {
        const char* name;
        // Changes the specification before the clip is written; null leaves it as it is.
        std::function<void(ClipSpec&)> damage;
        std::function<void(const ClipGenerator&, const GeneratedClip&)> after;  // changes to the written files
        // A range instead of one number, because how many frames survive a cut depends on where it
        // falls among their bytes.
        std::uint32_t minFrames;
        std::uint32_t maxFrames;
        // These numbers count from 1, while the frame lists in the damage settings count from 0:
        // corruptFrames {4} goes with unreliable {5}.
        std::set<std::uint32_t> unreliable;  // 1-based frames whose data is damaged
        bool contiguousAudio = true;         // no file lost samples before the clip's end
    };
    const std::uint32_t kWhole = 9;
    // Keeps `keep` of the file: a fraction of it, or (above 1) that many bytes.
    auto cutFile = [](const std::string& path, double keep) {
        const Bytes bytes = v3atest::ReadFile(path);
        std::filesystem::remove(path);
        const auto n = static_cast<std::ptrdiff_t>(keep > 1.0 ? keep : static_cast<double>(bytes.size()) * keep);
        v3atest::WriteFile(path, Bytes(bytes.begin(), bytes.begin() + n));
    };
    // The bounds follow from three frames per file. With the last file cut, the first two give at
    // least 6, and 8 means one frame was lost. A middle file cut inside its header ends the clip
    // at 3, but one that keeps its header and no frames is passed over, leaving 3 + 0 + 3 = 6.
    const Case cases[] = {
        {"the last file cut short without its index",
         [](ClipSpec& s) {
             s.damage.lastFileEnding = v3atest::FileEnding().Footer(v3atest::FooterKind::None).NoIndex().Cut(30000);
         },
         nullptr,
         6,
         8,
         {}},
        {"the last file's footer counts too many frames",
         [](ClipSpec& s) { s.damage.lastFileEnding = v3atest::FileEnding().VideoCount(0, 50).AudioCount(70); },
         nullptr,
         kWhole,
         kWhole,
         {}},
        {"a corrupted frame", [](ClipSpec& s) { s.damage.corruptFrames = {4}; }, nullptr, kWhole, kWhole, {5}},
        {"a truncated frame", [](ClipSpec& s) { s.damage.truncatedFrames = {1}; }, nullptr, kWhole, kWhole, {2}},
        {"the middle file is cut to half",
         nullptr,
         [&](const ClipGenerator&, const GeneratedClip& clip) { cutFile(clip.files[1].path, 0.5); },
         3,
         8,
         {},
         false},
        {"the middle file is cut inside its header: the search stops there",
         nullptr,
         [&](const ClipGenerator&, const GeneratedClip& clip) { cutFile(clip.files[1].path, 100); },
         3,
         3,
         {}},
        {"the middle file keeps its header alone: a file without frames",
         nullptr,
         [&](const ClipGenerator&, const GeneratedClip& clip) { cutFile(clip.files[1].path, 4096 + 100); },
         6,
         6,
         {},
         false},
        {"the last file holds garbage",
         nullptr,
         [](const ClipGenerator&, const GeneratedClip& clip) {
             // Garbage under a matching name must not fail the open: the clip simply ends after
             // the two good files.
             std::filesystem::remove(clip.files[2].path);
             v3atest::WriteFile(clip.files[2].path, v3atest::Pattern(20000, 9));
         },
         6,
         6,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec = DamageSpec();
        if (c.damage) {
            c.damage(spec);
        }
        const ClipGenerator gen(spec);
        // Expected frames come from a second generator with the unchanged specification, because
        // `gen` may itself describe damaged frames.
        const ClipGenerator undamaged(DamageSpec());
        v3atest::TempDir dir;
        const GeneratedClip clip = gen.Write(dir.Path().string());
        if (c.after) {
            c.after(gen, clip);
        }
        OpenedClip opened(clip.FirstPath());
        ASSERT_EQ(opened.result, 0u);
        ClipLoader& loader = opened.loader;
        const std::uint32_t frames = loader.GetNumberOfVideoFrames();
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        // The clip's files are the first ones of the sequence; frame j of file i is the clip's frame 3i + j.
        std::uint32_t n = 1;
        // A file without frames has to keep its place among the chunks. With an empty middle file,
        // the clip's frame 4 is i = 2, j = 0, which is source frame 6 counted from 0; if that file
        // were left out of the count, frame 3 would be expected instead.
        for (std::uint32_t i = 0; i < loader.GetNumberOfChunks(); ++i) {
            std::uint32_t fileFrames = 0;
            std::uint32_t blocks = 0;
            ASSERT_NE(loader.GetChunkInfo(i, fileFrames, blocks), nullptr);
            for (std::uint32_t j = 0; j < fileFrames; ++j, ++n) {
                SCOPED_TRACE(n);
                const std::uint32_t source = 3 * i + j;
                for (const CsStyle style : {CsStyleProcessor, CsStyleBoard, CsStyleBoardHalf}) {
                    // Damaged frames are read too, in all three styles. Their content is not
                    // compared, but the call has to return with a length that fits the buffer.
                    const Bytes read = Read(loader, n, style);
                    if (c.unreliable.count(source + 1) == 0) {
                        EXPECT_EQ(read, Converted(undamaged.FrameItem(source), style));
                    }
                }
            }
        }
        // The frame counts of the chunks must add up to the clip's own count, since n was raised
        // once per frame.
        EXPECT_EQ(n, frames + 1);
        EXPECT_EQ(Read(loader, frames + 1).size(), 0u);
        // Whatever audio is counted reads whole.
        const auto samples = static_cast<std::uint32_t>(loader.GetNumberOfAudioSamples());
        // Two channels of 4 bytes make 8 bytes per sample; the 8 extra bytes are room for the one
        // sample too many that is requested next.
        std::vector<std::uint8_t> memory(std::size_t{samples} * 8 + 8);
        EXPECT_EQ(loader.GetAudioSamples(0, samples + 1, memory.data(), 2), samples);
        // If a file before the end lost samples, later ones move forward and the clip's audio is
        // no longer the start of the generated audio. The length is still checked in that case.
        if (c.contiguousAudio) {
            EXPECT_EQ(Bytes(memory.begin(), memory.begin() + std::size_t{samples} * 8),
                      v3atest::gen::AudioSampleBytes(spec.audio, 0, samples));
        }
    }
}

TEST(ClipLoaderDamage, AFrameReadSeesOnlyItsOwnItem) {
    // Frame 2's codestream box runs to the end of its item: after the longer frame 1, nothing of frame 1
    // may follow it.
    const Bytes long1 = V3Frame(MetadataItems().U16(0x3B, 800), 3000, 1);
    v3atest::FrameV3 f;
    const Bytes codestream = FakeCodestream(64, 32, 300, 2);
    // Overwrites the box's length field with 0, which makes the box extend to the end of whatever
    // data the reader believes it has. That is why leftover bytes of a longer frame would be taken
    // for part of this one.
    f.boxes = v3atest::WithU32(v3atest::Box(v3atest::Code("jp2c"), codestream), 0, 0);
    const Bytes short2 = f.Item();
    v3atest::V3AFileBuilder file(V3Header(256, 128, 24, 1, 0));
    file.Frame(long1).Frame(short2).Frame(long1);
    v3atest::TempDir dir;
    OpenedClip opened(dir.Write("c_001.V3A", file.Build()));
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    // Frame 2 is read once after frame 1 and once after frame 3, both much longer, so stale bytes
    // in a reused buffer would show either time.
    for (const std::uint32_t n : {1u, 2u, 3u, 2u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Read(loader, n), Converted(n == 2 ? short2 : long1));
        // The other form of the call returns a buffer that the loader provides, and it must work
        // between reads into the caller's memory.
        Buffer* own = loader.GetVideoFrameData(true, n);
        ASSERT_NE(own, nullptr);
    }
    // Compares with the codestream itself, without going through Converted, so the expected bytes
    // do not depend on the conversion code.
    EXPECT_EQ(Read(loader, 2), codestream);
}

TEST(ClipLoaderDamage, BlocksAndPayloadsThatDoNotFitAreRefused) {
    const Bytes item = V5Frame(MetadataItems().U16(0x3B, 800), 200, 4);
    v3atest::TempDir dir;
    OpenedClip opened(V5File(dir, {item}));
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    // The payload is the item without its first 8 bytes, and GetVideoBlock delivers exactly that,
    // unconverted.
    const std::uint32_t payload = static_cast<std::uint32_t>(item.size() - 8);

    // The 16 bytes behind the payload carry a mark that a write past the buffer's stated size
    // would change.
    std::vector<std::uint8_t> memory(payload + 16, 0x5A);
    Buffer exact(memory.data(), payload);
    EXPECT_EQ(loader.GetVideoBlock(true, 1, &exact), payload);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + payload), Bytes(item.begin() + 8, item.end()));
    EXPECT_EQ(memory[payload], 0x5A);
    // The marks are set again because the successful read has just overwritten them.
    std::fill(memory.begin(), memory.end(), 0x5A);
    Buffer shortBy1(memory.data(), payload - 1);
    EXPECT_EQ(loader.GetVideoBlock(true, 1, &shortBy1), 0u);
    // This byte lies directly behind the buffer that is one too short, so it shows whether the
    // refusal came before any write there.
    EXPECT_EQ(memory[payload - 1], 0x5A);
    Buffer none(nullptr, 0);
    EXPECT_EQ(loader.GetVideoBlock(true, 1, &none), 0u);
    EXPECT_EQ(loader.GetVideoBlock(true, 1, nullptr), 0u);
    // The buffer is large enough and frame 1 exists, so the first argument being false is what
    // gives 0 here.
    EXPECT_EQ(loader.GetVideoBlock(false, 1, &exact), 0u);
    EXPECT_EQ(loader.GetVideoBlock(true, 2, &exact), 0u);

    // A converted frame needs room for its whole payload; unknown forms and missing buffers read nothing.
    const Bytes expected = Converted(item);
    std::vector<std::uint8_t> small(expected.size() / 2);
    Buffer smallOut(small.data(), static_cast<std::uint32_t>(small.size()));
    EXPECT_EQ(loader.GetVideoFrameData(true, 1, &smallOut, CsStyleProcessor), 0u);
    std::vector<std::uint8_t> big(expected.size() + 4096);
    Buffer bigOut(big.data(), static_cast<std::uint32_t>(big.size()));
    // The buffer has room to spare, so the 0 is due to the form. The last call repeats the read
    // with the same buffer and a known form, and succeeds.
    EXPECT_EQ(loader.GetVideoFrameData(true, 1, &bigOut, static_cast<CsStyle>(3)), 0u);
    EXPECT_EQ(loader.GetVideoFrameData(true, 1, nullptr, CsStyleProcessor), 0u);
    EXPECT_EQ(loader.GetVideoFrameData(true, 1, &bigOut, CsStyleProcessor), expected.size());
}

}  // namespace
}  // namespace DUROVAV
