// The settings request (selector 38) through the real plug-in and real clip servers: its size, its
// answers for stored versions, defaults, Cancel and OK, the board choice, failing commands and a dialog
// that throws; and, in this process, the dialog on a real clip: its preview, the eyedropper, Save DMD
// with Reset, and the frames for the host's outputs.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include "DOZClip.h"
#include "DOZImport.h"
#include "DOZRuvoza.h"
#include "DOZUtils.h"
#include "Dialog/HistogramView.h"
#include "Dialog/PreviewSubView.h"
#include "ImportOptions.h"
#include "Mac/ClientIPC_Mac.h"
#include "ServerClips.h"
#include "TempFiles.h"
#include "moxcore/debug/DebugDatabase.h"
#include "moxcore/utility/Module.h"
#include "moxui/ui/UserDriver.h"
#include "sv/SoftBoards.h"

namespace {

using moxui::ui::UserDriver;
using servertest::TestClip;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;
using Bytes = std::vector<uint8_t>;

// Four frames, so that scrubbing to frames 2 and 3 stays inside the clip; a quarter of its size is
// 64 by 36.
constexpr const char* kClip = "version=5.1 size=256x144 frames=4 audio=0";

// Returns a copy of a record's field. The record's 431 bytes are not a multiple of four, so its
// float fields may lie unaligned; the copy gives gtest's checks, which take their arguments by
// reference, an ordinary value to bind to.
template <class T>
T Val(T value) {
    return value;
}

// Comparing these bytes covers the whole record, so a change in a field the test does not name is
// found too.
Bytes BytesOf(const ImportOptions_V10& options) {
    Bytes b(sizeof options);
    std::memcpy(b.data(), &options, sizeof options);
    return b;
}

// Copies no more than the record's size: a short or empty block leaves the remaining fields zero,
// and surplus bytes are ignored.
ImportOptions_V10 RecordOf(const Bytes& bytes) {
    ImportOptions_V10 options{};
    std::memcpy(&options, bytes.data(), std::min(bytes.size(), sizeof options));
    return options;
}

// What a request answered: its result, the block's size field and the block's bytes afterwards.
struct Answer {
    int32_t result = -1;
    int32_t length = 0;
    Bytes block;
    bool dialogRan = false;
};

// The user's folders in a temporary folder, the toolkit fresh and a driver for each request.
class SettingsHost {
public:
    SettingsHost() {
        // The variable has to point at the temporary folder before the user folders are made, or
        // they would be made in the real user's data folder.
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        velstra::Host::Get().MakeUserFolders();
        moxui::ui::ResetToolkitState();
    }
    ~SettingsHost() {
        moxui::ui::ResetToolkitState();
        unsetenv("XDG_DATA_HOME");
    }
    v3atest::TempDir folder;

    // Selector 38 for the clip with a block holding `stored` (none when empty), the dialog driven by
    // the hook.
    template <class CallFn>
    Answer Ask(CallFn call, const std::string& path, int32_t fileID, const Bytes& stored, bool defaultsOnly,
               const std::function<void(UserDriver&)>& hook = {}) {
        Answer answer;
        // The hook holds references to this call's locals, so it is of use only until Ask returns.
        moxui::ui::InstallDriverHook([&](UserDriver& d) {
            answer.dialogRan = true;
            if (hook) hook(d);
        });
        // The access record only points into this string, so the string has to live until the call
        // is over.
        const moxcore::utility::UTF16String units = servertest::U(path);
        imFileAccessRec8 access{};
        access.filepath = units.c_str();
        access.fileID = fileID;
        imGetPrefsRec prefs{};
        // A null block asks for the size alone. Otherwise the block comes from the host and is
        // disposed further down, after its bytes are copied.
        prefs.prefs = stored.empty() ? nullptr : servertest::HostBlock(stored.data(), uint32_t(stored.size()));
        prefs.defaultsOnly = defaultsOnly ? 1 : 0;
        // The callable is the test's own way to the plug-in, so the same steps serve both the
        // loaded plug-in and the one in this process.
        answer.result = call(imGetPrefs8, reinterpret_cast<intptr_t>(&access), reinterpret_cast<intptr_t>(&prefs));
        answer.length = prefs.prefsLength;
        if (prefs.prefs) {
            // The length copied is what was handed in, not the answered size, so a 430-byte block
            // is not read past its end.
            answer.block.assign(prefs.prefs, prefs.prefs + stored.size());
            velstra::Host::Get().MemoryFuncs()->disposeBlock(prefs.prefs);
        }
        moxui::ui::ClearDriver();
        return answer;
    }
};

class Settings : public ServerTest, public SettingsHost {
protected:
    Answer Ask(const std::string& path, const Bytes& stored, bool defaultsOnly,
               const std::function<void(UserDriver&)>& hook = {}) {
        return SettingsHost::Ask([&](int32_t s, intptr_t a, intptr_t b) { return plugin->Call(s, a, b); }, path, 41,
                                 stored, defaultsOnly, hook);
    }
    // The record a host holds for the clip: selector 37's block for it.
    ImportOptions_V10 Stored(const std::string& path) {
        VelsR3FileClient* clip = Open(path, 41);
        EXPECT_TRUE(clip);
        const ImportOptions_V10 options = clip ? Describe(clip) : ImportOptions_V10{};
        if (clip) Close(clip);
        return options;
    }
};

TEST_F(Settings, WithoutABlockTheSizeAndNoServer) {
    // The size question is answered without looking at the clip: the path is valid, yet no server
    // process is started.
    const Answer answer = Ask(TestClip(kClip), {}, false);
    EXPECT_EQ(answer.result, imNoErr);
    EXPECT_EQ(answer.length, 431);
    EXPECT_FALSE(answer.dialogRan);
    EXPECT_TRUE(servertest::ChildProcesses().empty());
}

struct StoredCase {
    const char* name;
    uint32_t version;  // of the stored block
    size_t size;       // of the stored block
    bool defaultsOnly;
    int32_t result;
    bool defaultsAfter;  // the block holds the server's defaults afterwards; else it is unchanged
};

class StoredBlocks : public Settings, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredBlocks, AnswerByVersionAndDefaultsAlone) {
    const StoredCase& c = GetParam();
    const std::string& path = TestClip(kClip);
    const ImportOptions_V10 defaults = Stored(path);
    ImportOptions_V10 record = defaults;
    record.Version = c.version;
    // Moves the stored record away from the defaults, so a block that was kept and one that was
    // overwritten look different.
    record.ImageProcessing.Tint = 33.0f;
    Bytes stored = BytesOf(record);
    // Cuts the last byte for the 430-byte cases; the 431-byte ones stay whole.
    stored.resize(c.size, 0xAB);
    const Answer answer = Ask(path, stored, c.defaultsOnly);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_FALSE(answer.dialogRan);
    Bytes expected = c.defaultsAfter ? BytesOf(defaults) : stored;
    EXPECT_EQ(answer.block, expected);
}

// Version and size are judged separately: with defaultsOnly an older version is overwritten and
// answers imNoErr, but a 430-byte block is refused either way. A version 17 block of 431 bytes
// without defaultsOnly is not in the table because that request opens the dialog.
INSTANTIATE_TEST_SUITE_P(Table, StoredBlocks,
                         ::testing::Values(StoredCase{"Version16", 16, 431, false, imOtherVersion, false},
                                           StoredCase{"Version12", 12, 431, false, imOtherVersion, false},
                                           StoredCase{"DefaultsOverVersion16", 16, 431, true, imNoErr, true},
                                           StoredCase{"DefaultsOverVersion17", 17, 431, true, imNoErr, true},
                                           StoredCase{"ABlockOfAnotherSize", 17, 430, false, imOtherVersion, false},
                                           StoredCase{"DefaultsIntoAShortBlock", 17, 430, true, imOtherVersion, false}),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(Settings, CancelKeepsTheBlockAndOKHandsTheEditedRecordBack) {
    const std::string& path = TestClip(kClip);
    const Bytes stored = BytesOf(Stored(path));
    const struct {
        const char* name;
        std::function<void(UserDriver&)> hook;
        int32_t result;
        bool changed;
    } cases[] = {
        {"Cancel",
         [](UserDriver& d) {
             // Each row edits the tint first, so that Cancel has something to throw away and OK
             // something to hand back.
             d.Drag("tintScrubSlider", 25);
             d.Click("cancelButton");
         },
         imCancel, false},
        {"TheHostsCancel",
         [](UserDriver& d) {
             d.Drag("tintScrubSlider", 25);
             // Close(0) ends the dialog as the host's cancel and Close(1) as its OK, without
             // pressing a button.
             d.Close(0);
         },
         imCancel, false},
        {"OK",
         [](UserDriver& d) {
             d.Drag("tintScrubSlider", 25);
             d.Click("okButton");
         },
         imNoErr, true},
        {"TheHostsOK",
         [](UserDriver& d) {
             d.Drag("tintScrubSlider", 25);
             d.Close(1);
         },
         imNoErr, true},
    };
    for (const auto& c : cases) {
        const Answer answer = Ask(path, stored, false, c.hook);
        EXPECT_EQ(answer.result, c.result) << c.name;
        EXPECT_TRUE(answer.dialogRan) << c.name;
        if (c.changed) {
            // The expected block is the stored one with two changes: the new tint, and the preset
            // name, which an edit turns to the custom one. Any other differing byte fails the
            // comparison.
            ImportOptions_V10 expected = RecordOf(stored);
            expected.ImageProcessing.Tint = 25.0f;
            SetPresetName(expected, kPresetCustom);
            EXPECT_EQ(answer.block, BytesOf(expected)) << c.name;
        } else {
            EXPECT_EQ(answer.block, stored) << c.name;
        }
    }
}

TEST_F(Settings, AnExceptionFromTheDialogAnswersFiveAndKeepsTheBlock) {
    const std::string& path = TestClip(kClip);
    const Bytes stored = BytesOf(Stored(path));
    const Answer answer = Ask(path, stored, false, [](UserDriver& d) {
        d.Drag("tintScrubSlider", 25);
        // Thrown after an edit, so an unfinished record copied into the block would show.
        throw std::runtime_error("the dialog went wrong");
    });
    EXPECT_EQ(answer.result, imServerFailure);
    EXPECT_EQ(answer.block, stored);
    // The frames made for the dialog have to be gone although it ended by an exception.
    EXPECT_EQ(host.LiveFrameHandles(), 0);
}

// ---- In this process: the dialog on a real clip ----

class SettingsHere : public InProcessTest, public SettingsHost {
protected:
    void SetUp() override {
        InProcessTest::SetUp();
        // Registered after the base class's SetUp and taken back after its TearDown, so the module
        // can still be found during the shut-down.
        moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
    }
    void TearDown() override {
        InProcessTest::TearDown();
        moxcore::utility::UnregisterModule(kDOZImporterBundleIdentifier);
    }
    Answer Ask(const std::string& path, const Bytes& stored, const std::function<void(UserDriver&)>& hook,
               bool defaultsOnly = false) {
        return SettingsHost::Ask([&](int32_t s, intptr_t a, intptr_t b) { return Call(s, a, b); }, path, 41, stored,
                                 defaultsOnly, hook);
    }
    // The stored record for a clip, as selector 37 makes it.
    Bytes Stored(const std::string& path) {
        VelsR3FileClient* clip = Open(path, 41);
        EXPECT_TRUE(clip);
        auto record = std::make_unique<imFileInfoRec8>();
        // The record is zeroed, so prefs stays null when the call fills in nothing, and the result
        // is then empty. A block that was made is disposed here through the host's memory
        // functions, after its 431 bytes are copied.
        std::memset(record.get(), 0, sizeof *record);
        record->privateData = clip;
        Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(record.get()));
        Bytes bytes;
        if (record->prefs) {
            bytes.assign(record->prefs, record->prefs + 431);
            host.MemoryFuncs()->disposeBlock(record->prefs);
        }
        Call(imCloseFile, 0, reinterpret_cast<intptr_t>(clip));
        return bytes;
    }
};

TEST_F(SettingsHere, ThePreviewIsTheQuarterSizeFrameOfTheRecord) {
    const std::string& path = TestClip(kClip);
    const Bytes stored = Stored(path);
    ImportOptions_V10 record = RecordOf(stored);
    // Stays in place if the hook does not reach the comparison, and the check at the end then
    // fails.
    std::string compared = "not compared";
    Ask(path, stored, [&](UserDriver& d) {
        d.Drag("scrubSlider", 2);
        d.Drag("tintScrubSlider", 20);
        record.ImageProcessing.Tint = 20.0f;
        auto* preview = dynamic_cast<Dialog::PreviewSubView*>(d.Find("kPreviewSubView"));
        ASSERT_TRUE(preview);
        // The reference is decoded directly with the SDK from the same frame and image settings,
        // in the mode that takes a width of 256 to 64, a quarter.
        const servertest::Picture expected =
            servertest::SdkDecode(path, 2, DOZUtils::ImageWidthToDecodeMode(true, 256, 64),
                                  CLIENTV3A::PixelType_8Bit_BGRA, record.ImageProcessing);
        // Compared while the dialog is open, since the preview belongs to it.
        compared = servertest::CompareBGR(preview->GetZpix(), expected);
        d.Close(0);
    });
    EXPECT_EQ(compared, "");
}

TEST_F(SettingsHere, APickOnGreyMakesItNeutral) {
    const std::string& path = TestClip("version=5.1 size=256x144 frames=2 audio=0 scene=flat");
    const Bytes stored = Stored(path);
    std::vector<double> before;
    std::vector<double> after;
    Ask(path, stored, [&](UserDriver& d) {
        const auto means = [&] {
            const auto* view = dynamic_cast<Dialog::HistogramView*>(d.Find("kHistogramView"));
            const Dialog::HistogramArrays& a = view->GetHistogramArrays();
            // Copied out as values, because the view and its arrays belong to the dialog and the
            // checks run after it has closed.
            return std::vector<double>{a.mRedMean, a.mGreenMean, a.mBlueMean};
        };
        d.Drag("kelvinScrubSlider", 2500);  // a cast over the grey
        before = means();
        d.Toggle("setWhitePointButton");
        // Both mouse events fall on the same point, so the pick is made there without a drag.
        d.Mouse("kPreviewSubView", 0, 320, 180);
        d.Mouse("kPreviewSubView", 1, 320, 180);
        after = means();
        d.Close(0);
    });
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    // This check proves there was a cast to remove: red and blue differ by more than 20, and after
    // the pick each lies within 3 of green.
    EXPECT_GT(std::abs(before[0] - before[2]), 20.0);
    EXPECT_LT(std::abs(after[0] - after[1]), 3.0);
    EXPECT_LT(std::abs(after[2] - after[1]), 3.0);
}

TEST_F(SettingsHere, SaveDMDThenResetBringsTheSavedLookBack) {
    const std::string& path = TestClip("version=5.1 size=256x144 frames=2 audio=0 name=A009_C003_0101ZZ");
    const Bytes stored = Stored(path);
    double tintAfterReset = 0;
    const Answer answer = Ask(path, stored, [&](UserDriver& d) {
        d.Drag("tintScrubSlider", 30);
        d.Click("saveDMD");
        // The second drag moves away from the saved 30, so the reset has to bring that value back
        // from the saved look and cannot pass by leaving the slider alone.
        d.Drag("tintScrubSlider", -10);
        d.Click("reset");
        tintAfterReset = dynamic_cast<moxui::controls::UI_Slider*>(d.Find("tintScrubSlider"))->GetValue();
        d.Click("okButton");
    });
    EXPECT_EQ(tintAfterReset, 30.0);
    EXPECT_EQ(answer.result, imNoErr);
    EXPECT_EQ(Val(RecordOf(answer.block).ImageProcessing.Tint), 30.0f);
    EXPECT_TRUE(PresetMatch(GetPresetName(RecordOf(answer.block)).data(), kPresetAsShot, 8));
}

TEST_F(SettingsHere, TheHostsOutputsGetFullSizeFloatFrames) {
    const std::string& path = TestClip(kClip);
    const Bytes stored = Stored(path);
    host.OfferTransmit(true);
    host.SetTransmitQueryAnswer(1);
    Ask(path, stored, [&](UserDriver& d) {
        d.Drag("scrubSlider", 3);
        // The transmit runs on its own thread, and closing the dialog drops one not started yet: the frame is
        // awaited before the close (a bounded wait, so a dialog that never transmits fails instead of hanging).
        for (int i = 0; i < 6000 && host.DeliveredFrames().empty(); ++i) {
            // 6000 waits of 10 milliseconds make the limit about one minute.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        d.Close(0);
    });
    const std::vector<velstra::DeliveredFrame> delivered = host.DeliveredFrames();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(delivered.empty());
    for (const velstra::DeliveredFrame& frame : delivered) {
        // The outputs get the clip's own 256 by 144 in float, though the preview in the same
        // dialog is a quarter of that size.
        EXPECT_EQ((std::vector<int>{frame.width, frame.height}), (std::vector<int>{256, 144}));
        EXPECT_EQ(frame.format, kSxPixelFormat_BGRX_32f);
    }
    EXPECT_EQ(host.LiveFrameHandles(), 0);
}

TEST_F(SettingsHere, TheDialogsDecodeBlendsOnlyWhatTheClipHolds) {
    const std::string& path = TestClip("version=5.9 tracks=2 audio=0");
    ImportOptions_V10 options = RecordOf(Stored(path));
    // Track 0 with a bias of 0 asks for an even blend in both cases; the track count passed with
    // the request then decides whether there is one.
    options.HDRxTrack = 0;
    options.HDRxBias = 0.0f;
    options.FloatPrecision = 0;
    const uint32_t mode = CLIENTV3A::DecodeQuarterResGood;
    const servertest::Picture one =
        servertest::SdkDecode(path, 1, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing, 0);
    const servertest::Picture two =
        servertest::SdkDecode(path, 1, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing, 1);
    // The source is four times the decoded size in both directions, which matches the quarter mode
    // used for the references.
    const moxcore::geom::RectT<int> source{0, 0, int(one.width) * 4, int(one.height) * 4};
    const moxcore::geom::RectT<int> destination{0, 0, int(one.width), int(one.height)};
    const struct {
        int trackCount;
        servertest::Picture want;
    } cases[] = {{1, one}, {2, servertest::Dissolve(one, two, 0.5f)}};
    // With one track the picture is the first track's unchanged; with two it is halfway between
    // them.
    for (const auto& c : cases) {
        char* pixels = nullptr;
        // Starts as x so the checks can tell a text that was written, or emptied, from one left
        // alone.
        char text[256] = "x";
        Zpix** frame = DecodeVideoDialogCallback(c.trackCount, 1, source, destination, {1, 1}, options,
                                                 servertest::U(path), 41, 1, &pixels, text);
        ASSERT_TRUE(frame) << c.trackCount;
        EXPECT_EQ(servertest::CompareBGR(frame, c.want), "") << c.trackCount;
        // The pointer leads into the frame, so it is of no use after the Dispose below.
        EXPECT_EQ(pixels, (*frame)->firstRow);
        EXPECT_NE(std::string(text), "");
        EXPECT_NE(std::string(text), "x");
        host.Zpix()->Dispose(frame);
    }
    // A clip that cannot be read: no frame, and an empty text.
    char* pixels = nullptr;
    char text[256] = "x";
    EXPECT_FALSE(DecodeVideoDialogCallback(1, 1, source, destination, {1, 1}, options,
                                           servertest::U("/nowhere/A001_C001_0315AB_001.V3A"), 42, 1, &pixels, text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(SettingsHere, PresetsGoIntoTheUsersDataFolderOrNowhere) {
    namespace fs = std::filesystem;
    const std::string& path = TestClip(kClip);
    const Bytes stored = Stored(path);
    v3atest::TempDir home;
    v3atest::TempDir work;
    const char* homeNow = std::getenv("HOME");
    // Copied, since the pointer from getenv may no longer be good once the variable is set again.
    const std::string savedHome = homeNow ? homeNow : "";
    const fs::path savedDirectory = fs::current_path();
    // The working directory becomes an empty folder, so a preset written under a relative path
    // would be seen in it.
    fs::current_path(work.Path());
    const struct {
        const char* name;
        const char* dataHome;  // null: unset
        const char* home;      // null: unset
        // A relative XDG_DATA_HOME is passed over in favour of HOME; with neither variable set
        // there is no folder to write to.
        fs::path presets;      // empty: no presets folder
    } cases[] = {
        {"DataHome", folder.Path().c_str(), home.Path().c_str(), folder.Path() / "Corvane/Common/Doz"},
        {"HomeWhenTheDataHomeIsRelative", "relative", home.Path().c_str(),
         home.Path() / ".local/share/Corvane/Common/Doz"},
        {"Neither", nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        if (c.dataHome)
            ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        if (c.home)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        const Answer answer = Ask(path, stored, [&](UserDriver& d) {
            if (!c.presets.empty()) d.AnswerInput(c.name);
            d.Click("savePresetButton");
            // The dialog is cancelled after the save: the preset file has to stay although the
            // request answers imCancel.
            d.Click("cancelButton");
        });
        EXPECT_EQ(answer.result, imCancel) << c.name;
        EXPECT_TRUE(answer.dialogRan) << c.name;
        if (!c.presets.empty()) {
            EXPECT_TRUE(fs::is_regular_file(c.presets / (std::string(c.name) + ".rpr"))) << c.name;
            struct stat info;
            // Two steps up from Corvane/Common/Doz is Corvane, which has to be open to its owner
            // alone.
            ASSERT_EQ(::stat(c.presets.parent_path().parent_path().c_str(), &info), 0) << c.name;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
        }
        // Nothing lands beside the working directory as a relative path.
        EXPECT_TRUE(fs::is_empty(work.Path())) << c.name;
    }
    // Leaves the temporary folder before it is removed, and puts the variables back for what runs
    // afterwards.
    fs::current_path(savedDirectory);
    if (homeNow)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
}

TEST_F(SettingsHere, OnlyAChangedBoardChoiceIsApplied) {
    std::string error;
    ASSERT_TRUE(sv::soft::Configure("boards 1\n", &error)) << error;
    auto& database = moxcore::debug::DebugDatabase::Instance();
    const std::string& path = TestClip(kClip);
    const Bytes stored = Stored(path);
    const struct {
        const char* name;
        std::function<void(UserDriver&)> hook;
        std::string key;  // afterwards
    } cases[] = {
        {"Unchanged", [](UserDriver& d) { d.Click("okButton"); }, "00"},
        {"ChangedThenCancelled",
         [](UserDriver& d) {
             d.Choose("enableRuvoza", 1);
             d.Click("cancelButton");
         },
         "00"},
        {"Changed",
         [](UserDriver& d) {
             d.Choose("enableRuvoza", 2);
             // Item 2 confirmed with OK is stored as -1, while item 1 followed by Cancel must
             // leave the key's text as it was.
             d.Click("okButton");
         },
         "-1"},
    };
    for (const auto& c : cases) {
        database.SetEntry(Ruvoza::kMaximumNumberOfCardsKey, "00");  // reads as 0; rewritten only by a change
        Ask(path, stored, c.hook);
        EXPECT_EQ(database.GetEntryText(Ruvoza::kMaximumNumberOfCardsKey).value_or(""), c.key) << c.name;
    }
    // The shut-down comes first so that the leak report sees the boards after the plug-in has let
    // them go.
    ShutDown();
    database.RemoveEntry(Ruvoza::kMaximumNumberOfCardsKey);
    for (const std::string& line : sv::soft::LeakReport()) ADD_FAILURE() << "boards: " << line;
    sv::soft::Reset();
}

class SettingsFaults : public SettingsHere {
protected:
    void TearDown() override {
        ShutDown();  // the servers go while the fault plan still names their executable
        ClientIPC::Internal::SetServerPathForTesting("");
        ::unsetenv("TREVIX_SERVER_FAULT");
        SettingsHere::TearDown();
    }
    // The fault variable and the server path concern servers started later, so a plan has to be
    // set between a shut-down and the next start-up.
    void Plan(const std::string& plan) {
        ::setenv("TREVIX_SERVER_FAULT", ("ids=*;" + plan).c_str(), 1);
        ClientIPC::Internal::SetServerPathForTesting(DOZ_SERVER_FAULTS);
    }
};

TEST_F(SettingsFaults, AFailingCommandAnswersItsCodeAndOpensNoDialog) {
    const std::string& path = TestClip(kClip);
    // Read before a plan is set, while the ordinary servers answer.
    const Bytes stored = Stored(path);
    // Each request lends its three commands the same idle server; the hello was the first command.
    const struct {
        const char* plan;
        // A failure of the first of the three commands answers imFileMissing, of the later two
        // imServerFailure; a time scale of zero is answered like the first.
        int32_t result;
    } cases[] = {{"fault=fails;at=2", imFileMissing},
                 {"fault=fails;at=3", imServerFailure},
                 {"fault=fails;at=4", imServerFailure},
                 {"fault=time-scale-zero", imFileMissing}};
    for (const auto& c : cases) {
        ShutDown();  // fresh servers for each plan
        Plan(c.plan);
        ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
        started = true;
        const Answer answer = Ask(path, stored, {}, true);
        EXPECT_EQ(answer.result, c.result) << c.plan;
        EXPECT_FALSE(answer.dialogRan) << c.plan;
        EXPECT_EQ(answer.block, stored) << c.plan;
    }
}

TEST_F(SettingsFaults, ServerListsAndTextsBeyondTheirFieldsStillOpenTheDialog) {
    const std::string& path = TestClip(kClip);
    const Bytes stored = Stored(path);
    // The second value is the number of items the ISO popup must show, whatever counts or texts
    // the server sent.
    const std::pair<const char*, int> cases[] = {{"fault=limits-counts-max;at=4", 26},
                                                 {"fault=unterminated-texts;at=2", 22}};
    for (const auto& [plan, isoItems] : cases) {
        ShutDown();
        Plan(plan);
        ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
        started = true;
        // Stays -1 when the popup is not found, which matches neither row.
        int items = -1;
        const Answer answer = Ask(path, stored, [&](UserDriver& d) {
            if (auto* iso = dynamic_cast<moxui::controls::UI_Popup*>(d.Find("ISOPopup"))) items = iso->GetItemCount();
            d.Click("okButton");
        });
        EXPECT_EQ(answer.result, imNoErr) << plan;
        EXPECT_TRUE(answer.dialogRan) << plan;
        EXPECT_EQ(items, isoItems) << plan;
    }
}

}  // namespace
