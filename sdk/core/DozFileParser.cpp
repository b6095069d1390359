/*
 * Fills two metadata records and two index stores from a file and later serves frames and blocks
 * through them. Parse runs as a state machine: the header comes first, then the footer, then the
 * index the footer points to; a missing footer or unusable index leads to a scan of the items
 * instead. The records hold the counts and the stores hold positions and sizes, and the read
 * methods check an index against the count before they ask the store. Parse must therefore have
 * succeeded before they are called.
 */
#include "core/DozFileParser.h"

#include "core/Buffer.h"
#include "core/DozFileAudioFrame.h"
#include "core/DozFileFooter.h"
#include "core/DozFileHeader.h"
#include "core/DozFileIndex.h"
#include "core/DozFileVideoFrame.h"
#include "core/File.h"
#include "core/FileKinds.h"
#include "core/IndexStore.h"
#include "core/MetadataStore.h"

#include <algorithm>
#include <new>
#include <utility>

namespace DUROVAV {

namespace {

enum State { kFindHeader = 0, kFindFooter = 1, kFindIndex = 2, kFindFrames = 3, kDone = 4, kFailed = 5 };

constexpr std::uint32_t kItemHeader = 8;
constexpr std::uint32_t kAuxHeader = 96;
constexpr std::uint8_t kHdrxPairTrack = 3;

// A damaged or unread table can only shorten what is read: counts never pass the entries the tables hold.
void HoldCountsToTables(MetadataClipSettings& clip, const IndexStore& store) {
    clip.videoFrameCount = std::min(clip.videoFrameCount, store.GetVideoCount());
    clip.audioBlockCount = std::min(clip.audioBlockCount, store.GetAudioCount());
    clip.auxBlockCount = std::min(clip.auxBlockCount, store.GetAuxCount());
}

}  // namespace

// The pointers are kept and the read methods use them after Parse, so the records and stores must
// outlive the parser.
DozFileParser::DozFileParser(File& file, ParserMode, MetadataStore* mainRecord, IndexStore* mainStore,
                             MetadataStore* secondRecord, IndexStore* secondStore)
    : stream_(file),
      tokenizer_(stream_),
      processor_(mainRecord, secondRecord),
      mainRecord_(mainRecord),
      mainStore_(mainStore),
      secondRecord_(secondRecord),
      secondStore_(secondStore) {}

bool DozFileParser::Parse() {
    if (mainRecord_ == nullptr || mainStore_ == nullptr || secondRecord_ == nullptr || secondStore_ == nullptr) {
        return false;
    }
    int state = kFindHeader;
    try {
        // No step returns an earlier state, so the loop ends after at most four steps.
        while (state != kDone && state != kFailed) {
            switch (state) {
            case kFindHeader: state = FindHeader(); break;
            case kFindFooter: state = FindFooter(); break;
            case kFindIndex: state = FindIndex(); break;
            case kFindFrames: state = FindFrames(); break;
            default: state = kFailed; break;
            }
        }
    } catch (int) {
        // The item readers do not let overruns out; this keeps any that would from leaving the parser.
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return state == kDone;
}

int DozFileParser::FindHeader() {
    std::unique_ptr<DozFileHeader> header = DozFileHeader::ConstructFrom(tokenizer_);
    if (header == nullptr) {
        return kFailed;
    }
    // Items after the header start on aligned positions, so the stream moves there before the next
    // item is read.
    tokenizer_.AlignStream(header->alignmentBits);
    if (!header->Accept(processor_)) {
        return kFailed;
    }
    mainTrackIndex_ = header->mainTrackIndex;
    // The second track can be read only when the low nibble of the first track's flags is 3 and
    // there are exactly two tracks: flags 0x13 qualify, 0x11 do not.
    secondTrack_ = header->majorVersion >= 5 && header->cameraType != kCameraR1 &&
                           (header->firstTrackFlags & 0x0F) == kHdrxPairTrack && header->videoTrackCount == 2
                       ? 1
                       : 0;
    if (header->auxStreamWord != 0) {
        mainRecord_->clipSettings.auxStreamWord = header->auxStreamWord;
    }
    return kFindFooter;
}

int DozFileParser::FindFooter() {
    std::unique_ptr<DozFileFooter> footer = DozFileFooter::ConstructFrom(tokenizer_, mainRecord_->priv.fileVersion);
    if (footer == nullptr) {
        return kFindFrames;
    }
    if (!footer->Accept(processor_)) {
        return kFailed;
    }
    mainStore_->videoIndexPosition = footer->firstTrackVideoIndexPosition;
    mainStore_->videoIndexWord = footer->firstTrackVideoIndexWord;
    mainStore_->audioIndexPosition = footer->audioIndexPosition;
    mainStore_->audioIndexWord = footer->audioIndexWord;
    mainStore_->auxIndexPosition = footer->auxIndexPosition;
    mainStore_->auxIndexWord = footer->auxIndexWord;
    // The second store gets only video positions; audio and auxiliary tables are served from the
    // main store.
    secondStore_->videoIndexPosition = footer->secondTrackVideoIndexPosition;
    secondStore_->videoIndexWord = footer->secondTrackVideoIndexWord;
    const MetadataClipSettings& counts = mainRecord_->clipSettings;
    // The counts are read from the record once the processor has seen the footer. With neither
    // video nor audio there is nothing to index.
    return counts.audioBlockCount != 0 || counts.videoFrameCount != 0 ? kFindIndex : kDone;
}

bool DozFileParser::IndexFitsFile(const IndexStore& store) const {
    // An index whose largest item is longer than the whole file is damaged.
    const std::uint64_t fileSize = stream_.Size();
    return store.GetMaximumVideoSize() <= fileSize && store.GetMaximumAudioSize() <= fileSize &&
           store.GetMaximumAuxSize() <= fileSize;
}

int DozFileParser::FindIndex() {
    MetadataClipSettings& main = mainRecord_->clipSettings;
    MetadataClipSettings& second = secondRecord_->clipSettings;
    if (main.videoFrameCount == 0) {
        // The index is not read: no audio or auxiliary block can be found, whatever the footer counts.
        HoldCountsToTables(main, *mainStore_);
        return kDone;
    }
    if (mainStore_->videoIndexPosition == 0 || mainStore_->videoIndexWord == 0) {
        return kFindFrames;
    }
    const bool secondIndexed = secondStore_->videoIndexPosition != 0 && secondStore_->videoIndexWord != 0;
    if (mainTrackIndex_ == 1 && secondIndexed) {
        // The footer lists tracks in file order, but the main store must hold the main track.
        // Swapping has to come before DozFileIndex::Parse, which reads these positions. Both pairs
        // are non-zero here, so secondIndexed stays true.
        std::swap(mainStore_->videoIndexPosition, secondStore_->videoIndexPosition);
        std::swap(mainStore_->videoIndexWord, secondStore_->videoIndexWord);
    }
    const std::uint16_t version = mainRecord_->priv.fileVersion;
    if (!DozFileIndex::Parse(tokenizer_, *mainStore_, version) || !IndexFitsFile(*mainStore_)) {
        return kFindFrames;
    }
    if (secondIndexed && (!DozFileIndex::Parse(tokenizer_, *secondStore_, version) || !IndexFitsFile(*secondStore_))) {
        return kFindFrames;
    }
    // A largest size of 0 means no block has any data, so the count is dropped too.
    if (mainStore_->GetMaximumAudioSize() == 0) {
        main.audioBlockCount = 0;
    }
    if (mainStore_->GetMaximumAuxSize() == 0) {
        main.auxBlockCount = 0;
    }
    HoldCountsToTables(main, *mainStore_);
    if (secondIndexed) {
        second.videoFrameCount = std::min(second.videoFrameCount, secondStore_->GetVideoCount());
        // The two tracks must have equally many frames, so both counts drop to the shorter: 240
        // and 239 become 239 and 239. A second count of 0 leaves the main count alone.
        if (second.videoFrameCount != 0 && second.videoFrameCount != main.videoFrameCount) {
            const std::uint32_t shorter = std::min(main.videoFrameCount, second.videoFrameCount);
            main.videoFrameCount = shorter;
            second.videoFrameCount = shorter;
        }
    }
    return kDone;
}

int DozFileParser::FindFrames() {
    // The scan is all there is: nothing of a damaged index stays behind.
    mainStore_->ClearTables();
    secondStore_->ClearTables();
    mainRecord_->clipSettings.auxBlockCount = 0;
    secondRecord_->clipSettings.videoFrameCount = 0;
    // Which track is the main one matters only after the scan, so entries are gathered by track
    // number first.
    TempIndexStore tracks[2];
    TempIndexStore audio;
    const std::uint32_t alignment = mainRecord_->priv.alignmentBits;
    int lastVideoTrack = -1;
    while (tokenizer_.NextToken()) {
        if (DozFileVideoFrame::IsTokenVideoFrame(tokenizer_)) {
            int track = 0;
            if (tokenizer_.TokenId() != DozFileVideoFrame::validR1VideoToken.GetID()) {
                // The lowest byte of the ID is the track number, counted from 1: 1 goes to
                // tracks[0] and 2 to tracks[1]; another value ends the parse as failed.
                const std::uint8_t trackByte = static_cast<std::uint8_t>(tokenizer_.TokenId());
                if (trackByte != 1 && trackByte != 2) {
                    return kFailed;
                }
                track = trackByte - 1;
            }
            tokenizer_.AddTokenToIndex(tracks[track]);
            lastVideoTrack = track;
        } else {
            if (DozFileAudioFrame::IsTokenAudioFrame(tokenizer_)) {
                tokenizer_.AddTokenToIndex(audio);
            }
            // An item after the frame shows that the frame was not the file's last, so nothing is
            // removed for it below.
            lastVideoTrack = -1;
        }
        tokenizer_.AlignStream(alignment);
    }
    // The file's last item may be cut short.
    if (lastVideoTrack >= 0) {
        tracks[lastVideoTrack].RemoveLastIndex();
    }
    TempIndexStore& primary = mainTrackIndex_ != 1 ? tracks[0] : tracks[1];
    TempIndexStore& secondary = mainTrackIndex_ != 1 ? tracks[1] : tracks[0];
    // When both tracks have frames they are trimmed from the end to equal length, 5 and 4 giving 4
    // and 4. With one of them empty, the second record keeps its count of 0.
    if (primary.GetCount() != 0 && secondary.GetCount() != 0) {
        while (primary.GetCount() > secondary.GetCount()) {
            primary.RemoveLastIndex();
        }
        while (secondary.GetCount() > primary.GetCount()) {
            secondary.RemoveLastIndex();
        }
        secondRecord_->clipSettings.videoFrameCount = secondStore_->LoadVideoTable(secondary);
    }
    mainRecord_->clipSettings.videoFrameCount = mainStore_->LoadVideoTable(primary);
    // Auxiliary blocks are not collected by the scan, so their count stays at the 0 set above.
    mainRecord_->clipSettings.audioBlockCount = mainStore_->LoadAudioTable(audio);
    return kDone;
}

bool DozFileParser::ReadItemBytes(Buffer* b, std::uint64_t itemPosition, std::uint64_t itemOffset, std::uint32_t n) {
    // Reads n bytes at itemPosition + itemOffset, which is at least the item header past the item's start.
    if (b == nullptr || n == 0 || n > b->GetBufferSize() || itemOffset < kItemHeader) {
        return false;
    }
    // The call takes an item's start and full size and skips the 8-byte header, so both are
    // shifted by 8. For an item at 4096, offset 96 and n 1000 it gets 4184 and 1008 and delivers
    // bytes 4192 to 5191.
    return tokenizer_.GetPayloadInBufferFromOffset(b, itemPosition + itemOffset - kItemHeader, n + kItemHeader);
}

bool DozFileParser::ReadFrame(Buffer* b, std::uint32_t i, const MetadataStore& record, const IndexStore& store) {
    if (i >= record.clipSettings.videoFrameCount) {
        return false;
    }
    const std::uint32_t position = store.GetVideoOffset(i);
    const std::int32_t size = store.GetVideoSize(i);
    // A zero position or a size that is not positive marks an entry without a frame.
    if (position == 0 || size <= 0) {
        return false;
    }
    return tokenizer_.GetPayloadInBufferFromOffset(b, position, static_cast<std::uint32_t>(size));
}

bool DozFileParser::GetVideoFrameFromFile(Buffer* b, std::uint32_t i) {
    return ReadFrame(b, i, *mainRecord_, *mainStore_);
}

bool DozFileParser::GetVideoFrame2FromFile(Buffer* b, std::uint32_t i) {
    return secondTrack_ != 0 && ReadFrame(b, i, *secondRecord_, *secondStore_);
}

bool DozFileParser::AudioBlockPresent(std::uint32_t i, std::uint32_t d, std::uint32_t& position,
                                      std::uint32_t& size) const {
    if (i >= mainRecord_->clipSettings.audioBlockCount) {
        return false;
    }
    const std::int32_t stored = mainStore_->GetAudioSize(i);
    position = mainStore_->GetAudioOffset(i);
    // The sign test comes first, so the cast sees only positive sizes. At least one byte must lie
    // past d.
    if (stored <= 0 || static_cast<std::uint32_t>(stored) <= d || position == 0) {
        return false;
    }
    size = static_cast<std::uint32_t>(stored);
    return true;
}

std::uint32_t DozFileParser::GetAudioBlockFromFile(Buffer* b, std::uint32_t i, std::uint32_t d) {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    if (!AudioBlockPresent(i, d, position, size)) {
        return 0;
    }
    // ReadItemBytes refuses offsets inside the 8-byte item header, so a d below 8 is moved past
    // it: 0 becomes 8, while 32 stays 32.
    const std::uint64_t start = d >= kItemHeader ? d : std::uint64_t{d} + kItemHeader;
    // A start past the end would make size - start wrap.
    if (start >= size) {
        return 0;
    }
    if (!ReadItemBytes(b, position, start, static_cast<std::uint32_t>(size - start))) {
        return 0;
    }
    return size - d;
}

std::uint32_t DozFileParser::GetAudioBlockOffsetFromFile(Buffer* b, std::uint32_t i, std::uint32_t offset,
                                                         std::uint32_t wanted, std::uint32_t d) {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    if (!AudioBlockPresent(i, d, position, size)) {
        return 0;
    }
    // The 64-bit sum cannot wrap, whatever d and offset are.
    const std::uint64_t start = std::uint64_t{d} + offset;
    if (start >= size) {
        return 0;
    }
    // The request is cut at the block's end: size 1000, d 32, offset 900 and wanted 200 start at
    // 932 and give 68 bytes.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, size - start));
    return ReadItemBytes(b, position, start, n) ? n : 0;
}

std::uint32_t DozFileParser::GetAuxBlockFromFile(Buffer* b, std::uint32_t i) {
    if (i >= mainRecord_->clipSettings.auxBlockCount) {
        return 0;
    }
    const std::uint32_t position = mainStore_->GetAuxOffset(i);
    const std::int32_t size = mainStore_->GetAuxSize(i);
    // The signed comparison also rejects negative sizes, and an item of exactly 96 bytes has no
    // data after its header.
    if (position == 0 || size <= static_cast<std::int32_t>(kAuxHeader)) {
        return 0;
    }
    // An item of 4192 bytes yields 4096.
    const std::uint32_t n = static_cast<std::uint32_t>(size) - kAuxHeader;
    return ReadItemBytes(b, position, kAuxHeader, n) ? n : 0;
}

}  // namespace DUROVAV
