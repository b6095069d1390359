// The preview: the frame under the scrub slider at a quarter of the clip's size, its timecode and
// histograms; and the same frame at full size for the host's external outputs, from one worker.
#include <cstring>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogState.h"
#include "color/NumericConvert.h"

namespace Dialog {

namespace {

using moxcore::utility::UTF16String;

// A side below four would give a quarter size of zero: 3 / 4 is 0 in integer division.
constexpr int32_t kSmallestPreviewSide = 4;

// The decode's 8-bit text as UTF-16: UTF-8 when it is, else one unit per byte.
UTF16String TimecodeText(const char (&text)[256]) {
    // strnlen stops at the end of the array when the text has no terminator.
    const std::string bytes(text, strnlen(text, sizeof text));
    UTF16String out;
    if (moxcore::utility::TryUTF8to16(bytes, out)) return out;
    out.clear();
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (const char c : bytes) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Takes the handle by reference and clears it, so a second call does nothing. The handle is
// cleared even when the suite cannot be had.
void Dispose(Zpix**& frame) {
    if (!frame) return;
    if (const VelsZpixSuite1* suite = Zul::ZpixSuite::Get()) suite->Dispose(frame);
    frame = nullptr;
}

}  // namespace

void TrevixSetupDialog::UpdatePreview() {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const int32_t w = exchange.mClipRecord.Width;
    const int32_t h = exchange.mClipRecord.Height;
    // Integer division drops the remainder, so a clip of 4096 x 2160 gives 1024 x 540 and a width
    // of 1023 gives 255.
    const int32_t qw = w / 4;
    const int32_t qh = h / 4;
    const uint64_t frame = DUROVAV::TruncToInt<uint64_t>(mScrubSlider->GetValue());

    // The view lets go of the old frame before it is given back, whatever the decode does next.
    if (mPreviewFrame) {
        if (mPreviewSubView) mPreviewSubView->SetZpix(nullptr, nullptr, 0, 0);
        Dispose(mPreviewFrame);
    }
    char text[256] = {};
    char* pixels = nullptr;
    if (w >= kSmallestPreviewSide && h >= kSmallestPreviewSide) {
        // The preview and histograms read 8-bit pixels, whatever precision the record asks for.
        TrevixClient::ImportOptions_V10 options = exchange.mOptions;
        options.FloatPrecision = 0;
        mPreviewFrame = exchange.DecodeVideo(static_cast<int>(exchange.mClipRecord.HDRxTrackCount), frame, {0, 0, w, h},
                                             {0, 0, qw, qh}, options, &pixels, text);
    }
    text[sizeof text - 1] = 0;
    mTimecodeStatic->SetValue(TimecodeText(text));

    // When the decode gives no frame, the histograms keep what they last showed and the preview
    // view stays empty.
    if (mPreviewFrame) {
        mHistogramArrays.BuildHistogram(mPreviewFrame, mHistogramArrays);
        for (HistogramView* view : {mHistogramView, mHistogramView1, mHistogramView2, mHistogramView3}) {
            // The three extra histogram views take part only in the large layout; the main one is
            // refreshed in both.
            if (!view || (view != mHistogramView && !mLargeLayout)) continue;
            view->SetHistogramArrays(mHistogramArrays);
            view->UI_Invalidate();
        }
        if (mPreviewSubView) {
            mPreviewSubView->SetZpix(mPreviewFrame, pixels, static_cast<uint32_t>(qw), static_cast<uint32_t>(qh));
        }
    }

    // The executor exists only after InitTransmit has registered successfully; otherwise the work
    // ends with the dialog's own preview.
    if (!mTransmitExecutor) return;
    bool queued = false;
    {
        // The newest frame and options overwrite the waiting ones, and at most one job waits to
        // read them. If the slider passes frames 10, 11 and 12 before the worker gets to its job,
        // only 12 is sent.
        KLN::CriticalSectionLock lock(sTransmitCriticalSection);
        sTransmitFrameNumber = static_cast<int64_t>(frame);
        sTransmitImportOptions = exchange.mOptions;
        queued = sTransmitQueued;
        sTransmitQueued = true;
    }
    if (queued) return;
    // The job gets the address of a dialog member, so the dialog must outlive the jobs it has
    // posted.
    tmInstance* instance = &mTransmitInstance;
    const ExchangeRef reference = mDataExchange;
    const moxcore::geom::RectT<int> rect{0, 0, w, h};
    mTransmitExecutor->Post([instance, reference, rect] { TransmitVideoExternally(instance, reference, rect); });
}

// The arrays do not depend on the chosen channel, so a repaint is enough and no frame is decoded.
void TrevixSetupDialog::HistogramRadioGroupChanged(ChangedMessage*) {
    for (HistogramView* view : {mHistogramView, mHistogramView1, mHistogramView2, mHistogramView3}) {
        if (view && (view == mHistogramView || mLargeLayout)) view->UI_Invalidate();
    }
    if (mHistogramView) mHistogramView->UI_UpdateNow(~0u);
}

int32_t TrevixSetupDialog::InitTransmit() {
    const OstrelTransmitInvocationSuite1* suite = TransmitInvocationSuite::Get();
    // External output is optional: a missing suite counts as success, and the executor stays
    // unset.
    if (!suite) return 0;
    const TrevixClient::VelsR3FileClient& clip = mDataExchange->mClipRecord;
    mTransmitInstance = tmInstance{};
    mTransmitInstance.enabled = 1;
    mTransmitInstance.width = clip.Width;
    mTransmitInstance.height = clip.Height;
    mTransmitInstance.aspectNumerator = clip.PixelAspectNumerator;
    mTransmitInstance.aspectDenominator = clip.PixelAspectDenominator;
    mTransmitInstance.ticksPerFrame = clip.TicksPerFrame;
    mTransmitInstance.reserved120 = 0;
    const int32_t result = suite->Register(&mTransmitInstance, &TrevixSetupDialog::TransmitChanged, this);
    if (result != 0) return result;
    // A limit of one runs the jobs one after another, so frames reach the host in the order they
    // were asked for.
    mTransmitExecutor = moxcore::threads::CreateSubExecutor(moxcore::threads::CreateCPUBoundExecutor(), 1);
    return 0;
}

void TrevixSetupDialog::TransmitChanged(void* context) {
    auto* dialog = static_cast<TrevixSetupDialog*>(context);
    // The host may call before the preview is placed (registration comes first): nothing to show yet.
    if (!dialog || !dialog->mPreviewSubView) return;
    dialog->UpdatePreview();
}

void TransmitVideoExternally(tmInstance* instance, const ExchangeRef& exchange, const moxcore::geom::RectT<int>& rect) {
    int64_t frame = -1;
    TrevixClient::ImportOptions_V10 options{};
    {
        KLN::CriticalSectionLock lock(sTransmitCriticalSection);
        frame = sTransmitFrameNumber;
        options = sTransmitImportOptions;
        // The flag is cleared under the same lock that copies the values. An update before this
        // point is included in the copy, and one after it posts a new job, so the last change is
        // not lost.
        sTransmitQueued = false;
    }
    const OstrelTransmitInvocationSuite1* suite = TransmitInvocationSuite::Get();
    if (!suite) return;
    int32_t enabled = 0;
    suite->Query(instance, &enabled);
    // Leaving here is harmless to later updates, because the flag has already been cleared.
    if (frame < 0 || enabled == 0) return;
    // Unlike the preview, this decode asks for float precision and passes the full rectangle as
    // both source and target. Only the local copy of the options is changed.
    options.FloatPrecision = 1;
    char* pixels = nullptr;
    char text[256] = {};
    Zpix** handle = exchange->DecodeVideo(static_cast<int>(exchange->mClipRecord.HDRxTrackCount),
                                          static_cast<unsigned long long>(frame), rect, rect, options, &pixels, text);
    if (!handle) return;
    // The array and the record below are locals, so their addresses are good only until Deliver
    // returns.
    Zpix** frames[2] = {handle, nullptr};
    tmFrameRecord record{-1, -1, 0, 3, frames, 1};
    suite->Deliver(instance, &record);
}

}  // namespace Dialog
