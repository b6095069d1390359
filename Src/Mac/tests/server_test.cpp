// The clip server against the same clip opened in this process: every command's reply equals what the
// SDK answers here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "D3UZIRSDK.h"
#include "ReplyReaders.h"
#include "ServerTestSupport.h"

namespace {

using TrevixClient::ClientCommandStruct;
using TrevixClient::DataReturnStruct;
using trevixtest::BytesPerPixel;
using trevixtest::ClipPath;
using trevixtest::Command;
using trevixtest::Connection;
using trevixtest::TestLook;
using trevixtest::ToClient;

// Sends commands to a running clip server and compares each reply with what the SDK gives for the
// same clip in this process. The fixture ServerAgainstSdk opens the clip locally and holds the
// connection; its helpers build commands and bring frames from both sides into one tight layout,
// so they can be compared byte for byte. A test checks that there is a reply, then its status
// where that matters, and then reads it through the ClientIPC readers. Tests that send several
// commands release each reply after reading it and before the next one. The last three tests use
// their own connections for flips, refused sizes and saved looks.
bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Memory from the aligned operator new[] has to go back through the operator delete[] with the
// same alignment; the default deleter of unique_ptr would call the plain form.
struct AlignedFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(512)); }
};
using Buffer = std::unique_ptr<uint8_t[], AlignedFree>;
Buffer Allocate(size_t bytes) { return Buffer(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(512)))); }

// One decode mode and the number of times it halves width and height. With a shift of 4, a width
// of 4096 becomes 256. The shift must match the code, since the tests derive the requested size
// from it.
struct Mode {
    uint32_t code;
    uint32_t shift;
};
constexpr Mode kModes[] = {{CLIENTV3A::DecodeFullResPremium, 0}, {CLIENTV3A::DecodeHalfResPremium, 1},
                           {CLIENTV3A::DecodeHalfResGood, 1},    {CLIENTV3A::DecodeQuarterResGood, 2},
                           {CLIENTV3A::DecodeEighthResGood, 3},  {CLIENTV3A::DecodeSixteenthResGood, 4}};
constexpr uint32_t kFormats[] = {CLIENTV3A::PixelType_32Bit_Float_BGRA, CLIENTV3A::PixelType_8Bit_BGRA};

// The parameter is a clip kind that ClipPath turns into a path. GoogleTest builds a new fixture
// for each test and kind, so no test meets a server that another one has already used.
class ServerAgainstSdk : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        path_ = ClipPath(GetParam());
        clip_ = std::make_unique<D3UZIR::Clip>(path_.c_str());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use clip_
        // and server_ without checking them again.
        ASSERT_EQ(clip_->Status(), D3UZIR::CLIP_LOADED);
        ASSERT_TRUE(server_.Started());
    }

    // Uses the fixture's own path, so both sides work on the same file.
    std::unique_ptr<ClientCommandStruct> ClipCommand(uint32_t code) const { return Command(code, path_, 77); }

    // The server's frame of a decode command, rows copied out tight.
    std::vector<uint8_t> ServerFrame(const ClientCommandStruct& command) {
        const DataReturnStruct* reply = server_.Send(command);
        // A missing reply and a failed one both give an empty vector. The callers compare with
        // frames that are not empty, so either shows up as a difference.
        if (!reply || ClientIPC::ReplyStatus(*reply) != 0) return {};
        const ClientIPC::FramePixels pixels = ClientIPC::ReadFramePixels(*reply);
        const uint32_t width = command.Parameters.Width, height = command.Parameters.Height;
        // The length of a row without padding. For 100 pixels of 4 bytes it is 400; if the reply
        // has 912 bytes a row, row 2 is read at byte 1824 and written at byte 800. Padding
        // therefore does not take part in comparisons.
        const size_t row = size_t(width) * BytesPerPixel(command.Parameters.DecodeJob.PixelType);
        std::vector<uint8_t> out(row * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(out.data() + y * row, pixels.first + y * size_t(pixels.rowBytes), row);
        // The rows have been copied by now, so the result does not depend on the reply after its
        // release.
        ClientIPC::ReleaseServerData(server_.Id());
        return out;
    }

    // The look is taken by value, so the caller's settings stay as they are whatever the decode
    // does with them.
    std::vector<uint8_t> LocalFrame(uint32_t mode, uint32_t type, uint32_t frame, uint32_t track,
                                    D3UZIR::ImageProcessingSettings look, uint32_t, uint32_t) {
        return trevixtest::SdkFrame(*clip_, mode, type, frame, track, look);
    }

    // Fills in both places that carry a look, the decode job and the parameters, with the same
    // settings, so the result cannot depend on which of them is read.
    std::unique_ptr<ClientCommandStruct> DecodeCommand(uint32_t mode, uint32_t type, uint32_t frame, uint32_t track,
                                                       const D3UZIR::ImageProcessingSettings& look, uint32_t width,
                                                       uint32_t height, uint32_t rowBytes) const {
        auto command = ClipCommand(TrevixClient::kCommandDecodeFrame);
        TrevixClient::CommandParameters& p = command->Parameters;
        p.FrameNumber = frame;
        p.DecodeJob.DecodeMode = mode;
        p.DecodeJob.PixelType = type;
        p.DecodeJob.RowBytes = rowBytes;
        // The product is formed in 32 bits, so row bytes times height has to stay below 2^32.
        // Float rows of 8192 pixels with 512 bytes of padding, times 4320, give 568,442,880. Row
        // bytes of 0 give a buffer size of 0 as well.
        p.DecodeJob.BufferSize = rowBytes * height;
        p.DecodeJob.ImageProcessing = ToClient(look);
        p.Width = width;
        p.Height = height;
        p.ImageProcessing = ToClient(look);
        p.HDRxTrack = track;
        return command;
    }

    std::string path_;
    std::unique_ptr<D3UZIR::Clip> clip_;
    Connection server_;
};

TEST_P(ServerAgainstSdk, OpenAndInformationDescribeTheClip) {
    // Opening a clip and asking for its information must give the same record, so both commands go
    // through the same checks.
    for (const uint32_t code : {TrevixClient::kCommandOpenClip, TrevixClient::kCommandClipInfo}) {
        auto command = ClipCommand(code);
        command->Clip.TicksPerFrame = 1234;  // the importer's fields come back as sent
        command->Clip.AudioStreamIndex = 2;
        const DataReturnStruct* reply = server_.Send(*command);
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
        const TrevixClient::VelsR3FileClient r = ClientIPC::ReadClipRecord(*reply);
        EXPECT_EQ(std::string(r.Path), path_);
        EXPECT_EQ(int64_t{r.TicksPerFrame}, 1234);
        EXPECT_EQ(int64_t{r.AudioStreamIndex}, 2);
        EXPECT_EQ(int32_t{r.Width}, int32_t(clip_->Width()));
        EXPECT_EQ(int32_t{r.Height}, int32_t(clip_->Height()));
        EXPECT_EQ(uint32_t{r.FrameCount}, clip_->VideoFrameCount());
        // Stops the test before the division below if the duration is 0.
        ASSERT_GT(uint32_t{r.FrameDuration}, 0u);
        // The SDK's rate is near 24000/1001; the record holds it exactly.
        EXPECT_NEAR(double(uint32_t{r.TimeScale}) / uint32_t{r.FrameDuration}, clip_->VideoAudioFramerate(), 1e-5);
        EXPECT_EQ(uint32_t{r.TimeScale}, 24000u);
        EXPECT_EQ(uint32_t{r.FrameDuration}, 1001u);
        EXPECT_EQ(uint32_t{r.PixelAspectNumerator}, 1u);
        EXPECT_EQ(uint32_t{r.PixelAspectDenominator}, 1u);
        EXPECT_EQ(uint32_t{r.HDRxTrackCount}, clip_->VideoTrackCount());
        // This ties the kind "hdrx" to a clip with two tracks and every other kind to one; a new
        // kind with two tracks needs a change here.
        EXPECT_EQ(uint32_t{r.HDRxTrackCount}, GetParam() == "hdrx" ? 2u : 1u);
        EXPECT_EQ(uint32_t{r.MinimumColorVersion}, uint32_t(clip_->MinimumColorVersion()));
        EXPECT_EQ(uint32_t{r.AudioPresent}, 1u);
        // 3 has the two lowest bits set; the audio test finds two channels in the same clips.
        EXPECT_EQ(uint32_t{r.AudioChannelMask}, 3u);
        EXPECT_EQ(float{r.AudioSampleRate}, 48000.0f);
        // The record holds only 0 or 1 here, so any metadata value other than 0 becomes 1.
        EXPECT_EQ(uint32_t{r.TimecodePreference}, clip_->MetadataItemAsInt("user_timecode_preference") != 0 ? 1u : 0u);
        EXPECT_EQ(std::string(r.EdgeTimecode), clip_->EdgeTimecode(0));
        EXPECT_EQ(std::string(r.AbsoluteTimecode), clip_->AbsoluteTimecode(0));
        EXPECT_EQ(std::string(r.ReelID), clip_->MetadataItemAsString("reel_id"));
        EXPECT_EQ(std::string(r.CameraID), clip_->MetadataItemAsString("camera_id"));
        EXPECT_EQ(std::string(r.ClipID), clip_->MetadataItemAsString("clip_id"));
        // The record keeps this value as text, while the metadata item is read as a number.
        EXPECT_EQ(std::string(r.ISO), std::to_string(clip_->MetadataItemAsInt("iso")));
        EXPECT_EQ(std::string(r.LocalDate), clip_->MetadataItemAsString("local_date"));
        EXPECT_EQ(std::string(r.CameraFirmwareVersion), clip_->MetadataItemAsString("camera_firmware_version"));
        // The record's default look equals settings as the SDK constructs them, not the look of
        // the clip. That one comes back in the options, which the next test checks.
        const D3UZIR::ImageProcessingSettings sdkDefault;
        const CLIENTV3A::ImageProcessingSettings defaultLook = r.DefaultLook;
        EXPECT_TRUE(SameBytes(&defaultLook, &sdkDefault, sizeof defaultLook));
        ClientIPC::ReleaseServerData(server_.Id());
    }
}

TEST_P(ServerAgainstSdk, DefaultOptionsAreVersion17AsShotWithTheClipsLook) {
    const DataReturnStruct* reply = server_.Send(*ClipCommand(TrevixClient::kCommandClipInfo));
    ASSERT_NE(reply, nullptr);
    const TrevixClient::ImportOptions_V10 options = ClientIPC::ReadOptions(*reply);
    TrevixClient::ImportOptions_V10 expected;
    // The whole block is compared byte for byte, so anything not set below, padding included, must
    // be zero in the reply.
    std::memset(&expected, 0, sizeof expected);
    expected.Version = 17;
    D3UZIR::ImageProcessingSettings look;
    clip_->GetDefaultImageProcessingSettings(look);
    // CheckBounds can change the settings, so it has to run before they are copied into the
    // expected options.
    look.CheckBounds();
    expected.ImageProcessing = ToClient(look);
    // Seven characters and the ending zero, two bytes each, make 16 bytes; the rest of the name
    // field stays zero from the memset.
    const char16_t name[] = u"As Shot";
    std::memcpy(reinterpret_cast<char*>(&expected) + offsetof(TrevixClient::ImportOptions_V10, PresetName), name,
                sizeof name);
    EXPECT_TRUE(SameBytes(&options, &expected, sizeof options));
}

TEST_P(ServerAgainstSdk, LimitsAreTheSdksLimitsAndLists) {
    using L = D3UZIR::ImageProcessingLimits;
    // Sent without a path: the limits belong to the SDK and not to a clip.
    const DataReturnStruct* reply = server_.Send(*Command(TrevixClient::kCommandLimits));
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
    const TrevixClient::LimitsBlock limits = ClientIPC::ReadLimits(*reply);
    // The row order is the order of the triples in the reply, which carry no names. A row added or
    // moved on one side only would compare one setting's limits with another's. Each triple's
    // third value is the default.
    const float triples[13][3] = {
        {L::KelvinMin, L::KelvinMax, L::KelvinDefault},
        {L::TintMin, L::TintMax, L::TintDefault},
        {L::ExposureMin, L::ExposureMax, L::ExposureDefault},
        {L::GainsMin, L::GainsMax, L::GainsDefault},
        {L::SaturationMin, L::SaturationMax, L::SaturationDefault},
        {L::ContrastMin, L::ContrastMax, L::ContrastDefault},
        {L::BrightnessMin, L::BrightnessMax, L::BrightnessDefault},
        {L::DRXMin, L::DRXMax, L::DRXDefault},
        {L::ShadowMin, L::ShadowMax, L::ShadowDefault},
        {L::FLUTMin, L::FLUTMax, L::FLUTDefault},
        {L::LggLiftMin, L::LggLiftMax, L::LggLiftDefault},
        {L::LggGammaMin, L::LggGammaMax, L::LggGammaDefault},
        {L::LggGainMin, L::LggGainMax, L::LggGainDefault},
    };
    for (int k = 0; k < 13; ++k) {
        const TrevixClient::LimitTriple t = limits.Limits[k];
        EXPECT_EQ(float{t.Minimum}, triples[k][0]) << k;
        EXPECT_EQ(float{t.Maximum}, triples[k][1]) << k;
        EXPECT_EQ(float{t.Third}, triples[k][2]) << k;
    }
    // These have to be fatal. ReadLimits caps the counts at 26, 25 and 25, so equality also shows
    // that the SDK's counts fit the local arrays which the loops below index by them.
    ASSERT_EQ(uint32_t{limits.ISOCount}, uint32_t(L::ISOCount));
    ASSERT_EQ(uint32_t{limits.GammaCurveCount}, uint32_t(L::GammaCurveCount));
    ASSERT_EQ(uint32_t{limits.ColorSpaceCount}, uint32_t(L::ColorSpaceCount));
    uint32_t iso[26], gammaCodes[25], spaceCodes[25];
    // Copied byte by byte into aligned local arrays, so that indexing does not depend on how the
    // lists are aligned inside the block.
    std::memcpy(iso, reinterpret_cast<const char*>(&limits) + offsetof(TrevixClient::LimitsBlock, ISOValues),
                sizeof iso);
    std::memcpy(gammaCodes,
                reinterpret_cast<const char*>(&limits) + offsetof(TrevixClient::LimitsBlock, GammaCurveCodes),
                sizeof gammaCodes);
    std::memcpy(spaceCodes,
                reinterpret_cast<const char*>(&limits) + offsetof(TrevixClient::LimitsBlock, ColorSpaceCodes),
                sizeof spaceCodes);
    for (int i = 0; i < L::ISOCount; ++i) EXPECT_EQ(iso[i], uint32_t(L::ISOList[i]));
    for (int i = 0; i < L::GammaCurveCount; ++i) {
        EXPECT_EQ(gammaCodes[i], uint32_t(L::GammaCurveMap[i]));
        EXPECT_STREQ(limits.GammaCurveNames[i], L::GammaCurveLabels[i]);
    }
    for (int i = 0; i < L::ColorSpaceCount; ++i) {
        EXPECT_EQ(spaceCodes[i], uint32_t(L::ColorSpaceMap[i]));
        EXPECT_STREQ(limits.ColorSpaceNames[i], L::ColorSpaceLabels[i]);
    }
}

TEST_P(ServerAgainstSdk, EveryModeAndFormatDecodesAsTheSdkDoes) {
    const D3UZIR::ImageProcessingSettings look = TestLook(*clip_);
    // Tracks count from 1 here. A clip with two tracks has both decoded, every other clip just its
    // first.
    const uint32_t tracks = clip_->VideoTrackCount() == 2 ? 2 : 1;
    for (uint32_t track = 1; track <= tracks; ++track) {
        for (const Mode& mode : kModes) {
            for (const uint32_t type : kFormats) {
                // The requested size is exactly what the mode yields, so no resampling comes into
                // play; the next test covers other sizes.
                const uint32_t width = clip_->Width() >> mode.shift, height = clip_->Height() >> mode.shift;
                // Rows padded as a host frame's would be, and rows the server must lay out itself.
                const uint32_t padded = width * BytesPerPixel(type) + 512;
                for (const uint32_t rowBytes : {padded, 0u}) {
                    const auto command = DecodeCommand(mode.code, type, 1, track, look, width, height, rowBytes);
                    const std::vector<uint8_t> local = LocalFrame(mode.code, type, 1, track, look, width, height);
                    // ServerFrame returns an empty vector on failure, so an empty local frame
                    // would let two failures pass as equal.
                    ASSERT_FALSE(local.empty());
                    EXPECT_EQ(ServerFrame(*command), local)
                        << "track " << track << " mode " << mode.shift << " type " << type << " row bytes " << rowBytes;
                }
            }
        }
    }
}

TEST_P(ServerAgainstSdk, OtherSizesAreResampledByNearestNeighbour) {
    const D3UZIR::ImageProcessingSettings look = TestLook(*clip_);
    const uint32_t nativeWidth = clip_->Width(), nativeHeight = clip_->Height();
    for (const uint32_t type : kFormats) {
        const uint32_t bpp = BytesPerPixel(type);
        // Decoded once per format at full size; all expected pictures below are picked from its
        // pixels.
        const std::vector<uint8_t> full =
            LocalFrame(CLIENTV3A::DecodeFullResPremium, type, 0, 1, look, nativeWidth, nativeHeight);
        // The sizes ignore the clip's proportions, so columns and rows must be scaled
        // independently. For 1 x 1 the only pixel is the one at the top left.
        for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{100, 50}, {300, 7}, {1, 1}}) {
            std::vector<uint8_t> expected(size_t(width) * height * bpp);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    // Multiplied before dividing, and rounded down. With a native width of 4096
                    // and 100 columns, column 99 takes 99 x 4096 / 100 = 4055; dividing first
                    // would give 99 x 40 = 3960. The server has to round the same way, since the
                    // pixels must match exactly.
                    const size_t sx = size_t(x) * nativeWidth / width, sy = size_t(y) * nativeHeight / height;
                    std::memcpy(&expected[(size_t(y) * width + x) * bpp], &full[(sy * nativeWidth + sx) * bpp], bpp);
                }
            }
            // The command asks for track 0 while the local frame came from track 1, so the test
            // also requires that 0 selects the first track.
            const auto command = DecodeCommand(CLIENTV3A::DecodeFullResPremium, type, 0, 0, look, width, height, 0);
            EXPECT_EQ(ServerFrame(*command), expected) << width << "x" << height;
        }
    }
}

TEST_P(ServerAgainstSdk, AudioIsTheStreamsChannelOfDecodeAudioAsFloats) {
    const uint32_t channels = clip_->AudioChannelCount();
    ASSERT_EQ(channels, 2u);
    const uint64_t total = clip_->AudioSampleCount();
    // Leaves room for the fixed ranges below, which reach sample 2277, and keeps total - 100 from
    // wrapping below zero.
    ASSERT_GT(total, 3000u);
    struct Case {
        int64_t stream;
        uint64_t first;
        uint32_t wanted;
    };
    // The last request passes the end and is cut there.
    const Case cases[] = {{1, 0, 1000}, {2, 0, 1000}, {1, 1500, 777}, {2, total - 100, 1000}};
    for (const Case& c : cases) {
        auto command = ClipCommand(TrevixClient::kCommandReadAudio);
        command->Clip.AudioStreamIndex = c.stream;
        command->Parameters.FirstAudioSampleFrame = int64_t(c.first);
        command->Parameters.AudioSampleFrames = c.wanted;
        const DataReturnStruct* reply = server_.Send(*command);
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
        const ClientIPC::AudioSamples samples = ClientIPC::ReadAudioSamples(*reply, c.wanted);
        // For the last case this is min(1000, 100) = 100. The server must return the shorter count
        // with status 0 and not fail.
        const uint64_t expectedCount = std::min<uint64_t>(c.wanted, total - c.first);
        ASSERT_EQ(samples.frames, expectedCount);

        // Passed by address: it goes in as the number of samples wanted and is checked afterwards
        // as the number decoded.
        uint64_t count = expectedCount;
        // Rounded up to whole blocks of 512 bytes: 100 samples of two channels take 800 bytes and
        // get 1024, and 1000 samples take 8000 and get 8192.
        const size_t bytes = (count * channels * 4 + 511) / 512 * 512;
        Buffer interleaved = Allocate(bytes);
        ASSERT_EQ(clip_->DecodeAudio(c.first, &count, interleaved.get(), bytes), D3UZIR::DSDecodeOK);
        ASSERT_EQ(count, expectedCount);
        for (uint64_t f = 0; f < count; ++f) {
            // Channels alternate within a sample frame and streams count from 1, hence the minus
            // one. Stream 2 at frame 10 starts at byte (10 x 2 + 1) x 4 = 84.
            const uint8_t* w = interleaved.get() + (f * channels + uint64_t(c.stream - 1)) * 4;
            // The SDK's samples are signed 32-bit numbers with the highest byte first, so they are
            // put together byte by byte, whatever the byte order of the machine.
            const int32_t word = int32_t(uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3]);
            float got;
            std::memcpy(&got, samples.first + f * 4, 4);
            // Dividing by 2^31 maps the samples to -1.0 up to 1.0; the bytes 40 00 00 00 are 2^30
            // and give 0.5. Exact equality holds because only the conversion to float rounds;
            // dividing by a power of two adds no error.
            ASSERT_EQ(got, float(word) / 2147483648.0f) << "stream " << c.stream << " frame " << f;
        }
        ClientIPC::ReleaseServerData(server_.Id());
    }
    // Streams the clip does not have fail.
    for (const int64_t stream : {0, 3}) {
        auto command = ClipCommand(TrevixClient::kCommandReadAudio);
        command->Clip.AudioStreamIndex = stream;
        command->Parameters.AudioSampleFrames = 10;
        const DataReturnStruct* reply = server_.Send(*command);
        ASSERT_NE(reply, nullptr);
        EXPECT_NE(ClientIPC::ReplyStatus(*reply), 0u) << stream;
        ClientIPC::ReleaseServerData(server_.Id());
    }
}

TEST_P(ServerAgainstSdk, TimecodeTextFollowsThePreferenceInTheOptionsCopy) {
    for (const uint32_t frame : {0u, 2u}) {
        for (const uint32_t preference : {0u, 1u, 2u}) {
            auto command = ClipCommand(TrevixClient::kCommandTimecode);
            command->Parameters.FrameNumber = frame;
            // The preference is written as four raw bytes at offset 4121 of the command, so this
            // number has to move with the command's layout.
            std::memcpy(reinterpret_cast<char*>(command.get()) + 4121, &preference, 4);
            const DataReturnStruct* reply = server_.Send(*command);
            ASSERT_NE(reply, nullptr);
            ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
            char text[256];
            ClientIPC::ReadTimecodeText(*reply, text);
            // 0 selects the edge timecode, 1 the absolute one, and 2 whatever the clip's own
            // Timecode returns for the frame.
            const std::string expected = preference == 0   ? clip_->EdgeTimecode(frame)
                                         : preference == 1 ? clip_->AbsoluteTimecode(frame)
                                                           : clip_->Timecode(frame);
            EXPECT_EQ(std::string(text), expected) << frame << " " << preference;
            EXPECT_FALSE(expected.empty());
            ClientIPC::ReleaseServerData(server_.Id());
        }
    }
    // If the two texts were equal, the loop above could not tell whether the server had followed
    // the preference.
    EXPECT_NE(clip_->EdgeTimecode(0), clip_->AbsoluteTimecode(0));
}

TEST_P(ServerAgainstSdk, WhiteBalancePickIsGetWhitebalanceAtTheOverlaidPoint) {
    const D3UZIR::ImageProcessingSettings look = TestLook(*clip_);
    for (const auto& [x, y] : {std::pair<float, float>{0.5f, 0.5f}, {0.1f, 0.8f}}) {
        auto command = ClipCommand(TrevixClient::kCommandWhiteBalancePick);
        const uint32_t frame = 1;
        // This command takes its frame and point from fixed offsets near its start: frame at byte
        // 4, x at 8, y at 12. They are written once the command is built, over whatever it held
        // there.
        std::memcpy(reinterpret_cast<char*>(command.get()) + 4, &frame, 4);
        std::memcpy(reinterpret_cast<char*>(command.get()) + 8, &x, 4);
        std::memcpy(reinterpret_cast<char*>(command.get()) + 12, &y, 4);
        command->Parameters.ImageProcessing = ToClient(look);
        const DataReturnStruct* reply = server_.Send(*command);
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
        // GetWhitebalance changes the settings it is given, so it starts from the look that was
        // sent. The whole struct is compared, so settings the pick does not touch must come back
        // as they went in.
        D3UZIR::ImageProcessingSettings expected = look;
        ASSERT_EQ(clip_->GetWhitebalance(expected, frame, x, y), D3UZIR::DSDecodeOK);
        const CLIENTV3A::ImageProcessingSettings picked = ClientIPC::ReadOptions(*reply).ImageProcessing;
        EXPECT_TRUE(SameBytes(&picked, &expected, sizeof picked)) << x << " " << y;
        // Without this, a pick that left the look unchanged on both sides would pass as well.
        EXPECT_NE(float{picked.Kelvin}, look.Kelvin);
        ClientIPC::ReleaseServerData(server_.Id());
    }
}

TEST_P(ServerAgainstSdk, QuietLetsGoOfTheClipsFilesAndDecodesStillWork) {
    const D3UZIR::ImageProcessingSettings look = TestLook(*clip_);
    const uint32_t width = clip_->Width() >> 3, height = clip_->Height() >> 3;
    const auto decode =
        DecodeCommand(CLIENTV3A::DecodeEighthResGood, CLIENTV3A::PixelType_8Bit_BGRA, 0, 0, look, width, height, 0);
    // The first command of this test is a decode, so the server has to open the clip on its own,
    // without an open command before it.
    const std::vector<uint8_t> before = ServerFrame(*decode);
    ASSERT_FALSE(before.empty());
    // Resolves links and relative parts, because the path is compared as plain text with the names
    // of the files the server has open.
    const std::string file = std::filesystem::canonical(path_).string();
    // Lists the server's open files anew on each call, so the same check works before and after
    // the quiet command.
    auto opens = [&] {
        const auto files = trevixtest::OpenFiles(server_.Pid());
        return std::count(files.begin(), files.end(), file);
    };
    // Shows that the file is found while the server has it open; otherwise the count of 0 below
    // would prove nothing.
    EXPECT_GE(opens(), 1);
    ASSERT_NE(server_.Send(*Command(TrevixClient::kCommandQuietFile, path_)), nullptr);
    ClientIPC::ReleaseServerData(server_.Id());
    EXPECT_EQ(opens(), 0);
    // Decoding after the quiet command must bring the file back without a new open command and
    // give the same bytes.
    EXPECT_EQ(ServerFrame(*decode), before);
}

// Each kind runs through every TEST_P above. A clip added here must also meet their fixed
// expectations, such as 24000/1001 frames a second, two audio channels at 48000 Hz and more than
// 3000 samples.
INSTANTIATE_TEST_SUITE_P(Clips, ServerAgainstSdk, ::testing::Values("v3", "v4", "v50", "v5", "hdrx"));

TEST(ServerFlips, FlipsComeFromTheClipsMetadata) {
    // Both clips go through one connection, so the flags of the second reply must come from its
    // own clip and not from the one before.
    Connection server;
    ASSERT_TRUE(server.Started());
    for (const char* kind : {"v5", "flipped"}) {
        const std::string& path = ClipPath(kind);
        D3UZIR::Clip clip(path.c_str());
        auto command = Command(TrevixClient::kCommandDecodeFrame, path, 5);
        command->Parameters.DecodeJob.DecodeMode = CLIENTV3A::DecodeSixteenthResGood;
        command->Parameters.DecodeJob.PixelType = CLIENTV3A::PixelType_8Bit_BGRA;
        // The shift of 4 matches the sixteenth-resolution mode set above.
        command->Parameters.Width = clip.Width() >> 4;
        command->Parameters.Height = clip.Height() >> 4;
        command->Parameters.ImageProcessing = ToClient(TestLook(clip));
        const DataReturnStruct* reply = server.Send(*command);
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
        const ClientIPC::FramePixels pixels = ClientIPC::ReadFramePixels(*reply);
        const bool flipped = std::string(kind) == "flipped";
        EXPECT_EQ(pixels.flipHorizontal, flipped) << kind;
        EXPECT_EQ(pixels.flipVertical, flipped) << kind;
        // Checked against the metadata too, so the expectation does not rest on the name of the
        // clip kind alone.
        EXPECT_EQ(pixels.flipHorizontal, clip.MetadataItemAsInt("flip_horizontal") != 0);
        ClientIPC::ReleaseServerData(server.Id());
    }
}

// A decode whose rows cannot fit in a reply is refused, also where width x bytes x height wraps in 64
// bits; the server stays and decodes on.
TEST(ServerRefusals, DecodeSizesPastTheReplyAreRefused) {
    struct Case {
        uint32_t width, height, pixelType;
    };
    // In 64 bits the first two products wrap to exactly 0, which would look like a frame that
    // fits. The third wraps to 2^64 - 2^37 + 16 and stays huge. The last does not wrap in 64 bits,
    // but 2^34 would become 0 in 32.
    const Case cases[] = {
        {0x80000000u, 0x20000000u, CLIENTV3A::PixelType_32Bit_Float_BGRA},  // 16 x 2^31 x 2^29 = 2^64
        {0x80000000u, 0x80000000u, CLIENTV3A::PixelType_8Bit_BGRA},         // 4 x 2^31 x 2^31 = 2^64
        {0xFFFFFFFFu, 0xFFFFFFFFu, CLIENTV3A::PixelType_32Bit_Float_BGRA},
        {0x10000u, 0x10000u, CLIENTV3A::PixelType_8Bit_BGRA},  // 2^34 bytes
    };
    Connection server;
    ASSERT_TRUE(server.Started());
    const std::string& path = ClipPath("v5");
    D3UZIR::Clip clip(path.c_str());
    auto decode = [&](uint32_t width, uint32_t height, uint32_t pixelType) {
        auto command = Command(TrevixClient::kCommandDecodeFrame, path, 5);
        command->Parameters.DecodeJob.DecodeMode = CLIENTV3A::DecodeSixteenthResGood;
        command->Parameters.DecodeJob.PixelType = pixelType;
        command->Parameters.Width = width;
        command->Parameters.Height = height;
        command->Parameters.ImageProcessing = ToClient(TestLook(clip));
        return command;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The command returned by the lambda is a temporary that lives until the end of the full
        // expression, and so throughout Send.
        const DataReturnStruct* reply = server.Send(*decode(c.width, c.height, c.pixelType));
        ASSERT_NE(reply, nullptr);
        EXPECT_NE(ClientIPC::ReplyStatus(*reply), 0u);
        ClientIPC::ReleaseServerData(server.Id());
        // A refusal must be an answer with an error status and not the end of the server. This is
        // fatal because the remaining cases need the same server.
        ASSERT_TRUE(ClientIPC::ServerIsLive(server.Id()));
    }
    // A size that suits the mode, through the same connection and clip, shows that the refusals
    // left the server able to decode.
    const DataReturnStruct* reply =
        server.Send(*decode(clip.Width() >> 4, clip.Height() >> 4, CLIENTV3A::PixelType_8Bit_BGRA));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
    ClientIPC::ReleaseServerData(server.Id());
}

TEST(ServerSidecar, SavedLookIsTheLookANewClipOpensWith) {
    // Declared first and so destroyed last, after the clips and the connection that use the copy
    // inside it.
    v3atest::TempDir folder;
    const std::filesystem::path source = ClipPath("v5");
    const std::string copy = folder.File(source.filename().string());
    // The look is saved for a copy, so the clip shared with the other tests keeps opening with its
    // own look.
    std::filesystem::copy_file(source, copy);
    D3UZIR::Clip before(copy.c_str());
    D3UZIR::ImageProcessingSettings look = TestLook(before);
    // Set to a fixed value on top of the test look, then passed through CheckBounds before
    // sending, so the comparison below uses the values that were really sent.
    look.ExposureCompensation = 1.5f;
    look.CheckBounds();

    Connection server;
    ASSERT_TRUE(server.Started());
    auto command = Command(TrevixClient::kCommandSaveLook, copy, 3);
    command->Parameters.ImageProcessing = ToClient(look);
    const DataReturnStruct* reply = server.Send(*command);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(ClientIPC::ReplyStatus(*reply), 0u);

    // Opened only after the server has answered, because the test is about what a newly opened
    // clip finds; the clip opened before the save serves only to build the look.
    D3UZIR::Clip after(copy.c_str());
    ASSERT_EQ(after.Status(), D3UZIR::CLIP_LOADED);
    D3UZIR::ImageProcessingSettings opened;
    after.GetCachedImageProcessingSettings(opened);
    // Compared for exact equality, so saving and loading must not round these values. The other
    // settings of the look are not checked.
    EXPECT_EQ(opened.Kelvin, look.Kelvin);
    EXPECT_EQ(opened.Tint, look.Tint);
    EXPECT_EQ(opened.ISO, look.ISO);
    EXPECT_EQ(opened.ExposureCompensation, look.ExposureCompensation);
    EXPECT_EQ(opened.Saturation, look.Saturation);
}

}  // namespace
