// Audio of a clip: the trim to the video's length (the known rates, the general formula, a rate numerator of
// 0, excess spread over blocks, the last file only), and sample ranges read across blocks and files, up to
// the clip's end, stopping at the first read that comes back short.

#include "core/ClipLoader.h"

#include "LoaderClips.h"
#include "TempFiles.h"
#include "V3AFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using namespace loadertest;

constexpr std::uint8_t kChannels = 2;
// A sample here is one moment across all channels: 4 bytes for each of 2 channels, so 8 bytes.
constexpr std::size_t kSampleBytes = 4 * kChannels;

// One file of a byte-built version-5 clip: its frames and the samples per channel of each audio block.
struct FilePlan {
    std::uint32_t frames = 1;
    std::vector<std::uint32_t> blocks;
};

// Holds the temporary folder beside the paths into it, so keep the object alive while a loader
// uses them. `samples` is the audio as written, before the loader trims anything at open.
struct BuiltClip {
    v3atest::TempDir dir;
    std::vector<std::string> paths;
    Bytes samples;  // every sample of the clip as stored, in order
};

// Writes the planned files as one sequence: entry k becomes clip_001.V3A, clip_002.V3A and so on,
// with the same number k + 1 in its header. The audio seed goes up by one per block and runs on
// across files, so a block read from the wrong place shows up as different bytes.
std::unique_ptr<BuiltClip> BuildClip(const std::vector<FilePlan>& plan, std::uint32_t numerator,
                                     std::uint16_t denominator) {
    auto clip = std::make_unique<BuiltClip>();
    std::uint8_t seed = 1;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        v3atest::HeaderV5 header =
            V5Header(256, 128, numerator, denominator, kChannels, static_cast<std::uint16_t>(k + 1));
        v3atest::V3AFileBuilder file(header);
        for (std::uint32_t i = 0; i < plan[k].frames; ++i) {
            file.Frame(V5Frame(MetadataItems().U16(0x3B, 800), 64, static_cast<std::uint8_t>(seed + i)));
        }
        for (const std::uint32_t samples : plan[k].blocks) {
            const Bytes words = SampleWords(kChannels, samples, seed++);
            clip->samples.insert(clip->samples.end(), words.begin(), words.end());
            file.Audio(V5Audio(words));
        }
        char name[32];
        std::snprintf(name, sizeof name, "clip_%03zu.V3A", k + 1);
        clip->paths.push_back(clip->dir.Write(name, file.Build()));
    }
    return clip;
}

// Cuts the expected bytes out of the clip's full audio: first 400, count 100 gives bytes 3200 to
// 4000. The range must lie inside `all`, as nothing is clamped here.
Bytes Samples(const Bytes& all, std::uint64_t first, std::uint64_t count) {
    const auto from = static_cast<std::ptrdiff_t>(first * kSampleBytes);
    return Bytes(all.begin() + from, all.begin() + from + static_cast<std::ptrdiff_t>(count * kSampleBytes));
}

// Reads `count` samples into memory that shows any byte written past the answer.
struct SampleRead {
    std::uint32_t answer = 0;
    Bytes bytes;  // the answer's samples
    bool untouchedAfter = true;
};

// Fills the memory with 0xA5, lets the loader write, then splits it at the answered length. The 64
// spare bytes leave a marked tail even when the full count is answered, and the max() keeps the
// buffer usable for a channel count of 0.
SampleRead ReadSamples(ClipLoader& loader, std::uint64_t first, std::uint32_t count,
                       std::uint32_t channels = kChannels) {
    std::vector<std::uint8_t> memory(std::size_t{count} * 4 * std::max<std::uint32_t>(channels, 1) + 64, 0xA5);
    SampleRead r;
    r.answer = loader.GetAudioSamples(first, count, memory.data(), channels);
    const std::size_t used = std::size_t{r.answer} * 4 * channels;
    r.bytes.assign(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(used));
    r.untouchedAfter = std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(used), memory.end(),
                                   [](std::uint8_t v) { return v == 0xA5; });
    return r;
}

// Gives n blocks of equal size except the last, so n must be at least 1. Blocks(240, 2004, 2044)
// makes 239 * 2004 + 2044 = 481,000 samples.
std::vector<std::uint32_t> Blocks(std::uint32_t n, std::uint32_t samples, std::uint32_t last) {
    std::vector<std::uint32_t> b(n, samples);
    b.back() = last;
    return b;
}

TEST(ClipLoaderAudio, TrimsTheAudioToTheVideo) {
    struct Case {
        const char* name;
        std::uint32_t numerator;
        std::uint16_t denominator;
        std::vector<FilePlan> files;
        // The video's length at 48,000 samples per second if the audio is longer, otherwise the
        // audio's own length.
        std::uint64_t samples;  // after the trim
        // A block that the trim uses up entirely is no longer counted.
        std::uint32_t blocks;   // after the trim
        std::uint32_t lastBlockSamples;
    };
    // At 24000/1001 a frame lasts 2002 samples, so 240 frames keep 480,480 and the last block
    // loses 520. At 25000/1000 four frames keep 7680 of 7800: the excess of 120 removes the block
    // of 100 and takes 20 from the 1700 before it. The general formula rounds up: 101 frames at
    // 30000/1001 last 161,761.6 samples and keep 161,762. In the final case the excess is 8100 -
    // 6006 = 2094, more than the last file's 100 samples, so nothing is cut.
    const Case cases[] = {
        {"24000/1001: 240 frames keep 480,480 of 481,000",
         24000,
         1001,
         {{240, Blocks(240, 2004, 2044)}},
         480480,
         240,
         2044 - 520},
        {"24000/1000", 24000, 1000, {{3, {2000, 2000, 2100}}}, 6000, 3, 2000},
        {"25000/1000: excess past the last block", 25000, 1000, {{4, {3000, 3000, 1700, 100}}}, 7680, 3, 1680},
        {"30000/1001, 5 frames", 30000, 1001, {{5, {8000, 100}}}, 8008, 2, 8},
        {"30000/1001, 101 frames: the general formula",
         30000,
         1001,
         {{101, Blocks(101, 1602, 1602)}},
         161762,
         101,
         1602 - 40},
        {"48000/1001", 48000, 1001, {{2, {1500, 600}}}, 2002, 2, 502},
        {"50000/1000", 50000, 1000, {{2, {1000, 1000}}}, 1920, 2, 920},
        {"60000/1001, 10 frames", 60000, 1001, {{10, {9000}}}, 8008, 1, 8008},
        {"60000/1001, 6 frames: the general formula", 60000, 1001, {{6, {5000}}}, 4805, 1, 4805},
        {"no more audio than the video: kept", 24000, 1001, {{2, {2002, 2002}}}, 4004, 2, 2002},
        {"less audio: kept", 24000, 1001, {{2, {2002, 1000}}}, 3002, 2, 1000},
        {"frame-rate numerator 0: kept", 0, 1001, {{2, {3000, 3000}}}, 6000, 2, 3000},
        {"two files: the last file is trimmed", 24000, 1001, {{2, {2002, 2002}}, {2, {2002, 2100}}}, 8008, 4, 2002},
        {"two files: excess beyond the last file, kept", 24000, 1001, {{2, {4000, 4000}}, {1, {100}}}, 8100, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = BuildClip(c.files, c.numerator, c.denominator);
        OpenedClip opened(clip->paths.front());
        ASSERT_EQ(opened.result, 0u);
        ClipLoader& loader = opened.loader;
        EXPECT_EQ(loader.GetNumberOfAudioSamples(), c.samples);
        EXPECT_EQ(loader.GetNumberOfAudioBlocks(), c.blocks);
        std::vector<std::uint8_t> block(loader.GetMaximumAudioBlockSize());
        // Blocks count from 1, so c.blocks names the last one. Its length in bytes must already be
        // the trimmed one, although the file still stores the longer block.
        EXPECT_EQ(loader.GetAudioBlockData(c.blocks, block.data()), c.lastBlockSamples * kSampleBytes);
        EXPECT_EQ(loader.GetAudioBlockData(c.blocks + 1, block.data()), 0u);
        // The clip's samples end where the trim put the end.
        const auto all = static_cast<std::uint32_t>(c.samples);
        // Asking for 1000 samples too many shows that the trimmed-off samples, which are still in
        // the file, are not handed out.
        const SampleRead whole = ReadSamples(loader, 0, all + 1000);
        EXPECT_EQ(whole.answer, all);
        // The trim takes samples from the end alone, so what is left equals the start of the
        // stored audio.
        EXPECT_EQ(whole.bytes, Samples(clip->samples, 0, all));
        EXPECT_TRUE(whole.untouchedAfter);
        // Samples count from 0, which makes c.samples the first position past the end.
        EXPECT_EQ(ReadSamples(loader, c.samples, 10).answer, 0u);
    }
}

TEST(ClipLoaderAudio, SampleRangesCrossBlocksAndFiles) {
    // Blocks of 1000, 1001, 7 and 500 samples in the first file, 1200 and 300 in the second.
    auto clip = BuildClip({{2, {1000, 1001, 7, 500}}, {2, {1200, 300}}}, 24, 1);
    // Opening by the last path must still give the whole clip, starting at the first file.
    OpenedClip opened(clip->paths.back());
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    ASSERT_EQ(loader.GetNumberOfAudioSamples(), 4008u);
    struct Range {
        const char* name;
        std::uint64_t first;
        std::uint32_t count;
        std::uint32_t answer;
    };
    // The first file holds samples 0 to 2507 and the second 2508 to 4007. The range at 1995 takes
    // 6 samples from the second block, all 7 of the third and 7 of the fourth; the one at 2500
    // takes 8 from the first file and 12 from the next.
    const Range ranges[] = {
        {"inside one block", 10, 20, 20},
        {"a whole block", 1000, 1001, 1001},
        {"end of one block, start of the next", 990, 20, 20},
        {"across a block of 7", 1995, 20, 20},
        {"across the file boundary", 2500, 20, 20},
        {"from the first sample of the second file", 2508, 1300, 1300},
        {"the last sample", 4007, 1, 1},
        {"past the end: up to the end", 4000, 100, 8},
        {"the whole clip", 0, 4008, 4008},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        const SampleRead read = ReadSamples(loader, r.first, r.count);
        EXPECT_EQ(read.answer, r.answer);
        EXPECT_EQ(read.bytes, Samples(clip->samples, r.first, r.answer));
        EXPECT_TRUE(read.untouchedAfter);
    }
    // Nothing to read.
    EXPECT_EQ(ReadSamples(loader, 4008, 10).answer, 0u);
    EXPECT_EQ(ReadSamples(loader, 10, 0).answer, 0u);
    // With 0 channels a sample has no bytes, so the answer is 0 even though the range exists.
    EXPECT_EQ(ReadSamples(loader, 10, 5, 0).answer, 0u);
    std::uint8_t memory[64];
    EXPECT_EQ(loader.GetAudioSamples(0, 4, nullptr, kChannels), 0u);
    loader.CloseClip();
    EXPECT_EQ(loader.GetAudioSamples(0, 4, memory, kChannels), 0u);
}

TEST(ClipLoaderAudio, AShortReadEndsTheCopy) {
    // The middle file goes away while its handle is closed: its samples cannot be read, and the third file's
    // must not take their place.
    auto clip = BuildClip({{1, {500}}, {1, {500}}, {1, {500}}}, 24, 1);
    OpenedClip opened(clip->paths.front());
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    ASSERT_EQ(loader.GetNumberOfAudioSamples(), 1500u);
    // The handles must be closed before the file is removed, since an open handle could keep its
    // data readable or block the removal.
    loader.CloseHandles();
    std::filesystem::remove(clip->paths[1]);
    const SampleRead read = ReadSamples(loader, 400, 1000);
    // Samples 400 to 499 come from the first file, then the copy stops at the missing one. Going
    // on to the third file would return its audio at the wrong position.
    EXPECT_EQ(read.answer, 100u);
    EXPECT_EQ(read.bytes, Samples(clip->samples, 400, 100));
    EXPECT_TRUE(read.untouchedAfter);
    // One missing file makes the reopen answer false, yet the other files stay readable, as the
    // next read shows.
    EXPECT_FALSE(loader.ReopenHandles());
    // Samples 1000 to 1499 keep their numbers: the lost file still takes up 500 to 999.
    const SampleRead third = ReadSamples(loader, 1000, 500);
    EXPECT_EQ(third.answer, 500u);
    EXPECT_EQ(third.bytes, Samples(clip->samples, 1000, 500));
}

TEST(ClipLoaderAudio, FilesWithoutAudioAreSteppedOver) {
    auto clip = BuildClip({{1, {300}}, {1, {}}, {1, {300}}}, 24, 1);
    // The file without audio is also the one the clip is opened by, so neither role may upset the
    // sample count.
    OpenedClip opened(clip->paths[1]);
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    ASSERT_EQ(loader.GetNumberOfAudioSamples(), 600u);
    // Takes samples 250 to 299 from the first file and the next 50 from the third.
    const SampleRead read = ReadSamples(loader, 250, 100);
    EXPECT_EQ(read.answer, 100u);
    EXPECT_EQ(read.bytes, Samples(clip->samples, 250, 100));
}

}  // namespace
}  // namespace DUROVAV
