// Decode requests made from the host's frame requests.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DOZDecodeQueue.h"

namespace {

// Returns a copy, because EXPECT_EQ takes its arguments by reference and should get a plain value,
// not a field inside the decode job.
template <class T>
T V(T value) {
    return value;
}

using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// One frame at 24000/1001 frames per second lasts 705,600,000 * 1001 / 24000 = 29,429,400 ticks, a
// whole number, so multiples of it fall exactly on frame starts.
constexpr int64_t kTicksPerFrame = 29429400;  // 705,600,000 ticks per second at 23.976
constexpr SxPixelFormat BGrx = kSxPixelFormat_BGRX_32f;
constexpr SxPixelFormat bgrx = kSxPixelFormat_BGRX_8u;
// Matches neither of the two formats above. A request has to pass over it, and a list that holds
// nothing else gives the empty request.
constexpr SxPixelFormat kForeign = 0x41524742u;

// Builds a clip record with only the fields that a decode request reads here. The record is zeroed
// first because the path is copied without its terminator; the zero bytes behind it end the text.
std::unique_ptr<VelsR3FileClient> Clip(const std::string& path = "/clips/A001.RDC/A001_001.V3A") {
    auto clip = std::make_unique<VelsR3FileClient>();
    std::memset(clip.get(), 0, sizeof *clip);
    std::memcpy(reinterpret_cast<char*>(clip.get()) + offsetof(VelsR3FileClient, Path), path.data(), path.size());
    // The identifier needs more than 32 bits: if it were narrowed on the way, it would arrive as
    // 77.
    clip->FileID = (int64_t{1} << 32) + 77;
    clip->Width = 1920;
    clip->Height = 1080;
    clip->PixelAspectNumerator = 10;
    clip->PixelAspectDenominator = 11;
    clip->TicksPerFrame = kTicksPerFrame;
    return clip;
}

ImportOptions_V10 Options() {
    ImportOptions_V10 options;
    auto* bytes = reinterpret_cast<unsigned char*>(&options);
    // Byte i holds i * 13 modulo 256. As 13 is odd, the pattern repeats only after 256 bytes, so a
    // copy taken from a slightly wrong offset does not compare equal. HDRxTrack is set afterwards,
    // or the pattern would overwrite it.
    for (size_t i = 0; i < sizeof options; ++i) bytes[i] = static_cast<unsigned char>(i * 13);
    options.HDRxTrack = 1;
    return options;
}

struct Request {
    std::vector<imFrameFormat> formats;
    bool nullList = false;
    // A separate marker is needed because 0 and -1 are themselves counts under test.
    int32_t count = -100;  // -100: the list's size
    int64_t time = 3 * kTicksPerFrame;
    ImportOptions_V10 options = Options();
    int32_t prefsLength = 431;

    // The record borrows the format list and the options from this object, so the Request must
    // stay alive and unchanged in place while the record is in use.
    imSourceVideoRec Record() const {
        imSourceVideoRec record{};
        record.inPrivateData = nullptr;
        record.inFrameTime = time;
        record.inFrameFormats = nullList ? nullptr : formats.data();
        record.inNumFrameFormats = count == -100 ? static_cast<int32_t>(formats.size()) : count;
        record.inPrefs = &options;
        record.inPrefsLength = prefsLength;
        return record;
    }
};

TEST(DecodeRequests, FormatSizeAndMode) {
    struct Case {
        const char* name;
        Request request;
        SxPixelFormat format;
        int32_t width, height;
        const char* mode;
    };
    Request nullList;
    nullList.nullList = true;
    nullList.count = 5;
    // The clip is 1920 by 1080. A width or height of 0 is replaced by the clip's own, so 0 by 540
    // becomes 1920 by 540. Exactly 960 by 540 selects a half mode and 480 by 270 a quarter mode;
    // the remaining sizes take DFRP, also for 8-bit output such as 1000 by 1080. An 8-bit entry
    // wins over a float entry listed before it. A null list counts as no wish at all, even with a
    // count of 5, and gives float at full size.
    const Case cases[] = {
        {"8-bit preferred", {{{1920, 1080, BGrx}, {960, 540, bgrx}}}, bgrx, 960, 540, "DHRG"},
        {"float half", {{{960, 540, BGrx}}}, BGrx, 960, 540, "DHRP"},
        {"float any size", {{{0, 0, BGrx}}}, BGrx, 1920, 1080, "DFRP"},
        {"null list", nullList, BGrx, 1920, 1080, "DFRP"},
        {"first format 0", {{{0, 0, 0}, {480, 270, kForeign}}}, BGrx, 1920, 1080, "DFRP"},
        {"8-bit behind a foreign one", {{{1, 1, kForeign}, {480, 270, bgrx}}}, bgrx, 480, 270, "DQRG"},
        {"height only", {{{0, 540, BGrx}}}, BGrx, 1920, 540, "DFRP"},
        {"odd width", {{{1000, 0, bgrx}}}, bgrx, 1000, 1080, "DFRP"},
    };
    const auto clip = Clip();
    for (const Case& c : cases) {
        const imSourceVideoRec record = c.request.Record();
        const DecodeRequest out = CreateDecodeRequest(clip.get(), &record);
        ASSERT_FALSE(out.IsEmpty()) << c.name;
        EXPECT_EQ(out.pixelFormat, c.format) << c.name;
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        // The braces spell out a five-character array with its closing 0, the same form as the
        // four-letter literals used below.
        EXPECT_EQ(V(out.decodeJob.DecodeMode), CLIENTV3A::FourCC({c.mode[0], c.mode[1], c.mode[2], c.mode[3], 0}))
            << c.name;
        EXPECT_EQ(V(out.decodeJob.PixelType), c.format == BGrx ? CLIENTV3A::FourCC("BRFB") : CLIENTV3A::FourCC("BR8B"))
            << c.name;
    }
}

TEST(DecodeRequests, FieldsComeFromTheClipAndTheRequest) {
    const auto clip = Clip();
    Request request{{{960, 540, bgrx}}};
    // One tick before frame 5 begins still belongs to frame 4: the division has to round down,
    // where rounding to nearest would give 5.
    request.time = 5 * kTicksPerFrame - 1;
    const imSourceVideoRec record = request.Record();
    const DecodeRequest out = CreateDecodeRequest(clip.get(), &record);
    ASSERT_FALSE(out.IsEmpty());
    EXPECT_EQ(out.frameNumber, 4u);
    EXPECT_EQ(out.fileID, (int64_t{1} << 32) + 77);
    EXPECT_EQ(moxcore::utility::UTF16toStdString(out.path), "/clips/A001.RDC/A001_001.V3A");
    EXPECT_EQ(out.aspectNumerator, 10);
    EXPECT_EQ(out.aspectDenominator, 11);
    EXPECT_EQ(out.outputFlag, 0u);
    EXPECT_EQ(V(out.decodeJob.RowBytes), 0u);
    EXPECT_EQ(V(out.decodeJob.BufferSize), 0u);
    EXPECT_EQ(std::memcmp(&out.options, &request.options, 431), 0);
    // The 284 bytes from offset 9 of the options must reappear at offset 16 of the decode job. The
    // byte pattern from Options() makes a shift of even one byte visible.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&out.decodeJob) + 16,
                          reinterpret_cast<const char*>(&request.options) + 9, 284),
              0);
}

TEST(DecodeRequests, UnusableInputGivesTheEmptyRequest) {
    struct Case {
        const char* name;
        Request request;
        // The defaults from here on are usable values, so a row names only what it breaks and the
        // empty answer can be traced to that one thing.
        int64_t ticksPerFrame = kTicksPerFrame;
        std::string path = "/clips/A.V3A";
        bool unterminatedPath = false;
    };
    // Several rows sit right at a limit. Option lengths 430 and 432 enclose the accepted 431, and
    // frame 2^32 is the first that no longer fits 32 bits. The value -100 keeps the count equal to
    // the list's size where a later field is the one being changed. The bytes C0 AF are an
    // overlong form of '/', which UTF-8 forbids.
    Case cases[] = {
        {"a foreign format", {{{1920, 1080, kForeign}}}},
        {"a list with count 0", {{{0, 0, BGrx}}, false, 0}},
        {"a negative count", {{{0, 0, BGrx}}, false, -1}},
        {"no ticks per frame", {{{0, 0, BGrx}}}, 0},
        {"negative ticks per frame", {{{0, 0, BGrx}}}, -kTicksPerFrame},
        {"a negative time", {{{0, 0, BGrx}}, false, -100, -kTicksPerFrame}},
        {"a frame past 32 bits", {{{0, 0, BGrx}}, false, -100, (int64_t{1} << 32) * kTicksPerFrame}},
        {"a short options block", {{{0, 0, BGrx}}, false, -100, 0, Options(), 430}},
        {"a long options block", {{{0, 0, BGrx}}, false, -100, 0, Options(), 432}},
        {"an empty path", {{{0, 0, BGrx}}}, kTicksPerFrame, ""},
        {"malformed UTF-8", {{{0, 0, BGrx}}}, kTicksPerFrame, "/clips/\xC0\xAF.V3A"},
        {"an unterminated path", {{{0, 0, BGrx}}}, kTicksPerFrame, "", true},
    };
    for (Case& c : cases) {
        auto clip = Clip(c.path);
        clip->TicksPerFrame = c.ticksPerFrame;
        if (c.unterminatedPath) {
            // Overwrites the zeroes that Clip() left behind the text, so no terminator is found
            // within these 4096 bytes.
            std::memset(reinterpret_cast<char*>(clip.get()) + offsetof(VelsR3FileClient, Path), 'a', 4096);
        }
        const imSourceVideoRec record = c.request.Record();
        EXPECT_TRUE(CreateDecodeRequest(clip.get(), &record).IsEmpty()) << c.name;
    }
    const auto clip = Clip();
    Request last{{{0, 0, BGrx}}};
    // Frame 4294967295 is the largest that fits and must still be accepted, the counterpart of the
    // rejected 2^32 above.
    last.time = int64_t{std::numeric_limits<uint32_t>::max()} * kTicksPerFrame;
    imSourceVideoRec record = last.Record();
    EXPECT_EQ(CreateDecodeRequest(clip.get(), &record).frameNumber, std::numeric_limits<uint32_t>::max());
    // The same record has just produced a request, so the next empty answer is due to the missing
    // options alone.
    record.inPrefs = nullptr;
    EXPECT_TRUE(CreateDecodeRequest(clip.get(), &record).IsEmpty());
    EXPECT_TRUE(CreateDecodeRequest(nullptr, &record).IsEmpty());
    EXPECT_TRUE(CreateDecodeRequest(clip.get(), nullptr).IsEmpty());
}

// Two requests count as the same frame when file, frame number, size, pixel format and HDRx track
// agree. Image processing values and the preset name do not matter, although they lie in the same
// options block as the track, so the blocks cannot simply be compared as a whole.
TEST(DecodeRequests, SameFrameIgnoresTheLook) {
    const auto clip = Clip();
    const Request base{{{960, 540, bgrx}}};
    const imSourceVideoRec baseRecord = base.Record();
    const DecodeRequest a = CreateDecodeRequest(clip.get(), &baseRecord);
    struct Case {
        const char* name;
        void (*change)(DecodeRequest&);
        bool same;
    };
    const Case cases[] = {
        {"another look",
         [](DecodeRequest& r) {
             r.options.ImageProcessing.Kelvin = 3200.0f;
             r.decodeJob.ImageProcessing.Kelvin = 3200.0f;
         },
         true},
        {"another preset name", [](DecodeRequest& r) { r.options.PresetName[0] = 'X'; }, true},
        {"another file", [](DecodeRequest& r) { r.fileID += 1; }, false},
        {"another frame", [](DecodeRequest& r) { r.frameNumber += 1; }, false},
        {"another width", [](DecodeRequest& r) { r.width += 1; }, false},
        {"another height", [](DecodeRequest& r) { r.height += 1; }, false},
        {"another format", [](DecodeRequest& r) { r.pixelFormat = BGrx; }, false},
        {"another track", [](DecodeRequest& r) { r.options.HDRxTrack = 2; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for every case keeps the changes from adding up. The comparison is then
        // made in both directions, since it has to be symmetric.
        DecodeRequest b = a;
        c.change(b);
        EXPECT_EQ(a.IsSameFrame(b), c.same) << c.name;
        EXPECT_EQ(b.IsSameFrame(a), c.same) << c.name;
    }
}

}  // namespace
