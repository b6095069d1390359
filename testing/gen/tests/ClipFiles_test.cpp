// Generated clips of every version and form open with the project's container layer, which finds in them the
// frames, tracks and audio the generator wrote; damaged variants open as damaged files do; the same settings
// always give the same bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "core/V3AContainer.h"
#include "gen/ClipGenerator.h"

using namespace v3atest;
using namespace v3atest::gen;

namespace {

// A small clip of the given version.
ClipSpec SmallClip(uint16_t version) {
    ClipSpec s;
    // Both sides are even, so the size suits version 5, which refuses an odd width, as well as
    // version 3, which takes either.
    s.width = 128;
    s.height = 64;
    s.frames = 3;
    s.fileVersion = version;
    s.coding.compressionRatio = 6.0;
    s.coding.v5.stripes = 2;
    return s;
}

// Opens a file on construction and keeps its info beside the container, because ReadFrame needs
// both.
struct Opened {
    DUROVAV::V3AContainer container;
    DUROVAV::ContainerInfo info;
    uint32_t result = 99;
    explicit Opened(const std::string& path) { result = container.OpenFile(path.c_str(), info); }
};

// Drops the first 8 bytes of a generated item, since the container hands out frame data without
// them. The item must hold at least 8 bytes, or the range would start past its end.
Bytes Payload(const Bytes& item) { return Bytes(item.begin() + 8, item.end()); }

// Reads frame n, counted from 1, of the main track or of the second one. The result is empty when
// the container refuses the read or the lookup, so a failure shows as a mismatch with the expected
// payload.
Bytes ReadFrame(const Opened& f, uint32_t n, bool second) {
    Bytes memory(f.info.largestVideoItemLength);
    const bool ok =
        second ? f.container.GetVideoFrame2Data(n, memory.data()) : f.container.GetVideoFrameData(n, memory.data());
    if (!ok) return {};
    uint64_t position = 0, length = 0;
    if (second ? !f.container.GetVideoFrame2Info(n, position, length)
               : !f.container.GetVideoFrameInfo(n, position, length))
        return {};
    // The reported length counts the 8 bytes that Payload drops, so an item of 1008 bytes leaves
    // 1000 here.
    memory.resize(size_t(length - 8));
    return memory;
}

}  // namespace

struct FormCase {
    const char* name;
    uint16_t version;
    bool hdrx;
    // In order: channels, bits per sample, block version and whether the samples are
    // little-endian; empty braces mean no audio.
    AudioSpec audio;
    // The clips have 3 frames, so 1 gives three files and 2 gives two.
    uint32_t framesPerFile;
    bool poc;
    V4Tiles tiles;
};

TEST(GenClipFiles, EveryVersionAndFormOpensWithTheContainer) {
    const FormCase cases[] = {
        {"3.0, stereo 24-bit, block version 3", 0x300, false, {2, 24, 3, false}, 0, false, V4Tiles::Stacked},
        {"3.2, mono 16-bit, block version 4", 0x302, false, {1, 16, 4, false}, 0, false, V4Tiles::Stacked},
        {"4.0, CPRL, 4 channels", 0x400, false, {4, 24, 3, false}, 0, false, V4Tiles::Stacked},
        {"4.1, POC, 8 channels 16-bit, block version 4", 0x401, false, {8, 16, 4, false}, 0, true, V4Tiles::Stacked},
        {"5.0, no audio", 0x500, false, {}, 0, false, V4Tiles::Stacked},
        {"5.1, 6 channels", 0x501, false, {6, 24, 5, false}, 0, false, V4Tiles::Stacked},
        {"5.3, HDRx pair (X stored first)", 0x503, true, {2, 24, 5, false}, 0, false, V4Tiles::Stacked},
        {"5.9, HDRx pair (A first), audio little-endian", 0x509, true, {2, 16, 5, true}, 0, false, V4Tiles::Stacked},
        {"3.1, three numbered files", 0x301, false, {2, 24, 3, false}, 1, false, V4Tiles::Stacked},
        {"5.2, two numbered files", 0x502, false, {2, 24, 5, false}, 2, false, V4Tiles::Stacked},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec = SmallClip(c.version);
        spec.hdrx = c.hdrx;
        spec.audio = c.audio;
        spec.framesPerFile = c.framesPerFile;
        spec.coding.v4.poc = c.poc;
        spec.coding.v4.tiles = c.tiles;
        const ClipGenerator gen(spec);
        TempDir dir;
        const GeneratedClip clip = gen.Write(dir.Path().string());
        ASSERT_EQ(clip.files.size(), gen.FileCount());
        uint64_t samples = 0;
        for (const GeneratedFile& file : clip.files) {
            SCOPED_TRACE(file.path);
            EXPECT_EQ(std::filesystem::path(file.path).filename().string(), gen.FileName(file.number));
            Opened f(file.path);
            ASSERT_EQ(f.result, 0u);
            const DUROVAV::ContainerInfo& info = f.info;
            // The high byte is the major version and the low byte the minor: 0x509 gives 5 and 9.
            EXPECT_EQ(info.majorVersion, c.version >> 8u);
            EXPECT_EQ(info.minorVersion, c.version & 0xFFu);
            EXPECT_EQ(info.cameraType, c.version < 0x500 ? 0x5231u : 2u);
            EXPECT_EQ(info.imageWidth, spec.width);
            EXPECT_EQ(info.imageHeight, spec.height);
            EXPECT_EQ(info.frameRateNumerator, spec.rateNumerator);
            EXPECT_EQ(info.frameRateDenominator, spec.rateDenominator);
            EXPECT_EQ(info.privateWord, file.number);
            EXPECT_EQ(info.videoFrameCount, file.frames);
            EXPECT_EQ(info.audioChannelCount, c.audio.channels);
            EXPECT_EQ(info.audioBlockCount, c.audio.channels > 0 ? file.frames : 0u);
            EXPECT_EQ(info.hdrxPairFlag, c.hdrx ? 1 : 0);
            EXPECT_EQ(info.audioByteOrderFlag, c.audio.littleEndian ? 1 : 0);
            // Each file names the clip after itself, as a camera does.
            EXPECT_EQ(std::string(info.clipName), gen.FileName(file.number));
            const Uuid uuid = gen.ClipUuid();
            EXPECT_TRUE(std::equal(uuid.begin(), uuid.end(), info.clipUUID));
            samples += info.audioSampleCount;

            for (uint32_t i = 0; i < file.frames; ++i) {
                // The generator counts frames from 0 over the whole clip, the container from 1
                // within a file. In a file whose firstFrame is 2, i = 0 reads container frame 1
                // and expects generator frame 2.
                const uint32_t frame = file.firstFrame + i;
                // The main track is track A whichever slot it is stored in; the second track is X.
                EXPECT_EQ(ReadFrame(f, i + 1, false), Payload(gen.FrameItem(frame, Track::A))) << "frame " << frame;
                if (c.hdrx) {
                    EXPECT_EQ(ReadFrame(f, i + 1, true), Payload(gen.FrameItem(frame, Track::X))) << "frame " << frame;
                }
                if (c.audio.channels > 0) {
                    Bytes memory(info.largestAudioItemLength);
                    const uint32_t n = f.container.GetAudioBlockData(i + 1, memory.data());
                    // Start and count come from the frame's number in the clip, not in the file,
                    // so the sound must run on across file boundaries without restarting.
                    const uint64_t start = AudioBlockStart(frame, spec.rateNumerator, spec.rateDenominator);
                    const uint32_t count = AudioBlockSamples(frame, spec.rateNumerator, spec.rateDenominator);
                    const Bytes expected = AudioSampleBytes(c.audio, start, count);
                    ASSERT_EQ(n, expected.size());
                    memory.resize(n);
                    EXPECT_EQ(memory, expected) << "audio block " << i + 1;
                }
            }
        }
        EXPECT_EQ(samples, clip.audioSamples);
        if (c.audio.channels > 0) {
            // The block that would follow the last frame starts where the sound ends: with 3
            // frames numbered 0 to 2, the start of block 3 is the sum of the samples in blocks 0
            // to 2.
            EXPECT_EQ(samples, AudioBlockStart(spec.frames, spec.rateNumerator, spec.rateDenominator));
        }
    }
}

TEST(GenClipFiles, LargeVersion4FramesOpenAndRead) {
    ClipSpec spec = SmallClip(0x400);
    // 3840 columns put the frame in the large form while 16 rows keep the data small. The planes
    // are 8 rows high, which 3 levels halve down to 1.
    spec.width = 3840;
    spec.height = 16;
    spec.frames = 2;
    spec.coding.v4.tiles = V4Tiles::SideBySide;
    spec.coding.v4.levels = 3;
    const ClipGenerator gen(spec);
    TempDir dir;
    Opened f(gen.Write(dir.Path().string()).FirstPath());
    ASSERT_EQ(f.result, 0u);
    EXPECT_EQ(f.info.videoFrameCount, 2u);
    EXPECT_EQ(ReadFrame(f, 2, false), Payload(gen.FrameItem(1)));
}

struct DamageCase {
    const char* name;
    uint16_t version;
    FileEnding ending;
    uint32_t frames;  // the count the container reports
    uint32_t audioBlocks;
};

TEST(GenClipFiles, DamagedEndingsOpenAsDamagedFiles) {
    // The clips hold 4 frames and 4 audio blocks. A count of 4 means all items are recovered; a
    // smaller one means the container follows what the file still states. ZeroVideoSizeAt(2)
    // counts from 0, so two good sizes stand before the zero and 2 frames are reported.
    const DamageCase cases[] = {
        {"3.0 without footer: the scan finds every item", 0x300, FileEnding().Footer(FooterKind::None), 4, 4},
        {"3.0 without index", 0x300, FileEnding().NoIndex(), 4, 4},
        {"3.0 with a zero video size: the table stops there", 0x300, FileEnding().ZeroVideoSizeAt(2), 2, 4},
        {"3.0 tables of unequal lengths: scanned", 0x300, FileEnding().ExtraVideoSizeBytes(512), 4, 4},
        {"4.0 footer counting 2 frames", 0x400, FileEnding().VideoCount(0, 2), 2, 4},
        {"5.1 without footer", 0x501, FileEnding().Footer(FooterKind::None), 4, 4},
        {"5.1 without an audio index", 0x501, FileEnding().NoAudioIndex(), 4, 0},
        {"5.1 cut into its footer: scanned", 0x501, FileEnding().Cut(100), 4, 4},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec = SmallClip(c.version);
        spec.frames = 4;
        spec.audio = {2, 24, 3, false};
        spec.damage.lastFileEnding = c.ending;
        const ClipGenerator gen(spec);
        TempDir dir;
        Opened f(gen.Write(dir.Path().string()).FirstPath());
        ASSERT_EQ(f.result, 0u);
        EXPECT_EQ(f.info.videoFrameCount, c.frames);
        EXPECT_EQ(f.info.audioBlockCount, c.audioBlocks);
        for (uint32_t n = 1; n <= c.frames; ++n) EXPECT_EQ(ReadFrame(f, n, false), Payload(gen.FrameItem(n - 1)));
    }
}

TEST(GenClipFiles, DamagedFramesAndMissingFiles) {
    ClipSpec spec = SmallClip(0x501);
    spec.frames = 4;
    // With one frame per file, frame n (from 0) lies in file n + 1: frame 1 is damaged in file 2,
    // frame 3 is cut short in file 4, and file 3 is not written.
    spec.framesPerFile = 1;
    spec.damage.corruptFrames = {1};
    spec.damage.truncatedFrames = {3};
    spec.damage.missingFile = 3;
    // With neither footer nor index in the last file the container has to scan the items, and so
    // meets the truncated frame.
    spec.damage.lastFileEnding = FileEnding().Footer(FooterKind::None).NoIndex();
    const ClipGenerator gen(spec);
    TempDir dir;
    const GeneratedClip clip = gen.Write(dir.Path().string());
    // Files 1, 2 and 4 remain, so files[1] below is file 2 and files[2] is file 4.
    ASSERT_EQ(clip.files.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir.File(gen.FileName(3))));

    // The corrupt frame keeps its length and differs in the overwritten bytes only.
    Opened second(clip.files[1].path);
    ASSERT_EQ(second.result, 0u);
    const Bytes clean = Payload(gen.FrameItem(1));
    const Bytes read = ReadFrame(second, 1, false);
    ASSERT_EQ(read.size(), clean.size());
    size_t differing = 0;
    for (size_t i = 0; i < read.size(); ++i) differing += read[i] != clean[i];
    // An overwritten byte may happen to equal the old one, so the count of differing bytes has a
    // range and no exact value.
    EXPECT_GT(differing, 0u);
    EXPECT_LE(differing, 64u);

    // The last file ends with its only frame, cut short: the scan drops it.
    Opened last(clip.files[2].path);
    ASSERT_EQ(last.result, 0u);
    EXPECT_EQ(last.info.videoFrameCount, 0u);
}

TEST(GenClipFiles, TheSameSpecGivesTheSameBytes) {
    ClipSpec spec = SmallClip(0x501);
    spec.audio = {2, 24, 5, false};
    // Read noise gives the frames a random part, so equal bytes show that the noise too is fixed
    // by the seed and the settings.
    spec.sensor.readNoise = 3.0f;
    // Separate directories, since the same spec gives the same file names and writing over a file
    // throws.
    TempDir a, b, c;
    const std::string first = ClipGenerator(spec).Write(a.Path().string()).FirstPath();
    const std::string again = ClipGenerator(spec).Write(b.Path().string()).FirstPath();
    spec.seed = 2;
    const std::string other = ClipGenerator(spec).Write(c.Path().string()).FirstPath();
    EXPECT_EQ(ReadFile(first), ReadFile(again));
    EXPECT_NE(ReadFile(first), ReadFile(other));
    // Files are never written over.
    EXPECT_THROW(ClipGenerator(spec).Write(c.Path().string()), std::runtime_error);
}

TEST(GenClipFiles, SpecsTheLayoutsCannotHoldAreRefused) {
    ClipSpec odd = SmallClip(0x501);
    odd.width = 127;
    // The braces build a temporary. With parentheses the statement would declare a new variable
    // named odd instead, and the spec would never reach the constructor.
    EXPECT_THROW(ClipGenerator{odd}, std::invalid_argument);
    ClipSpec hdrx = SmallClip(0x401);
    hdrx.hdrx = true;
    EXPECT_THROW(ClipGenerator{hdrx}, std::invalid_argument);
    ClipSpec audio = SmallClip(0x301);
    audio.audio = {9, 24, 3, false};
    EXPECT_THROW(ClipGenerator{audio}, std::invalid_argument);
    ClipSpec major = SmallClip(0x601);
    EXPECT_THROW(ClipGenerator{major}, std::invalid_argument);
    // Version 3 takes odd sizes (the planes round up).
    ClipSpec v3 = SmallClip(0x301);
    // 127 x 63 gives planes of 64 x 32.
    v3.width = 127;
    v3.height = 63;
    EXPECT_NO_THROW(ClipGenerator{v3});
}
