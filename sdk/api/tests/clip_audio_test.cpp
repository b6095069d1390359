/*
 * Decodes the audio of generated clips and compares it byte for byte with samples generated again
 * from the same spec. AudioSpec describes a clip, MakeClip provides its file, and Expected gives
 * the bytes that DecodeAudioBlock and DecodeAudio must return for a range of it. The refusal tests
 * pass arguments that break one rule at a time and check the result code. Sizes and counts go in
 * and out through the same variable, so the tests set it again before a call that depends on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

gen::ClipSpec AudioSpec(const char* name, uint16_t version, bool littleEndian, uint32_t framesPerFile = 0) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = name;
    spec.fileVersion = version;
    spec.frames = 4;
    spec.framesPerFile = framesPerFile;
    spec.audio.channels = 2;
    spec.audio.bits = 24;
    spec.audio.littleEndian = littleEndian;
    return spec;
}

// The samples as the caller receives them: stored words, or for words stored in the other byte order
// their top three bytes, most significant first, and a zero byte.
std::vector<uint8_t> Expected(const gen::ClipSpec& spec, uint64_t first, uint32_t count) {
    const v3atest::Bytes stored = gen::AudioSampleBytes(spec.audio, first, count);
    std::vector<uint8_t> out(stored.begin(), stored.end());
    // The words are turned around in place, so three bytes are saved first. Stored 00 56 34 12
    // becomes 12 34 56 00; the lowest stored byte is dropped.
    if (spec.audio.littleEndian) {
        for (size_t i = 0; i + 4 <= out.size(); i += 4) {
            const uint8_t b1 = out[i + 1], b2 = out[i + 2], b3 = out[i + 3];
            out[i] = b3, out[i + 1] = b2, out[i + 2] = b1, out[i + 3] = 0;
        }
    }
    return out;
}

class ClipAudio : public ::testing::TestWithParam<gen::ClipSpec> {};

TEST_P(ClipAudio, BlocksAndSampleRanges) {
    const gen::ClipSpec& spec = GetParam();
    const TestClip& tc = MakeClip(spec);
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    EXPECT_EQ(clip.AudioChannelCount(), 2u);
    uint64_t blockSize = 0;
    const uint32_t blocks = clip.AudioBlockCountAndSize(&blockSize);
    EXPECT_EQ(blocks, spec.frames);
    EXPECT_EQ(blockSize % 512, 0u);
    // Summed frame by frame, because the number of samples in a block depends on its index as well
    // as on the frame rate.
    uint64_t total = 0;
    for (uint32_t f = 0; f < spec.frames; ++f)
        total += gen::AudioBlockSamples(f, spec.rateNumerator, spec.rateDenominator);
    EXPECT_EQ(clip.AudioSampleCount(), total);

    // Each stored block.
    for (uint32_t block = 0; block < blocks; ++block) {
        AlignedBuffer buffer(blockSize);
        // Holds the buffer's capacity before the call and the bytes delivered after it, which may
        // be fewer than blockSize.
        uint64_t size = blockSize;
        ASSERT_EQ(clip.DecodeAudioBlock(block, buffer.Data(), &size), DSDecodeOK);
        const uint64_t first = gen::AudioBlockStart(block, spec.rateNumerator, spec.rateDenominator);
        const uint32_t count = gen::AudioBlockSamples(block, spec.rateNumerator, spec.rateDenominator);
        const std::vector<uint8_t> expected = Expected(spec, first, count);
        ASSERT_EQ(size, expected.size()) << block;
        EXPECT_EQ(std::memcmp(buffer.Data(), expected.data(), expected.size()), 0) << block;
    }

    // Ranges across blocks (and files), and a range cut short by the end of the clip.
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, 100}, {1990, 200}, {total - 10, 10}, {total - 10, 500}};
    for (const auto& [first, count] : ranges) {
        // A sample frame takes 8 bytes, two channels of four-byte words, and the size is rounded
        // up to a multiple of 512: 100 frames need 800 bytes and get 1024.
        AlignedBuffer buffer((count * 8 + 511) / 512 * 512);
        uint64_t samples = count;
        ASSERT_EQ(clip.DecodeAudio(first, &samples, buffer.Data(), buffer.Size()), DSDecodeOK) << first;
        EXPECT_EQ(samples, std::min(count, total - first));
        const std::vector<uint8_t> expected = Expected(spec, first, uint32_t(samples));
        EXPECT_EQ(std::memcmp(buffer.Data(), expected.data(), expected.size()), 0) << first;
    }
}

// The clip's name doubles as the test's name, so it must be unique here and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Clips, ClipAudio,
                         ::testing::Values(AudioSpec("A001_C020_AUDIO3", 0x301, false),
                                           AudioSpec("A001_C021_AUDIO5", 0x501, false, 2),
                                           AudioSpec("A001_C022_AUDIOLE", 0x501, true)),
                         [](const ::testing::TestParamInfo<gen::ClipSpec>& info) { return info.param.name; });

// More than four stored channels: the handle reports the first four, and a buffer sized by that count
// receives them, sample frame by sample frame.
TEST(ClipAudioChannels, FirstFourOfMoreStored) {
    const struct {
        const char* name;
        uint16_t version;
        uint8_t channels;
        uint8_t blockVersion;
        bool littleEndian;
    } cases[] = {
        {"A001_C023_SIX4", 0x401, 6, 4, false},
        {"A001_C024_EIGHT3", 0x301, 8, 3, false},
        {"A001_C025_SIX5LE", 0x501, 6, 3, true},
        {"A001_C026_FOUR5", 0x501, 4, 3, false},
    };
    // The case with exactly four stored channels is the boundary at which nothing is left out.
    for (const auto& c : cases) {
        gen::ClipSpec spec = AudioSpec(c.name, c.version, c.littleEndian);
        spec.audio.channels = c.channels;
        spec.audio.blockVersion = c.blockVersion;
        const TestClip& tc = MakeClip(spec);
        Clip clip(tc.path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED) << c.name;
        ASSERT_EQ(clip.AudioChannelCount(), 4u) << c.name;
        const uint64_t total = clip.AudioSampleCount();
        for (const auto& [first, count] : {std::pair<uint64_t, uint32_t>{0, 700}, {total - 5, 5}}) {
            // Four channels of four bytes make 16 bytes per sample frame, whatever the clip
            // stores: 700 frames need 11200 bytes, rounded up to 11264.
            AlignedBuffer buffer((uint64_t(count) * 16 + 511) / 512 * 512);
            uint64_t samples = count;
            ASSERT_EQ(clip.DecodeAudio(first, &samples, buffer.Data(), buffer.Size()), DSDecodeOK) << c.name;
            ASSERT_EQ(samples, count) << c.name;
            const std::vector<uint8_t> all = Expected(spec, first, count);
            // The two sides advance by different strides. With six stored channels, sample frame
            // 10 starts at byte 160 of the output and at byte 240 of the stored data, where only
            // the first 16 of its 24 bytes are compared.
            for (uint32_t s = 0; s < count; ++s) {
                ASSERT_EQ(std::memcmp(buffer.Data() + 16ull * s, all.data() + 4ull * c.channels * s, 16), 0)
                    << c.name << " sample " << first + s;
            }
        }
    }
}

TEST(ClipAudioRefusals, DecodeAudio) {
    const TestClip& tc = MakeClip(AudioSpec("A001_C020_AUDIO3", 0x301, false));
    Clip clip(tc.path.c_str());
    AlignedBuffer buffer(4096);
    uint64_t count = 10;
    EXPECT_EQ(clip.DecodeAudio(0, nullptr, buffer.Data(), 4096), DSRequestInvalid);
    // At 8 bytes per sample frame, 512 frames fill the 4096 bytes exactly and 1000 do not fit. A
    // count of 2^62 would need 2^65 bytes, which wraps to 0 in 64 bits, so it checks that the size
    // test survives overflow. The case at address 256 uses 3584 bytes, a multiple of 512 that
    // still ends inside the buffer, so that only the alignment is wrong.
    const struct {
        const char* name;
        uint64_t first, count;
        uint8_t* buffer;
        uint64_t size;
        DecodeResult answer;
    } cases[] = {
        {"null_buffer", 0, 10, nullptr, 4096, DSOutputBufferInvalid},
        {"size_not_512", 0, 10, buffer.Data(), 4000, DSOutputBufferInvalid},
        {"first_past_end", clip.AudioSampleCount(), 10, buffer.Data(), 4096, DSOutOfRange},
        {"zero_count", 0, 0, buffer.Data(), 4096, DSOutOfRange},
        {"address_on_256", 0, 10, buffer.Data() + 256, 3584, DSOutputBufferInvalid},
        {"buffer_too_small", 0, 1000, buffer.Data(), 4096, DSOutputBufferInvalid},
        {"count_overflows", 0, uint64_t(1) << 62, buffer.Data(), 4096, DSOutputBufferInvalid},
        {"fits", 0, 512, buffer.Data(), 4096, DSDecodeOK},
    };
    for (const auto& c : cases) {
        count = c.count;
        EXPECT_EQ(clip.DecodeAudio(c.first, &count, c.buffer, c.size), c.answer) << c.name;
        // A refused call must also clear the count, so a caller who looks only at the count sees
        // no samples.
        if (c.answer != DSDecodeOK) {
            EXPECT_EQ(count, 0u) << c.name;
        }
    }
    Clip closed;
    // Set to a value other than 0 so that the check below proves the call cleared it.
    count = 10;
    EXPECT_EQ(closed.DecodeAudio(0, &count, buffer.Data(), 4096), DSNoClipOpen);
    EXPECT_EQ(count, 0u);
}

TEST(ClipAudioRefusals, DecodeAudioBlock) {
    const TestClip& tc = MakeClip(AudioSpec("A001_C020_AUDIO3", 0x301, false));
    Clip clip(tc.path.c_str());
    uint64_t blockSize = 0;
    const uint32_t blocks = clip.AudioBlockCountAndSize(&blockSize);
    // The extra 512 bytes leave room for a whole block behind the address shifted by 256 below, so
    // the shift breaks nothing but the alignment.
    AlignedBuffer buffer(blockSize + 512);
    uint64_t size = blockSize;
    EXPECT_EQ(clip.DecodeAudioBlock(0, nullptr, &size), DSOutputBufferInvalid);
    EXPECT_EQ(clip.DecodeAudioBlock(0, buffer.Data(), nullptr), DSOutputBufferInvalid);
    // The block size is a multiple of 512, so four bytes less is not, and the size is refused as
    // invalid. The 512 further down is a valid multiple that is merely too small, and gives a
    // different result.
    size = blockSize - 4;
    EXPECT_EQ(clip.DecodeAudioBlock(0, buffer.Data(), &size), DSOutputBufferInvalid);
    size = blockSize;
    EXPECT_EQ(clip.DecodeAudioBlock(blocks, buffer.Data(), &size), DSOutOfRange);
    EXPECT_EQ(clip.DecodeAudioBlock(0, buffer.Data() + 256, &size), DSOutputBufferInvalid);
    size = 512;  // smaller than the largest block
    EXPECT_EQ(clip.DecodeAudioBlock(0, buffer.Data(), &size), DSDecodeFailed);
    Clip closed;
    EXPECT_EQ(closed.DecodeAudioBlock(0, buffer.Data(), &size), DSNoClipOpen);
    EXPECT_EQ(closed.AudioBlockCountAndSize(&blockSize), 0u);
    // Without a place for the size the count is 0 even for an open clip with audio, so 0 alone
    // does not mean that there are no blocks.
    EXPECT_EQ(clip.AudioBlockCountAndSize(nullptr), 0u);
}

}  // namespace
