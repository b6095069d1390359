/*
 * Spreads the header's and the footer's facts over the records of both video tracks, so that each
 * describes the same clip. The header step takes whichever records exist, while the footer step
 * needs both because it reconciles their frame counts. The two steps write different fields and
 * neither reads what the other wrote.
 */
#include "core/DozFileParserProcessor.h"

#include "core/DozFileFooter.h"
#include "core/DozFileHeader.h"
#include "core/MetadataStore.h"

#include <algorithm>
#include <cstring>

namespace DUROVAV {

namespace {

constexpr std::uint8_t kTrackKindMask = 0x0F;
constexpr std::uint8_t kKind2Track = 2;
constexpr std::uint8_t kHdrxPairTrack = 3;

void CopyHeader(const DozFileHeader& h, MetadataStore& r) {
    r.priv.codec = h.codec;
    r.priv.fileVersion = h.FileVersion();
    r.camera.cameraType = h.cameraType;
    r.camera.firmwareBuild = h.firmwareBuild;
    r.clipSettings.headerWord = h.headerWord;
    std::memcpy(r.clipSettings.clipUUID, h.clipUUID, sizeof r.clipSettings.clipUUID);
    r.priv.privateWord = h.privateWord;
    r.priv.audioChannelCount = h.audioChannelCount;
    r.clipSettings.imageWidth = h.imageWidth;
    r.clipSettings.imageHeight = h.imageHeight;
    r.clipSettings.frameRateNumerator = h.frameRateNumerator;
    r.clipSettings.frameRateDenominator = h.frameRateDenominator;
    r.clipSettings.frameRate = h.frameRate;
    r.priv.alignmentBits = h.alignmentBits;
    std::memcpy(r.clipSettings.clipName, h.clipName, sizeof r.clipSettings.clipName);
    // The copied name may fill the whole array, so the last byte is given up to guarantee a
    // terminator.
    r.clipSettings.clipName[sizeof r.clipSettings.clipName - 1] = '\0';
    r.priv.audioByteOrderFlag = h.audioByteOrderFlag;
    // Both flags are cleared first so that a reused record keeps nothing from an earlier header;
    // at most one is set below.
    r.imageSettings.kind2TrackFlag = 0;
    r.imageSettings.hdrxPairFlag = 0;
    // Only the low four bits choose the kind: 0x13 gives 3. Kind 3 sets its flag only when the
    // header also counts two video tracks; otherwise both flags stay 0.
    const std::uint8_t kind = h.firstTrackFlags & kTrackKindMask;
    if (kind == kKind2Track) {
        r.imageSettings.kind2TrackFlag = 1;
    } else if (kind == kHdrxPairTrack && h.videoTrackCount == 2) {
        r.imageSettings.hdrxPairFlag = 1;
    }
}

}  // namespace

DozFileParserProcessor::DozFileParserProcessor(MetadataStore* main, MetadataStore* second)
    : main_(main), second_(second) {}

bool DozFileParserProcessor::ProcessHeader(DozFileHeader* header) {
    if (header == nullptr) {
        return false;
    }
    for (MetadataStore* record : {main_, second_}) {
        if (record != nullptr) {
            CopyHeader(*header, *record);
        }
    }
    return true;
}

bool DozFileParserProcessor::ProcessFooter(DozFileFooter* footer) {
    if (footer == nullptr || main_ == nullptr || second_ == nullptr) {
        return false;
    }
    MetadataClipSettings& main = main_->clipSettings;
    MetadataClipSettings& second = second_->clipSettings;
    main.videoFrameCount = footer->firstTrackFrameCount;
    main.audioBlockCount = footer->audioBlockCount;
    main.auxBlockCount = footer->auxBlockCount;
    second.videoFrameCount = footer->secondTrackFrameCount;
    second.audioBlockCount = footer->audioBlockCount;
    second.auxBlockCount = footer->auxBlockCount;
    // A second count of 0 leaves the main count alone. Otherwise both take the shorter one, so 100
    // and 98 become 98 each and every counted frame number has a partner in the other track.
    if (second.videoFrameCount != 0 && second.videoFrameCount != main.videoFrameCount) {
        const std::uint32_t shorter = std::min(main.videoFrameCount, second.videoFrameCount);
        main.videoFrameCount = shorter;
        second.videoFrameCount = shorter;
    }
    return true;
}

}  // namespace DUROVAV
