// Synchronous frames (47) through the real plug-in and real clip servers: each equals the SDK's own
// decode at the mode for its size, flipped only under the orientation flag; HDRx tracks and blends.

#include <cstring>
#include <string>
#include <vector>

#include "DOZImport.h"
#include "DOZUtils.h"
#include "ServerClips.h"

namespace {

using servertest::CompareBGR;
using servertest::Picture;
using servertest::SdkDecode;
using servertest::TestClip;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// Each test opens a clip, takes its options from Describe, asks for frames through Get and gives
// every delivered frame back through Dispose before closing the clip.
class SourceVideo : public ServerTest {
protected:
    // Selector 47 for a frame at a size; the frame lands in *out.
    int32_t Get(VelsR3FileClient* clip, uint32_t frame, int32_t width, int32_t height, const ImportOptions_V10& options,
                Zpix**& out, SxPixelFormat listed = kSxPixelFormat_BGRX_8u) {
        // The listed format stays BGRX_8u even where a test asks for float frames and expects
        // them, so FloatPrecision in the options, not this entry, decides the depth.
        const imFrameFormat format{width, height, listed};
        imSourceVideoRec request{};
        request.inPrivateData = clip;
        // One tick past the frame's start, so the plug-in has to round down to find the frame:
        // frame 2 is asked for at 2 * TicksPerFrame + 1. The cast makes the product 64 bits wide.
        request.inFrameTime = int64_t(frame) * clip->TicksPerFrame + 1;
        request.inFrameFormats = &format;
        request.inNumFrameFormats = 1;
        // The plug-in writes straight into the caller's variable, which lets a test tell a slot
        // that was left alone from one that was cleared.
        request.outFrame = &out;
        request.inPrefs = &options;
        request.inPrefsLength = sizeof options;
        return plugin->Call(imGetSourceVideo, 0, reinterpret_cast<intptr_t>(&request));
    }
    // Accepts null, and clears the caller's pointer so that a second call does nothing.
    void Dispose(Zpix**& frame) {
        if (frame) host.Zpix()->Dispose(frame);
        frame = nullptr;
    }
};

// Premium is fixed to true, which matters only at half size: for a clip 4096 wide, 2048 gives
// DecodeHalfResPremium and 1024 gives DecodeQuarterResGood.
uint32_t ModeFor(int32_t clipWidth, int32_t width) { return DOZUtils::ImageWidthToDecodeMode(true, clipWidth, width); }

// Four clips, two precisions and five sizes make 40 frames, each compared with a direct decode of
// frame 2. Only FloatPrecision changes between rounds of a clip, so both sides use the same look.
TEST_F(SourceVideo, EveryPreferredSizeAndPrecisionEqualsTheSdkDecode) {
    const char* const clips[] = {"version=3.1 audio=0", "version=4.1 audio=0 per-file=1", "version=5.0 audio=0",
                                 "version=5.1 audio=0"};
    int32_t fileID = 20;
    for (const char* arguments : clips) {
        const std::string& path = TestClip(arguments);
        VelsR3FileClient* clip = Open(path, ++fileID);
        ASSERT_TRUE(clip);
        ImportOptions_V10 options = Describe(clip);
        for (const uint8_t precision : {0, 1}) {
            options.FloatPrecision = precision;
            for (int32_t index = 0; index < 5; ++index) {
                imPreferredFrameSizeRec size{};
                size.privateData = clip;
                size.inIndex = index;
                // The plug-in itself supplies the sizes, so the mode expected below follows from
                // whatever width it answers.
                ASSERT_EQ(plugin->Call(imGetPreferredFrameSize, reinterpret_cast<intptr_t>(&size)),
                          imPreferredSizeGiven);
                Zpix** frame = nullptr;
                ASSERT_EQ(Get(clip, 2, size.outWidth, size.outHeight, options, frame), imNoErr)
                    << arguments << " size " << index << " precision " << int(precision);
                SxPixelFormat format = 0;
                host.Zpix()->GetPixelFormat(frame, &format);
                EXPECT_EQ(format, precision ? kSxPixelFormat_BGRX_32f : kSxPixelFormat_BGRX_8u);
                const Picture want =
                    SdkDecode(path, 2, ModeFor(clip->Width, size.outWidth),
                              precision ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA,
                              options.ImageProcessing);
                // CompareBGR answers a text, and only an empty one counts as a match.
                EXPECT_EQ(CompareBGR(frame, want), "")
                    << arguments << " size " << index << " precision " << int(precision);
                Dispose(frame);
            }
        }
        Close(clip);
    }
}

// A clip's flips must stay hidden while UseCameraOrientation is 0 and appear when it is 1. The
// single-axis cases catch swapped axes, which the hv case alone could not show.
TEST_F(SourceVideo, TheOrientationFlagLetsTheClipsFlipsThrough) {
    const struct {
        const char* flip;
        bool x, y;
    } cases[] = {{"hv", true, true}, {"h", true, false}, {"v", false, true}};
    for (const auto& c : cases) {
        const std::string& path = TestClip(std::string("version=5.1 audio=0 flip=") + c.flip);
        VelsR3FileClient* clip = Open(path, 30);
        ASSERT_TRUE(clip);
        ImportOptions_V10 options = Describe(clip);
        // One unflipped decode serves both rounds, and CompareBGR is told which axes to mirror.
        // The mode matches the half width requested below.
        const Picture want = SdkDecode(path, 0, CLIENTV3A::DecodeHalfResPremium, CLIENTV3A::PixelType_8Bit_BGRA,
                                       options.ImageProcessing);
        for (const uint8_t oriented : {0, 1}) {
            options.UseCameraOrientation = oriented;
            Zpix** frame = nullptr;
            ASSERT_EQ(Get(clip, 0, clip->Width / 2, clip->Height / 2, options, frame), imNoErr);
            // With oriented 0 both flags are false whatever the clip holds; with oriented 1 the h
            // clip gives true and false.
            EXPECT_EQ(CompareBGR(frame, want, oriented && c.x, oriented && c.y), "") << c.flip << " " << int(oriented);
            Dispose(frame);
        }
        Close(clip);
    }
}

// HDRxTrack 1 and 2 pick the SDK's tracks 0 and 1, while 0 asks for a blend of both that HDRxBias
// steers.
TEST_F(SourceVideo, HdrxTracksAndTheirBlends) {
    const std::string& path = TestClip("version=5.9 tracks=2 audio=0");
    VelsR3FileClient* clip = Open(path, 40);
    ASSERT_TRUE(clip);
    ImportOptions_V10 options = Describe(clip);
    const int32_t width = clip->Width / 4, height = clip->Height / 4;
    const uint32_t mode = CLIENTV3A::DecodeQuarterResGood;
    // Taken before any request, so the same count at the end shows that a blend's intermediate
    // frames are given back as well as the delivered one.
    const int64_t frames = host.LiveFrames();
    for (const uint8_t precision : {0, 1}) {
        options.FloatPrecision = precision;
        const uint32_t type = precision ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA;
        const Picture one = SdkDecode(path, 1, mode, type, options.ImageProcessing, 0);
        const Picture two = SdkDecode(path, 1, mode, type, options.ImageProcessing, 1);
        // A missing frame must not compare as equal, or the empty texts expected below would prove
        // nothing.
        ASSERT_NE(CompareBGR(nullptr, one), "");
        // The second track's share of a blend is (bias + 1) / 2: bias 0 gives 0.5 and bias 0.5
        // gives 0.75, while -1 and 1 give one track alone.
        const struct {
            uint32_t track;
            float bias;
            Picture want;
        } cases[] = {
            {1, 0.0f, one},
            {2, 0.0f, two},
            {0, -1.0f, one},
            {0, 1.0f, two},
            {0, 0.0f, servertest::Dissolve(one, two, 0.5f)},
            {0, 0.5f, servertest::Dissolve(one, two, 0.75f)},
        };
        for (const auto& c : cases) {
            options.HDRxTrack = c.track;
            options.HDRxBias = c.bias;
            Zpix** frame = nullptr;
            ASSERT_EQ(Get(clip, 1, width, height, options, frame), imNoErr) << c.track << " " << c.bias;
            EXPECT_EQ(CompareBGR(frame, c.want), "") << int(precision) << " track " << c.track << " bias " << c.bias;
            Dispose(frame);
        }
    }
    EXPECT_EQ(host.LiveFrames(), frames);
    Close(clip);

    // A one-track clip never blends: its options' track 0 and bias 0 give the clip's one track.
    const std::string& single = TestClip("version=5.1 audio=0");
    clip = Open(single, 41);
    ASSERT_TRUE(clip);
    options = Describe(clip);
    options.HDRxTrack = 0;
    options.HDRxBias = 0.0f;
    Zpix** frame = nullptr;
    ASSERT_EQ(Get(clip, 0, clip->Width / 4, clip->Height / 4, options, frame), imNoErr);
    // FloatPrecision is left as Describe gave it, and an 8-bit picture is expected.
    EXPECT_EQ(CompareBGR(frame, SdkDecode(single, 0, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing)),
              "");
    Dispose(frame);
    Close(clip);
}

// A refused request must answer imServerFailure and leave the caller's slot as it was. Where a
// frame creation fails, the host's live count must also be back where it started.
TEST_F(SourceVideo, NothingIsDeliveredWhenAFrameCannotBeMade) {
    const std::string& path = TestClip("version=5.9 tracks=2 audio=0");
    VelsR3FileClient* clip = Open(path, 50);
    ASSERT_TRUE(clip);
    ImportOptions_V10 options = Describe(clip);
    const int32_t width = clip->Width / 8, height = clip->Height / 8;
    // A made-up, non-null address that is never followed. A slot cleared to null would differ from
    // it and fail the check, just as a delivered frame would.
    Zpix** const untouched = reinterpret_cast<Zpix**>(0x5A5A);
    const int64_t frames = host.LiveFrames();
    // The options are captured by reference, so an HDRxTrack set between calls reaches the next
    // request.
    const auto refused = [&](const char* name) {
        Zpix** frame = untouched;
        EXPECT_EQ(Get(clip, 0, width, height, options, frame), imServerFailure) << name;
        EXPECT_EQ(frame, untouched) << name;
        EXPECT_EQ(host.LiveFrames(), frames) << name;
    };
    // One track, the blend's two tracks, or the blend's own frame cannot be made.
    options.HDRxTrack = 1;
    host.FailNext(velstra::FailPoint::FrameCreation, 1);
    refused("one track");
    options.HDRxTrack = 0;
    host.FailNext(velstra::FailPoint::FrameCreation, 1);
    refused("a track of the blend");
    // Here the failure is meant for the third creation, after both tracks exist, so the live count
    // also shows that those tracks are given back.
    host.FailNext(velstra::FailPoint::FrameCreation, 1, 2);
    refused("the blend");
    // A host list with no format this importer makes: no request, no command.
    Zpix** frame = untouched;
    EXPECT_EQ(Get(clip, 0, width, height, options, frame, 0x31323334u), imServerFailure);
    EXPECT_EQ(frame, untouched);
    // No request record, no slot, no clip.
    EXPECT_EQ(plugin->Call(imGetSourceVideo, 0, 0), imServerFailure);
    // The zeroed record is sent twice, first with a clip and no slot, then with a slot and no
    // clip. The slot variable still holds the marker from the format check above.
    imSourceVideoRec request{};
    request.inPrivateData = clip;
    EXPECT_EQ(plugin->Call(imGetSourceVideo, 0, reinterpret_cast<intptr_t>(&request)), imServerFailure);
    request.inPrivateData = nullptr;
    request.outFrame = &frame;
    EXPECT_EQ(plugin->Call(imGetSourceVideo, 0, reinterpret_cast<intptr_t>(&request)), imServerFailure);
    EXPECT_EQ(frame, untouched);
    Close(clip);
}

}  // namespace
