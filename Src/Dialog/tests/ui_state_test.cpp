// The UI-state file in the host's documents folder: what Initialize restores from it, and what OK
// and Cancel write.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DialogFixtures.h"

namespace {

namespace fs = std::filesystem;
using dialogtest::ProbeDialog;
using moxui::controls::UI_Popup;
using moxui::controls::UI_RadioGroup;
using moxui::ui::UserDriver;
using State = std::vector<uint8_t>;

// The tests put bytes in the file, open a dialog and compare what it shows, or operate the dialog
// and read the bytes back. Put and Get go straight to the file, so loading and saving are checked
// independently of each other.
class UIState : public dialogtest::DialogTest {
protected:
    fs::path File() const { return userFolder->Path() / "Velstra" / "Documents" / "TrevixUIState"; }
    void Put(const State& bytes) const {
        // The stream is a temporary and closes at the end of the statement, so the bytes are
        // written out before a dialog opens. It does not create folders; the Documents folder must
        // already exist.
        std::ofstream(File(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file gives an empty state, so a comparison with ten bytes fails in the ordinary
    // way instead of throwing.
    State Get() const {
        std::ifstream in(File(), std::ios::binary);
        return State((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check, bool large = false) {
        auto dialog = MakeDialog(large);
        ASSERT_TRUE(
            RunWith(*dialog, large ? "TrevixSetupLarge" : "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
};

// What the dialog shows: the seven sections' states, the curve radio group, the channel popup, the
// editor's channel, the histogram radio group.
State Shown(ProbeDialog& dialog, UserDriver& d) {
    // Gives eleven values for a file of ten bytes. The file's first byte has no counterpart here,
    // and its channel byte shows up three times, in the radio group, the popup and the editor,
    // which must agree.
    State shown;
    for (const auto& section : dialog.mSectionViews) shown.push_back(section->GetOpened() ? 1 : 0);
    shown.push_back(static_cast<uint8_t>(dialog.mCurveEditorRadioGroup->GetIndex()));
    shown.push_back(static_cast<uint8_t>(dynamic_cast<UI_Popup*>(d.Find("kColorChannelPopupID"))->GetValue()));
    shown.push_back(static_cast<uint8_t>(dialog.mCurveEditorView->GetActiveCurveChannel()));
    shown.push_back(static_cast<uint8_t>(
        dynamic_cast<UI_RadioGroup*>(dialog.GetUINodePtr(std::string("histogramRadioGroup"), true))->GetIndex()));
    return shown;
}

struct LoadCase {
    const char* name;
    // Without a value no file is written, which is different from writing an empty one.
    std::optional<State> file;
    State shown;  // as Shown gives it
};

class Loading : public UIState, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loading, RestoresWhatAWholeFileHolds) {
    if (GetParam().file) Put(*GetParam().file);
    Open([&](ProbeDialog& dialog, UserDriver& d) { EXPECT_EQ(Shown(dialog, d), GetParam().shown); });
}

// In "Whole", bytes 1 to 7 are the sections, byte 8 (2) is the channel and byte 9 (3) the
// histogram. Nine or eleven bytes discard everything, while channels 7 and 4 are replaced by 0 and
// the sections beside them are still used.
INSTANTIATE_TEST_SUITE_P(
    Table, Loading,
    ::testing::Values(
        LoadCase{"NoFile", std::nullopt, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        LoadCase{"Whole", State{1, 0, 1, 0, 1, 0, 1, 0, 2, 3}, {0, 1, 0, 1, 0, 1, 0, 2, 2, 2, 3}},
        LoadCase{"ElevenBytes", State{1, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0}, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        LoadCase{"NineBytes", State{1, 0, 0, 0, 0, 0, 0, 0, 2}, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        LoadCase{"ChannelsOutOfRange", State{1, 0, 0, 1, 1, 0, 0, 1, 7, 4}, {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}},
        LoadCase{"FirstByteNotLookedAt", State{0, 1, 1, 1, 1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(UIState, TheCurveShownComesBackWithItsValues) {
    // Byte 8 selects channel 1, so the point sliders must be loaded from that curve and not from
    // the luma curve.
    Put({1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    Open([&](ProbeDialog&, UserDriver& d) {
        // The red curve of the exchange: its darks point is (0.25, 0.3).
        EXPECT_EQ(dynamic_cast<moxui::controls::UI_Slider*>(d.Find("kDarks_Y_Slider"))->GetValue(),
                  static_cast<double>(0.3f));
        EXPECT_EQ(dynamic_cast<moxui::controls::UI_HotTextNumber*>(d.Find("kDarksYNumberEdit"))->GetValue(),
                  static_cast<double>(0.3f));
    });
}

TEST_F(UIState, TheLargeLayoutKeepsItsFixedHistograms) {
    Put({1, 1, 1, 1, 1, 1, 1, 1, 0, 2});
    // The file asks for histogram 2, but the first group of this layout has to stay at 0.
    Open([&](ProbeDialog& dialog, UserDriver& d) { EXPECT_EQ(Shown(dialog, d).back(), 0); }, true);
}

TEST_F(UIState, AFIFOInItsPlaceIsNotWaitedFor) {
    // Opening a FIFO for reading normally blocks until there is a writer. None comes here, so a
    // plain open would hang the test; the dialog must show its defaults instead.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        EXPECT_EQ(Shown(dialog, d), (State{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    });
}

TEST_F(UIState, OKAndCancelWriteTheStateTheHostsCloseDoesNot) {
    for (const char* button : {"okButton", "cancelButton"}) {
        // Clears the first button's result, so the second can't pass on bytes that were already
        // there.
        fs::remove(File());
        Open([&](ProbeDialog&, UserDriver& d) {
            ASSERT_TRUE(d.Click("kWhiteBalanceSectionViewID"));  // closes it
            ASSERT_TRUE(d.Click("kGainSettingsSectionViewID"));
            ASSERT_TRUE(d.Radio("kCurveEditorRadioGroupID", 3));
            ASSERT_TRUE(d.Radio("histogramRadioGroup", 1));
            ASSERT_TRUE(d.Click(button));
        });
        // The second and seventh sections were closed, so bytes 2 and 7 are 0; the last two bytes
        // are channel 3 and histogram 1.
        EXPECT_EQ(Get(), (State{1, 1, 0, 1, 1, 1, 1, 0, 3, 1})) << button;
        struct stat info;
        ASSERT_EQ(::stat(File().c_str(), &info), 0);
        // Only the owner may read and write the file.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Nothing else is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
    }
    fs::remove(File());
    Open([&](ProbeDialog&, UserDriver& d) { d.Close(1); });
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(UIState, AFolderWeMayNotWriteKeepsTheOldFile) {
    // All sections are open in this state, so the click below makes the dialog's state differ, and
    // a successful write would be noticed.
    const State old = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    Put(old);
    ::chmod(userFolder->Path().c_str(), 0755);
    ::chmod(File().parent_path().parent_path().c_str(), 0755);
    ::chmod(File().parent_path().c_str(), 0555);
    ::chmod(File().c_str(), 0644);
    bool closed = false;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_TRUE(d.Click("kDecodingGroupSectionViewID"));
        // Root may write anywhere: close as another user.
        const uid_t user = ::geteuid();
        if (user == 0) {
            // Changes just the effective user. The real and saved ids remain root's, which is what
            // allows the switch back afterwards.
            ASSERT_EQ(::seteuid(65534), 0);
        }
        // The result is not asserted: a failed ASSERT would leave the lambda while the process
        // still runs as the other user.
        d.Click("okButton");
        if (user == 0) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        closed = dynamic_cast<moxui::ui::UI_DialogViewContainer*>(dialog.GetView())->IsClosed();
    });
    ::chmod(File().parent_path().c_str(), 0700);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Get(), old);
    // A state that can't be saved must not turn OK into a cancel.
    EXPECT_EQ(exchange->mCancelled, 0);
}

}  // namespace
