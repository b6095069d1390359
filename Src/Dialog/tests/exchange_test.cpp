// The dialog's data exchange: counting, interface queries, creation, and the decode bridge.
#include <cstring>
#include <stdexcept>

#include "DialogFixtures.h"

namespace {

using dialogtest::Decodes;

using Exchange = dialogtest::DialogTest;

// Follows the count through each way of taking a reference. Every step restores it to 1, so a
// leaked or doubled reference shows at the next check.
TEST_F(Exchange, CountsReferencesAndAnswersOnlyItsOwnInterface) {
    Dialog::ExchangeRef made = TrevixSetupDialogDataExchange::Create();
    TrevixSetupDialogDataExchange* e = made.Get();
    EXPECT_EQ(e->GetRefCount(), 1u);
    EXPECT_EQ(e->AddRef(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    {
        KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown> base = *e;  // the conversion takes one
        EXPECT_EQ(e->GetRefCount(), 2u);
        EXPECT_EQ(base.Get(), static_cast<KLN::KLNUnknown*>(e));
    }
    // Leaving the block gave back the reference that base held.
    EXPECT_EQ(e->GetRefCount(), 1u);

    // Starts as a non-null marker, so that a query which forgets to write the result cannot pass
    // for one that did.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(e->QueryInterface(KLN::kKLNUnknownIID, &out), 0);
    EXPECT_EQ(out, static_cast<void*>(e));
    EXPECT_EQ(e->GetRefCount(), 2u);
    // A successful query hands its caller a reference. Without this release the count below would
    // be 2.
    e->Release();
    KLN::InterfaceID other = KLN::kKLNUnknownIID;
    // Changes a single bit in the last byte, so a comparison that stops short of byte 15 would
    // wrongly accept the id.
    other.bytes[15] ^= 1;
    EXPECT_EQ(e->QueryInterface(other, &out), static_cast<int32_t>(0xA00A0001u));
    EXPECT_EQ(out, nullptr);
    // A null result pointer gives the same error as a foreign id, and the count shows that neither
    // failure took a reference.
    EXPECT_EQ(e->QueryInterface(KLN::kKLNUnknownIID, nullptr), static_cast<int32_t>(0xA00A0001u));
    EXPECT_EQ(e->GetRefCount(), 1u);

    // A new object starts empty.
    EXPECT_EQ(e->mCancelled, 0);
    EXPECT_TRUE(e->mPresetsFolder.empty());
    EXPECT_EQ(e->mHostIsEditor, 0);
    EXPECT_EQ(e->mServerID, 0);
    EXPECT_EQ(e->mDecodeCallback, nullptr);
    EXPECT_EQ(int32_t{e->mClipRecord.Width}, 0);
}

// The values are chosen to differ, 2 over 3 for the aspect and 7 for the preference, so that
// swapped or dropped fields show in the recorded call.
TEST_F(Exchange, DecodeVideoHandsTheClipsFactsToTheCallbackOnce) {
    char* pixels = nullptr;
    char text[256] = {};
    const moxcore::geom::RectT<int> source{0, 0, 4096, 2160};
    const moxcore::geom::RectT<int> destination{0, 0, 1024, 540};
    exchange->mClipRecord.PixelAspectNumerator = 2;
    exchange->mClipRecord.PixelAspectDenominator = 3;
    exchange->mOptions.TimecodePreference = 7;
    Zpix** frame = exchange->DecodeVideo(1, 12, source, destination, exchange->mOptions, &pixels, text);
    ASSERT_TRUE(frame);
    ASSERT_EQ(Decodes().calls.size(), 1u);
    const dialogtest::DecodeCall& call = Decodes().calls[0];
    EXPECT_EQ(call.trackCount, 1);
    EXPECT_EQ(call.frame, 12u);
    EXPECT_EQ(call.source.width, 4096);
    EXPECT_EQ(call.source.height, 2160);
    EXPECT_EQ(call.destination.x, 0);
    EXPECT_EQ(call.destination.width, 1024);
    EXPECT_EQ(call.destination.height, 540);
    EXPECT_EQ(call.aspect.numerator, 2u);
    EXPECT_EQ(call.aspect.denominator, 3u);
    EXPECT_EQ(call.options, &exchange->mOptions);  // the same record, not a copy
    EXPECT_EQ(call.timecodePreference, 7);
    EXPECT_EQ(call.fileID, 5u);  // the low 32 bits of 2^32 + 5
    EXPECT_EQ(call.path, "/clips/A001_C002.v3a");
    EXPECT_EQ(pixels, (*frame)->firstRow);
    EXPECT_STREQ(text, "01:00:00:05");
    // The returned frame belongs to the caller, who has to dispose it.
    Zul::ZpixSuite::Get()->Dispose(frame);
}

// Goes through three outcomes: no callback, a callback that gives no frame, and one that throws.
// The markers in pixels and text show which outputs were written.
TEST_F(Exchange, DecodeVideoWithoutACallbackOrAFrame) {
    char* pixels = reinterpret_cast<char*>(0x77);
    char text[256];
    // The buffer has no terminator yet, so only its first character may be checked until the
    // callback has written its text.
    std::memset(text, 'x', sizeof text);
    exchange->mDecodeCallback = nullptr;
    EXPECT_EQ(exchange->DecodeVideo(1, 0, {}, {0, 0, 4, 4}, exchange->mOptions, &pixels, text), nullptr);
    EXPECT_EQ(pixels, reinterpret_cast<char*>(0x77));
    EXPECT_EQ(text[0], 'x');
    EXPECT_TRUE(Decodes().calls.empty());

    exchange->mDecodeCallback = &dialogtest::RecordingDecode;
    Decodes().giveFrame = false;
    EXPECT_EQ(exchange->DecodeVideo(1, 0, {}, {0, 0, 4, 4}, exchange->mOptions, &pixels, text), nullptr);
    EXPECT_EQ(pixels, reinterpret_cast<char*>(0x77));
    EXPECT_STREQ(text, "01:00:00:05");  // the callback's text stays

    // The callback's exception passes through DecodeVideo to the caller.
    Decodes().fail = true;
    EXPECT_THROW(exchange->DecodeVideo(1, 0, {}, {0, 0, 4, 4}, exchange->mOptions, &pixels, text), std::runtime_error);
}

TEST_F(Exchange, DecodeVideoReadsThePathWithinItsField) {
    char* pixels = nullptr;
    char text[256] = {};
    // With no frame made, the two calls below leave nothing to dispose.
    Decodes().giveFrame = false;
    exchange->mClipRecord.Path[0] = 0;
    exchange->DecodeVideo(1, 0, {}, {0, 0, 4, 4}, exchange->mOptions, &pixels, text);
    // A path that fills the whole field without its terminator is read to the field's end only.
    std::memset(exchange->mClipRecord.Path, 'a', sizeof exchange->mClipRecord.Path);
    // A different letter without a zero: bytes taken from here would lengthen the path with 'b'
    // instead of ending it unnoticed.
    std::memset(&exchange->mClipRecord.Options, 'b', sizeof exchange->mClipRecord.Options);
    exchange->DecodeVideo(1, 0, {}, {0, 0, 4, 4}, exchange->mOptions, &pixels, text);
    ASSERT_EQ(Decodes().calls.size(), 2u);
    EXPECT_EQ(Decodes().calls[0].path, "");
    EXPECT_EQ(Decodes().calls[1].path, std::string(4096, 'a'));
}

// The extra reference lets e outlive the fixture's own. Resetting that one takes the count from 2
// to 1, and it leaves the fixture empty, so teardown does not release the object again.
TEST_F(Exchange, TheLastReleaseDestroysIt) {
    TrevixSetupDialogDataExchange* e = exchange.Get();
    e->AddRef();
    exchange.Reset();
    EXPECT_EQ(e->GetRefCount(), 1u);
    EXPECT_EQ(e->Release(), 0u);  // destroyed here; the sanitizer would see a second use
}

}  // namespace
