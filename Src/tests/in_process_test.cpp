// The importer library started in this process: the timecode texts of the settings dialog's preview,
// and the clip servers of the protocol's test build with their faults.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "DOZImport.h"
#include "DOZSourceVideo.h"
#include "Mac/ClientIPC_Mac.h"
#include "ServerClips.h"

namespace {

using servertest::TestClip;
using TrevixClient::VelsR3FileClient;

using InProcess = InProcessTest;

// The expected texts come from opening the same file directly with the SDK, so both ways of
// reading must agree for each of the four frames. Preference 0 selects the edge timecode, 1 the
// absolute timecode and 2 the clip's timecode.
TEST_F(InProcess, TimecodeTextsOfEachFrame) {
    const std::string& path = TestClip("version=5.1 audio=0 frames=4 timecode=0");
    D3UZIR::Clip sdk(path.c_str());
    VelsR3FileClient* clip = Open(path, 12);
    ASSERT_TRUE(clip);
    for (uint64_t frame = 0; frame < 4; ++frame) {
        const struct {
            int32_t preference;
            std::string want;
        } cases[] = {{0, sdk.EdgeTimecode(frame)}, {1, sdk.AbsoluteTimecode(frame)}, {2, sdk.Timecode(frame)}};
        for (const auto& c : cases) {
            char text[256];
            // With the buffer full of letters, the terminator has to come from the call; a zeroed
            // buffer would hide a missing one.
            std::memset(text, 'x', sizeof text);
            SynchronousGetTimecodeString(frame, 12, servertest::U(path), c.preference, text);
            EXPECT_EQ(std::string(text), c.want) << frame << " " << c.preference;
            EXPECT_FALSE(c.want.empty());
        }
    }
    // Guards against a text that is the same for all frames, which would let the comparisons above
    // pass without the frame number being used.
    EXPECT_NE(sdk.EdgeTimecode(1), sdk.EdgeTimecode(2));
    // A failed command, a path that cannot be sent, and no decode queue: an empty text.
    char text[256] = "x";
    SynchronousGetTimecodeString(0, 12, servertest::U("/nowhere/A001_C001_0315AB_001.V3A"), 1, text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "x");
    // 0xD800 is half of a surrogate pair without its partner, so this path has no valid UTF-8
    // form. The text is set to "x" before each of these calls to show that the empty result was
    // written and not left over.
    SynchronousGetTimecodeString(0, 12, moxcore::utility::UTF16String{'/', 0xD800}, 1, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Call(imCloseFile, 0, reinterpret_cast<intptr_t>(clip)), imNoErr);
    ShutDown();
    std::strcpy(text, "x");
    SynchronousGetTimecodeString(0, 12, servertest::U(path), 1, text);
    EXPECT_STREQ(text, "");
}

}  // namespace

namespace {

// The protocol's test build of the server with a fault plan, while it lives; short waits for servers
// that hang.
class FaultyServers {
public:
    // Changes three process-wide settings: the fault plan in the environment, the server path and
    // the answer timeout. The old timeouts are saved before the new ones are set, and only the
    // wait for an answer is shortened, to 2000 ms; the others keep their values.
    explicit FaultyServers(const std::string& plan) {
        ::setenv("TREVIX_SERVER_FAULT", plan.c_str(), 1);
        ClientIPC::Internal::SetServerPathForTesting(DOZ_SERVER_FAULTS);
        mSaved = ClientIPC::Internal::GetTimeouts();
        ClientIPC::Internal::Timeouts shorter = mSaved;
        shorter.answer = std::chrono::milliseconds(2000);
        ClientIPC::Internal::SetTimeouts(shorter);
    }
    // Puts back the saved timeouts and clears the path and the plan. Two of these objects must not
    // overlap: the second would save the shortened timeouts as the originals, and the end of
    // either would take the settings away from the other.
    ~FaultyServers() {
        ClientIPC::Internal::SetTimeouts(mSaved);
        ClientIPC::Internal::SetServerPathForTesting("");
        ::unsetenv("TREVIX_SERVER_FAULT");
    }

private:
    ClientIPC::Internal::Timeouts mSaved;
};

class Faults : public InProcessTest {
protected:
    // Every server started in the test answers to the plan; the first command of each is the hello.
    std::unique_ptr<FaultyServers> faults;
    void Plan(const std::string& plan) {
        // The old plan must be gone before the new one is made. In a plain assignment the new
        // object is constructed first, and the destructor of the old one would then clear the
        // variable and the server path just set.
        faults.reset();
        faults = std::make_unique<FaultyServers>("ids=*;" + plan);
    }
    void TearDown() override {
        // The fixture finishes first, while the plan, the test server's path and the short
        // timeouts are still in force; only then are they taken back.
        InProcessTest::TearDown();
        faults.reset();
    }

    // The block goes in and out: the call may replace the pointer in the record, and the caller
    // gets back whatever stands there afterwards and has to dispose of it. With a null argument
    // the record carries no block.
    int32_t Info(VelsR3FileClient* clip, int32_t stream, char** block) {
        auto record = std::make_unique<imFileInfoRec8>();
        std::memset(record.get(), 0, sizeof *record);
        record->privateData = clip;
        record->prefs = block ? *block : nullptr;
        record->streamIdx = stream;
        const int32_t answer = Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(record.get()));
        if (block) *block = record->prefs;
        return answer;
    }
    int32_t Read(VelsR3FileClient* clip, int64_t position, std::vector<float>& samples) {
        // Float samples normally lie between -1 and 1, so a -2 that is still there marks a place
        // the call did not write.
        samples.assign(100, -2.0f);
        float* buffers[] = {samples.data(), nullptr};
        imImportAudioRec7 record{};
        record.position = position;
        record.size = 100;
        record.buffer = buffers;
        record.privateData = clip;
        return Call(imImportAudio7, 0, reinterpret_cast<intptr_t>(&record));
    }
    // Asks for an 8-bit frame of a quarter of the clip's width and height. A frame that is
    // delivered belongs to the caller, who disposes of it through the host.
    int32_t Frame(VelsR3FileClient* clip, Zpix**& frame) {
        TrevixClient::ImportOptions_V10 options{};
        options.Version = 17;
        options.HDRxTrack = 1;
        const imFrameFormat format{clip->Width / 4, clip->Height / 4, kSxPixelFormat_BGRX_8u};
        imSourceVideoRec request{};
        request.inPrivateData = clip;
        request.inFrameFormats = &format;
        request.inNumFrameFormats = 1;
        request.outFrame = &frame;
        request.inPrefs = &options;
        request.inPrefsLength = sizeof options;
        return Call(imGetSourceVideo, 0, reinterpret_cast<intptr_t>(&request));
    }
    void Close(VelsR3FileClient* clip) { EXPECT_EQ(Call(imCloseFile, 0, reinterpret_cast<intptr_t>(clip)), imNoErr); }
};

TEST_F(Faults, AnOpenWithoutRateOrSizeIsRefused) {
    const std::string& path = TestClip("version=5.1 audio=0");
    for (const char* fault : {"time-scale-zero", "frame-duration-zero", "width-zero"}) {
        // The hello is a server's first command and the open its second, so at=2 puts the fault
        // into the reply to the open.
        Plan(std::string("fault=") + fault + ";at=2");
        int32_t answer = 0;
        EXPECT_EQ(Open(path, 1, &answer), nullptr) << fault;
        EXPECT_EQ(answer, imServerFailure) << fault;
        // The next plan needs a newly started server, whose commands are counted from the
        // beginning again. The start-up goes straight through Call, so the started flag is set by
        // hand.
        ShutDown();
        ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
        started = true;
    }
}

TEST_F(Faults, AFailedInformationCommandKeepsTheStoredBlock) {
    // The third command, after the hello and the open, is the first request for information.
    Plan("fault=fails;at=3");
    VelsR3FileClient* clip = Open(TestClip("version=5.1 audio=0"), 2);
    ASSERT_TRUE(clip);
    // A stored block of only 4 bytes stands in for older settings. The failed command must leave
    // both the pointer and the size alone; the next one succeeds and brings the block to 431
    // bytes. The pointer may have changed by then, so the block is disposed of through the updated
    // variable.
    const uint32_t older = 15;
    char* block = servertest::HostBlock(&older, 4);
    char* kept = block;
    EXPECT_EQ(Info(clip, 0, &block), imServerFailure);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(host.MemoryFuncs()->blockSize(block), 4);
    EXPECT_EQ(Info(clip, 0, &block), imNoErr);  // the next command succeeds
    EXPECT_EQ(host.MemoryFuncs()->blockSize(block), 431);
    host.MemoryFuncs()->disposeBlock(block);
    Close(clip);
}

TEST_F(Faults, AFailedAudioReadIsRepeatedFromTheSamePosition) {
    // The fifth command is the second audio read. Before it come the hello, the open, the
    // information for stream 0 and the first read; asking about stream 1 sends no command of its
    // own.
    Plan("fault=fails;at=5");
    const std::string& path = TestClip("version=5.1 audio=2");
    VelsR3FileClient* clip = Open(path, 3);
    ASSERT_TRUE(clip);
    char* block = nullptr;
    ASSERT_EQ(Info(clip, 0, &block), imAnotherStream);
    host.MemoryFuncs()->disposeBlock(block);
    ASSERT_EQ(Info(clip, 1, nullptr), imAnotherStream);
    std::vector<float> first, failed, again;
    ASSERT_EQ(Read(clip, 0, first), imNoErr);
    EXPECT_EQ(Read(clip, 100, failed), imFileMissing);
    EXPECT_EQ(failed, std::vector<float>(100, -2.0f));
    // The position stays at 100 after the failure, so the host can repeat the same request. Only
    // the successful repeat moves it on to 200.
    EXPECT_EQ(int64_t{clip->AudioReadPosition}, 100);
    ASSERT_EQ(Read(clip, 100, again), imNoErr);
    EXPECT_EQ(int64_t{clip->AudioReadPosition}, 200);
    // The repeated read must bring the samples from position 100, not the first block once more.
    EXPECT_NE(again, first);
    Close(clip);
}

// Replies that break the protocol: the importer answers its failure, or cuts what it reads to fit.
TEST_F(Faults, BrokenRepliesGiveTheSoundAnswer) {
    const std::string& path = TestClip("version=5.1 audio=2");
    const struct {
        const char* plan;
        int32_t frameAnswer;  // selector 47 as the third command of a server
    } cases[] = {
        {"fault=data-offset-far;at=3", imServerFailure},
        {"fault=row-bytes-zero;at=3", imServerFailure},
        {"fault=row-bytes-huge;at=3", imServerFailure},
        {"fault=die;at=3", imServerFailure},
        {"fault=hang;at=3", imServerFailure},
        {"fault=short-object;at=3", imServerFailure},
        {"fault=fails;at=3", imServerFailure},
        {"fault=delay;ms=50;at=3", imNoErr},
    };
    for (const auto& c : cases) {
        // The plan strikes the first frame request. In the delay row the reply comes after 50 ms,
        // well within the 2000 ms allowed, so that frame succeeds; the hang row has to wait for
        // the timeout to run out.
        Plan(c.plan);
        VelsR3FileClient* clip = Open(path, 4);
        ASSERT_TRUE(clip) << c.plan;
        Zpix** frame = nullptr;
        EXPECT_EQ(Frame(clip, frame), c.frameAnswer) << c.plan;
        if (frame) host.Zpix()->Dispose(frame);
        // Cleared so that a failing second request cannot lead to the first frame being disposed
        // of twice.
        frame = nullptr;
        // The failure must not outlast its request: even after a server that died or hung, the
        // same open clip has to deliver its next frame.
        EXPECT_EQ(Frame(clip, frame), imNoErr) << c.plan << ": the next frame";
        if (frame) host.Zpix()->Dispose(frame);
        Close(clip);
        ShutDown();
        ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
        started = true;
    }
}

TEST_F(Faults, UnterminatedTextsAndLargeCountsAreCut) {
    Plan("fault=unterminated-texts;at=2");
    VelsR3FileClient* clip = Open(TestClip("version=5.1 audio=2"), 5);
    ASSERT_TRUE(clip);  // every field 'A': a size and a rate, all texts of 511 letters
    imTimeInfoRec8 time{};
    time.privateData = clip;
    ASSERT_EQ(Call(imGetTimeInfo8, 0, reinterpret_cast<intptr_t>(&time)), imNoErr);
    // The host's fields are shorter than the 511 letters received, so the texts are cut to 17 and
    // 39 letters, each with its terminator. The analysis text below has 8192 bytes to fill and
    // carries the reel name in full.
    EXPECT_EQ(std::string(time.orgtime), std::string(17, 'A'));
    EXPECT_EQ(std::string(time.orgreel), std::string(39, 'A'));
    std::vector<char> text(8192);
    imAnalysisRec analysis{clip, 0, 8192, text.data()};
    ASSERT_EQ(Call(imAnalysis, 0, reinterpret_cast<intptr_t>(&analysis)), imNoErr);
    EXPECT_NE(std::string(text.data()).find("Reel ID: " + std::string(511, 'A') + "\n"), std::string::npos);
    Close(clip);
    ShutDown();
    ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    started = true;

    // An audio reply that claims more sample frames than were asked: the host's buffer gets the asked.
    Plan("fault=audio-count-large;at=4");
    // The fourth command is the first audio read, after the hello, the open and the information
    // for stream 0.
    clip = Open(TestClip("version=5.1 audio=2"), 6);
    ASSERT_TRUE(clip);
    char* block = nullptr;
    Info(clip, 0, &block);
    host.MemoryFuncs()->disposeBlock(block);
    ASSERT_EQ(Info(clip, 1, nullptr), imAnotherStream);
    std::vector<float> samples;
    ASSERT_EQ(Read(clip, 0, samples), imNoErr);
    // The position advances by the 100 sample frames that were asked for, not by the larger count
    // in the reply. No -2 may remain, which shows that all 100 places were filled.
    EXPECT_EQ(int64_t{clip->AudioReadPosition}, 100);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), -2.0f), 0);
    Close(clip);
}

}  // namespace
