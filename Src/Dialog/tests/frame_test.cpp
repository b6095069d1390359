// The dialog's frame: construction and teardown, the entry's layout choice and contract, the
// resource readers, the eyedropper's picture and capture, closing, and the section stacking.
#include <filesystem>
#include <fstream>
#include <optional>

#include "DOZImport.h"
#include "DialogFixtures.h"
#include "TempFiles.h"
#include "ZulPlomeScriptLoader.h"
#include "moxcore/utility/Module.h"
#include "moxui/utility/MonitorInfo.h"

namespace {

using dialogtest::ProbeDialog;
using moxcore::utility::AsciiToUTF16;
using moxui::ui::UI_NodeManager;
using moxui::ui::UserDriver;

// Turns the outcome of a call into a number to compare: the error's minor code, or -1 when nothing
// was thrown. Exceptions of other types pass through and fail the test.
int ErrorMinor(const std::function<void()>& f) {
    try {
        f();
    } catch (const moxcore::config::Error& e) {
        return e.GetMinor();
    }
    return -1;
}

// A bundle folder of its own with the given resources.
struct TestBundle {
    // Has to stay above path, whose initializer reads it: members are initialized in the order
    // they are declared.
    v3atest::TempDir dir;
    std::string path = (dir.Path() / "Test.bundle").string();
    explicit TestBundle(const std::vector<std::pair<std::string, std::string>>& resources) {
        // Makes the whole chain of folders first, since an ofstream creates a file but not its
        // folder.
        std::filesystem::create_directories(path + "/Contents/Resources");
        for (const auto& [name, bytes] : resources) {
            // The temporary stream closes at the end of the statement, so the bytes are on disk
            // before anybody registers the bundle. Binary mode keeps them unchanged.
            std::ofstream(path + "/Contents/Resources/" + name, std::ios::binary) << bytes;
        }
    }
};

// A file that cannot be opened gives an empty string, not an error.
std::string BundleResource(const std::string& name) {
    std::ifstream in(std::string(DOZ_IMPORTER_BUNDLE) + "/Contents/Resources/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Frame = dialogtest::DialogTest;

// Checks the reference count around a dialog that is built and destroyed without being opened,
// then that a dialog can also be built with no exchange at all.
TEST_F(Frame, TheDialogHoldsOneExchangeReferenceForItsLife) {
    const uint32_t before = exchange->GetRefCount();
    {
        auto dialog = MakeDialog(false);
        EXPECT_EQ(exchange->GetRefCount(), before + 1);
        // Destroyed before Initialize ran: nothing but the reference goes.
    }
    EXPECT_EQ(exchange->GetRefCount(), before);
    // With no preview frame to give back, teardown has no need of the frame suite and does not
    // acquire it.
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixSuite, 1).acquired, 0);
    {
        ProbeDialog dialog(AsciiToUTF16("TrevixSetup"), moxui::kalam::GetStandardSupplier(), nullptr,
                           Dialog::ExchangeRef(), true);
        EXPECT_FALSE(dialog.mDataExchange);
        EXPECT_FALSE(dialog.mScrollView);
        EXPECT_EQ(dialog.mPreviewSubView, nullptr);
        EXPECT_FALSE(dialog.mTransmitExecutor);
        EXPECT_EQ(dialog.GetParentNode(), nullptr);
    }
}

TEST_F(Frame, TeardownGivesBackThePreviewFrameAndEndsItsOwnCapture) {
    // Declared outside the block so that the view outlives the dialog, which is given just a raw
    // pointer to it.
    boost::intrusive_ptr<Dialog::PreviewSubView> preview(new Dialog::PreviewSubView({0, 0, 100, 100}));
    {
        auto dialog = MakeDialog(false);
        Zpix** frame = nullptr;
        ASSERT_EQ(host.ZpixCreator()->CreateZpix(&frame, kZpixAccess_Write, kSxPixelFormat_BGRX_8u, 8, 8, 0, 0, 1, 1),
                  0);
        // From here the dialog has to dispose the frame. The live handles go from 1 inside the
        // block to 0 after it.
        dialog->mPreviewFrame = frame;
        dialog->mPreviewSubView = preview.get();
        // The dialog was not initialized, so the test sets by hand the state in which a mouse move
        // starts the eyedropper's capture.
        dialog->mWhitePointActive = true;
        bool handled = false;
        const moxui::ui::MouseEvent move(moxui::ui::MouseEvent::kMove, 0, 0, {5, 6}, {}, {}, 0, 0, 0, 0);
        // One move is enough: it is reported as handled and leaves an active capture for the
        // destructor to end.
        EXPECT_TRUE(dialog->CustomMouseEventFunction(nullptr, move, handled));
        EXPECT_TRUE(handled);
        EXPECT_TRUE(UI_NodeManager::Get(false)->GetActiveCapture());
        EXPECT_EQ(host.LiveFrameHandles(), 1);
    }
    // The manager outlives the dialog, so a capture left active would keep pointing at a destroyed
    // one.
    EXPECT_FALSE(UI_NodeManager::Get(false)->GetActiveCapture());
    EXPECT_EQ(moxui::ui::InputCapture::LiveCount(), 0u);
    EXPECT_EQ(host.LiveFrameHandles(), 0);
}

TEST_F(Frame, TeardownSkipsTheDisposeWithoutAFrameSuite) {
    // Withheld before the dialog is made, so it cannot get the suite at any point in its life.
    host.WithholdSuite(kVelsZpixSuite, 1, true);
    Zpix** frame = nullptr;
    ASSERT_EQ(host.ZpixCreator()->CreateZpix(&frame, kZpixAccess_Write, kSxPixelFormat_BGRX_8u, 8, 8, 0, 0, 1, 1), 0);
    {
        auto dialog = MakeDialog(false);
        dialog->mPreviewFrame = frame;
    }
    // The frame survives teardown because there was nothing to dispose it with. The test then
    // gives it back through the host's own suite.
    EXPECT_EQ(host.LiveFrameHandles(), 1);
    host.Zpix()->Dispose(frame);
}

TEST_F(Frame, TeardownWaitsForTheTransmitWorkerAndEndsItsInstance) {
    host.OfferTransmit(true);
    // Outside the block because the worker writes it by reference, and it is read after the dialog
    // has gone.
    bool ran = false;
    {
        auto dialog = MakeDialog(false);
        const OstrelTransmitInvocationSuite1* suite = nullptr;
        ASSERT_EQ(Zul::LoadSuite(kOstrelTransmitInvocationSuite, 1, &suite), 0);
        // The dialog takes over this registration. Its teardown has to end it exactly once, and
        // the host notes a wrong use as misuse.
        ASSERT_EQ(suite->Register(&dialog->mTransmitInstance, nullptr, nullptr), 0);
        dialog->mTransmitExecutor = moxcore::threads::CreateSubExecutor(moxcore::threads::CreateCPUBoundExecutor(), 1);
        // Nothing here waits for the task. That ran is true after the block shows that the
        // destructor let the queued work finish.
        dialog->mTransmitExecutor->Post([&] { ran = true; });
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(host.Misuse().empty());  // the instance was registered until the end
}

// An empty optional stands for a monitor whose query fails; an empty list stands for having no
// monitors.
struct LayoutCase {
    const char* name;
    std::vector<std::optional<moxcore::geom::RectT<int>>> monitors;
    bool large;
};

class LayoutChoice : public dialogtest::DialogTest, public ::testing::WithParamInterface<LayoutCase> {};

// Opens the dialog through the entry and tells the layouts apart by kHistogramView_3, which the
// large one has and the normal one lacks. The root id cannot serve for that, as it is the same in
// both.
TEST_P(LayoutChoice, TheFirstMonitorThatAnswersDecides) {
    moxui::utility::SetMonitorConfiguration(GetParam().monitors);
    std::string rootID;
    bool fourHistograms = false;
    moxui::ui::InstallDriverHook([&](UserDriver& d) {
        rootID = moxui::ToStd(d.GetWindow().UI_GetNodeID());
        fourHistograms = d.Find("kHistogramView_3") != nullptr;
    });
    Dialog::HandleTrevixSetupDialog(Dialog::kTrevixSetupDialogID, exchange, moxui::kalam::GetStandardSupplier(),
                                    nullptr);
    EXPECT_EQ(rootID, "TrevixSetup");  // in both layouts
    EXPECT_EQ(fourHistograms, GetParam().large);
}

moxcore::geom::RectT<int> Monitor(int w, int h) { return {0, 0, w, h}; }

// Both limits are strict: more than 1300 wide and more than 1000 high. 1300 x 1200 fails on width,
// 1600 x 1000 on height, and 1301 x 1001 passes. A small first monitor settles it even with a
// large second one, a failed query moves on to the next, and with no answer the normal layout is
// used.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutChoice,
    ::testing::Values(LayoutCase{"Exactly1300Wide", {Monitor(1300, 1200)}, false},
                      LayoutCase{"Exactly1000High", {Monitor(1600, 1000)}, false},
                      LayoutCase{"LargeEnough", {Monitor(1301, 1001)}, true},
                      LayoutCase{"DefaultMonitor", {Monitor(1920, 1080)}, true},
                      LayoutCase{"FirstFailsSecondDecides", {std::nullopt, Monitor(2560, 1440)}, true},
                      LayoutCase{"FirstSmallSecondLarge", {Monitor(1280, 800), Monitor(2560, 1440)}, false},
                      LayoutCase{"NoMonitor", {}, false},
                      LayoutCase{"EveryQueryFails", {std::nullopt, std::nullopt}, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The id has to match exactly. The hook counts the dialogs that open, and the untouched flag shows
// that a refused id does not count as a cancel.
TEST_F(Frame, AnotherDialogIDIsAContractErrorAndOpensNothing) {
    int runs = 0;
    moxui::ui::InstallDriverHook([&](UserDriver&) { ++runs; });
    moxcore::utility::UTF16String wrongCase = Dialog::kTrevixSetupDialogID;
    // Shifts a lower-case letter to upper case: 't' is 116, and 116 - 97 + 65 = 84 is 'T'. This
    // works only while the id starts with a lower-case letter.
    wrongCase[0] = static_cast<unsigned short>(wrongCase[0] - 'a' + 'A');
    moxcore::utility::UTF16String longer = Dialog::kTrevixSetupDialogID;
    longer.push_back('x');
    // Wrong case, one character too many, empty, and the root node's id, which is easily mistaken
    // for the dialog's.
    for (const auto& id : {wrongCase, longer, moxcore::utility::UTF16String(), AsciiToUTF16("TrevixSetup")}) {
        EXPECT_EQ(ErrorMinor([&] {
                      Dialog::HandleTrevixSetupDialog(id, exchange, moxui::kalam::GetStandardSupplier(), nullptr);
                  }),
                  25);
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(exchange->mCancelled, 0);
}

// A layout that is absent, empty or unparseable ends like a cancel: the hook does not run and
// mCancelled becomes 1, so the caller does not take the options as confirmed.
TEST_F(Frame, WithoutAUsableLayoutNoDialogOpensAndTheOptionsAreNotConfirmed) {
    int runs = 0;
    moxui::ui::InstallDriverHook([&](UserDriver&) { ++runs; });
    const std::string normal = BundleResource("TrevixSetup.plome");
    const std::string content = BundleResource("ScrollViewContent.xml");
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> resources;
    } const cases[] = {
        {"only the normal layout, the large one chosen", {{"TrevixSetup.plome", normal}}},
        {"an empty layout", {{"TrevixSetupLarge.plome", ""}}},
        {"an unparseable layout", {{"TrevixSetupLarge.plome", "dialog rect = (0, 0"}}},
    };
    for (const auto& c : cases) {
        TestBundle bundle(c.resources);
        // Puts the small bundle in place of the real one under the importer's own identifier,
        // because the entry looks its layout up there.
        moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, bundle.path);
        // Cleared each time, or the 1 from the case before would hide one that fails to set it.
        exchange->mCancelled = 0;
        Dialog::HandleTrevixSetupDialog(Dialog::kTrevixSetupDialogID, exchange, moxui::kalam::GetStandardSupplier(),
                                        nullptr);
        EXPECT_EQ(exchange->mCancelled, 1) << c.name;
    }
    EXPECT_EQ(runs, 0);
    // Registrations last beyond this test, so the real bundle has to go back for those that
    // follow.
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
}

TEST_F(Frame, TheScriptLoaderReadsOnceAndHandsOnEveryByte) {
    // The length is given because a plain conversion would stop at the first zero. 26 characters,
    // two zeros, 7 more characters and the literal's own terminator make 36.
    const std::string withZeros = std::string("dialog rect = (0, 0, 1, 1)\0\0# after", 36);
    TestBundle bundle(std::vector<std::pair<std::string, std::string>>{{"A.plome", withZeros}, {"Empty.plome", ""}});
    moxcore::utility::RegisterModule("test.loader.bundle", bundle.path);
    const int64_t reads = moxcore::utility::GetBinaryFromModuleReadCount();
    const Zul::PlomeScriptLoader loader("test.loader.bundle", AsciiToUTF16("A"));
    // The constructor does the reading. GetStream below serves the bytes it kept, so the read
    // count does not move again.
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 1);
    // Asked twice with a fresh stream each time, to show that handing the bytes out does not use
    // them up.
    for (int i = 0; i < 2; ++i) {
        std::stringstream stream;
        EXPECT_TRUE(loader.GetStream(stream));
        EXPECT_EQ(stream.str(), withZeros);
    }
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 1);
    // A missing file, an empty one and an unknown bundle are treated alike: GetStream returns
    // false and leaves what the stream already holds.
    struct {
        const char* bundle;
        const char* name;
    } const none[] = {{"test.loader.bundle", "Missing"}, {"test.loader.bundle", "Empty"}, {"no.such.bundle", "A"}};
    for (const auto& n : none) {
        const Zul::PlomeScriptLoader empty(n.bundle, AsciiToUTF16(n.name));
        std::stringstream stream;
        stream << "kept";
        EXPECT_FALSE(empty.GetStream(stream)) << n.name;
        EXPECT_EQ(stream.str(), "kept");
    }
    moxcore::utility::UnregisterModule("test.loader.bundle");
}

// Follows the read counter to see what a cache saves: 1 read for the first request, 1 for a second
// cache, 2 for a missing picture and 2 for an empty one, 6 in all.
TEST_F(Frame, BundleImagesAreReadAndDecodedOncePerCache) {
    auto dialog = MakeDialog(false);
    const auto cache = dialog->GetKalamImageCache();
    EXPECT_EQ(dialog->GetKalamImageCache(), cache);  // one cache per dialog
    const int64_t reads = moxcore::utility::GetBinaryFromModuleReadCount();
    const auto image = dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Eyedropper"));
    ASSERT_TRUE(image);
    // The same pointer comes back, so the picture was neither read nor decoded again.
    EXPECT_EQ(dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Eyedropper")), image);
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 1);
    // The picture is kept in the cache that is passed in, not in the dialog: an empty cache means
    // another read and another image object.
    const auto other = boost::make_shared<moxui::utility::KalamImageResourceCache>();
    EXPECT_NE(dialog->GetBitmapImageFromResources(other, moxui::MakeU8("Eyedropper")), image);
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 2);
    // A missing picture is not cached: each request reads again.
    EXPECT_FALSE(dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Nothing")));
    EXPECT_FALSE(dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Nothing")));
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 4);
    // Still just the Eyedropper: the two failed requests added no entry.
    EXPECT_EQ(cache->Size(), 1u);

    // An empty picture reaches the supplier, which makes nothing of it: that nothing is stored, and
    // since it is no image the next request reads again.
    TestBundle bundle(std::vector<std::pair<std::string, std::string>>{{"Blank.png", ""}});
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, bundle.path);
    EXPECT_FALSE(dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Blank")));
    // Unlike the missing picture, the blank one adds an entry, but an entry without an image does
    // not spare the next read.
    EXPECT_EQ(cache->Size(), 2u);
    EXPECT_FALSE(dialog->GetBitmapImageFromResources(cache, moxui::MakeU8("Blank")));
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 6);
    // The dialog tests after this one need the real bundle again.
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
}

TEST_F(Frame, TheWhitePointButtonAsksForTheSameEyedropperEveryTime) {
    auto dialog = MakeDialog(false);
    // Kept as raw pointers only to compare addresses once the dialog has closed.
    std::vector<const moxui::kalam::ImageInterface*> pictures;
    int64_t reads = 0;
    moxui::ui::InstallDriverHook([&](UserDriver& d) {
        auto* button = dynamic_cast<moxui::controls::UI_PictureButton*>(d.Find("setWhitePointButton"));
        ASSERT_TRUE(button);
        // Not spring loaded means that the button stays on after a click, which is what keeps the
        // eyedropper armed until a pick.
        EXPECT_FALSE(button->IsSpringLoaded());
        EXPECT_TRUE(button->GetDisplayBorderAlways());
        // The cache does not exist yet; the first picture request makes it.
        EXPECT_FALSE(dialog->mImageCache);
        reads = moxcore::utility::GetBinaryFromModuleReadCount();
        pictures.push_back(button->RequestImage());
        d.Toggle("setWhitePointButton");
        pictures.push_back(button->RequestImage());
        EXPECT_TRUE(dialog->mWhitePointActive);
        d.Toggle("setWhitePointButton");
        EXPECT_FALSE(dialog->mWhitePointActive);
        pictures.push_back(button->RequestImage());
        // Three requests in the off, on and off states cost one read between them.
        EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 1);
    });
    ASSERT_TRUE(Run(*dialog, "TrevixSetup"));
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_TRUE(pictures[0]);
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[2], pictures[0]);
}

// Takes the eyedropper through its states: idle, armed by the button, capturing from the first
// mouse event over the preview, and disarmed by a key or a left press. A capture the host ends is
// different, as that leaves the button armed.
TEST_F(Frame, TheEyedropperCaptureArmsPicksAndDisarms) {
    auto dialog = MakeDialog(false);
    auto* manager = UI_NodeManager::Get(false);
    // Gives null both without a capture and with one of another class, so a true result means that
    // the dialog's own capture is active.
    const auto captureOf = [&] {
        return dynamic_cast<Dialog::TrevixSetupDialog::MouseCapture*>(manager->GetActiveCapture());
    };
    moxui::ui::InstallDriverHook([&](UserDriver& d) {
        auto* preview = dialog->mPreviewSubView;
        ASSERT_TRUE(preview);
        // A quarter-size frame in the preview: 480 x 270 fitted into 640 x 360.
        char* pixels = nullptr;
        char text[256] = {};
        Zpix** frame =
            exchange->DecodeVideo(1, 0, {0, 0, 1920, 1080}, {0, 0, 480, 270}, exchange->mOptions, &pixels, text);
        ASSERT_TRUE(frame);
        // A guard, so that the frame is given back even when an ASSERT leaves the hook early. It
        // takes the frame out of the view before disposing it, or the view would keep a dangling
        // pointer.
        struct Guard {
            Dialog::PreviewSubView* view;
            Zpix** frame;
            ~Guard() {
                view->SetZpix(nullptr, nullptr, 0, 0);
                Zul::ZpixSuite::Get()->Dispose(frame);
            }
        } guard{preview, frame};
        preview->SetZpix(frame, pixels, 480, 270);
        // The scale is 640 / 480 = 4/3, and 270 * 4/3 = 360, so the frame fills the preview in
        // both directions.
        ASSERT_EQ(preview->GetDrawWidth(), 640);

        EXPECT_TRUE(d.Mouse("kPreviewSubView", 0, 10, 10));  // idle: the tree's own handling
        EXPECT_FALSE(captureOf());
        d.Toggle("setWhitePointButton");                               // armed
        EXPECT_TRUE(d.Mouse("kPreviewSubView", 0, 100, 50, 0, 0, 4));  // a move begins the capture
        auto* capture = captureOf();
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->GetDialog(), dialog.get());
        EXPECT_EQ(capture->GetNode().get(), preview);
        // The capture starts from a press built by the dialog, although a move set it off.
        // Position and modifier key come from that move; button and click count are 0.
        const moxui::ui::MouseEvent& initial = capture->GetInitialEvent();
        EXPECT_EQ(initial.GetAction(), moxui::ui::MouseEvent::kPress);
        EXPECT_EQ(initial.GetButton(), 0);
        EXPECT_EQ(initial.GetClickCount(), 0);
        EXPECT_EQ(initial.GetPosition().x, 100);
        EXPECT_EQ(initial.GetModKey().Get(), 4);
        EXPECT_EQ((std::vector<float>{float(initial.GetSubtype()), float(initial.GetDeviceID()), initial.GetDeltaX(),
                                      initial.GetDeltaY()}),
                  (std::vector<float>{0, 1, 0, 0}));
        EXPECT_EQ(dialog->mWhitePointButton->GetValue(), moxui::controls::kButtonOn);
        // Emptied first, so that the history below holds just the three events that follow.
        manager->GetResourceManager()->ClearCursorHistory();
        d.Mouse("kPreviewSubView", 0, 320, 180);           // over the image
        d.Mouse("kPreviewSubView", 0, 700, 180);           // outside the preview
        d.Mouse("kPreviewSubView", 1, 320, 180, 2, 1, 0);  // a right press changes the cursor only
        // One entry for each event: 21 over the image, 0 outside the preview, and 21 again for the
        // right press, which lands on the image.
        EXPECT_EQ(manager->GetResourceManager()->GetCursorHistory(), (std::vector<int>{21, 0, 21}));
        EXPECT_TRUE(captureOf());
        d.Key(36);  // another key: consumed, nothing changes
        EXPECT_TRUE(captureOf());
        // Ending by key also disarms: the flag is cleared and the button goes back to off, so the
        // two stay in step.
        d.Key(49);  // Space ends it
        EXPECT_FALSE(captureOf());
        EXPECT_FALSE(dialog->mWhitePointActive);
        EXPECT_EQ(dialog->mWhitePointButton->GetValue(), moxui::controls::kButtonOff);

        // The host ends a capture by itself: still armed, and the next event begins another.
        d.Toggle("setWhitePointButton");
        d.Mouse("kPreviewSubView", 0, 5, 5);
        ASSERT_TRUE(captureOf());
        // Ends the capture from outside, with no key or pick, so the armed flag stays set and the
        // next move can start over.
        d.EndCapture();
        EXPECT_FALSE(captureOf());
        EXPECT_TRUE(dialog->mWhitePointActive);
        d.Mouse("kPreviewSubView", 0, 5, 5);
        EXPECT_TRUE(captureOf());
        d.Key(53);  // Escape
        EXPECT_FALSE(captureOf());

        // A left press ends the pick wherever it lands: inside, on the right edge, in the bars.
        for (float x : {320.0f, 640.0f, 700.0f}) {
            d.Toggle("setWhitePointButton");
            d.Mouse("kPreviewSubView", 0, 320, 10);
            ASSERT_TRUE(captureOf());
            d.Mouse("kPreviewSubView", 1, x, 10);
            EXPECT_FALSE(captureOf());
            EXPECT_FALSE(dialog->mWhitePointActive);
        }
        // No capture object may be left, even though several were begun and ended in different
        // ways.
        EXPECT_EQ(moxui::ui::InputCapture::LiveCount(), 0u);
    });
    ASSERT_TRUE(Run(*dialog, "TrevixSetup"));
}

// Response 0 sets the flag, 1 clears it, and others leave it alone. In the loop 7 and -1 give 0
// because the flag was reset just before.
TEST_F(Frame, ClosingSetsTheCancelledFlagFromTheResponse) {
    for (const auto& [response, flag] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {7, 0}, {-1, 0}}) {
        exchange->mCancelled = 0;
        auto dialog = MakeDialog(false);
        // The init capture makes a copy under the same name, as a structured binding cannot be
        // captured directly before C++20.
        moxui::ui::InstallDriverHook([response = response](UserDriver& d) { d.Close(response); });
        ASSERT_TRUE(Run(*dialog, "TrevixSetup"));
        EXPECT_EQ(exchange->mCancelled, flag) << response;
    }
    // A response other than 0 and 1 keeps what OK or Cancel set.
    exchange->mCancelled = 1;
    auto dialog = MakeDialog(false);
    moxui::ui::UI_DialogViewContainer::Response response = static_cast<moxui::ui::UI_DialogViewContainer::Response>(7);
    // Called without opening the dialog, to show that the flag keeps a 1 set earlier and not just
    // the 0 it starts with.
    EXPECT_FALSE(dialog->OnHandlePostClose(response));
    EXPECT_EQ(exchange->mCancelled, 1);
    // Without an exchange, response 7 goes through because it does not touch the flag. OK has to
    // write it and so throws on the empty reference.
    ProbeDialog empty(AsciiToUTF16("TrevixSetup"), moxui::kalam::GetStandardSupplier(), nullptr, Dialog::ExchangeRef(),
                      false);
    EXPECT_FALSE(empty.OnHandlePostClose(response));
    response = moxui::ui::UI_DialogViewContainer::kResponseOK;
    EXPECT_THROW(empty.OnHandlePostClose(response), KLN::NullInterfaceException);
}

// Compares the real positions with a small model of the stacking after closing all sections,
// opening one, and restacking by hand.
TEST_F(Frame, SectionsStackFromTheTopWithTheirGaps) {
    auto dialog = MakeDialog(false);
    moxui::ui::InstallDriverHook([&](UserDriver& d) {
        auto& sections = dialog->mSectionViews;
        ASSERT_EQ(sections.size(), 7u);
        const auto tops = [&] {
            std::vector<float> t;
            for (const auto& s : sections) t.push_back(s->UI_GetLocalRectF(true).y);
            return t;
        };
        // Starts at 4 and adds each section's height, or its header's when closed, plus a gap of
        // 4. The last value is the bottom of the stack, so seven sections give eight numbers:
        // seven tops and the content height.
        const auto expected = [&] {
            std::vector<float> t;
            float y = 4;
            for (const auto& s : sections) {
                t.push_back(y);
                y += (s->GetOpened() ? s->UI_GetLocalRectF(false).height : s->GetHeaderHeight()) + 4;
            }
            t.push_back(y);
            return t;
        };
        const auto contentHeight = [&] { return dialog->mScrollView->GetContentRectF().height; };
        std::vector<float> open = expected();
        // The last number is left out here since it is no section's top; the next check uses it.
        EXPECT_EQ(tops(), std::vector<float>(open.begin(), open.end() - 1));
        EXPECT_EQ(contentHeight(), open.back());
        // Closing all: each top is 4 + the headers and gaps above it.
        for (const auto& s : sections) s->SetOpened(false);
        const std::vector<float> closed = expected();
        // With headers of 20 and gaps of 4 this is 4 + 7 * 24 = 172.
        EXPECT_EQ(closed.back(), 4 + 7 * (20 + 4));
        EXPECT_EQ(tops(), std::vector<float>(closed.begin(), closed.end() - 1));
        // Opening one moves only the sections below it.
        d.Click("kColorSettingsSectionViewID");
        const std::vector<float> after = tops();
        // What the opened section gained over its bare header, which is how far those below it
        // have to move.
        const float grown = sections[2]->UI_GetLocalRectF(false).height - sections[2]->GetHeaderHeight();
        // The clicked section has index 2, so 0 to 2 keep their tops and 3 to 6 move down by
        // grown.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(after[i], closed[i] + (i > 2 ? grown : 0)) << i;
        EXPECT_EQ(contentHeight(), closed.back() + grown);
        // Restacking with no section gives the same; a viewable width below 0 gives width 0.
        dialog->UI_SectionViewChanged(nullptr);
        EXPECT_EQ(tops(), after);
        EXPECT_EQ(dialog->mScrollView->GetContentRectF().width, 420);
        auto r = dialog->mScrollView->UI_GetLocalRectF(true);
        // A negative width cannot come from the layout itself, so it is forced on the view to
        // reach the clamp to 0.
        r.width = -5;
        dialog->mScrollView->UI_SetLocalRectF(r);
        dialog->UI_SectionViewChanged(nullptr);
        EXPECT_EQ(dialog->mScrollView->GetContentRectF().width, 0);
    });
    ASSERT_TRUE(Run(*dialog, "TrevixSetup"));
}

}  // namespace
