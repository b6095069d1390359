// Trims and snapshots of clips of each file version, of numbered files and of two tracks: the new clips open
// and decode frame for frame like the source.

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
#include "SceneChecks.h"
#include "TempFiles.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// Waits for a trim's final status.
class TrimDone {
public:
    // The trim hands back the pointer it was given, which is how a static function reaches the
    // waiting object. Added frames are recorded and the trim goes on; any other status is taken as
    // the final one, refusals included. The object must outlive the trim, so each test waits in
    // the scope that owns it.
    static bool Callback(CreateStatus status, void* data, uint64_t frame, uint64_t lastFrame) {
        auto* self = static_cast<TrimDone*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (status == CSFrameAdded) {
            self->written_.push_back(frame);
            EXPECT_EQ(lastFrame, self->last_);
            return true;
        }
        self->status_ = status;
        self->finished_ = true;
        // Notifying with the lock still held means Wait cannot return, and its caller cannot
        // destroy the object, before this call is over.
        self->done_.notify_all();
        return true;
    }
    explicit TrimDone(uint64_t last) : last_(last) {}
    CreateStatus Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a trim that ends before anyone waits, as well as spurious wake-ups.
        // After 120 seconds the caller gets an error status, so a stuck trim fails the test
        // instead of hanging it.
        if (!done_.wait_for(lock, std::chrono::seconds(120), [this] { return finished_; })) return CSUnknownError;
        return status_;
    }
    std::vector<uint64_t> Written() {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    uint64_t last_;
    bool finished_ = false;
    CreateStatus status_ = CSUnknownError;
    std::vector<uint64_t> written_;
};

std::vector<std::string> V3AFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".V3A" || e.path().extension() == ".v3a") files.push_back(e.path().string());
    }
    // Directory iteration has no defined order, and the caller takes the front and back of this
    // list as the first and last file.
    std::sort(files.begin(), files.end());
    return files;
}

// The copy holds the source's frames first.. in order: same facts, same timecodes, and every track decodes to
// the same pixels at full size and at a reduced size.
void ExpectSameFrames(Clip& source, uint64_t first, Clip& copy, uint64_t count) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its next file or
    // source.
    ASSERT_EQ(copy.Status(), CLIP_LOADED);
    ASSERT_EQ(copy.VideoFrameCount(), count);
    EXPECT_EQ(copy.Width(), source.Width());
    EXPECT_EQ(copy.Height(), source.Height());
    EXPECT_EQ(copy.VideoTrackCount(), source.VideoTrackCount());
    EXPECT_NEAR(copy.VideoAudioFramerate(), source.VideoAudioFramerate(), 1e-3);
    for (uint64_t n = 0; n < count; ++n) {
        // Frame n of the copy stands for frame first + n of the source: for a trim from frame 1,
        // copy frame 0 is checked against source frame 1.
        EXPECT_EQ(copy.AbsoluteTimecode(n), source.AbsoluteTimecode(first + n)) << "frame " << n;
        EXPECT_EQ(copy.EdgeTimecode(n), source.EdgeTimecode(first + n)) << "frame " << n;
        for (uint64_t track = 0; track < source.VideoTrackCount(); ++track) {
            for (uint32_t mode : {DECODE_FULL_RES_PREMIUM, DECODE_QUARTER_RES_GOOD}) {
                ImageProcessingSettings look;
                const DecodeOutcome a =
                    DecodePicture(source, first + n, mode, PixelType_16Bit_RGB_Interleaved, &look, nullptr, 0, track);
                // The source decode had this look by pointer, so it is reset to give the copy the
                // same starting look.
                look = ImageProcessingSettings();
                const DecodeOutcome b =
                    DecodePicture(copy, n, mode, PixelType_16Bit_RGB_Interleaved, &look, nullptr, 0, track);
                ASSERT_EQ(a.result, DSDecodeOK);
                ASSERT_EQ(b.result, DSDecodeOK);
                EXPECT_TRUE(a.picture.rgb == b.picture.rgb)
                    << "frame " << n << " track " << track << " mode " << TypeName(mode);
            }
        }
    }
}

struct Source {
    const char* name;
    uint16_t version;
    uint32_t framesPerFile;
    bool hdrx;
};

gen::ClipSpec SpecOf(const Source& s) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = std::string("A005_C") + s.name;
    spec.width = 256;
    spec.height = 144;
    spec.frames = 5;
    spec.fileVersion = s.version;
    spec.framesPerFile = s.framesPerFile;
    spec.hdrx = s.hdrx;
    spec.seed = s.version + 7;
    return spec;
}

// With five frames, two per file puts frames 0-1, 2-3 and 4 in three files, and three per file
// puts 0-2 and 3-4 in two. Frames 1 to 3 therefore cross a file boundary in each numbered source.
// Version 3 is left out because it has its own test below.
const Source kSources[] = {{"401_NUMBERED", 0x401, 2, false},
                           {"501_NUMBERED", 0x501, 2, false},
                           {"503_HDRX", 0x503, 0, true},
                           {"509_HDRX_NUMBERED", 0x509, 3, true}};

// A range across the source's numbered files becomes a clip of its own.
TEST(TrimEndToEnd, RangeAcrossNumberedFilesDecodesLikeTheSource) {
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const gen::ClipSpec spec = SpecOf(s);
        Clip source(MakeClip(spec).files.back().c_str());
        ASSERT_EQ(source.Status(), CLIP_LOADED);
        v3atest::TempDir out;
        // Must equal the last frame asked for in the trim, since the callback compares every
        // progress report with it.
        TrimDone done(3);
        ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 1, 3, &done, TrimDone::Callback), CSStarted);
        ASSERT_EQ(done.Wait(), CSComplete);
        // Both ends of the range are included, and progress is reported in the source's frame
        // numbers, not in those of the new clip.
        EXPECT_EQ(done.Written(), (std::vector<uint64_t>{1, 2, 3}));
        const std::vector<std::string> files = V3AFilesIn(out.Path());
        ASSERT_FALSE(files.empty());
        // Any file of the new clip opens all of it.
        for (const std::string& file : {files.front(), files.back()}) {
            Clip copy(file.c_str());
            ExpectSameFrames(source, 1, copy, 3);
        }
    }
}

TEST(TrimEndToEnd, SnapshotDecodesLikeItsFrame) {
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const gen::ClipSpec spec = SpecOf(s);
        Clip source(MakeClip(spec).path.c_str());
        ASSERT_EQ(source.Status(), CLIP_LOADED);
        v3atest::TempDir out;
        const std::string path = out.File("still.V3A");
        // The last frame lies in the source's last file.
        ASSERT_EQ(Clip::CreateSnapshotFrom(source, path.c_str(), spec.frames - 1), CSComplete);
        Clip copy(path.c_str());
        // The still holds one frame, so its frame 0 is compared with source frame 4.
        ExpectSameFrames(source, spec.frames - 1, copy, 1);
    }
}

// Sources whose file version cannot be trimmed are refused, and nothing is written.
TEST(TrimEndToEnd, VersionThreeSourcesAreRefused) {
    Source s{"301_TRIM", 0x301, 0, false};
    Clip source(MakeClip(SpecOf(s)).path.c_str());
    ASSERT_EQ(source.Status(), CLIP_LOADED);
    v3atest::TempDir out;
    // A snapshot returns its refusal directly. The trim below still answers that it has started,
    // and the refusal arrives as the final status of the callback.
    EXPECT_EQ(Clip::CreateSnapshotFrom(source, out.File("still.V3A").c_str(), 0), CSInvalidSourceClip);
    TrimDone done(1);
    ASSERT_EQ(Clip::CreateTrimFrom(source, out.Path().c_str(), 0, 1, &done, TrimDone::Callback), CSStarted);
    EXPECT_EQ(done.Wait(), CSInvalidSourceClip);
    // No frame was reported, and the empty folder shows that not even an unfinished file was left
    // behind.
    EXPECT_TRUE(done.Written().empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

}  // namespace
