/*
 * Copies frame ranges and single frames out of generated clips and checks that the new files open
 * and decode exactly like the source. A trim answers at once whether it started and then reports
 * through a callback, which TrimWatch records so that the test can wait for the final status. A
 * snapshot returns its final status directly. The other tests cover refused arguments, stopping
 * early, how the new files are named and numbered, and closing the source while a trim runs. The
 * output goes to temporary folders, whose listings show that refused calls leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SidecarFiles.h"
#include "TempFiles.h"
#include "api/ClipState.h"
#include "api/DozClip.h"
#include "core/ClipSaver.h"
#include "core/V3AContainer.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// What a trim reports through its callback.
struct TrimWatch {
    // Guards the calls and the finished flag, which the callback writes while the test may be
    // waiting.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::pair<CreateStatus, uint64_t>> calls;  // status, frame
    bool finished = false;
    // The count it is compared with starts at 1, so -1 never matches and the trim runs to its end.
    int stopAfter = -1;  // answer false at this progress call

    static bool Callback(CreateStatus status, void* data, uint64_t frame, uint64_t lastFrame) {
        auto* w = static_cast<TrimWatch*>(data);
        std::lock_guard<std::mutex> lock(w->mutex);
        w->calls.emplace_back(status, frame);
        // Any status other than a frame added is the final one. It must name the last frame, and
        // it wakes the waiting test.
        if (status != CSFrameAdded) {
            EXPECT_EQ(frame, lastFrame);
            w->finished = true;
            w->done.notify_all();
            return true;
        }
        // The current call is already in the list, so the first progress call counts as 1. With
        // stopAfter set to 1 it answers false straight away.
        const int progress =
            int(std::count_if(w->calls.begin(), w->calls.end(), [](const auto& c) { return c.first == CSFrameAdded; }));
        return progress != w->stopAfter;
    }

    CreateStatus Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so a trim that finished before this call is
        // not missed. After 60 seconds the wait gives up with an error status, so the test does
        // not hang.
        if (!done.wait_for(lock, std::chrono::seconds(60), [this] { return finished; })) return CSUnknownError;
        return calls.back().first;
    }
};

// The files a trim wrote, in name order (numbered after the source's first file).
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
    // A directory is listed in no fixed order. Sorting puts the _001 file first, which the tests
    // rely on when they open files.front().
    std::sort(files.begin(), files.end());
    return files;
}

// Frames of the new clip decode exactly as the source's frames first.. do.
void ExpectSameFrames(Clip& source, uint64_t first, Clip& copy) {
    for (uint64_t track = 0; track < source.VideoTrackCount(); ++track) {
        for (uint64_t n = 0; n < copy.VideoFrameCount(); ++n) {
            ImageProcessingSettings look;
            const DecodeOutcome a = DecodePicture(source, first + n, DECODE_QUARTER_RES_GOOD,
                                                  PixelType_16Bit_RGB_Interleaved, &look, nullptr, 0, track);
            // The decode takes the look by a non-const pointer, so it is reset to make both
            // decodes start from the same defaults. Passing a look also keeps the clips' own looks
            // out of the comparison.
            look = ImageProcessingSettings();
            const DecodeOutcome b = DecodePicture(copy, n, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved,
                                                  &look, nullptr, 0, track);
            ASSERT_EQ(a.result, DSDecodeOK);
            ASSERT_EQ(b.result, DSDecodeOK);
            EXPECT_EQ(a.picture.rgb, b.picture.rgb) << "frame " << n << " track " << track;
        }
    }
}

TEST(ClipTrim, RangeBecomesANewClip) {
    for (bool hdrx : {false, true}) {
        SCOPED_TRACE(hdrx);
        gen::ClipSpec spec = ChartSpec();
        spec.name = hdrx ? "A001_C030_0315HX" : "A001_C030_0315AB";
        spec.hdrx = hdrx;
        spec.fileVersion = hdrx ? 0x509 : 0x501;
        Clip source(MakeClip(spec).path.c_str());
        ASSERT_EQ(source.Status(), CLIP_LOADED);
        v3atest::TempDir out;
        // The callback gets a bare pointer to this object, so it has to outlive the trim. Waiting
        // for the final status before leaving the scope ensures that.
        TrimWatch watch;
        // Both ends of the range are included: 1 to 3 gives three frames.
        ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 1, 3, &watch, TrimWatch::Callback), CSStarted);
        ASSERT_EQ(watch.Wait(), CSComplete);
        // Three frames added and one final status make four calls. The progress calls carry the
        // source's frame numbers 1, 2 and 3, not numbers counted from 0.
        ASSERT_EQ(watch.calls.size(), 4u);
        for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(watch.calls[i], std::make_pair(CSFrameAdded, 1 + i));

        // One file, named as the source's first file.
        EXPECT_EQ(apitest::ListFolder(out.Path().string()), spec.name + "_001.V3A\n");
        const std::vector<std::string> files = FilesIn(out.Path().string());
        ASSERT_FALSE(files.empty());
        Clip copy(files.front().c_str());
        ASSERT_EQ(copy.Status(), CLIP_LOADED);
        EXPECT_EQ(copy.VideoFrameCount(), 3u);
        EXPECT_EQ(copy.VideoTrackCount(), source.VideoTrackCount());
        EXPECT_EQ(copy.Width(), source.Width());
        EXPECT_EQ(copy.Height(), source.Height());
        EXPECT_NEAR(copy.VideoAudioFramerate(), source.VideoAudioFramerate(), 1e-4);
        ExpectSameFrames(source, 1, copy);
    }
}

TEST(ClipTrim, CallbackStopsTheTrim) {
    Clip source(MakeClip(ChartSpec()).path.c_str());
    v3atest::TempDir out;
    TrimWatch watch;
    watch.stopAfter = 1;
    ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, 4, &watch, TrimWatch::Callback), CSStarted);
    // A trim stopped by its callback still ends as complete. The frame added before the stop
    // stays, so the new clip has one frame and can be opened.
    ASSERT_EQ(watch.Wait(), CSComplete);
    const std::vector<std::string> files = FilesIn(out.Path().string());
    ASSERT_FALSE(files.empty());
    Clip copy(files.front().c_str());
    ASSERT_EQ(copy.Status(), CLIP_LOADED);
    EXPECT_EQ(copy.VideoFrameCount(), 1u);
    ExpectSameFrames(source, 0, copy);
}

TEST(ClipTrim, Refusals) {
    Clip source(MakeClip(ChartSpec()).path.c_str());
    const uint64_t frames = source.VideoFrameCount();
    v3atest::TempDir out;
    v3atest::TempDir holding;
    // The folder already holds a clip file, its extension in lower case, and a trim into it must
    // be refused.
    apitest::WriteText(holding.File("A001.v3a"), "x");
    TrimWatch watch;
    Clip closed;
    EXPECT_EQ(Clip::CreateTrimFrom(source, nullptr, 0, 1, &watch, TrimWatch::Callback), CSInvalidPath);
    EXPECT_EQ(Clip::CreateTrimFrom(source, "", 0, 1, &watch, TrimWatch::Callback), CSInvalidPath);
    EXPECT_EQ(Clip::CreateTrimFrom(closed, out.Path().c_str(), 0, 1, &watch, TrimWatch::Callback), CSInvalidSourceClip);
    // Frame numbers start at 0, so the frame count is already out of range, both as the first
    // frame here and as the last frame in the next call.
    EXPECT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), frames, 1, &watch, TrimWatch::Callback), CSInvalidFrame);
    EXPECT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, frames, &watch, TrimWatch::Callback), CSInvalidFrame);
    // An empty range would be reported complete without a clip.
    EXPECT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 3, 2, &watch, TrimWatch::Callback), CSInvalidFrame);
    EXPECT_EQ(Clip::CreateTrimFrom(source, out.File("missing").c_str(), 0, 1, &watch, TrimWatch::Callback),
              CSInvalidPath);
    EXPECT_EQ(Clip::CreateTrimFrom(source, holding.Path().c_str(), 0, 1, &watch, TrimWatch::Callback), CSInvalidPath);
    // A refusal is given by the return value alone. The callback is never called, so waiting for
    // it would time out.
    EXPECT_TRUE(watch.calls.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

// The new clip's name comes from the clip's metadata: only its last component is used.
TEST(ClipTrim, NameFromTheMetadataStaysInTheFolder) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C031_0315AB";
    // The backslashes count as separators on every platform, so the folder parts and the ".."
    // steps are dropped and A001_C031_0315AB_001.V3A remains.
    spec.recordedName = "up\\..\\..\\A001_C031_0315AB_001.V3A";
    spec.frames = 2;
    Clip source(MakeClip(spec).path.c_str());
    ASSERT_EQ(source.Status(), CLIP_LOADED);
    ASSERT_EQ(source.MetadataItemAsString("original_filename"), *spec.recordedName);
    v3atest::TempDir out;
    TrimWatch watch;
    ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, 1, &watch, TrimWatch::Callback), CSStarted);
    ASSERT_EQ(watch.Wait(), CSComplete);
    EXPECT_EQ(apitest::ListFolder(out.Path().string()), "A001_C031_0315AB_001.V3A\n");

    gen::ClipSpec dots = ChartSpec();
    dots.name = "A001_C031_DOTS";
    // Here the last component is "..", which names a folder and not a file, so the trim is refused
    // before it starts.
    dots.recordedName = "up\\..";
    dots.frames = 1;
    Clip dotted(MakeClip(dots).path.c_str());
    ASSERT_EQ(dotted.Status(), CLIP_LOADED);
    v3atest::TempDir out2;
    EXPECT_EQ(Clip::CreateTrimFrom(dotted, out2.Path().c_str(), 0, 0, &watch, TrimWatch::Callback), CSInvalidPath);
}

// A writer whose files are full after two frames of at most `block` bytes (version-5 layout: a 4096-byte
// header, each frame in 4096-byte blocks with its index entry, 4096 bytes kept for the footer).
class TwoFramesPerFile : public DUROVAV::V3AContainer {
public:
    explicit TwoFramesPerFile(uint64_t block) : block_(block) {}

protected:
    uint64_t FileLengthLimit(bool) const override {
        // The block and 8 bytes more are rounded up to whole 4096-byte units, plus one unit for
        // the index entry. A block of 10000 bytes gives 12288 + 4096 = 16384.
        const uint64_t frame = (block_ + 8 + 4095) / 4096 * 4096 + 4096;
        // With frames of 16384 bytes the limit is 4096 + 32768 + 4096 + 2048 = 43008. The extra
        // 2048 leaves some slack but is less than one unit, so a third frame of full size does not
        // fit.
        return 4096 + 2 * frame + 4096 + 2048;
    }

private:
    uint64_t block_;
};

// A clip of several numbered files trims into numbered files named after its first file, whichever file it
// was opened from; the new files open as one clip from any of them and decode like the source.
TEST(ClipTrim, NumberedClipTrimsIntoNumberedFiles) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C033_0315AB";
    spec.frames = 6;
    spec.framesPerFile = 2;
    const TestClip& tc = MakeClip(spec);
    ASSERT_EQ(tc.files.size(), 3u);
    // The clip is opened from its second file on purpose: the new files must still be named after
    // the first.
    Clip source(tc.files[1].c_str());
    ASSERT_EQ(source.Status(), CLIP_LOADED);
    ASSERT_EQ(source.VideoFrameCount(), 6u);
    ASSERT_EQ(source.MetadataItemAsString("original_filename"), spec.name + "_001.V3A");

    // Through the SDK's own writer the four frames fit in the first file.
    {
        v3atest::TempDir out;
        TrimWatch watch;
        ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 1, 4, &watch, TrimWatch::Callback), CSStarted);
        ASSERT_EQ(watch.Wait(), CSComplete);
        EXPECT_EQ(apitest::ListFolder(out.Path().string()), spec.name + "_001.V3A\n");
        Clip copy(out.File(spec.name + "_001.V3A").c_str());
        ASSERT_EQ(copy.Status(), CLIP_LOADED);
        EXPECT_EQ(copy.VideoFrameCount(), 4u);
        EXPECT_EQ(copy.MetadataItemAsString("original_filename"), spec.name + "_001.V3A");
        ExpectSameFrames(source, 1, copy);
    }

    // Files that fill up after two frames: the trim goes on in _002, and each file records its own name.
    const std::shared_ptr<DUROVAV::DozClip> internal = DUROVAV::ClipAccess::InternalClip(source);
    ASSERT_NE(internal, nullptr);
    const uint64_t block = internal->GetMaximumVideoBlockSize();
    // The saver gets its containers from this function, which replaces the usual writer with the
    // one that fills up early. The block size is captured by value, so the function does not
    // depend on the local variable.
    DUROVAV::ClipSaver saver({}, [block] { return std::make_unique<TwoFramesPerFile>(block); });
    v3atest::TempDir out;
    const std::string path = out.File(source.MetadataItemAsString("original_filename"));
    // Called on the internal clip, the trim runs to its end before returning, so the final status
    // comes back directly and no callback is needed.
    ASSERT_EQ(DUROVAV::DozClip::CreateTrimFrom(nullptr, nullptr, internal.get(), path.c_str(), 1, 4, saver),
              CSComplete);
    const std::string first = spec.name + "_001.V3A";
    const std::string second = spec.name + "_002.V3A";
    ASSERT_EQ(apitest::ListFolder(out.Path().string()), first + "\n" + second + "\n");
    for (const std::string& name : {first, second}) {
        SCOPED_TRACE(name);
        Clip copy(out.File(name).c_str());
        ASSERT_EQ(copy.Status(), CLIP_LOADED);
        // Each file holds part of the range, yet opening either one must give the whole clip of
        // four frames.
        EXPECT_EQ(copy.VideoFrameCount(), 4u);
        EXPECT_EQ(copy.MetadataItemAsString("original_filename"), first);  // the record is the first file's
        ExpectSameFrames(source, 1, copy);
    }
}

TEST(ClipSnapshot, OneFrameClip) {
    Clip source(MakeClip(ChartSpec()).path.c_str());
    v3atest::TempDir out;
    // Unlike a trim, a snapshot takes a full file path and returns when the file is done.
    EXPECT_EQ(Clip::CreateSnapshotFrom(source, out.File("frame.V3A").c_str(), 4), CSComplete);
    Clip copy(out.File("frame.V3A").c_str());
    ASSERT_EQ(copy.Status(), CLIP_LOADED);
    EXPECT_EQ(copy.VideoFrameCount(), 1u);
    ExpectSameFrames(source, 4, copy);

    Clip closed;
    const struct {
        const char* name;
        std::string path;
        const Clip* clip;
        uint64_t frame;
        CreateStatus answer;
    } cases[] = {
        {"digit_before_dot", out.File("frame1.V3A"), &source, 0, CSInvalidPath},
        {"digit_at_end", out.File("frame1"), &source, 0, CSInvalidPath},
        {"empty", "", &source, 0, CSInvalidPath},
        {"closed", out.File("other.V3A"), &closed, 0, CSInvalidSourceClip},
        {"frame_past_end", out.File("other.V3A"), &source, source.VideoFrameCount(), CSInvalidFrame},
        {"missing_folder", out.File("no/such.V3A"), &source, 0, CSCreateFailed},
    };
    for (const auto& c : cases) {
        const CreateStatus answer = Clip::CreateSnapshotFrom(*c.clip, c.path.c_str(), c.frame);
        if (std::string(c.name) == "missing_folder") {
            // For a missing folder the test asks only that the snapshot does not succeed, and
            // leaves open which error is given.
            EXPECT_NE(answer, CSComplete) << c.name;
        } else {
            EXPECT_EQ(answer, c.answer) << c.name;
        }
    }
    EXPECT_EQ(Clip::CreateSnapshotFrom(source, nullptr, 0), CSInvalidPath);
    // The one file left is the good snapshot, so none of the refused calls created anything.
    EXPECT_EQ(apitest::ListFolder(out.Path().string()), "frame.V3A\n");
}

TEST(ClipSnapshot, VersionsThatCannotBeTrimmed) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C032_0315AB";
    spec.fileVersion = 0x500;
    spec.frames = 2;
    Clip source(MakeClip(spec).path.c_str());
    ASSERT_EQ(source.Status(), CLIP_LOADED);
    v3atest::TempDir out;
    // The snapshot reports the unsupported version directly. The trim below starts first and gives
    // the same status through its callback.
    EXPECT_EQ(Clip::CreateSnapshotFrom(source, out.File("frame.V3A").c_str(), 0), CSInvalidSourceClip);
    TrimWatch watch;
    ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, 1, &watch, TrimWatch::Callback), CSStarted);
    EXPECT_EQ(watch.Wait(), CSInvalidSourceClip);
    // The single call is the final status: no frame was added before the version was turned down.
    EXPECT_EQ(watch.calls.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

// A trim keeps reading its source clip after the handle closed it.
TEST(ClipTrim, SourceHandleClosedDuringTheTrim) {
    Clip source(MakeClip(ChartSpec()).path.c_str());
    v3atest::TempDir out;
    TrimWatch watch;
    ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, 5, &watch, TrimWatch::Callback), CSStarted);
    // The handle is closed while the trim may still be reading. The trim must not depend on it,
    // and all six frames have to arrive.
    source.Close();
    EXPECT_EQ(watch.Wait(), CSComplete);
    const std::vector<std::string> files = FilesIn(out.Path().string());
    ASSERT_FALSE(files.empty());
    Clip copy(files.front().c_str());
    EXPECT_EQ(copy.VideoFrameCount(), 6u);
}

}  // namespace
