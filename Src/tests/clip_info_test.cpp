// Clip open (39), information (37), time information (52), preferred sizes (45) and analysis (12)
// through the real plug-in and real clip servers, against what the generator wrote and the SDK reads.

#include <cstring>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "DOZImport.h"
#include "ImportOptions.h"
#include "ServerClips.h"

namespace {

using servertest::TestClip;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// This rate divides exactly by the time scales used below, so ticks per frame come out whole: 1001
// * 705600000 / 24000 is 29429400, and one frame at 25 per second is 28224000.
constexpr int64_t kTicksPerSecond = 705600000;

// One row of the open and information test. The arguments go to the clip generator, and the other
// fields are what the importer must then answer, written out by hand so that they do not depend on
// the code under test.
struct ClipCase {
    const char* name;
    std::string arguments;
    int audioChannels;  // the channels the importer offers (the first four of more)
    uint32_t timeScale;
    uint32_t frameDuration;
    uint32_t trackCount;
};

// The rows cover the branches of the information call: no audio, so stream 0 is also the last; a
// single frame, which must be reported as a still; and six and eight channels, which are both
// offered as four.
const ClipCase kClips[] = {
    {"version 3, one channel", "version=3.1 audio=1:16", 1, 24000, 1001, 1},
    {"version 4, numbered files", "version=4.1 audio=2:24:4 per-file=1", 2, 24000, 1001, 1},
    {"version 5.0, no audio, one frame", "version=5.0 audio=0 frames=1 fps=25", 0, 25, 1, 1},
    {"version 5.9, HDRx, eight channels", "version=5.9 tracks=2 audio=8", 4, 24000, 1001, 2},
    {"version 5.1, odd size, six channels", "version=5.1 size=250x142 audio=6 timecode=0 fps=30000/1001", 4, 30000,
     1001, 1},
};

// Packed fields are read by value.
template <class T>
T Val(T value) {
    // The test macros take their arguments by const reference, which must not be bound to a
    // misaligned packed field. Passing by value makes an aligned copy that they can refer to.
    return value;
}

// The array size is deduced and bounds the search for the terminator, so a field filled to its
// last byte is read whole without running into the next field.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

using ClipInfo = ServerTest;

TEST_F(ClipInfo, OpenAndInformationAnswerWhatTheClipHolds) {
    // Raised before each open, so the clips get 101, 102 and so on. A file ID left over from the
    // clip before would not match.
    int32_t fileID = 100;
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.name);
        const std::string& path = TestClip(c.arguments);
        // The SDK opens the same file on its own, which gives expected sizes and counts that do
        // not pass through the plug-in or a server.
        D3UZIR::Clip sdk(path.c_str());
        ASSERT_EQ(sdk.Status(), D3UZIR::CLIP_LOADED);
        VelsR3FileClient* clip = Open(path, ++fileID);
        ASSERT_TRUE(clip);
        EXPECT_EQ(Val(clip->FileID), fileID);
        EXPECT_EQ(Val(clip->Width), int32_t(sdk.Width()));
        EXPECT_EQ(Val(clip->Height), int32_t(sdk.Height()));
        EXPECT_EQ(Val(clip->TimeScale), c.timeScale);
        EXPECT_EQ(Val(clip->FrameDuration), c.frameDuration);
        // The product is formed in 64 bits before the division. In 32 bits 1001 * 705600000 would
        // overflow, and dividing first would lose the remainder.
        EXPECT_EQ(Val(clip->TicksPerFrame), int64_t(c.frameDuration) * kTicksPerSecond / c.timeScale);
        EXPECT_EQ(Val(clip->FrameCount), sdk.VideoFrameCount());
        EXPECT_EQ(Val(clip->HDRxTrackCount), c.trackCount);
        EXPECT_EQ(Field(clip->Path), path);

        // Stream 0: the options block is made and the video described.
        char* block = nullptr;
        imFileInfoRec8 video{};
        // The answer itself tells the host whether to ask for a further stream, so a clip without
        // audio must already end the enumeration here.
        EXPECT_EQ(Info(clip, 0, &block, &video), c.audioChannels > 0 ? imAnotherStream : imNoErr);
        ASSERT_TRUE(block);
        // Stream 0 was given a null block pointer, so this block was made by the call. Its size
        // matters beyond this test: a version 17 block is kept as it is only at 431 bytes.
        EXPECT_EQ(host.MemoryFuncs()->blockSize(block), 431);
        ImportOptions_V10 options;
        std::memcpy(&options, block, sizeof options);
        EXPECT_EQ(Val(options.Version), 17u);
        // The options are held twice, in the host's block and in the clip record, and the two must
        // be byte for byte the same after stream 0.
        EXPECT_EQ(std::memcmp(&clip->Options, &options, sizeof options), 0);
        // The test stands in for the host and owns the block once the call returns. It is released
        // before the next clip is opened.
        host.MemoryFuncs()->disposeBlock(block);
        EXPECT_EQ(Val(video.hasVideo), 1);
        EXPECT_EQ(Val(video.hasAudio), 0);
        EXPECT_EQ(Val(video.subType), CLIENTV3A::FourCC("DOZC"));
        EXPECT_EQ(Val(video.imageWidth), clip->Width);
        EXPECT_EQ(Val(video.imageHeight), clip->Height);
        EXPECT_EQ(uint32_t(Val(video.vidScale)), c.timeScale);
        EXPECT_EQ(uint32_t(Val(video.vidSampleSize)), c.frameDuration);
        // The duration is counted in units of the time scale, not in frames: each frame adds a
        // whole frameDuration, so 10 frames at 24000/1001 would give 10010.
        EXPECT_EQ(uint32_t(Val(video.vidDuration)), c.frameDuration * sdk.VideoFrameCount());
        EXPECT_EQ(Val(video.isStill), sdk.VideoFrameCount() == 1 ? 1 : 0);
        EXPECT_EQ(Val(video.pixelAspectNum), 1);
        EXPECT_EQ(Val(video.pixelAspectDen), 1);
        EXPECT_EQ(Val(video.depth), 32);
        EXPECT_EQ(Val(video.fieldType), 5);
        EXPECT_EQ(Val(video.supportsAsyncIO), 1);
        EXPECT_EQ(Val(video.reserved54), 1);
        // The braced list copies the packed fields into plain ints, so no reference to a
        // misaligned field is formed.
        for (const int zero : {video.reserved26, video.reserved58, video.reserved62, video.reserved66, video.reserved70,
                               video.streamIsAudio}) {
            EXPECT_EQ(zero, 0);
        }
        for (const uint8_t zero : {video.reserved18, video.reserved19, video.reserved30, video.reserved32,
                                   video.reserved42, video.reserved206, video.reserved728}) {
            EXPECT_EQ(zero, 0);
        }

        // A stream per channel, 18 until the last.
        for (int stream = 1; stream <= c.audioChannels; ++stream) {
            imFileInfoRec8 audio{};
            // With four channels, streams 1 to 3 answer imAnotherStream and stream 4 answers
            // imNoErr. No options block is passed, since that belongs to stream 0.
            EXPECT_EQ(Info(clip, stream, nullptr, &audio), stream < c.audioChannels ? imAnotherStream : imNoErr)
                << stream;
            EXPECT_EQ(Val(audio.streamIsAudio), 1);
            EXPECT_EQ(Val(audio.hasAudio), 1);
            EXPECT_EQ(Val(audio.hasVideo), 0);
            EXPECT_EQ(Val(audio.reserved174), 1);
            EXPECT_EQ(Val(audio.audSampleRate), 48000.0f);
            EXPECT_EQ(Val(audio.audSampleType), 9);
            // The clip's duration at the sample rate, truncated: the samples of whole frames' time, which
            // is the clip's count or one less when the last block holds a part-sample of time more.
            const uint64_t counted = 48000ull * sdk.VideoFrameCount() * c.frameDuration / c.timeScale;
            // The cast through uint32_t keeps a large duration from being sign-extended when it is
            // widened to 64 bits. As an example of the truncation, one frame at 30000/1001 lasts
            // 1601.6 samples and counts as 1601.
            EXPECT_EQ(uint64_t(uint32_t(Val(audio.audDuration))), counted);
            // The subtraction is unsigned, so this checks both sides: a difference of 0 or 1
            // passes, and a counted value above the SDK's would wrap to a huge number and fail.
            EXPECT_LE(sdk.AudioSampleCount() - counted, 1u);
            EXPECT_EQ(Val(audio.reserved190), 0);
            // The clip record remembers the stream described last, so the value follows the loop.
            EXPECT_EQ(Val(clip->AudioStreamIndex), stream);
        }
        Close(clip);
    }
}

TEST_F(ClipInfo, TimeInformationAndAnalysisOfAnOpenedClip) {
    // The clip's own preference (any value but 0 and 1) follows the camera's.
    for (const int camera : {0, 1}) {
        const std::string& path = TestClip("version=5.1 reel=042 camera=B clip=007 timecode=" + std::to_string(camera));
        D3UZIR::Clip sdk(path.c_str());
        VelsR3FileClient* clip = Open(path, 8);
        ASSERT_TRUE(clip);
        // Describing stream 0 yields the server's default options. Only the timecode preference is
        // changed below, so the other answers must stay the same over all the cases.
        ImportOptions_V10 options = Describe(clip);
        const std::string own = camera != 0 ? sdk.AbsoluteTimecode(0) : sdk.EdgeTimecode(0);
        // Preference 0 forces the edge timecode and 1 the absolute one. The values 2 and
        // 0xFFFFFFFF stand for everything else, where the clip's own choice applies, which is why
        // both expect the same text.
        const struct {
            uint32_t preference;
            std::string timecode;
        } cases[] = {{0, sdk.EdgeTimecode(0)}, {1, sdk.AbsoluteTimecode(0)}, {2, own}, {0xFFFFFFFFu, own}};
        for (const auto& c : cases) {
            options.TimecodePreference = c.preference;
            imTimeInfoRec8 time{};
            time.privateData = clip;
            time.prefs = &options;
            // This selector takes its record in the second parameter and leaves the first at 0,
            // unlike the preferred size selector further down.
            ASSERT_EQ(plugin->Call(imGetTimeInfo8, 0, reinterpret_cast<intptr_t>(&time)), imNoErr);
            EXPECT_EQ(Field(time.orgtime), c.timecode) << camera << " " << c.preference;
            EXPECT_EQ(Field(time.alttime), c.timecode);
            EXPECT_EQ(Val(time.orgScale), 24000);
            EXPECT_EQ(Val(time.altSampleSize), 1001);
            // The name is put together from the camera, the reel, "_C" and the clip: B, 042 and
            // 007 give B042_C007.
            EXPECT_EQ(Field(time.orgreel), "B042_C007");
            EXPECT_EQ(Field(time.altreel), "B042_C007");
            // The log comment carries the preset name of the options passed in, here the name from
            // the server's defaults.
            EXPECT_EQ(Field(time.logcomment), "As Shot");
            EXPECT_EQ(Val(time.reserved396), 1);
        }
        // If the two timecodes were equal, the cases above would pass whichever one the plug-in
        // picked.
        EXPECT_NE(sdk.EdgeTimecode(0), sdk.AbsoluteTimecode(0));
        Close(clip);
    }
    const std::string& path = TestClip("version=5.1 reel=042 camera=B clip=007 timecode=1");
    D3UZIR::Clip sdk(path.c_str());
    VelsR3FileClient* clip = Open(path, 7);
    ASSERT_TRUE(clip);

    imAnalysisRec analysis{};
    analysis.privateData = clip;
    // Analysis is a two-step exchange. The first call, with no buffer, only answers the size
    // needed; the same record, now holding that size, is then sent again with a buffer.
    ASSERT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    EXPECT_EQ(Val(analysis.buffersize), 8192);
    // The buffer starts without any zero byte, so the terminator that ends the string below has to
    // come from the plug-in.
    std::vector<char> text(8192, 'x');
    analysis.buffer = text.data();
    ASSERT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    const std::string got = text.data();
    // The expected pieces begin and end with a newline, so they match whole lines: a longer value
    // such as "0421" would not pass for "042". Timecodes and the color version come from the SDK,
    // the rest from the generator's arguments.
    for (const std::string& line :
         {std::string("\nRed V3A Details:\n\n"), std::string("\nResolution: 256x144\n"),
          std::string("\nFrameRate Num: 24000\nFrameRate Den: 1001\n"), std::string("\nReel ID: 042\n"),
          std::string("\nTimecode Preference: Absolute\n"), "\nEdge Timecode: " + sdk.EdgeTimecode(0) + "\n",
          "\nAbsolute Timecode: " + sdk.AbsoluteTimecode(0) + "\n", std::string("\nCamera ID: B\n"),
          std::string("\nClip ID: 007\n"),
          "\nMinimum Color Version: " + std::to_string(uint32_t(sdk.MinimumColorVersion())) + "\n"}) {
        EXPECT_NE(got.find(line), std::string::npos) << line << " in\n" << got;
    }
    Close(clip);
}

TEST_F(ClipInfo, OpenRefusals) {
    int32_t answer = 0;
    // The path must be refused before a server is started, which the check for child processes
    // below confirms.
    EXPECT_EQ(Open("/nowhere/A001_C001_0315AB_001.V3A", 1, &answer), nullptr);
    EXPECT_EQ(answer, imFileMissing);
    EXPECT_TRUE(servertest::ChildProcesses().empty());  // no server for a missing path
    // A file that is not a clip: the server's open fails.
    const std::string& clip = TestClip("version=5.1");
    // A folder exists, so it passes the check for a missing path and the failure comes from the
    // server instead. Hence the different answer code.
    EXPECT_EQ(Open(servertest::FolderOf(clip), 2, &answer), nullptr);
    EXPECT_EQ(answer, imServerFailure);
    // A null record must be refused without being read.
    EXPECT_EQ(plugin->Call(imOpenFile8, 0, 0), imServerFailure);
}

TEST_F(ClipInfo, AnOpenRecordThatCarriesARecordKeepsIt) {
    const std::string& path = TestClip("version=5.1");
    VelsR3FileClient* first = Open(path, 5);
    ASSERT_TRUE(first);
    first->AudioStreamIndex = 1;  // an importer field: comes back as sent
    // The access record holds only a pointer to these units, so the string has to outlive the
    // call.
    const moxcore::utility::UTF16String units = servertest::U(path);
    imFileAccessRec8 record{};
    record.filepath = units.c_str();
    record.fileID = 6;
    record.privateData = first;
    void* fileRef = nullptr;
    ASSERT_EQ(plugin->Call(imOpenFile8, reinterpret_cast<intptr_t>(&fileRef), reinterpret_cast<intptr_t>(&record)),
              imNoErr);
    // The record passed in is left alone, and the opened clip comes back as a separate record,
    // both through the first parameter and in the access record's fileRef.
    EXPECT_EQ(record.privateData, first);
    ASSERT_TRUE(fileRef);
    EXPECT_NE(fileRef, first);
    EXPECT_EQ(record.fileRef, fileRef);
    auto* second = static_cast<VelsR3FileClient*>(fileRef);
    // The file ID is taken from the access record (6, not the first clip's 5), while the audio
    // stream index is carried over from the clip record that was passed in.
    EXPECT_EQ(Val(second->FileID), 6);
    EXPECT_EQ(Val(second->AudioStreamIndex), 1);
    // The two records are independent, so each is closed once.
    Close(second);
    Close(first);
}

}  // namespace

// Time information, preferred sizes and analysis read only the clip record: records filled here.
class ClipRecords : public PluginTest {
protected:
    // A hand-filled record stands in for an opened clip. No clip file is opened for it, so a test
    // can set sizes and texts that a generated clip would not have.
    std::unique_ptr<VelsR3FileClient> clip = std::make_unique<VelsR3FileClient>();

    void SetUp() override {
        PluginTest::SetUp();
        // Every byte is cleared, so a text the test does not set is an empty string and a number
        // it does not set is 0.
        std::memset(clip.get(), 0, sizeof *clip);
    }
    // Clearing the whole field first and copying at most N - 1 bytes leaves a terminator in every
    // case. It also means that a shorter text leaves no tail of a longer one behind.
    template <size_t N>
    static void Put(char (&field)[N], const std::string& text) {
        std::memset(field, 0, N);
        std::memcpy(field, text.data(), std::min(text.size(), N - 1));
    }
};

TEST_F(ClipRecords, PreferredSizes) {
    // Sizes are listed from the smallest up, each the full size divided by a power of two and
    // truncated. For 250x142, division by 16 gives 15x8 and division by 8 gives 31x17. The
    // smallest divisor step differs: 16 for the first and last rows, 8 for 3296x2700.
    const struct {
        int32_t width, height;
        std::vector<std::pair<int32_t, int32_t>> sizes;
    } cases[] = {
        {4096, 2160, {{256, 135}, {512, 270}, {1024, 540}, {2048, 1080}, {4096, 2160}}},
        {3296, 2700, {{412, 337}, {824, 675}, {1648, 1350}, {3296, 2700}}},
        {250, 142, {{15, 8}, {31, 17}, {62, 35}, {125, 71}, {250, 142}}},
    };
    for (const auto& c : cases) {
        clip->Width = c.width;
        clip->Height = c.height;
        // The loop runs one step past both ends, from -1 to the number of sizes, to cover the
        // indexes for which there is no size.
        for (int32_t index = -1; index <= int32_t(c.sizes.size()); ++index) {
            imPreferredFrameSizeRec size{};
            size.privateData = clip.get();
            size.inIndex = index;
            // A value no size can have shows whether the call wrote to the outputs.
            size.outWidth = size.outHeight = -7;
            // Here the record travels in the first parameter.
            const int32_t answer = plugin->Call(imGetPreferredFrameSize, reinterpret_cast<intptr_t>(&size));
            // An index outside the list is the normal end of the enumeration, not a failure: the
            // answer is imNoErr and the outputs stay as they were.
            if (index < 0 || index == int32_t(c.sizes.size())) {
                EXPECT_EQ(answer, imNoErr) << c.width << " " << index;
                EXPECT_EQ(size.outWidth, -7);
                continue;
            }
            EXPECT_EQ(answer, imPreferredSizeGiven) << c.width << " " << index;
            EXPECT_EQ(size.outWidth, c.sizes[index].first) << c.width << " " << index;
            EXPECT_EQ(size.outHeight, c.sizes[index].second) << c.width << " " << index;
        }
    }
    // A record without a clip and a missing record are both failures, unlike an index outside the
    // list.
    imPreferredFrameSizeRec none{};
    EXPECT_EQ(plugin->Call(imGetPreferredFrameSize, reinterpret_cast<intptr_t>(&none)), imServerFailure);
    EXPECT_EQ(plugin->Call(imGetPreferredFrameSize, 0), imServerFailure);
}

TEST_F(ClipRecords, TimeInformationCutsItsTextsToFit) {
    clip->TimeScale = 25;
    clip->FrameDuration = 1;
    // The expected text below has 17 characters, because one of the field's 18 bytes is kept for
    // the terminator.
    Put(clip->AbsoluteTimecode, "10:00:00:00 and much more than eighteen bytes");
    Put(clip->CameraID, std::string(30, 'C'));
    // The name is cut as a whole, not part by part: 30 characters of the camera and 9 of the reel
    // fill it to 39, and the clip's part no longer appears.
    Put(clip->ReelID, std::string(30, 'R'));
    Put(clip->ClipID, "001");
    ImportOptions_V10 options{};
    options.TimecodePreference = 1;
    std::vector<uint16_t> longName(64, 0x00E9);  // é, two bytes each: 128 bytes, cut to fit
    // All 64 units are written with no zero after them, so the reader has to stop at the end of
    // the name by itself. In UTF-8 they become 128 bytes.
    std::memcpy(reinterpret_cast<char*>(&options) + offsetof(ImportOptions_V10, PresetName), longName.data(), 128);
    imTimeInfoRec8 time{};
    // The record is filled with a nonzero byte before its inputs are set, so the texts compare
    // equal only if the call writes their terminators too.
    std::memset(&time, 0x77, sizeof time);
    time.privateData = clip.get();
    time.prefs = &options;
    ASSERT_EQ(plugin->Call(imGetTimeInfo8, 0, reinterpret_cast<intptr_t>(&time)), imNoErr);
    EXPECT_EQ(Field(time.orgtime), "10:00:00:00 and m");
    EXPECT_EQ(Field(time.orgreel), std::string(30, 'C') + std::string(9, 'R'));
    std::string name;
    for (int i = 0; i < 64; ++i) name += "\xC3\xA9";
    EXPECT_EQ(Field(time.logcomment), name);
    EXPECT_EQ(Val(time.orgScale), 25);

    // No reel: "untitled"; no options: the clip's own preference and no preset name.
    Put(clip->ReelID, "");
    // The edge timecode is set only now. The absolute one is still in the record, so the answer
    // shows which of the two was chosen.
    Put(clip->EdgeTimecode, "01:00:00:00");
    clip->TimecodePreference = 0;
    // Without options the preference is read from the clip record, which was just set to 0, edge.
    time.prefs = nullptr;
    ASSERT_EQ(plugin->Call(imGetTimeInfo8, 0, reinterpret_cast<intptr_t>(&time)), imNoErr);
    // The camera and clip IDs are still filled in, so the empty reel alone decides that the
    // fallback name is used. The time record is the one from the first call, so its old texts must
    // be overwritten.
    EXPECT_EQ(Field(time.orgreel), "untitled");
    EXPECT_EQ(Field(time.altreel), "untitled");
    EXPECT_EQ(Field(time.orgtime), "01:00:00:00");
    // The earlier preset name must be cleared, not merely left unset, since the same record is
    // reused.
    EXPECT_EQ(Field(time.logcomment), "");
    EXPECT_EQ(plugin->Call(imGetTimeInfo8, 0, 0), imServerFailure);
}

TEST_F(ClipRecords, AnalysisTextLinesAndItsBuffer) {
    clip->Width = 4096;
    clip->Height = 2160;
    clip->TimeScale = 24000;
    clip->FrameDuration = 1001;
    clip->MinimumColorVersion = 2;
    Put(clip->CameraFirmwareVersion, "5.1.30");
    Put(clip->MonitorColorSpace, "0");
    Put(clip->ISO, "800");
    // The lambda runs at once and returns the finished text. It uses EXPECT_EQ because ASSERT_EQ
    // returns without a value, which a function that returns a string does not allow.
    const std::string rec709 = [&] {
        std::vector<char> text(8192);
        imAnalysisRec analysis{clip.get(), 0, 8192, text.data()};
        EXPECT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
        return std::string(text.data());
    }();
    // The text is compared whole, which also shows that empty fields get no line at all: the reel,
    // camera, clip and timecode texts are unset here and do not appear. The color space "0" is
    // written as a name, not as its number.
    EXPECT_EQ(rec709,
              "\nRed V3A Details:\n\nCamera Firmware Version: 5.1.30\nMinimum Color Version: 2\n"
              "Resolution: 4096x2160\nFrameRate Num: 24000\nFrameRate Den: 1001\nTimecode Preference: Edge\n"
              "ISO: 800\nMonitor Color Space: Rec. 709\n");
    Put(clip->MonitorColorSpace, "3");
    clip->TimecodePreference = 1;
    std::vector<char> text(8192, 'x');
    imAnalysisRec analysis{clip.get(), 0, 8192, text.data()};
    ASSERT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    EXPECT_NE(std::string(text.data()).find("Timecode Preference: Absolute\n"), std::string::npos);
    EXPECT_NE(std::string(text.data()).find("Monitor Color Space: ZERIdaru\n"), std::string::npos);

    // Cut to the buffer, terminator included; a buffer of size 0 gets nothing.
    std::vector<char> small(10, 'x');
    analysis = {clip.get(), 0, 10, small.data()};
    ASSERT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    // Nine characters, counting the leading newline, plus the terminator make up the ten bytes
    // given.
    EXPECT_EQ(std::string(small.data()), std::string("\nRed V3A "));
    analysis = {clip.get(), 0, 0, small.data()};
    // The same size is assigned again, so the vector keeps its storage and the pointer already
    // placed in the record stays valid.
    small.assign(10, 'x');
    ASSERT_EQ(plugin->Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    EXPECT_EQ(small, std::vector<char>(10, 'x'));
    EXPECT_EQ(plugin->Call(imAnalysis, 0, 0), imServerFailure);
}

// The options block of stream 0: kept, migrated or replaced by the server's defaults.
TEST_F(ClipInfo, OptionsBlocksAreKeptMigratedOrDefaulted) {
    // With no audio, stream 0 is the last one, so the information calls below answer imNoErr and
    // not imAnotherStream.
    const std::string& path = TestClip("version=5.1 audio=0");
    VelsR3FileClient* clip = Open(path, 9);
    ASSERT_TRUE(clip);
    const ImportOptions_V10 defaults = Describe(clip);
    EXPECT_EQ(Val(defaults.Version), 17u);
    EXPECT_EQ(GetPresetName(defaults)[0], 'A');

    // A stored record of each version, its look changed so that a migration shows.
    ImportOptions_V10 changed = defaults;
    // These values differ from the defaults on purpose. If they matched, a migration could not be
    // told from a plain replacement by the defaults.
    changed.ImageProcessing.Kelvin = 3200.0f;
    changed.ImageProcessing.Tint = 2.0f;
    changed.TimecodePreference = 1;
    changed.UseCameraOrientation = 1;
    changed.HDRxTrack = 2;
    SetPresetName(changed, kPresetCustom);
    // Builds a stored block of the given size: as much of the changed record as fits, zeros after
    // it, and the version written over the first four bytes. Blocks under four bytes carry no
    // version.
    const auto stored = [&](uint32_t version, size_t size) {
        std::vector<char> bytes(size, 0);
        if (size > 0) std::memcpy(bytes.data(), &changed, std::min(size, sizeof changed));
        if (size >= 4) std::memcpy(bytes.data(), &version, 4);
        return bytes;
    };
    // The sizes vary along with the versions because both decide what happens: version 17 at 427
    // bytes is not accepted as current, and version 15 is tried at 431 bytes and at 421, where it
    // is too short.
    const std::vector<std::pair<const char*, std::vector<char>>> cases = {
        {"version 17 of another size", stored(17, 427)},
        {"version 16", stored(16, 427)},
        {"version 15", stored(15, 431)},
        {"version 15 too short", stored(15, 421)},
        {"version 14", stored(14, 266)},
        {"version 13", stored(13, 254)},
        {"version 12", stored(12, 431)},
        {"empty block", stored(0, 0)},
        {"no block", {}},
    };
    for (const auto& [name, bytes] : cases) {
        // The last two cases have the same empty bytes and differ only in the pointer: a real
        // block of size 0 against none at all. The name is what tells them apart.
        char* block = std::string(name) == "no block"
                          ? nullptr
                          : servertest::HostBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(Info(clip, 0, &block), imNoErr) << name;
        ASSERT_TRUE(block) << name;
        EXPECT_EQ(host.MemoryFuncs()->blockSize(block), 431) << name;
        // The expected record is computed from the same bytes and the server's defaults. This
        // checks that the information call passes both on unchanged; the migration itself is
        // probed separately below.
        const ImportOptions_V10 want = MigrateImportOptions(bytes.data(), bytes.size(), defaults);
        EXPECT_EQ(std::memcmp(block, &want, sizeof want), 0) << name;
        EXPECT_EQ(std::memcmp(&clip->Options, &want, sizeof want), 0) << name;
        host.MemoryFuncs()->disposeBlock(block);
    }
    // The migrations did change something, and a version-17 record of 431 bytes is kept as it is, with
    // no command: the clip's path leads nowhere, so a command would fail.
    ImportOptions_V10 migrated = MigrateImportOptions(stored(16, 427).data(), 427, defaults);
    // The changed white balance survives from version 16, so that case was a migration and not a
    // fall back to the defaults.
    EXPECT_EQ(Val(migrated.ImageProcessing.Kelvin), 3200.0f);
    VelsR3FileClient elsewhere = *clip;
    // The 13 bytes are the 12 characters of the path and its terminator, which ends the string
    // although the old path's tail is still behind it.
    std::memcpy(reinterpret_cast<char*>(&elsewhere) + offsetof(VelsR3FileClient, Path), "/nowhere.V3A", 13);
    const std::vector<char> current = stored(17, 431);
    char* block = servertest::HostBlock(current.data(), 431);
    // Remembered in order to tell a block that was kept from a new one with the same contents.
    char* kept = block;
    ASSERT_EQ(Info(&elsewhere, 0, &block), imNoErr);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(std::memcmp(block, current.data(), 431), 0);

    // A failed command 4, or a host that cannot give a block: 5, and the stored block stays.
    const std::vector<char> older = stored(15, 431);
    // The block is overwritten in place, which works because both records are 431 bytes. Version
    // 15 needs the server's defaults, so the unusable path now makes the call fail.
    std::memcpy(block, older.data(), 431);
    EXPECT_EQ(Info(&elsewhere, 0, &block), imServerFailure);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(std::memcmp(block, older.data(), 431), 0);
    host.FailNext(velstra::FailPoint::Allocation, 1);
    // The real clip is used here, so the server can answer and the failure comes from the host's
    // allocation. The caller must still hold its old block, contents included.
    EXPECT_EQ(Info(clip, 0, &block), imServerFailure);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(std::memcmp(block, older.data(), 431), 0);
    host.MemoryFuncs()->disposeBlock(block);
    // Only the opened record is closed. The other one is a plain copy on the stack and was never
    // opened.
    Close(clip);
}

// A clip record, an information record or a stream that cannot be used.
TEST_F(ClipInfo, InformationRefusals) {
    EXPECT_EQ(plugin->Call(imGetInfo8, 0, 0), imServerFailure);
    auto record = std::make_unique<imFileInfoRec8>();
    std::memset(record.get(), 0, sizeof *record);
    // The record is all zeros, so its clip pointer is null.
    EXPECT_EQ(plugin->Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(record.get())), imServerFailure);
    VelsR3FileClient* clip = Open(TestClip("version=5.1"), 3);
    ASSERT_TRUE(clip);
    // The clip is a good one, so the refusal can only come from the negative stream number.
    EXPECT_EQ(Info(clip, -1, nullptr), imServerFailure);
    Close(clip);
}
