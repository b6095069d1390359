/*
 * Checks that decoding and querying from many threads gives the same answers as doing it from one.
 * Each test first collects its expected answers on the main thread, then starts workers that
 * repeat the work and compare. The workers share those answers read-only and write nothing in
 * common except an atomic count of mismatches. All threads are joined before the count is read and
 * before the shared data goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

std::vector<gen::ClipSpec> Specs() {
    std::vector<gen::ClipSpec> specs;
    // The versions cover several clip layouts, so threads work on different ones at once. The name
    // uses the decimal number: 0x301 gives A002_C040_769.
    for (uint16_t version : {uint16_t(0x301), uint16_t(0x401), uint16_t(0x501), uint16_t(0x509)}) {
        gen::ClipSpec spec = ChartSpec();
        spec.name = "A002_C040_" + std::to_string(version);
        spec.fileVersion = version;
        spec.frames = 3;
        spec.hdrx = version == 0x509;
        spec.seed = version;
        specs.push_back(spec);
    }
    return specs;
}

// Everything one pass over a clip answers, opened on a handle of its own.
struct Answers {
    ClipOpenStatus status = CLIP_NOT_LOADED;
    uint32_t metadata = 0;
    std::vector<std::string> timecodes;
    std::vector<std::vector<float>> pictures;
    std::vector<uint8_t> audio;
    // Pictures are compared float by float with no tolerance, so a single differing value makes
    // two passes unequal.
    bool operator==(const Answers&) const = default;
};

Answers Pass(const std::string& path) {
    Answers a;
    Clip clip(path.c_str());
    a.status = clip.Status();
    a.metadata = clip.MetadataCount();
    for (uint64_t f = 0; f < clip.VideoFrameCount(); ++f) {
        a.timecodes.push_back(clip.Timecode(f));
        ImageProcessingSettings look;
        look.GammaCurve = ImageGammaRec709;
        a.pictures.push_back(DecodePicture(clip, f, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, &look).picture.rgb);
        // A clip with two tracks also goes through the HDR decode, which adds a second picture for
        // each frame.
        if (clip.VideoTrackCount() == 2) {
            HdrProcessingSettings hdr;
            a.pictures.push_back(
                DecodePicture(clip, f, DECODE_EIGHTH_RES_GOOD, PixelType_16Bit_RGB_Interleaved, nullptr, &hdr)
                    .picture.rgb);
        }
    }
    // 1000 samples at 8 bytes each take 8000 bytes, which fits in 8192.
    AlignedBuffer audio(8192);
    uint64_t count = 1000;
    if (clip.DecodeAudio(100, &count, audio.Data(), audio.Size()) == DSDecodeOK) {
        // The count is passed by pointer, so the length used here is the one the call left in it.
        a.audio.assign(audio.Data(), audio.Data() + count * 8);
    }
    return a;
}

// Several threads opening, querying and decoding different clips get the answers of one thread.
TEST(ClipThreads, ConcurrentClipsAnswerAsOneThread) {
    std::vector<std::string> paths;
    std::vector<Answers> expected;
    for (const gen::ClipSpec& spec : Specs()) {
        paths.push_back(MakeClip(spec).path);
        expected.push_back(Pass(paths.back()));
        ASSERT_EQ(expected.back().status, CLIP_LOADED);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                // With four clips and eight threads, threads 0 and 4 open the same clip in the
                // same round, while their neighbours work on others.
                const size_t i = size_t(t + round) % paths.size();
                if (!(Pass(paths[i]) == expected[i])) ++mismatches;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// One handle used from several threads: decodes and timecode texts as from one thread.
TEST(ClipThreads, OneHandleFromSeveralThreads) {
    // Entry 2 is version 0x501, a clip with a single track.
    const gen::ClipSpec spec = Specs()[2];
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    std::vector<std::string> timecodes;
    std::vector<std::vector<float>> pictures;
    for (uint64_t f = 0; f < clip.VideoFrameCount(); ++f) {
        timecodes.push_back(clip.AbsoluteTimecode(f));
        pictures.push_back(
            DecodePicture(clip, f, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved).picture.rgb);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                const uint64_t f = uint64_t(t + round) % timecodes.size();
                if (clip.AbsoluteTimecode(f) != timecodes[f]) ++mismatches;
                // Timecodes are asked for in all 40 rounds but pictures in rounds 0, 10, 20 and
                // 30, so quick queries run while other threads decode.
                if (round % 10 == 0) {
                    const DecodeOutcome o =
                        DecodePicture(clip, f, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved);
                    if (o.picture.rgb != pictures[f]) ++mismatches;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
