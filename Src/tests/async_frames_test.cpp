// The asynchronous importer's delivery through the real plug-in: frames that the host's cache holds
// under the request's key or its tracks' keys, blends of two HDRx tracks made once and cached, and
// the entry point's answers.

#include <cstring>
#include <memory>
#include <vector>

#include "AsyncImporter.h"
#include "ImporterFixtures.h"
#include "TrevixClient.h"

namespace {

using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// Drives the importer's entry point selector by selector against a host cache that the tests fill
// by hand, so the frames found come from Cache() and not from a decoder. A test adjusts the clip
// record, calls Create(), files frames under chosen options and asks for them with Get(). The
// options block serves both as request and as cache key, so track and bias decide what is found. A
// delivered frame belongs to the caller, which disposes it; counts of cached and live frames show
// whether anything was made twice or left over.
constexpr int64_t kTicksPerFrame = 1000;
constexpr int32_t kFileID = 77;

class AsyncFrames : public StartedPluginTest {
protected:
    std::unique_ptr<VelsR3FileClient> clip = std::make_unique<VelsR3FileClient>();
    // Starts zeroed: TearDown reads outAsyncPrivateData to learn whether an importer was made and
    // has to be disposed.
    imAsyncImporterCreationRec creation{};

    void SetUp() override {
        StartedPluginTest::SetUp();
        std::memset(clip.get(), 0, sizeof *clip);
        clip->FileID = kFileID;
        clip->TicksPerFrame = kTicksPerFrame;
        clip->Width = 8;
        clip->Height = 4;
        clip->PixelAspectNumerator = 1;
        clip->PixelAspectDenominator = 1;
        // 17 bytes are the 16 characters of the path and its terminating null.
        std::memcpy(reinterpret_cast<char*>(clip.get()) + offsetof(VelsR3FileClient, Path), "/clips/A_001.V3A", 17);
        clip->HDRxTrackCount = 2;
    }
    void TearDown() override {
        // The importer goes first, while the clip record it was created with and the started
        // plug-in still exist.
        if (creation.outAsyncPrivateData) {
            EXPECT_EQ(creation.outEntry(aiDispose, creation.outAsyncPrivateData), 0);
        }
        StartedPluginTest::TearDown();
    }

    void Create() {
        creation.inPrivateData = clip.get();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(plugin->Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&creation)), imNoErr);
        ASSERT_TRUE(creation.outAsyncPrivateData && creation.outEntry);
    }

    // Fields not set here stay zero, so equal arguments give an equal cache key.
    static ImportOptions_V10 Options(uint32_t track, float bias) {
        ImportOptions_V10 options{};
        options.Version = 17;
        options.HDRxTrack = track;
        options.HDRxBias = bias;
        return options;
    }

    // A frame of one byte value (or float value) cached under the options as key.
    void Cache(uint32_t frame, const ImportOptions_V10& key, SxPixelFormat format, int32_t width, int32_t height,
               float value) {
        Zpix** handle = nullptr;
        ASSERT_EQ(host.ZpixCreator()->CreateZpix(&handle, kZpixAccess_Write, format, width, height, 0, 0, 1, 1), 0);
        char* pixels = nullptr;
        host.Zpix()->GetPixels(handle, kZpixAccess_Write, &pixels);
        int32_t rowBytes = 0;
        host.Zpix()->GetRowBytes(handle, &rowBytes);
        for (int32_t y = 0; y < height; ++y) {
            // i counts channel values, four to a pixel: one byte each in the 8-bit format, a
            // four-byte float otherwise. Rows start rowBytes apart, which may be more than the
            // pixels need.
            for (int32_t i = 0; i < width * 4; ++i) {
                if (format == kSxPixelFormat_BGRX_8u) {
                    pixels[y * rowBytes + i] = static_cast<char>(value);
                } else {
                    std::memcpy(pixels + y * rowBytes + 4 * i, &value, 4);
                }
            }
        }
        ASSERT_EQ(host.ZpixCache()->AddFrameToCache(kFileID, 0, handle, static_cast<int32_t>(frame), &key, sizeof key),
                  0);
        // The cache keeps the frame alive by itself, so only the test's own handle ends here.
        host.Zpix()->Dispose(handle);
    }

    struct Delivery {
        int32_t answer;
        Zpix** frame;
    };
    // The formats come by value because the request points into them; this copy lives until the
    // entry point has returned.
    Delivery Get(uint32_t frame, const ImportOptions_V10& options, std::vector<imFrameFormat> formats) {
        Zpix** slot = nullptr;
        imSourceVideoRec request{};
        request.inPrivateData = creation.outAsyncPrivateData;
        // Three ticks past the frame's start: frame 5 is asked for at 5003, which has to come down
        // to frame 5 at 1000 ticks a frame.
        request.inFrameTime = int64_t(frame) * kTicksPerFrame + 3;
        request.inFrameFormats = formats.data();
        request.inNumFrameFormats = static_cast<int32_t>(formats.size());
        request.outFrame = &slot;
        request.inPrefs = &options;
        request.inPrefsLength = sizeof options;
        const int32_t answer = creation.outEntry(aiGetFrame, &request);
        return {answer, slot};
    }

    uint8_t FirstByte(Zpix** frame) { return static_cast<uint8_t>((*frame)->firstRow[0]); }
    SxPixelFormat FormatOf(Zpix** frame) {
        SxPixelFormat format = 0;
        host.Zpix()->GetPixelFormat(frame, &format);
        return format;
    }
};

const std::vector<imFrameFormat> k8Bit = {{8, 4, kSxPixelFormat_BGRX_8u}};

TEST_F(AsyncFrames, OneTrackClipFindsTheFrameUnderTrackOne) {
    clip->HDRxTrackCount = 1;
    Create();
    // With one track, a request that selects none (track 0) is looked up as track 1, so it misses
    // until the frame below is cached under that key.
    EXPECT_EQ(Get(3, Options(0, 0.0f), k8Bit).answer, aiFrameNotFound);
    Cache(3, Options(1, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 40);
    const Delivery got = Get(3, Options(0, 0.0f), k8Bit);
    ASSERT_EQ(got.answer, aiNoError);
    EXPECT_EQ(FirstByte(got.frame), 40);
    host.Zpix()->Dispose(got.frame);
    EXPECT_EQ(host.CachedFrames(), 1);  // nothing blended, nothing added
}

TEST_F(AsyncFrames, TwoTracksAreBlendedOnceAndTheBlendIsCachedUnderTheRequestsKey) {
    Create();
    const ImportOptions_V10 request = Options(0, 0.0f);
    Cache(5, Options(2, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 30);
    EXPECT_EQ(Get(5, request, k8Bit).answer, aiFrameNotFound);  // track 1 not there yet
    Cache(5, Options(1, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 10);
    // Counted with both tracks cached, so the blend is the one frame that may be added from here
    // on.
    const int64_t frames = host.LiveFrames();
    const Delivery first = Get(5, request, k8Bit);
    ASSERT_EQ(first.answer, aiNoError);
    // Bias 0 weighs both tracks by 0 * 0.5 + 0.5 = 0.5, and 10 * 0.5 + 30 * 0.5 = 20.
    EXPECT_EQ(FirstByte(first.frame), 20);
    EXPECT_EQ(host.CachedFrames(), 3);
    const Delivery again = Get(5, request, k8Bit);
    ASSERT_EQ(again.answer, aiNoError);
    EXPECT_EQ((*again.frame)->firstRow, (*first.frame)->firstRow);  // the cached blend, not a new one
    EXPECT_EQ(host.LiveFrames(), frames + 1);
    host.Zpix()->Dispose(first.frame);
    host.Zpix()->Dispose(again.frame);
}

TEST_F(AsyncFrames, BiasAtAnEndOrASelectedTrackDeliversThatTrack) {
    Create();
    Cache(2, Options(1, -1.0f), kSxPixelFormat_BGRX_8u, 8, 4, 11);
    Cache(2, Options(2, 1.0f), kSxPixelFormat_BGRX_8u, 8, 4, 22);
    Cache(2, Options(2, 0.25f), kSxPixelFormat_BGRX_8u, 8, 4, 33);
    // Bias -1 gives track 2 a weight of 0 and bias 1 a weight of 1, so one track's frame is
    // delivered as it is. The bias is still part of the key: track 1 is cached under -1 only, so
    // asking for it with 0.25 finds nothing.
    const struct {
        ImportOptions_V10 options;
        int32_t answer;
        uint8_t value;
    } cases[] = {
        {Options(0, -1.0f), aiNoError, 11},
        {Options(0, 1.0f), aiNoError, 22},
        {Options(2, 0.25f), aiNoError, 33},  // cached under the request's own key
        {Options(1, 0.25f), aiFrameNotFound, 0},
        {Options(0, 0.5f), aiFrameNotFound, 0},  // needs both tracks under bias 0.5 keys
    };
    for (const auto& c : cases) {
        const Delivery got = Get(2, c.options, k8Bit);
        EXPECT_EQ(got.answer, c.answer) << c.options.HDRxTrack << " " << c.options.HDRxBias;
        if (got.answer == aiNoError) {
            EXPECT_EQ(FirstByte(got.frame), c.value);
            host.Zpix()->Dispose(got.frame);
        } else {
            EXPECT_EQ(got.frame, nullptr);
        }
    }
    EXPECT_EQ(host.CachedFrames(), 3);
}

TEST_F(AsyncFrames, TheBlendTakesTrackOnesFormatWhateverTheHostListsFirst) {
    Create();
    // Sizes of 0 by 0 still match the 6 by 3 frames below, and the float entry, though first, does
    // not turn the 8-bit tracks into a float blend.
    const std::vector<imFrameFormat> floatFirst = {{0, 0, kSxPixelFormat_BGRX_32f}, {0, 0, kSxPixelFormat_BGRX_8u}};
    Cache(1, Options(1, 0.0f), kSxPixelFormat_BGRX_8u, 6, 3, 100);
    Cache(1, Options(2, 0.0f), kSxPixelFormat_BGRX_8u, 6, 3, 200);
    const Delivery got = Get(1, Options(0, 0.0f), floatFirst);
    ASSERT_EQ(got.answer, aiNoError);
    EXPECT_EQ(FormatOf(got.frame), kSxPixelFormat_BGRX_8u);
    ZpixRect bounds{};
    host.Zpix()->GetBounds(got.frame, &bounds);
    EXPECT_EQ(bounds.right, 6);
    EXPECT_EQ(bounds.bottom, 3);
    EXPECT_EQ(FirstByte(got.frame), 150);
    host.Zpix()->Dispose(got.frame);
}

TEST_F(AsyncFrames, ABlendThatCannotBeMadeDeliversAndCachesNothing) {
    Create();
    // A format of 0 lets both the 8-bit and the float track be found, so it is the blend that
    // fails, not the look-up.
    const std::vector<imFrameFormat> any = {{0, 0, 0}};
    Cache(4, Options(1, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 1);
    Cache(4, Options(2, 0.0f), kSxPixelFormat_BGRX_32f, 8, 4, 0.5f);  // tracks of different formats
    const int64_t frames = host.LiveFrames();
    Delivery got = Get(4, Options(0, 0.0f), any);
    EXPECT_EQ(got.answer, aiFrameNotFound);
    EXPECT_EQ(got.frame, nullptr);
    Cache(6, Options(1, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 1);
    Cache(6, Options(2, 0.0f), kSxPixelFormat_BGRX_8u, 8, 4, 3);
    // Set only after both tracks are cached, because Cache() creates frames too and would use up
    // the failure.
    host.FailNext(velstra::FailPoint::FrameCreation, 1);
    got = Get(6, Options(0, 0.0f), any);
    EXPECT_EQ(got.answer, aiFrameNotFound);
    EXPECT_EQ(got.frame, nullptr);
    EXPECT_EQ(host.CachedFrames(), 4);
    // The count was taken before frame 6 was cached, so the two more are its tracks; a blend left
    // behind would make it three. No handle remains either, so the track frames looked up were
    // given back.
    EXPECT_EQ(host.LiveFrames(), frames + 2);
    EXPECT_EQ(host.LiveFrameHandles(), 0);
}

TEST_F(AsyncFrames, EntryAnswers) {
    Create();
    AsyncImporterEntry entry = creation.outEntry;
    // A marker address that is never dereferenced; it shows whether the entry point wrote to
    // outFrame.
    Zpix** untouched = reinterpret_cast<Zpix**>(0x1234);
    imSourceVideoRec noObject{};
    noObject.outFrame = &untouched;
    EXPECT_EQ(entry(aiGetFrame, &noObject), aiNoClip);
    EXPECT_EQ(untouched, reinterpret_cast<Zpix**>(0x1234));
    EXPECT_EQ(entry(aiGetFrame, nullptr), aiNoClip);
    imAsyncRequestRec none{};
    // Without an importer these selectors have nothing to act on and still answer aiNoError, as do
    // the numbers 5 and -1 with one; aiGetFrame reports aiNoClip instead.
    EXPECT_EQ(entry(aiInitiateAsyncRead, &none), aiNoError);
    EXPECT_EQ(entry(aiCancelAsyncRead, nullptr), aiNoError);
    EXPECT_EQ(entry(aiFlush, nullptr), aiNoError);
    EXPECT_EQ(entry(aiDispose, nullptr), aiNoError);
    EXPECT_EQ(entry(5, creation.outAsyncPrivateData), aiNoError);
    EXPECT_EQ(entry(-1, creation.outAsyncPrivateData), aiNoError);

    // A request record without its options block, or of another size, asks for nothing.
    imSourceVideoRec request{};
    request.inPrivateData = creation.outAsyncPrivateData;
    request.outFrame = &untouched;
    EXPECT_EQ(entry(aiGetFrame, &request), aiFrameNotFound);
    EXPECT_EQ(untouched, reinterpret_cast<Zpix**>(0x1234));

    imAsyncImporterCreationRec noClip{};
    EXPECT_EQ(plugin->Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&noClip)), imAsyncNotCreated);
    EXPECT_EQ(plugin->Call(imCreateAsyncImporter, 0), imAsyncNotCreated);
}

// Without the decode queue (before start-up) no importer is made.
TEST_F(PluginTest, AsyncImporterNeedsTheDecodeQueue) {
    VelsR3FileClient clip{};
    imAsyncImporterCreationRec creation{};
    creation.inPrivateData = &clip;
    EXPECT_EQ(plugin->Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&creation)), imAsyncNotCreated);
    EXPECT_EQ(creation.outAsyncPrivateData, nullptr);
}

TEST(AsyncImporterBase, AnswersNotDone) {
    Importer::AsyncImporter base;
    imSourceVideoRec request{};
    EXPECT_EQ(base.OnInitiateAsyncIO(request), aiUnsupported);
    EXPECT_EQ(base.OnCancelAsyncIO(request), aiUnsupported);
    EXPECT_EQ(base.OnFlush(), aiUnsupported);
    EXPECT_EQ(base.OnGetFrame(&request), aiFrameNotFound);
    // The base class answers aiUnsupported to selector 7, where the importer's entry point above
    // answers aiNoError to 5 and -1.
    EXPECT_EQ(Importer::AsyncImporter::DispatchSelector(&base, 7, nullptr), aiUnsupported);
}

}  // namespace
