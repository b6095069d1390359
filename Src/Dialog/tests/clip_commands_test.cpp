// The commands on the clip: where an eyedropper pick lands and what it sends, Save DMD's command,
// Reset to the clip's own look, and the camera-orientation checkbox.
#include <cstring>

#include "D3UZIRClip.h"
#include "DOZUtils.h"
#include "DialogFixtures.h"
#include "ImportOptions.h"

namespace {

using dialogtest::Decodes;
using dialogtest::ProbeDialog;
using dialogtest::ServerScript;
using dialogtest::Val;
using moxui::ui::UserDriver;
using TrevixClient::ClientCommandStruct;

class ClipCommands : public dialogtest::DialogTest {
protected:
    // A member of the fixture, so it outlives the dialog that points to it and starts empty for
    // each test.
    ServerScript server;
    void SetUp() override {
        dialogtest::DialogTest::SetUp();
        SetPresetName(exchange->mOptions, kPresetAsShot);
    }
    // The server is attached before the dialog runs, so commands sent while it opens are recorded
    // as well. The check runs inside RunWith, and a failed ASSERT in it leaves only the lambda.
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check) {
        auto dialog = MakeDialog(false);
        dialog->server = &server;
        ASSERT_TRUE(RunWith(*dialog, "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
};

// The fractions are relative to the image, not to the preview, and are not looked at when sent is
// false.
struct PickCase {
    const char* name;
    float x;
    float y;
    bool sent;
    float fractionX;
    float fractionY;
};

class Picks : public ClipCommands, public ::testing::WithParamInterface<PickCase> {};

// A square clip in the 640 x 360 preview: its image is 360 x 360 from x 140, with bars beside it.
TEST_P(Picks, OnlyAPressInsideTheImageSendsItsFractions) {
    const PickCase& c = GetParam();
    exchange->mClipRecord.Width = 1080;
    exchange->mClipRecord.Height = 1080;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // The expected fractions in the table rest on this geometry: 1080 x 1080 scaled to 360
        // high leaves (640 - 360) / 2 = 140 on each side.
        ASSERT_EQ(dialog.mPreviewSubView->GetXOffset(), 140);
        ASSERT_EQ(dialog.mPreviewSubView->GetDrawWidth(), 360);
        // Moving off the first frame lets the FrameNumber check below tell the current frame from
        // a zero that was never filled in.
        ASSERT_TRUE(d.Drag("scrubSlider", 7));
        const CLIENTV3A::ImageProcessingSettings before = exchange->mOptions.ImageProcessing;
        // A refusal keeps the look as it was, while the command is still recorded for the checks
        // below.
        server.answer = false;
        ASSERT_TRUE(d.Toggle("setWhitePointButton"));
        // This point lies in the left bar, so the cases that do send show that the position comes
        // from the second event, not from this one.
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 0, 10, 10));  // armed: the capture begins
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 1, c.x, c.y));
        // The button is released after a pick in the bars too, not just after one that was sent.
        EXPECT_FALSE(dialog.mWhitePointActive);
        EXPECT_EQ(dialog.mWhitePointButton->GetValue(), moxui::controls::kButtonOff);
        ASSERT_EQ(server.commands.size(), c.sent ? 1u : 0u);
        if (!c.sent) return;
        const ClientCommandStruct& command = *server.commands[0];
        EXPECT_EQ(Val(command.Command), 10u);
        EXPECT_EQ(Val(command.Pick.FrameNumber), 7u);
        EXPECT_EQ(Val(command.Pick.X), c.fractionX);
        EXPECT_EQ(Val(command.Pick.Y), c.fractionY);
        EXPECT_STREQ(command.Parameters.Path, "/clips/A001_C002.v3a");
        EXPECT_EQ(Val(command.Parameters.FileID), (int64_t{1} << 32) + 5);
        // The look is copied out of the packed record first, then compared byte for byte with the
        // one in force before the pick.
        const CLIENTV3A::ImageProcessingSettings look = command.Parameters.ImageProcessing;
        EXPECT_EQ(std::memcmp(&look, &before, sizeof look), 0);
    });
}

// The left and top edges belong to the image, the right and bottom ones do not. At x 499.5 the
// fraction is (499.5 - 140) / 360 = 359.5 / 360; at x 500 it would be 1, and nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, Picks,
    ::testing::Values(PickCase{"Centre", 320, 180, true, 0.5f, 0.5f},
                      PickCase{"TopLeftCorner", 140, 0, true, 0.0f, 0.0f},
                      PickCase{"JustInsideTheRightEdge", 499.5f, 359.5f, true, 359.5f / 360, 359.5f / 360},
                      PickCase{"OnTheRightEdge", 500, 180, false, 0, 0},
                      PickCase{"OnTheBottomEdge", 320, 360, false, 0, 0},
                      PickCase{"InTheLeftBar", 50, 180, false, 0, 0}, PickCase{"InTheRightBar", 600, 180, false, 0, 0}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

TEST_F(ClipCommands, AnAnsweredPickTakesTheServersLookAndMarksCustom) {
    // Starting from the exchange's own look leaves Kelvin and Tint as the two differences the
    // answer brings.
    server.look = exchange->mOptions.ImageProcessing;
    server.look.Kelvin = 6100.0f;
    server.look.Tint = -3.0f;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Refused by the server: nothing changes.
        server.answer = false;
        const TrevixClient::ImportOptions_V10 before = exchange->mOptions;
        // Decodes are compared as a difference from here, so those made while the dialog opened do
        // not matter.
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Toggle("setWhitePointButton"));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 0, 300, 100));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 1, 300, 100));
        EXPECT_EQ(server.commands.size(), 1u);
        EXPECT_EQ(std::memcmp(&before, &exchange->mOptions, sizeof before), 0);
        EXPECT_EQ(Decodes().Calls().size(), decodes);
        // Answered: the look, the controls, a new preview and the Custom mark.
        server.answer = true;
        // The button has to be pressed again, because the refused pick disarmed it.
        ASSERT_TRUE(d.Toggle("setWhitePointButton"));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 0, 300, 100));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 1, 300, 100));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 6100.0f);
        EXPECT_EQ(dialog.mKelvinNumberTextControl->GetValue(), 6100.0);
        // Exactly one more decode: the controls that take the new values must not each start a
        // preview of their own.
        EXPECT_EQ(Decodes().Calls().size(), decodes + 1);
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
    });
}

// With no ServerScript the probe passes the command to the base class. The pointer is cleared
// inside the hook because Open sets it before the dialog runs.
TEST_F(ClipCommands, WithoutADecodeQueueAPickChangesNothing) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        dialog.server = nullptr;  // the real servers: there is no decode queue in this process
        const TrevixClient::ImportOptions_V10 before = exchange->mOptions;
        ASSERT_TRUE(d.Toggle("setWhitePointButton"));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 0, 300, 100));
        ASSERT_TRUE(d.Mouse("kPreviewSubView", 1, 300, 100));
        EXPECT_EQ(std::memcmp(&before, &exchange->mOptions, sizeof before), 0);
        EXPECT_FALSE(dialog.mWhitePointActive);
    });
}

TEST_F(ClipCommands, SaveDMDSendsTheClipRecordAndTheLook) {
    Open([&](ProbeDialog&, UserDriver& d) {
        // The new tint shows that the command carries the look as edited, not the one the dialog
        // opened with.
        ASSERT_TRUE(d.Drag("tintScrubSlider", 12));
        ASSERT_TRUE(d.Click("saveDMD"));
        ASSERT_EQ(server.commands.size(), 1u);
        const ClientCommandStruct& command = *server.commands[0];
        EXPECT_EQ(Val(command.Command), 5u);
        // The whole clip record is compared, so a field left out of the copy fails here even if no
        // line names it.
        EXPECT_EQ(std::memcmp(&command.Clip, &exchange->mClipRecord, sizeof command.Clip), 0);
        EXPECT_STREQ(command.Parameters.Path, "/clips/A001_C002.v3a");
        EXPECT_EQ(Val(command.Parameters.FileID), (int64_t{1} << 32) + 5);
        EXPECT_EQ(Val(command.Parameters.ImageProcessing.Tint), 12.0f);
    });
}

// The expected look is read from the generated clip directly through the SDK and translated,
// independently of the dialog, then compared with both the options and the As Shot look.
TEST_F(ClipCommands, ResetTakesTheClipsOwnLookAsItsAsShotLook) {
    const std::string& path = dialogtest::ClipOnDisk("v5");
    ASSERT_FALSE(path.empty());
    // The field is cleared first because memcpy brings no terminator; the path must be shorter
    // than the field for a zero to remain behind it.
    std::memset(exchange->mClipRecord.Path, 0, sizeof exchange->mClipRecord.Path);
    std::memcpy(exchange->mClipRecord.Path, path.data(), path.size());
    exchange->mOptions.CustomLook = 1;
    const D3UZIR::Clip clip(path.c_str());
    ASSERT_EQ(clip.Status(), 0);
    D3UZIR::ImageProcessingSettings own;
    clip.GetDefaultImageProcessingSettings(own);
    const CLIENTV3A::ImageProcessingSettings expected = DOZUtils::TranslateImageProcessingSettingsToClient(own);
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // The drag moves the preset off As Shot, so finding the popup at 0 after the reset proves
        // a change.
        ASSERT_TRUE(d.Drag("tintScrubSlider", 40));  // Custom
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Click("reset"));
        EXPECT_EQ(std::memcmp(&exchange->mOptions.ImageProcessing, &expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(&exchange->mAsShotLook, &expected, sizeof expected), 0);
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 0);
        EXPECT_EQ(Val(exchange->mOptions.CustomLook), 0);
        // The control shows whole kelvins: the cast drops the fraction, so 5600.7 would appear as
        // 5600.
        EXPECT_EQ(dialog.mKelvinNumberTextControl->GetValue(),
                  static_cast<double>(static_cast<uint32_t>(expected.Kelvin)));
        EXPECT_EQ(Decodes().Calls().size(), decodes + 1);
        const PresetName name = GetPresetName(exchange->mOptions);
        EXPECT_TRUE(PresetMatch(name.data(), kPresetAsShot, 8));
    });
}

// When the clip cannot be read, the reset must leave the options, the As Shot look and the preview
// alone.
TEST_F(ClipCommands, ResetOnAClipThatWentAwayChangesNothing) {
    std::strcpy(exchange->mClipRecord.Path, "/nowhere/A001_C001_0315AB_001.V3A");
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_TRUE(d.Drag("tintScrubSlider", 40));
        const TrevixClient::ImportOptions_V10 before = exchange->mOptions;
        const CLIENTV3A::ImageProcessingSettings asShot = exchange->mAsShotLook;
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Click("reset"));
        EXPECT_EQ(std::memcmp(&before, &exchange->mOptions, sizeof before), 0);
        EXPECT_EQ(std::memcmp(&asShot, &exchange->mAsShotLook, sizeof asShot), 0);
        EXPECT_EQ(Decodes().Calls().size(), decodes);
        // Still Custom from the drag: a failed reset must not mark the look as As Shot.
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
    });
}

}  // namespace
