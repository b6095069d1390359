#pragma once
// The clip unit: the object through which the options request hands a clip to the source settings
// dialog and receives the edited options back.

#include <atomic>
#include <cstdint>
#include <string>

#include "KLN/KLNUnknown.h"
#include "KLN/Support.h"
#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/geom/Rect.h"
#include "moxcore/utility/Strings.h"
#include "moxmediatypes/MediaTypes.h"

// The importer's decode for the dialog: (track count, frame, source rectangle, destination
// rectangle, pixel aspect ratio, options, path, file id, timecode preference, out pixel address, out
// 256-byte timecode text) -> a frame the caller owns, or null.
using DecodeVideoDialogCallbackFunction = Zpix** (*)(int trackCount, unsigned long long frame,
                                                     moxcore::geom::RectT<int> source,
                                                     moxcore::geom::RectT<int> destination,
                                                     moxmediatypes::PixelAspectRatio aspect,
                                                     const TrevixClient::ImportOptions_V10& options,
                                                     const moxcore::utility::UTF16String& path, unsigned int fileID,
                                                     int timecodePreference, char** outPixels, char* outText);

// Host ticks per frame of a clip, (frame duration x ticks per second) / time scale; 0 when the clip's
// rate or the host's time base give none, or the result passes 63 bits.
int64_t ClipTicksPerFrame(uint32_t frameDuration, uint32_t timeScale, int64_t ticksPerSecond);

// The importer's decode for the dialog's preview and transmit: one track (always for a clip of one
// track) or both tracks blended, through the clip servers, at the destination's size, in 8 bits or
// float as the options' precision byte says; the frame's timecode text into outText (256 bytes)
// whether or not a frame came. The frame, or null; outPixels receives its first pixel.
Zpix** DecodeVideoDialogCallback(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                                 moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                                 const TrevixClient::ImportOptions_V10& options,
                                 const moxcore::utility::UTF16String& path, unsigned int fileID, int timecodePreference,
                                 char** outPixels, char* outText);

class TrevixSetupDialogDataExchange : public KLN::KLNUnknown {
public:
    // A new object with the caller's first reference: cancelled flag 0, presets folder empty,
    // host flag 0, server id 0, the board choice requested now, no callback, every record zero.
    static KLN::InterfaceRef<TrevixSetupDialogDataExchange> Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    ~TrevixSetupDialogDataExchange() override;
    // Answers only the base interface's identifier.
    int32_t QueryInterface(const KLN::InterfaceID& id, void** out) override;
    operator KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown>() override;

    uint32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // The clip record's path, read within its field; as UTF-16 (empty when it is not UTF-8).
    std::string ClipPath() const;
    moxcore::utility::UTF16String ClipPathUTF16() const;

    // Calls the decode callback once with the clip's path, file id (its low 32 bits) and pixel
    // aspect ratio and the options' timecode preference; null, nothing touched, without a callback.
    Zpix** DecodeVideo(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                       moxcore::geom::RectT<int> destination, const TrevixClient::ImportOptions_V10& options,
                       char** outPixels, char* outText);

private:
    friend struct KLN::FreeSupport<TrevixSetupDialogDataExchange>;
    TrevixSetupDialogDataExchange();

    std::atomic<uint32_t> mRefCount{0};

public:
    uint8_t mCancelled = 0;  // 0 after OK, 1 after Cancel
    TrevixClient::LimitsBlock mLimits{};
    TrevixClient::ImportOptions_V10 mOptions{};
    CLIENTV3A::ImageProcessingSettings mDefaultLook{};
    CLIENTV3A::ImageProcessingSettings mAsShotLook{};
    moxcore::utility::UTF16String mPresetsFolder;
    uint8_t mHostIsEditor = 0;
    TrevixClient::VelsR3FileClient mClipRecord{};
    int32_t mServerID = 0;
    int32_t mRuvozaChoice = 0;  // the requested board count, -1 for all boards
    DecodeVideoDialogCallbackFunction mDecodeCallback = nullptr;
};
