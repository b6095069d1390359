// Generated multi-file clips of every frame layout open from any of their files: the loader finds every
// numbered file (and no file past a gap or of another clip), fills the record and the key/value metadata,
// gives the timecodes, the audio facts and every sample, and reads every frame of both tracks in each
// payload form the version allows, across file boundaries, exactly as the frame converter makes it from the
// stored item.

#include "core/Buffer.h"
#include "core/ClipLoader.h"
#include "core/MetadataKeys.h"

#include "FrameConversion.h"
#include "LoaderClips.h"
#include "TempFiles.h"
#include "gen/ClipGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using loadertest::OpenedClip;
using v3atest::Bytes;
using namespace v3atest::gen;

// Builds the spec the tests here start from. The version picks the third audio value, 5 from 0x500
// on and 3 below. A framesPerFile of 0 puts every frame into a single file, which the one-file
// test relies on.
ClipSpec SmallClip(std::uint16_t version, std::uint32_t frames, std::uint32_t framesPerFile) {
    ClipSpec s;
    s.width = 128;
    s.height = 64;
    s.frames = frames;
    s.framesPerFile = framesPerFile;
    s.fileVersion = version;
    s.coding.compressionRatio = 6.0;
    s.coding.v5.stripes = 2;
    s.audio = {2, 24, static_cast<std::uint8_t>(version >= 0x500 ? 5 : 3), false};
    return s;
}

// Drops the 8-byte item header. The item must hold at least 8 bytes, or the start iterator would
// lie past the end.
Bytes PayloadOf(const Bytes& item) { return Bytes(item.begin() + 8, item.end()); }

// The payload the converter makes of a stored item, in one form.
Bytes Converted(const Bytes& item, CsStyle style) {
    auto c = testsupport::Convert(PayloadOf(item), {.style = style});
    // A refused conversion becomes an empty result, so a caller that needs a real frame has to
    // check for emptiness before comparing.
    return c->ok ? c->Payload() : Bytes{};
}

// Reads frame n into caller memory in one form.
Bytes Read(ClipLoader& loader, bool firstTrack, std::uint32_t n, CsStyle style) {
    // The loader's largest stored block plus 8192 bytes of slack serves for each form, so the
    // tests need no size per style.
    std::vector<std::uint8_t> memory(loader.GetMaximumVideoBlockSize() + 8192);
    Buffer out(memory.data(), static_cast<std::uint32_t>(memory.size()));
    // The returned length alone decides how much is compared. A refused read returns 0 and so
    // yields empty bytes, whatever the memory holds.
    const std::uint32_t length = loader.GetVideoFrameData(firstTrack, n, &out, style);
    return Bytes(memory.begin(), memory.begin() + length);
}

// One row of the format table: what the generator is told, and the camera values the loader must
// report for it. The camera type is applied only from version 0x500 on; for older rows it is
// ignored.
struct ClipCase {
    const char* name;
    std::uint16_t version;
    bool hdrx;
    std::uint8_t cameraType;
    const char* cameraModel;
    std::int32_t cameraModelId;
};

const ClipCase kClipCases[] = {
    {"3.1", 0x301, false, 0, "RUR IRI", 1},
    {"4.1", 0x401, false, 0, "RUR IRI", 1},
    {"5.1", 0x501, false, 2, "DAZAROV 2/3\" 8x FIXED ZOOM", 2},
    {"5.3 HDRx, X stored first", 0x503, true, 4, "ZIVO-M", 4},
    {"5.9 HDRx, A first", 0x509, true, 5, "ZIVO-X", 5},
};

TEST(ClipLoader, ANumberedClipOpensWholeFromEachOfItsFiles) {
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(c.name);
        // Seven frames at two per file give files of 2, 2, 2 and 1 frames. The short last file
        // makes a mix-up between per-file and whole-clip counts visible.
        ClipSpec spec = SmallClip(c.version, 7, 2);
        spec.hdrx = c.hdrx;
        if (c.version >= 0x500) {
            spec.cameraType = c.cameraType;
        }
        const ClipGenerator gen(spec);
        v3atest::TempDir dir;
        const GeneratedClip clip = gen.Write(dir.Path().string());
        ASSERT_EQ(clip.files.size(), 4u);
        const bool r1 = c.version < 0x500;
        const v3atest::Uuid uuid = gen.ClipUuid();

        // Each file is named in turn while the expected values stay the same, so nothing the
        // loader reports may depend on which file was opened.
        for (const GeneratedFile& named : clip.files) {
            SCOPED_TRACE(named.path);
            OpenedClip opened(named.path);
            ASSERT_EQ(opened.result, 0u);
            ClipLoader& loader = opened.loader;
            EXPECT_EQ(loader.GetContainerType(), 0u);
            EXPECT_EQ(loader.GetNumberOfChunks(), 4u);
            EXPECT_EQ(loader.GetNumberOfVideoFrames(), 7u);
            // There is one audio block for each video frame, so both totals are 7.
            EXPECT_EQ(loader.GetNumberOfAudioBlocks(), 7u);
            EXPECT_EQ(loader.GetNumberOfAudioSamples(), clip.audioSamples);
            for (std::uint32_t i = 0; i < 4; ++i) {
                std::uint32_t frames = 0;
                std::uint32_t blocks = 0;
                const char* path = loader.GetChunkInfo(i, frames, blocks);
                ASSERT_NE(path, nullptr);
                EXPECT_EQ(std::string(path), clip.files[i].path);
                EXPECT_EQ(frames, clip.files[i].frames);
                EXPECT_EQ(blocks, clip.files[i].audioBlocks);
                std::uint64_t position = 0;
                std::uint64_t length = 0;
                // Indexes inside a chunk count from 0, unlike the clip's frame numbers, which
                // count from 1. In the last file, with one frame, index 0 is accepted and index 1
                // refused. The subtraction needs a count of at least 1, since an unsigned 0 would
                // wrap.
                EXPECT_TRUE(loader.GetChunkVideoFrameInfo(i, frames - 1, position, length));
                EXPECT_FALSE(loader.GetChunkVideoFrameInfo(i, frames, position, length));
                EXPECT_TRUE(loader.GetChunkAudioBlockInfo(i, blocks - 1, position, length));
                EXPECT_FALSE(loader.GetChunkAudioBlockInfo(i, blocks, position, length));
            }
            std::uint32_t frames = 0;
            std::uint32_t blocks = 0;
            // Chunks are indexed from 0, so 4 is the first index past the four files and must give
            // no path.
            EXPECT_EQ(loader.GetChunkInfo(4, frames, blocks), nullptr);

            // The record and the key/value metadata.
            const MetadataStore& r = opened.record;
            const MutableMetastore& m = opened.metadata;
            EXPECT_EQ(r.clipSettings.imageWidth, spec.width);
            EXPECT_EQ(r.clipSettings.imageHeight, spec.height);
            EXPECT_EQ(r.clipSettings.frameRateNumerator, 24000u);
            EXPECT_EQ(r.clipSettings.frameRateDenominator, 1001u);
            EXPECT_FLOAT_EQ(r.clipSettings.frameRate, 24000.0f / 1001.0f);
            EXPECT_EQ(r.priv.fileVersion, c.version);
            EXPECT_EQ(r.priv.audioChannelCount, 2u);
            EXPECT_EQ(r.priv.privateWord, 1u);  // the record is the first file's
            // The counts in the record cover the whole clip, although the rest of the record is
            // taken from the first file, which holds only 2 frames.
            EXPECT_EQ(r.clipSettings.videoFrameCount, 7u);
            EXPECT_EQ(r.clipSettings.audioBlockCount, 7u);
            EXPECT_EQ(r.imageSettings.hdrxPairFlag, c.hdrx ? 1 : 0);
            EXPECT_TRUE(std::equal(uuid.begin(), uuid.end(), r.clipSettings.clipUUID));
            EXPECT_EQ(std::string(r.clipSettings.clipName), gen.FileName(1));  // the first file's own name
            EXPECT_EQ(r.imageSettings.iso, spec.camera.iso);
            EXPECT_EQ(m.GetInt("image_width"), spec.width);
            EXPECT_EQ(m.GetInt("image_height"), spec.height);
            EXPECT_FLOAT_EQ(m.GetFloat("framerate"), 24000.0f / 1001.0f);
            EXPECT_EQ(m.GetInt("framerate_numerator"), 24000u);
            EXPECT_EQ(m.GetInt("framerate_denominator"), 1001u);
            EXPECT_EQ(m.GetString("original_filename"), gen.FileName(1));
            EXPECT_EQ(m.GetString("camera_model"), c.cameraModel);
            EXPECT_EQ(m.GetInt("camera_model_id"), static_cast<std::uint32_t>(c.cameraModelId));
            // The mode is 2 for an HDRx clip and 0 otherwise. The stops key must be absent, not
            // merely zero, when there is no second track.
            EXPECT_EQ(m.GetInt("hdr_mode"), c.hdrx ? 2u : 0u);
            EXPECT_EQ(m.Exists("hdr_stops_over"), c.hdrx);
            EXPECT_EQ(m.GetInt(DMD_ISO), spec.camera.iso);
            EXPECT_EQ(m.GetInt("samplerate"), 48000u);
            // Two channels set the two lowest bits, which makes 3.
            EXPECT_EQ(m.GetInt("channel_mask"), 3u);
            EXPECT_EQ(m.GetInt("sample_size"), 24u);
            EXPECT_NEAR(m.GetFloat(DMD_RECORD_FRAMERATE), 23.976f, 0.001f);
            // Using 24 in place of 24000/1001 changes the angle by one part in a thousand, at most
            // 0.36 degrees for a full 360, so a tolerance of half a degree covers it.
            EXPECT_NEAR(m.GetFloat("shutter_degrees"), spec.camera.shutterDegrees, 0.5f);  // rate rounded to 24
            // The record and the metadata must carry the very same float, so this comparison has
            // no tolerance.
            EXPECT_EQ(m.GetFloat("shutter_degrees"), r.sensor.shutterAngle);

            // Timecodes of every frame.
            EXPECT_EQ(loader.GetEdgeTimecode(0), nullptr);
            EXPECT_EQ(loader.GetAbsoluteTimecode(8), nullptr);
            for (std::uint32_t n = 1; n <= 7; ++n) {
                // The loader counts frames from 1 and the helper counts steps from the start
                // timecode, hence n - 1: frame 1 shows the start value itself. The steps are
                // counted at 24 to the second, the whole-number rate.
                EXPECT_EQ(std::string(loader.GetEdgeTimecode(n)), TimecodeAt(spec.camera.edgeTimecode, 24, n - 1, r1));
                EXPECT_EQ(std::string(loader.GetAbsoluteTimecode(n)),
                          TimecodeAt(spec.camera.absoluteTimecode, 24, n - 1, r1));
            }

            // Every audio sample, in one read across every block and file, and from the middle of a block.
            const std::uint32_t all = static_cast<std::uint32_t>(clip.audioSamples);
            // A sample takes 8 bytes, 4 for each of two channels. The 0xAB fill past the last
            // sample acts as a guard that a longer write would disturb.
            std::vector<std::uint8_t> samples(std::size_t{all} * 8 + 64, 0xAB);
            // Asking for 10 samples more than the clip holds must return just those that exist.
            // The guard byte checked below shows that nothing was stored after them.
            EXPECT_EQ(loader.GetAudioSamples(0, all + 10, samples.data(), 2), all);
            EXPECT_EQ(Bytes(samples.begin(), samples.begin() + std::size_t{all} * 8),
                      AudioSampleBytes(spec.audio, 0, all));
            EXPECT_EQ(samples[std::size_t{all} * 8], 0xAB);
            // The read starts 17 samples into the second block and runs for three block lengths.
            // At 48000 * 1001 / 24000 = 2002 samples a block, that is samples 2019 to 8024, ending
            // in the fifth block, so it touches the first three files.
            const std::uint64_t from = AudioBlockStart(1, 24000, 1001) + 17;
            const std::uint32_t count = AudioBlockSamples(1, 24000, 1001) * 3;
            EXPECT_EQ(loader.GetAudioSamples(from, count, samples.data(), 2), count);
            EXPECT_EQ(Bytes(samples.begin(), samples.begin() + std::size_t{count} * 8),
                      AudioSampleBytes(spec.audio, from, count));
        }

        // Every frame of each track in each form, from the clip opened at its last file.
        OpenedClip opened(clip.files.back().path);
        ASSERT_EQ(opened.result, 0u);
        ClipLoader& loader = opened.loader;
        std::vector<CsStyle> styles = {CsStyleProcessor, CsStyleBoard};
        // The half form exists only from version 0x500 on. For older clips, asking for it must
        // return length 0 instead of another form.
        if (c.version >= 0x500) {
            styles.push_back(CsStyleBoardHalf);
        } else {
            EXPECT_EQ(Read(loader, true, 1, CsStyleBoardHalf).size(), 0u);
        }
        for (const Track track : {Track::A, Track::X}) {
            // A clip without HDRx has no second track: reading one gives length 0, and there are
            // no items to compare it with.
            if (track == Track::X && !c.hdrx) {
                EXPECT_EQ(Read(loader, false, 1, CsStyleProcessor).size(), 0u);
                continue;
            }
            const bool first = track == Track::A;
            for (std::uint32_t n = 1; n <= 7; ++n) {
                SCOPED_TRACE(::testing::Message() << "frame " << n << (first ? " A" : " X"));
                // The generator numbers frames from 0 and the loader from 1, so frame n is item n
                // - 1.
                const Bytes item = gen.FrameItem(n - 1, track);
                std::vector<std::uint8_t> block(item.size());
                Buffer blockOut(block.data(), static_cast<std::uint32_t>(block.size()));
                // The block comes back without its 8-byte item header. The buffer was sized for
                // the full item, so it is cut to the payload length before the comparison.
                ASSERT_EQ(loader.GetVideoBlock(first, n, &blockOut), item.size() - 8);
                block.resize(item.size() - 8);
                EXPECT_EQ(block, PayloadOf(item));
                for (const CsStyle style : styles) {
                    SCOPED_TRACE(style);
                    const Bytes expected = Converted(item, style);
                    // Both helpers turn a failure into empty bytes. Without this check, a failed
                    // conversion and a failed read would compare as equal.
                    ASSERT_FALSE(expected.empty());
                    EXPECT_EQ(Read(loader, first, n, style), expected);
                }
                // Without a caller's buffer the loader returns a pointer to a buffer, here
                // compared with the processor form. The test reads through it and does not free
                // it.
                Buffer* own = loader.GetVideoFrameData(first, n);
                ASSERT_NE(own, nullptr);
                const Bytes expected = Converted(item, CsStyleProcessor);
                // This call gives no frame length and the buffer may be larger than the frame, so
                // only the expected number of bytes is compared, after checking that the buffer
                // holds that many.
                ASSERT_LE(expected.size(), own->GetBufferSize());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), own->GetDataPointer()));
            }
            // Frame numbers just outside 1 to 7 must fail in both kinds of read: length 0 with a
            // caller's buffer, null without one.
            for (const std::uint32_t n : {0u, 8u}) {
                EXPECT_EQ(Read(loader, first, n, CsStyleProcessor).size(), 0u);
                EXPECT_EQ(loader.GetVideoFrameData(first, n), nullptr);
            }
        }
    }
}

TEST(ClipLoader, FramesReadInAnyOrderMatchTheirItems) {
    // Frames of different lengths read back and forth: each read sees its own item only.
    ClipSpec spec = SmallClip(0x501, 6, 3);
    // These two settings replace SmallClip's ratio of 6, so that the items do not all come out the
    // same length.
    spec.sensor.readNoise = 40.0f;
    spec.coding.compressionRatio = 0.0;
    const ClipGenerator gen(spec);
    v3atest::TempDir dir;
    const GeneratedClip clip = gen.Write(dir.Path().string());
    OpenedClip opened(clip.FirstPath());
    ASSERT_EQ(opened.result, 0u);
    // The expected frames are all made before the first read, from the generator alone, so the
    // loader's state cannot influence them.
    std::map<std::uint32_t, Bytes> expected;
    for (std::uint32_t n = 1; n <= 6; ++n) {
        expected[n] = Converted(gen.FrameItem(n - 1), CsStyleBoardHalf);
    }
    // With three frames per file, this order jumps between the two files, reads frame 4 twice
    // running and returns to frames 1 and 6. Bytes or positions left over from an earlier read
    // would show up as a mismatch.
    for (const std::uint32_t n : {6u, 1u, 4u, 4u, 2u, 6u, 3u, 5u, 1u}) {
        EXPECT_EQ(Read(opened.loader, true, n, CsStyleBoardHalf), expected[n]) << n;
    }
}

TEST(ClipLoader, TheSiblingSearchStopsAtAGapAndAtAnotherClip) {
    // With one frame per file, file number and frame number are the same, so a frame's content
    // tells which file it came from.
    ClipSpec spec = SmallClip(0x501, 5, 1);
    spec.audio = {};
    // File numbers here count from 1. The fields first and last bound the run of files the loader
    // must join when the file numbered by open is named.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> missing;  // a file not written
        std::optional<std::uint32_t> foreign;  // a file replaced by one of another clip
        std::uint32_t open;
        std::uint32_t first;
        std::uint32_t last;
    };
    // The search goes down and up from the opened file and ends at the first number that fails.
    // With file 3 missing and 5 opened, it takes 4, stops at 3 and never reaches 1 and 2, although
    // they belong to the clip.
    const Case cases[] = {
        {"whole, from 2", {}, {}, 2, 1, 5},          {"whole, from 5", {}, {}, 5, 1, 5},
        {"gap at 3, from 1", 3, {}, 1, 1, 2},        {"gap at 3, from 5", 3, {}, 5, 4, 5},
        {"gap at 1, from 3", 1, {}, 3, 2, 5},        {"other clip at 2, from 1", {}, 2, 1, 1, 1},
        {"other clip at 4, from 3", {}, 4, 3, 1, 3}, {"other clip at 4, from 5", {}, 4, 5, 5, 5},
    };
    // The other clip differs in width and name. Its file is stored under this clip's file name, so
    // only the content can give it away.
    ClipSpec otherSpec = spec;
    otherSpec.width = 96;
    otherSpec.name = "OTHER";
    const ClipGenerator gen(spec);
    const ClipGenerator other(otherSpec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::TempDir dir;
        // Only the copy used for writing carries the missing file. The undamaged generator still
        // supplies file names and expected frames for every number.
        ClipSpec written = spec;
        written.damage.missingFile = c.missing;
        const GeneratedClip clip = ClipGenerator(written).Write(dir.Path().string());
        if (c.foreign) {
            v3atest::TempDir otherDir;
            const GeneratedClip foreign = other.Write(otherDir.Path().string());
            // The foreign number counts from 1 and the list from 0. The clip's own file of that
            // name is already there, so the copy has to overwrite it.
            std::filesystem::copy_file(foreign.files[*c.foreign - 1].path, dir.File(gen.FileName(*c.foreign)),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        OpenedClip opened(dir.File(gen.FileName(c.open)));
        ASSERT_EQ(opened.result, 0u);
        ClipLoader& loader = opened.loader;
        const std::uint32_t files = c.last - c.first + 1;
        EXPECT_EQ(loader.GetNumberOfChunks(), files);
        EXPECT_EQ(loader.GetNumberOfVideoFrames(), files);
        for (std::uint32_t i = 0; i < files; ++i) {
            std::uint32_t frames = 0;
            std::uint32_t blocks = 0;
            const char* path = loader.GetChunkInfo(i, frames, blocks);
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(std::string(path), dir.File(gen.FileName(c.first + i)));
        }
        // Frame 1 of the clip is the first file's.
        EXPECT_EQ(Read(loader, true, 1, CsStyleProcessor), Converted(gen.FrameItem(c.first - 1), CsStyleProcessor));
        // Frames are numbered within the run that was found, not by file number. For the gap at 3
        // opened from 5, frame 1 is item 3 and frame 2 is item 4, counting items from 0.
        EXPECT_EQ(Read(loader, true, files, CsStyleProcessor), Converted(gen.FrameItem(c.last - 1), CsStyleProcessor));
    }
}

TEST(ClipLoader, OneFileClips) {
    ClipSpec spec = SmallClip(0x301, 3, 0);
    const ClipGenerator gen(spec);
    struct Case {
        const char* name;
        const char* rename;  // the file's name in the folder
        bool numbered;
    };
    // The 3 in the extension does not count as a digit run, so the first name is unnumbered. A run
    // of one digit reaches at most 9, which leaves only lower neighbours to look for.
    const Case cases[] = {
        {"no digit run", "clip.V3A", false},
        {"a run of one digit at its maximum", "clip_9.V3A", true},
        {"number 0", "clip_0.V3A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::TempDir dir;
        const GeneratedClip clip = gen.Write(dir.Path().string());
        const std::string path = dir.File(c.rename);
        std::filesystem::rename(clip.FirstPath(), path);
        if (c.numbered) {
            // A neighbour below that belongs to the clip is found; numbers past the run's maximum are not tried.
            if (std::string(c.rename) == "clip_9.V3A") {
                // The copy has identical content, so it passes as part of the same clip and
                // doubles the totals to two files and six frames.
                std::filesystem::copy_file(path, dir.File("clip_8.V3A"));
            }
        }
        OpenedClip opened(path);
        ASSERT_EQ(opened.result, 0u);
        ClipLoader& loader = opened.loader;
        const std::uint32_t files = std::string(c.rename) == "clip_9.V3A" ? 2 : 1;
        EXPECT_EQ(loader.GetNumberOfChunks(), files);
        EXPECT_EQ(loader.GetNumberOfVideoFrames(), 3 * files);
        std::uint32_t frames = 0;
        std::uint32_t blocks = 0;
        // For a file without a number the path is null even though the chunk exists: its frame and
        // block counts are still filled in. A null path alone therefore does not mean that the
        // index was out of range.
        const char* first = loader.GetChunkInfo(0, frames, blocks);
        EXPECT_EQ(frames, 3u);
        EXPECT_EQ(blocks, 3u);
        if (c.numbered) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(std::string(first), dir.File(files == 2 ? "clip_8.V3A" : c.rename));
        } else {
            EXPECT_EQ(first, nullptr);
        }
        // Frame 3 is the last frame of the first file in all three cases, so the expected item is
        // the same with or without the neighbour.
        EXPECT_EQ(Read(loader, true, 3, CsStyleBoard), Converted(gen.FrameItem(2), CsStyleBoard));
    }
}

TEST(ClipLoader, AClipWithoutItsOwnUuidGetsTheSameIdentityFromEveryFile) {
    ClipSpec spec = SmallClip(0x502, 4, 2);
    // With the stored UUID zeroed, the loader has to supply an identity. It must not be all zero,
    // and it must not depend on which of the two files was named.
    spec.zeroUuid = true;
    const ClipGenerator gen(spec);
    v3atest::TempDir dir;
    const GeneratedClip clip = gen.Write(dir.Path().string());
    OpenedClip a(clip.files[0].path);
    OpenedClip b(clip.files[1].path);
    ASSERT_EQ(a.result, 0u);
    ASSERT_EQ(b.result, 0u);
    // This points into the first clip's record, so that clip has to stay alive until both
    // comparisons are done.
    const std::uint8_t* ua = a.record.clipSettings.clipUUID;
    EXPECT_FALSE(std::all_of(ua, ua + 16, [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(ua, ua + 16, b.record.clipSettings.clipUUID));
}

TEST(ClipLoader, HandlesCloseAndComeBack) {
    ClipSpec spec = SmallClip(0x401, 4, 2);
    const ClipGenerator gen(spec);
    v3atest::TempDir dir;
    const GeneratedClip clip = gen.Write(dir.Path().string());
    OpenedClip opened(clip.FirstPath());
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    // Frame 4 lies in the second file, so the reads below need more than the handle of the file
    // that was named.
    const Bytes frame4 = Converted(gen.FrameItem(3), CsStyleProcessor);
    loader.CloseHandles();
    // No reopen comes between closing and reading here: the read itself must get the file back.
    // The second round reopens explicitly and must give the same bytes.
    EXPECT_EQ(Read(loader, true, 4, CsStyleProcessor), frame4);
    loader.CloseHandles();
    EXPECT_TRUE(loader.ReopenHandles());
    EXPECT_EQ(Read(loader, true, 4, CsStyleProcessor), frame4);
    std::vector<std::uint8_t> memory(loader.GetMaximumAudioBlockSize());
    // The loader numbers audio blocks from 1 and the helpers from 0, so block 4 pairs with index
    // 3. The result is a length in bytes, 8 for each sample.
    EXPECT_EQ(loader.GetAudioBlockData(4, memory.data()), std::size_t{AudioBlockSamples(3, 24000, 1001)} * 8);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + std::size_t{AudioBlockSamples(3, 24000, 1001)} * 8),
              AudioSampleBytes(spec.audio, AudioBlockStart(3, 24000, 1001), AudioBlockSamples(3, 24000, 1001)));
    // Block numbers run from 1 to 4; those on either side return length 0.
    EXPECT_EQ(loader.GetAudioBlockData(5, memory.data()), 0u);
    EXPECT_EQ(loader.GetAudioBlockData(0, memory.data()), 0u);
}

}  // namespace
}  // namespace DUROVAV
