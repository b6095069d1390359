// Several threads opening, querying and decoding different clips at once get the answers of one thread, and
// readers of a sidecar that another thread rewrites always see one whole look.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// Checks that clips can be used from several threads. In the first test every clip goes through
// one pass alone, whose answers become the reference; threads then repeat the passes with handles
// and folders of their own and count the answers that differ. In the second, one thread keeps
// saving looks to a sidecar while others read it, partly through new handles and partly through
// the very handle that saves. Threads report through atomic counters, which the tests judge after
// joining them.
struct Case {
    const char* name;
    uint16_t version;
    uint32_t framesPerFile;
    bool hdrx;
};

gen::ClipSpec SpecOf(const Case& c) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = std::string("A006_C") + c.name;
    spec.width = 320;
    spec.height = 180;
    spec.frames = 3;
    spec.fileVersion = c.version;
    spec.framesPerFile = c.framesPerFile;
    spec.hdrx = c.hdrx;
    // Each case gets a different seed: 0x301 is 769, which gives 780, and 0x509 is 1289, which
    // gives 1300.
    spec.seed = c.version + 11;
    return spec;
}

const Case kCases[] = {{"301_THREADS", 0x301, 0, false},
                       {"401_THREADS", 0x401, 1, false},
                       {"501_THREADS", 0x501, 2, false},
                       {"509_THREADS", 0x509, 0, true}};

// Everything one pass over a clip answers, with a handle of its own.
struct Answers {
    ClipOpenStatus status = CLIP_NOT_LOADED;
    std::vector<std::string> metadata;
    std::vector<std::string> timecodes;
    std::vector<std::vector<float>> pictures;
    std::vector<float> picked;
    std::vector<uint8_t> audio;
    std::vector<float> snapshot;
    // Compares member by member, including the length of each vector, and floats exactly: a pass
    // must repeat the reference to the last bit.
    bool operator==(const Answers&) const = default;
};

Answers Pass(const std::string& path, const gen::Scene& scene, const std::string& workFolder) {
    Answers a;
    Clip clip(path.c_str());
    a.status = clip.Status();
    // A clip that fails to open leaves everything but the status empty, which cannot equal a
    // reference whose status was asserted to be loaded.
    if (a.status != CLIP_LOADED) return a;
    for (uint32_t i = 0; i < clip.MetadataCount(); ++i) {
        // Key, type, text and number go into one string, so a change in any of them shows as a
        // mismatch. The number is written with six decimals.
        a.metadata.push_back(clip.MetadataItemKey(i) + "=" + std::to_string(clip.MetadataItemType(i)) + ":" +
                             clip.MetadataItemAsString(i) + "/" + std::to_string(clip.MetadataItemAsFloat(i)));
    }
    for (uint64_t f = 0; f < clip.VideoFrameCount(); ++f) {
        a.timecodes.push_back(clip.AbsoluteTimecode(f) + " " + clip.EdgeTimecode(f) + " " + clip.Timecode(f));
    }
    ImageProcessingSettings look;
    a.pictures.push_back(
        DecodePicture(clip, 1, DECODE_FULL_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &look).picture.rgb);
    // The look went to the previous decode through a non-const pointer, so it starts from the
    // defaults again.
    look = ImageProcessingSettings();
    a.pictures.push_back(DecodePicture(clip, 2, DECODE_HALF_RES_PREMIUM, PixelType_8Bit_BGR, &look).picture.rgb);
    // Only the two-track clip adds these two pictures, a table blend and track 1 alone, so it
    // answers with four pictures and the others with two.
    if (clip.VideoTrackCount() == 2) {
        HdrProcessingSettings tables;
        tables.BlendType = HDRx_MAGIC_MOTION;
        tables.Bias = 0.25f;
        a.pictures.push_back(
            DecodePicture(clip, 0, DECODE_HALF_RES_GOOD, PixelType_HalfFloat_RGB_Interleaved, nullptr, &tables)
                .picture.rgb);
        a.pictures.push_back(
            DecodePicture(clip, 1, DECODE_QUARTER_RES_GOOD, PixelType_10Bit_DPX_RGB, nullptr, nullptr, 0, 1)
                .picture.rgb);
    }
    ImageProcessingSettings picked;
    const gen::Patch& grey = PatchNamed(scene, "flat");
    // The picker takes its point as a fraction of the picture, so the patch centre in pixels is
    // divided by the clip's size. A patch from x 40 to x 80 in a picture 320 wide would give 60 /
    // 320 = 0.1875.
    clip.GetWhitebalance(picked, 0, (grey.rect.x0 + grey.rect.x1) / 2.0f / float(clip.Width()),
                         (grey.rect.y0 + grey.rect.y1) / 2.0f / float(clip.Height()));
    a.picked = {picked.Kelvin, picked.Tint};
    uint64_t blockSize = 0;
    if (clip.AudioBlockCountAndSize(&blockSize) > 0) {
        AlignedBuffer block(blockSize);
        // Goes in as the room in the buffer; the value after the call decides how many bytes are
        // kept.
        uint64_t size = blockSize;
        if (clip.DecodeAudioBlock(1, block.Data(), &size) == DSDecodeOK)
            a.audio.assign(block.Data(), block.Data() + size);
    }
    // The file name is the same in every pass, so two passes sharing a folder would write over
    // each other's still. That is why callers hand in a new folder each time.
    const std::string still = workFolder + "/still.V3A";
    // When the snapshot is refused the vector stays empty, and the caller relies on that to
    // recognise version-3 sources. Frame 2 of the source is frame 0 of the still.
    if (Clip::CreateSnapshotFrom(clip, still.c_str(), 2) == CSComplete) {
        Clip copy(still.c_str());
        look = ImageProcessingSettings();
        a.snapshot =
            DecodePicture(copy, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look).picture.rgb;
    }
    return a;
}

TEST(ThreadsEndToEnd, MixedWorkOnDifferentClipsAnswersAsOneThread) {
    std::vector<std::string> paths;
    std::vector<gen::Scene> scenes;
    std::vector<Answers> expected;
    v3atest::TempDir work;
    for (const Case& c : kCases) {
        const gen::ClipSpec spec = SpecOf(c);
        paths.push_back(MakeClip(spec).files.back());
        scenes.push_back(SceneOf(spec));
        const std::string folder = work.File(std::string("one_") + c.name);
        std::filesystem::create_directory(folder);
        // The reference is made before any thread starts. From then on paths, scenes and expected
        // are only read, so the threads share them without a lock.
        expected.push_back(Pass(paths.back(), scenes.back(), folder));
        ASSERT_EQ(expected.back().status, CLIP_LOADED) << c.name;
        // A version-3 source cannot be snapshot; the others can.
        EXPECT_EQ(expected.back().snapshot.empty(), c.version < 0x400) << c.name;
    }
    constexpr int kThreads = 6, kRounds = 2;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Thread 0 takes clips 0 and 1, thread 5 takes clips 1 and 2. With six threads on
                // four clips, some clips are also worked on by two threads in the same round.
                const size_t i = size_t(t + round) % paths.size();
                const std::string folder = work.File("t" + std::to_string(t) + "_" + std::to_string(round));
                std::filesystem::create_directory(folder);
                if (!(Pass(paths[i], scenes[i], folder) == expected[i])) ++mismatches;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The sidecar is replaced whole: while one thread saves two looks in turn, every reader finds the camera
// look (before the first save) or one of the two looks, never a mixture.
TEST(ThreadsEndToEnd, SidecarReadersSeeWholeLooks) {
    gen::ClipSpec spec = SpecOf(kCases[2]);
    // The clip gets a name of its own, so the sidecar saved here does not carry the name of a clip
    // that the other test opens.
    spec.name = "A006_C501_SIDECAR";
    const TestClip& tc = MakeClip(spec);
    // A leftover sidecar could hold a look that is none of the three known ones and would be
    // counted as a mixture.
    std::filesystem::remove(tc.folder + "/" + spec.name + ".DMD");
    Clip writer(tc.path.c_str());
    ASSERT_EQ(writer.Status(), CLIP_LOADED);
    ImageProcessingSettings camera;
    writer.GetClipImageProcessingSettings(camera);
    // The two looks set different groups of fields, so a torn read matches neither: Kelvin 3200
    // together with saturation 1.5, for instance, belongs to no saved look.
    ImageProcessingSettings looks[2] = {camera, camera};
    looks[0].Kelvin = 3200.0f;
    looks[0].ISO = 1600;
    looks[0].GammaCurve = ImageGammaRec709;
    looks[1].Kelvin = 7500.0f;
    looks[1].Saturation = 1.5f;
    looks[1].LggRed.Gain = 1.25f;

    std::atomic<bool> stop{false};
    std::atomic<int> saved{0}, failedSaves{0}, mixtures{0}, reads{0};
    std::thread saving([&] {
        for (int i = 0; i < 60; ++i) {
            // Even rounds save the first look and odd rounds the second. Round 59 is the last, so
            // the second look must be the one left in the sidecar at the end.
            if (writer.CreateOrUpdateDmd(looks[i % 2])) {
                ++saved;
            } else {
                ++failedSaves;
            }
        }
        stop = true;
    });
    const auto same = [](const ImageProcessingSettings& a, const ImageProcessingSettings& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            while (!stop) {
                ImageProcessingSettings look;
                // Reader 0 opens a new handle for each read, while readers 1 and 2 query the same
                // handle the saving thread is using, so both ways to the sidecar are tried against
                // the writer.
                if (r == 0) {
                    Clip clip(tc.files.back().c_str());  // opening reads the sidecar too
                    clip.GetCachedImageProcessingSettings(look);
                } else {
                    writer.GetDefaultImageProcessingSettings(look);
                }
                if (!same(look, camera) && !same(look, looks[0]) && !same(look, looks[1])) ++mixtures;
                ++reads;
            }
        });
    }
    // The saving thread is joined first because it sets the flag that ends the readers' loops.
    saving.join();
    for (std::thread& th : readers) th.join();
    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(saved.load(), 60);
    // The readers could find the flag already set and never read; this keeps the mixture count
    // from passing on no evidence.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mixtures.load(), 0) << reads.load() << " reads";
    ImageProcessingSettings last;
    writer.GetDefaultImageProcessingSettings(last);
    EXPECT_TRUE(same(last, looks[1]));
}

}  // namespace
