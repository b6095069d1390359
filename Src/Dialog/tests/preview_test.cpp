// The preview decode (sizes, frame number, options, failures) and the transmit worker (set-up,
// coalescing under a busy host, the host's output state, teardown).
#include <atomic>
#include <thread>

#include "Dialog/DialogState.h"
#include "DialogFixtures.h"

namespace {

using dialogtest::Decodes;
using dialogtest::ProbeDialog;
using dialogtest::Val;
using moxui::ui::UserDriver;

class Preview : public dialogtest::DialogTest {
protected:
    // Opening the dialog already decodes a first preview, so the clip size, the options and the
    // host have to be set before this call. The dialog is destroyed before Open returns.
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check) {
        auto dialog = MakeDialog(false);
        ASSERT_TRUE(RunWith(*dialog, "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
    void SetClipSize(int32_t w, int32_t h) {
        exchange->mClipRecord.Width = w;
        exchange->mClipRecord.Height = h;
    }
};

// As vectors, two rectangles can be compared in one check, and gtest prints all four numbers when
// they differ.
std::vector<int> Rect(const moxcore::geom::RectT<int>& r) { return {r.x, r.y, r.width, r.height}; }

// A row of the size table. Where decoded is false, the preview sizes are not read and stand at 0.
struct SizeCase {
    const char* name;
    int32_t width;
    int32_t height;
    bool decoded;
    int32_t previewWidth;
    int32_t previewHeight;
};

class PreviewSizes : public Preview, public ::testing::WithParamInterface<SizeCase> {};

// A quarter of each side, rounded down: 4099 / 4 gives 1024 and 1081 / 4 gives 270. If a side
// comes out at zero or below, as with 3 / 4 or -4096 / 4, nothing is decoded.
TEST_P(PreviewSizes, AQuarterOfTheClipOrNothingForTinyClips) {
    const SizeCase& c = GetParam();
    SetClipSize(c.width, c.height);
    Open([&](ProbeDialog& dialog, UserDriver&) {
        const std::vector<dialogtest::DecodeCall> calls = Decodes().Calls();
        // An ASSERT, because the rectangles of the first call are read below.
        ASSERT_EQ(calls.size(), c.decoded ? 1u : 0u);
        EXPECT_EQ(dialog.mPreviewFrame != nullptr, c.decoded);
        EXPECT_EQ(dialog.mPreviewSubView->GetDrawWidth() > 0, c.decoded);
        if (!c.decoded) return;
        // The source is the whole clip, including the odd columns and rows that the division
        // dropped from the preview size.
        EXPECT_EQ(Rect(calls[0].source), (std::vector<int>{0, 0, c.width, c.height}));
        EXPECT_EQ(Rect(calls[0].destination), (std::vector<int>{0, 0, c.previewWidth, c.previewHeight}));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewSizes,
    ::testing::Values(SizeCase{"FourK", 4096, 2160, true, 1024, 540}, SizeCase{"OddWidth", 4099, 2160, true, 1024, 540},
                      SizeCase{"HD", 1921, 1081, true, 480, 270}, SizeCase{"FourWide", 4, 4, true, 1, 1},
                      SizeCase{"ThreeWide", 3, 1080, false, 0, 0}, SizeCase{"TwoHigh", 1920, 2, false, 0, 0},
                      SizeCase{"Negative", -4096, 2160, false, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(Preview, TheFrameUnderTheScrubSliderWithTheRecordsOptionsIn8Bits) {
    exchange->mOptions.FloatPrecision = 1;
    exchange->mOptions.TimecodePreference = 2;
    exchange->mClipRecord.HDRxTrackCount = 2;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // With snapping on, the slider could not hold a fraction. 12.7 must give frame 12, which
        // shows that the position is cut and not rounded to 13.
        dialog.mScrubSlider->SetSnapToIntegralValues(false);
        dialog.mScrubSlider->SetValue(12.7);
        dialog.UpdatePreview();
        // The last call is the one made here; opening the dialog had already made a decode of its
        // own.
        const dialogtest::DecodeCall call = Decodes().Calls().back();
        EXPECT_EQ(call.frame, 12u);
        EXPECT_EQ(call.trackCount, 2);
        EXPECT_EQ(call.timecodePreference, 2);
        // Only the precision byte differs: the preview and histograms read 8-bit pixels.
        TrevixClient::ImportOptions_V10 expected = exchange->mOptions;
        expected.FloatPrecision = 0;
        EXPECT_EQ(std::memcmp(&call.optionsCopy, &expected, sizeof expected), 0);
        // The precision was changed in a copy for the decode, so the user's setting in the record
        // still stands.
        EXPECT_EQ(Val(exchange->mOptions.FloatPrecision), 1);
        EXPECT_EQ(moxui::TextOf(dialog.mTimecodeStatic->GetValue()), "01:00:00:05");
        // The histograms count the frame's one colour.
        const Dialog::HistogramArrays& arrays = dialog.mHistogramView->GetHistogramArrays();
        // Each of the 480 * 270 = 129600 preview pixels has the same colour, so a channel's whole
        // count falls into one bin.
        EXPECT_EQ(arrays.mRedBins[200], 480u * 270u);
        EXPECT_EQ(arrays.mBlueBins[40], 480u * 270u);
        (void)d;
    });
}

// Two kinds of failure: a decode that returns no frame, and one that throws. In both, the view
// must let go of the old frame and the host must get its handle back.
TEST_F(Preview, AFailedDecodeLeavesNoFrameInTheView) {
    Open([&](ProbeDialog& dialog, UserDriver&) {
        ASSERT_TRUE(dialog.mPreviewFrame);
        EXPECT_EQ(host.LiveFrameHandles(), 1);
        // A copy and not a reference, since it is compared after the next update. Without a new
        // frame the histograms keep their last counts.
        const Dialog::HistogramArrays before = dialog.mHistogramView->GetHistogramArrays();
        Decodes().giveFrame = false;
        Decodes().text = "";
        dialog.UpdatePreview();
        EXPECT_FALSE(dialog.mPreviewFrame);
        EXPECT_EQ(host.LiveFrameHandles(), 0);
        EXPECT_EQ(dialog.mPreviewSubView->GetDrawWidth(), 0);  // the view no longer reads the old frame
        EXPECT_EQ(moxui::TextOf(dialog.mTimecodeStatic->GetValue()), "");
        EXPECT_EQ(dialog.mHistogramView->GetHistogramArrays().mRedBins, before.mRedBins);
        // A decode that throws: the old frame is gone from the view and the host before it leaves.
        Decodes().giveFrame = true;
        // A good decode in between, so that the throwing one also starts with a frame that has to
        // be released.
        dialog.UpdatePreview();
        ASSERT_TRUE(dialog.mPreviewFrame);
        Decodes().fail = true;
        EXPECT_THROW(dialog.UpdatePreview(), std::runtime_error);
        EXPECT_FALSE(dialog.mPreviewFrame);
        EXPECT_EQ(dialog.mPreviewSubView->GetDrawWidth(), 0);
        EXPECT_EQ(host.LiveFrameHandles(), 0);
        Decodes().fail = false;
    });
}

// ---- Transmit ----

class Transmit : public Preview {
protected:
    void SetUp() override {
        Preview::SetUp();
        // A small clip keeps the worker's full-size frames cheap. A test that needs another size
        // sets it again before Open.
        SetClipSize(64, 36);
        exchange->mClipRecord.PixelAspectNumerator = 4;
        exchange->mClipRecord.PixelAspectDenominator = 3;
        host.OfferTransmit(true);
    }
    void TearDown() override {
        // A test that stops early may leave deliveries held, so they are let go before the base
        // tears down.
        host.HoldTransmitDeliveries(false);
        Preview::TearDown();
    }
};

// First the host does not offer the suite, then it offers it but refuses the registration with -3.
// In both cases the dialog opens as usual without an executor or an instance.
TEST_F(Transmit, WithoutTheSuiteOrARegistrationThereIsNoWorker) {
    for (const bool offered : {false, true}) {
        host.OfferTransmit(offered);
        host.ConfigureTransmitRegistration(offered ? -3 : 0, false);
        Open([&](ProbeDialog& dialog, UserDriver& d) {
            EXPECT_FALSE(dialog.mTransmitExecutor);
            EXPECT_EQ(host.TransmitInstances(), 0);
            ASSERT_TRUE(d.Drag("tintScrubSlider", 5));
            // The queue state is static and shared with the worker's thread, so it is read under
            // its lock. The drag before it must not have queued anything.
            KLN::CriticalSectionLock lock(Dialog::sTransmitCriticalSection);
            EXPECT_FALSE(Dialog::sTransmitQueued);
        });
    }
}

TEST_F(Transmit, TheInstanceDescribesTheClipAndFramesGoAtFullSizeInFloat) {
    host.SetTransmitQueryAnswer(1);
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        const tmInstance& instance = dialog.mTransmitInstance;
        EXPECT_EQ((std::vector<int64_t>{instance.enabled, instance.width, instance.height, instance.aspectNumerator,
                                        instance.aspectDenominator, instance.ticksPerFrame, instance.reserved120}),
                  (std::vector<int64_t>{1, 64, 36, 4, 3, 29400000, 0}));
        ASSERT_TRUE(dialog.mTransmitExecutor);
        ASSERT_TRUE(d.Drag("scrubSlider", 5));
        // The worker runs on a thread of its own. Without this wait, the lists of calls and
        // deliveries could still grow while they are read.
        dialog.mTransmitExecutor->Wait();
        // Leaves out the decodes made on the dialog's thread, which are the quarter-size 8-bit
        // previews, and keeps the worker's.
        const std::vector<dialogtest::DecodeCall> worker = Decodes().CallsOffThisThread();
        ASSERT_FALSE(worker.empty());
        const dialogtest::DecodeCall& last = worker.back();
        EXPECT_EQ(Rect(last.source), (std::vector<int>{0, 0, 64, 36}));
        EXPECT_EQ(Rect(last.destination), (std::vector<int>{0, 0, 64, 36}));
        EXPECT_EQ(last.frame, 5u);
        EXPECT_EQ(Val(last.optionsCopy.FloatPrecision), 1);
        const std::vector<velstra::DeliveredFrame> delivered = host.DeliveredFrames();
        // How many frames the worker makes depends on timing, since changes can merge, so the test
        // asks for one delivery per decode and checks the last.
        ASSERT_EQ(delivered.size(), worker.size());
        EXPECT_EQ((std::vector<int>{delivered.back().width, delivered.back().height}), (std::vector<int>{64, 36}));
    });
    // Checked after Open, because the instance is given back when the dialog is destroyed.
    EXPECT_EQ(host.TransmitInstances(), 0);
}

// The preview is 1024 by 540 while the worker asks for all of 4096 by 2160, so the two must not
// share a size.
TEST_F(Transmit, TheWorkerDecodesTheFourKFrameAtItsOwnSize) {
    SetClipSize(4096, 2160);
    host.SetTransmitQueryAnswer(1);
    Decodes().maxFramePixels = 1024 * 540;  // the full-size frame is not made: nothing is delivered
    Open([&](ProbeDialog& dialog, UserDriver&) {
        dialog.mTransmitExecutor->Wait();
        const std::vector<dialogtest::DecodeCall> worker = Decodes().CallsOffThisThread();
        ASSERT_EQ(worker.size(), 1u);
        EXPECT_EQ(Rect(worker[0].destination), (std::vector<int>{0, 0, 4096, 2160}));
        EXPECT_EQ(Rect(Decodes().Calls().front().destination), (std::vector<int>{0, 0, 1024, 540}));
        EXPECT_TRUE(host.DeliveredFrames().empty());
    });
}

// The query answer 0 means that the output is off. The change still reaches the queue, but the
// worker has to ask the host before it spends time on a decode.
TEST_F(Transmit, WithTheHostsOutputOffTheWorkerDecodesNothing) {
    host.SetTransmitQueryAnswer(0);
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_TRUE(d.Drag("exposureScrubSlider", 1));
        dialog.mTransmitExecutor->Wait();
        EXPECT_TRUE(Decodes().CallsOffThisThread().empty());
        EXPECT_TRUE(host.DeliveredFrames().empty());
    });
}

// Eleven changes arrive during one held delivery: Kelvin from 3100 to 4000 in ten steps, then
// frame 9. Together they lead to one more decode, with frame 9 and 4000 K, so two in all.
TEST_F(Transmit, ChangesWhileTheHostIsBusyCoalesceIntoOneDeliveryOfTheLast) {
    host.SetTransmitQueryAnswer(1);
    host.HoldTransmitDeliveries(true);
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // The first frame has to be in the host's hands before the drags begin. Otherwise they
        // could merge into it, and the count would be one instead of two.
        host.WaitForHeldTransmitDelivery();  // the first frame is being handed over
        for (int i = 1; i <= 10; ++i) ASSERT_TRUE(d.Drag("kelvinScrubSlider", 3000 + 100 * i));
        ASSERT_TRUE(d.Drag("scrubSlider", 9));
        // Let go before Wait, since the worker cannot finish while its delivery is held.
        host.HoldTransmitDeliveries(false);
        dialog.mTransmitExecutor->Wait();
        const std::vector<dialogtest::DecodeCall> worker = Decodes().CallsOffThisThread();
        ASSERT_EQ(worker.size(), 2u);
        EXPECT_EQ(worker[1].frame, 9u);
        EXPECT_EQ(Val(worker[1].optionsCopy.ImageProcessing.Kelvin), 4000.0f);
        EXPECT_EQ(host.DeliveredFrames().size(), 2u);
    });
}

TEST_F(Transmit, TheHostsOutputChangeRendersAgainButNotBeforeThePreviewIsPlaced) {
    host.ConfigureTransmitRegistration(0, true);  // the host calls back inside registration
    Open([&](ProbeDialog& dialog, UserDriver&) {
        EXPECT_EQ(Decodes().Calls().size(), 1u);  // Initialize's own preview only
        dialog.mTransmitExecutor->Wait();
        // Counted while the worker is idle, so that the two decodes that follow come from the
        // output change alone.
        const size_t before = Decodes().Calls().size();
        host.SetTransmitQueryAnswer(1);  // on this, the dialog's thread
        dialog.mTransmitExecutor->Wait();
        EXPECT_EQ(Decodes().Calls().size(), before + 2);  // the preview, and the frame for the host
        EXPECT_EQ(host.DeliveredFrames().size(), 1u);
    });
}

// Closes the dialog while one delivery is held and a second task is waiting. The second must find
// its frame withdrawn and do nothing.
TEST_F(Transmit, TeardownWithATaskQueuedSendsNothingMore) {
    host.SetTransmitQueryAnswer(1);
    host.HoldTransmitDeliveries(true);
    // Declared outside the block, so that the thread can be joined after the dialog is gone.
    std::thread releaser;
    {
        auto dialog = MakeDialog(false);
        ASSERT_TRUE(RunWith(*dialog, "TrevixSetup", [&](UserDriver& d) {
            host.WaitForHeldTransmitDelivery();
            ASSERT_TRUE(d.Drag("scrubSlider", 3));  // a second task waits behind the held one
            // Once teardown has withdrawn the pending frame, let the held delivery finish.
            releaser = std::thread([&] {
                // Polls until teardown has set the frame number to -1. The lock is dropped before
                // each yield, because teardown needs it to make that change.
                while (true) {
                    {
                        KLN::CriticalSectionLock lock(Dialog::sTransmitCriticalSection);
                        if (Dialog::sTransmitFrameNumber == -1) break;
                    }
                    std::this_thread::yield();
                }
                // Releasing earlier could let the worker take the second frame before it is
                // withdrawn. It needs a separate thread because the dialog's own is busy closing.
                host.HoldTransmitDeliveries(false);
            });
            d.Close(1);
        }));
    }
    // A thread must be joined before its object is destroyed, and afterwards nothing touches the
    // host while the counts are read.
    releaser.join();
    // One decode and one delivery, both from the frame that was held; the change to frame 3 never
    // reached the host.
    EXPECT_EQ(Decodes().CallsOffThisThread().size(), 1u);
    EXPECT_EQ(host.DeliveredFrames().size(), 1u);
    EXPECT_EQ(host.TransmitInstances(), 0);
}

}  // namespace
