// Audio (25) through the real plug-in and real clip servers: each stream is one channel of the clip,
// read block by block from a running position.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "DOZImport.h"
#include "ServerClips.h"

namespace {

using servertest::TestClip;
using TrevixClient::VelsR3FileClient;

// The clip's channels as the SDK reads them in process, as floats: the stored big-endian word / 2^31.
std::vector<std::vector<float>> SdkChannels(const std::string& path) {
    D3UZIR::Clip clip(path.c_str());
    const uint32_t channels = clip.AudioChannelCount();
    const uint64_t samples = clip.AudioSampleCount();
    std::vector<std::vector<float>> out(channels);
    std::vector<uint8_t> storage(samples * channels * 4 + 1024);
    uint8_t* buffer = storage.data() + (512 - reinterpret_cast<uintptr_t>(storage.data()) % 512) % 512;
    const uint64_t size = (samples * channels * 4 + 511) / 512 * 512;
    uint64_t count = samples;
    if (clip.DecodeAudio(0, &count, buffer, size) != D3UZIR::DSDecodeOK) return {};
    for (uint64_t s = 0; s < count; ++s) {
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* w = buffer + 4 * (s * channels + c);
            const int32_t value = int32_t(uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3]);
            out[c].push_back(static_cast<float>(value) / 2147483648.0f);
        }
    }
    return out;
}

class Audio : public ServerTest {
protected:
    // Selector 25 into a buffer of `wanted` sample frames, filled with NaN first.
    int32_t Read(VelsR3FileClient* clip, int64_t position, uint32_t wanted, std::vector<float>& samples) {
        samples.assign(wanted, std::numeric_limits<float>::quiet_NaN());
        float* buffers[2] = {samples.data(), nullptr};
        imImportAudioRec7 record{};
        record.position = position;
        record.size = wanted;
        record.buffer = buffers;
        record.privateData = clip;
        return plugin->Call(imImportAudio7, 0, reinterpret_cast<intptr_t>(&record));
    }
    static int64_t Position(const VelsR3FileClient* clip) { return clip->AudioReadPosition; }
};

TEST_F(Audio, EachStreamIsOneChannelReadBlockByBlock) {
    const char* const clips[] = {"version=3.1 audio=1:16", "version=4.1 audio=2:24:4", "version=5.1 audio=6",
                                 "version=3.1 audio=8:24:3 per-file=1"};
    for (const char* arguments : clips) {
        const std::string& path = TestClip(arguments);
        const std::vector<std::vector<float>> want = SdkChannels(path);
        ASSERT_FALSE(want.empty()) << arguments;
        VelsR3FileClient* clip = Open(path, 60);
        ASSERT_TRUE(clip);
        Describe(clip);
        for (uint32_t stream = 1; stream <= want.size(); ++stream) {
            ASSERT_EQ(Info(clip, int32_t(stream), nullptr), stream < want.size() ? imAnotherStream : imNoErr);
            const std::vector<float>& channel = want[stream - 1];
            std::vector<float> got;
            std::vector<float> samples;
            // The host names any positions after the first; the reads go on from the running one.
            for (int64_t position = 0; got.size() < channel.size(); position += 7777) {
                ASSERT_EQ(Read(clip, position, 1000, samples), imNoErr) << arguments << " stream " << stream;
                const size_t delivered = std::min<size_t>(1000, channel.size() - got.size());
                EXPECT_EQ(Position(clip), int64_t(got.size() + delivered));
                got.insert(got.end(), samples.begin(), samples.begin() + delivered);
                if (delivered < 1000) EXPECT_TRUE(std::isnan(samples[delivered]));  // the rest untouched
            }
            EXPECT_EQ(got, channel) << arguments << " stream " << stream;
            // Position 0 starts again.
            ASSERT_EQ(Read(clip, 0, 10, samples), imNoErr);
            EXPECT_EQ(samples, std::vector<float>(channel.begin(), channel.begin() + 10));
            EXPECT_EQ(Position(clip), 10);
        }
        Close(clip);
    }
}

TEST_F(Audio, RefusalsAndAFailedReadThatIsRepeated) {
    const std::string& path = TestClip("version=5.1 audio=2");
    const std::vector<std::vector<float>> want = SdkChannels(path);
    VelsR3FileClient* clip = Open(path, 61);
    ASSERT_TRUE(clip);
    std::vector<float> samples;
    EXPECT_EQ(Read(clip, 0, 100, samples), imServerFailure);  // no audio stream described yet
    Describe(clip);
    ASSERT_EQ(Info(clip, 2, nullptr), imNoErr);
    ASSERT_EQ(Read(clip, 0, 100, samples), imNoErr);
    EXPECT_EQ(samples, std::vector<float>(want[1].begin(), want[1].begin() + 100));

    // The server cannot read (the record names a path that is gone): 2, and the position stays.
    char saved[sizeof clip->Path];
    std::memcpy(saved, clip->Path, sizeof saved);
    std::strcpy(clip->Path, "/nowhere/A001_C001_0315AB_001.V3A");
    EXPECT_EQ(Read(clip, 100, 100, samples), imFileMissing);
    EXPECT_EQ(Position(clip), 100);
    std::memcpy(clip->Path, saved, sizeof saved);
    ASSERT_EQ(Read(clip, 100, 100, samples), imNoErr);
    EXPECT_EQ(samples, std::vector<float>(want[1].begin() + 100, want[1].begin() + 200));

    // No record, no clip, no buffers.
    EXPECT_EQ(plugin->Call(imImportAudio7, 0, 0), imFileMissing);
    imImportAudioRec7 record{};
    EXPECT_EQ(plugin->Call(imImportAudio7, 0, reinterpret_cast<intptr_t>(&record)), imFileMissing);
    record.privateData = clip;
    record.size = 10;
    EXPECT_EQ(plugin->Call(imImportAudio7, 0, reinterpret_cast<intptr_t>(&record)), imFileMissing);
    EXPECT_EQ(Position(clip), 200);
    Close(clip);
}

}  // namespace
