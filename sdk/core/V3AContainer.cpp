/*
 * Opens a file for reading, works out how much audio it holds and serves frames and blocks by
 * number. OpenFile lets the parser fill two metadata records and two index stores, then derives
 * the audio lengths, corrects the channel count and copies the results out, in that order. The
 * read methods count from one, subtract one for the stores and parser, and depend on parser_ being
 * set, which is what marks an open file. ReduceAudioTrackLength later changes the same audio
 * counters that the block readers consult.
 */
#include "core/V3AContainer.h"

#include "core/ByteOrder.h"
#include "core/DozFileParser.h"
#include "core/FileKinds.h"
#include "core/IndexStore.h"
#include "core/MetadataStore.h"

#include "color/NumericConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kV5AudioDataOffset = 128;
constexpr std::uint32_t kV3AudioDataOffset = 32;
constexpr std::uint32_t kV4AudioDataOffset = 36;
constexpr std::uint32_t kAudioFieldsOffset = 16;  // third audio word, item offset
// Twelve bytes from item offset 16 cover item bytes 16 to 27, so index 9 of the fields is item
// byte 25.
constexpr std::uint32_t kAudioFieldsLength = 12;
constexpr const char* kNoText = "";

// Builds whose clips recorded half the channels they hold.
constexpr std::array<std::uint32_t, 22> kChannelRuleBuilds = {38366, 38417, 39465, 39699, 40329, 40709, 40885, 40980,
                                                              41115, 41121, 41180, 41183, 41245, 41248, 41989, 41997,
                                                              41878, 42030, 42066, 42114, 42192, 42254};

// The bytes an item holds after `offset`; 0 for a missing block or an item no longer than that.
std::uint32_t BytesAfter(std::int32_t itemLength, std::uint32_t offset) {
    // The sign is tested before the cast, so a negative size cannot turn into a huge length. With
    // offset 128, an item of 1000 bytes gives 872 and one of 128 gives 0.
    return itemLength > 0 && static_cast<std::uint32_t>(itemLength) > offset
               ? static_cast<std::uint32_t>(itemLength) - offset
               : 0;
}

std::uint32_t ClampLength(std::uint64_t wanted, std::uint32_t available) {
    // The comparison is made in 64 bits, and the result fits 32 bits because it never exceeds
    // `available`.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, available));
}

}  // namespace

V3AContainer::V3AContainer() = default;

V3AContainer::~V3AContainer() {
    // Index and footer have to go out while the file is still open. CloseFile calls CloseCreate
    // again, which then finds no list and writes nothing.
    CloseCreate();
    V3AContainer::CloseFile();
}

void V3AContainer::ReleaseReading() {
    // The parser goes first because it was built on raw pointers to the stores and records
    // released after it. Once it is gone, Reading() is false and the read methods refuse.
    parser_.reset();
    mainStore_.reset();
    secondStore_.reset();
    mainRecord_.reset();
    secondRecord_.reset();
    videoFrameCount_ = 0;
    audioBlockCount_ = 0;
    auxBlockCount_ = 0;
    audioSampleCount_ = 0;
    firstBlockDataLength_ = 0;
    lastBlockDataLength_ = 0;
    audioDataOffset_ = 0;
}

void V3AContainer::CloseFile() {
    ReleaseReading();
    // This comes before the file is closed, since it may still write the index and footer.
    CloseCreate();
    file_.CloseFile();
}

void V3AContainer::CloseHandle() {
    // A file being written keeps its handle, as later frames and the footer need it; ReopenHandle
    // refuses in that state too.
    if (!Writing()) {
        file_.CloseHandleForNow();
    }
}

bool V3AContainer::ReopenHandle() { return !Writing() && file_.ReopenHandle(); }

std::uint32_t V3AContainer::OpenFile(const char* path, ContainerInfo& info) {
    // A null path returns before anything is closed, so the file already open stays usable. Past
    // this point the previous file is gone even if the new one fails.
    if (path == nullptr) {
        return 1;
    }
    CloseFile();
    if (!file_.OpenFileForRead(path)) {
        file_.CloseFile();
        return 2;
    }
    try {
        mainRecord_ = std::make_unique<MetadataStore>();
        mainStore_ = std::make_unique<IndexStore>();
        secondRecord_ = std::make_unique<MetadataStore>();
        secondStore_ = std::make_unique<IndexStore>();
        parser_ = std::make_unique<DozFileParser>(file_, ParserModeNormal, mainRecord_.get(), mainStore_.get(),
                                                  secondRecord_.get(), secondStore_.get());
        if (parser_->Parse()) {
            videoFrameCount_ = mainRecord_->clipSettings.videoFrameCount;
            audioBlockCount_ = mainRecord_->clipSettings.audioBlockCount;
            auxBlockCount_ = mainRecord_->clipSettings.auxBlockCount;
            // The order matters: the channel rule compares the sample count computed here, and
            // FillInfo must copy the count and channels after that correction.
            ComputeAudioSizes();
            ApplyChannelRule();
            FillInfo(info);
            return 0;
        }
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    // A failed parse, a thrown int and a lack of memory meet here, so a half-filled set of stores
    // is not left behind.
    ReleaseReading();
    file_.CloseFile();
    return 3;
}

void V3AContainer::ComputeAudioSizes() {
    // Cleared first, so each early return below leaves a sample count of zero.
    audioSampleCount_ = 0;
    firstBlockDataLength_ = 0;
    lastBlockDataLength_ = 0;
    audioDataOffset_ = 0;
    const std::uint32_t n = audioBlockCount_;
    if (n == 0) {
        return;
    }
    const std::int32_t firstItem = mainStore_->GetAudioSize(0);
    const std::int32_t lastItem = mainStore_->GetAudioSize(n - 1);
    // The major version is the high byte: 0x0509 gives 5 and takes this branch, where the data
    // offset is fixed and no block has to be read.
    if ((mainRecord_->priv.fileVersion >> 8) > 4) {
        audioDataOffset_ = kV5AudioDataOffset;
        firstBlockDataLength_ = BytesAfter(firstItem, audioDataOffset_);
        lastBlockDataLength_ = BytesAfter(lastItem, audioDataOffset_);
    } else {
        audioDataOffset_ = kV3AudioDataOffset;
        std::uint8_t fields[2][kAudioFieldsLength] = {};
        // Reads the fields of the first and the last block; with a single block both rows come
        // from block 0.
        for (int k = 0; k < 2; ++k) {
            Buffer b(fields[k], kAudioFieldsLength);
            const std::uint32_t block = k == 0 ? 0 : n - 1;
            if (parser_->GetAudioBlockOffsetFromFile(&b, block, kAudioFieldsOffset, kAudioFieldsLength, 0) !=
                kAudioFieldsLength) {
                return;  // the block cannot be read: no samples
            }
        }
        auto dataLength = [](const std::uint8_t* f) {
            const std::uint8_t sampleSize = f[9];
            // Samples of 24 bits take four bytes here, other sizes their bits divided by eight. A
            // leading word of 1000 gives 4000 bytes at 24 bits and 2000 at 16.
            const std::uint32_t bytesPerSample = sampleSize == 24 ? 4u : sampleSize / 8u;
            return std::uint64_t{LoadBE32(f)} * bytesPerSample;
        };
        // The last block alone decides the data offset, which is then used for the whole track.
        audioDataOffset_ = fields[1][10] <= 3 ? kV3AudioDataOffset : kV4AudioDataOffset;
        firstBlockDataLength_ = ClampLength(dataLength(fields[0]), BytesAfter(firstItem, audioDataOffset_));
        lastBlockDataLength_ = ClampLength(dataLength(fields[1]), BytesAfter(lastItem, audioDataOffset_));
    }
    // Four bytes for each channel, so two channels make 8 bytes per sample frame.
    const std::uint32_t bytesPerFrame = 4u * mainRecord_->priv.audioChannelCount;
    if (bytesPerFrame == 0) {
        return;
    }
    std::uint64_t samples = firstBlockDataLength_ / bytesPerFrame;
    // A single block is both first and last and is counted once. Middle blocks count as full up to
    // their item length, and the division drops a partial frame in each block separately.
    if (n > 1) {
        samples += lastBlockDataLength_ / bytesPerFrame;
        for (std::uint32_t i = 1; i + 1 < n; ++i) {
            samples += BytesAfter(mainStore_->GetAudioSize(i), audioDataOffset_) / bytesPerFrame;
        }
    }
    audioSampleCount_ = samples;
}

void V3AContainer::ApplyChannelRule() {
    const MetadataClipSettings& clip = mainRecord_->clipSettings;
    const auto build = static_cast<std::uint32_t>(mainRecord_->camera.firmwareBuild);
    if (mainRecord_->camera.cameraType == kCameraR1 || audioBlockCount_ == 0 ||
        std::find(kChannelRuleBuilds.begin(), kChannelRuleBuilds.end(), build) == kChannelRuleBuilds.end()) {
        return;
    }
    // The bound is 1.9 times the samples that the clip's duration needs at 48000 per second. At
    // 24/1 and 240 frames that is 10 seconds, 480000 samples and a bound of about 912000. A count
    // of 960000 made with two channels passes it, so the clip becomes four channels with 480000
    // samples.
    double bound = 1.0 / static_cast<double>(clip.frameRateNumerator);
    bound = bound * 48000.0;
    bound = bound * static_cast<double>(clip.frameRateDenominator);
    bound = bound * static_cast<double>(videoFrameCount_);
    bound = bound * 1.9;
    const std::uint64_t threshold = TruncToInt<std::uint64_t>(std::ceil(bound));
    if (audioSampleCount_ >= threshold) {
        std::uint8_t& channels = mainRecord_->priv.audioChannelCount;
        // The record itself is changed, so FillInfo and ReduceAudioTrackLength work with the
        // corrected count. The cap keeps the doubled value within one byte.
        channels = static_cast<std::uint8_t>(std::min(2u * channels, 255u));
        audioSampleCount_ >>= 1;
    }
}

std::uint32_t V3AContainer::MaxVideoItemLength() const {
    // One limit serves both tracks. FillInfo reports it as largestVideoItemLength, and the frame
    // readers assume that the caller's memory holds that many bytes.
    return std::max(mainStore_->GetMaximumVideoSize(), secondStore_->GetMaximumVideoSize());
}

std::uint32_t V3AContainer::MaxAudioItemLength() const {
    return std::max(mainStore_->GetMaximumAudioSize(), secondStore_->GetMaximumAudioSize());
}

void V3AContainer::FillInfo(ContainerInfo& info) const {
    const MetadataStore& r = *mainRecord_;
    info.majorVersion = r.priv.fileVersion >> 8;
    info.minorVersion = r.priv.fileVersion & 0xFF;
    info.cameraType = r.camera.cameraType;
    info.imageWidth = r.clipSettings.imageWidth;
    info.imageHeight = r.clipSettings.imageHeight;
    info.frameRateNumerator = r.clipSettings.frameRateNumerator;
    info.frameRateDenominator = r.clipSettings.frameRateDenominator;
    info.headerWord = r.clipSettings.headerWord;
    info.audioChannelCount = r.priv.audioChannelCount;
    info.videoFrameCount = videoFrameCount_;
    info.audioBlockCount = audioBlockCount_;
    info.auxBlockCount = auxBlockCount_;
    info.audioSampleCount = audioSampleCount_;
    info.clipName = r.clipSettings.clipName;
    info.clipUUID = r.clipSettings.clipUUID;
    info.privateWord = r.priv.privateWord;
    info.text = kNoText;
    info.largestVideoItemLength = MaxVideoItemLength();
    info.largestAudioItemLength = MaxAudioItemLength();
    info.largestAuxItemLength = std::max(mainStore_->GetMaximumAuxSize(), secondStore_->GetMaximumAuxSize());
    info.auxStreamWord = r.clipSettings.auxStreamWord;
    info.kind2TrackFlag = r.imageSettings.kind2TrackFlag;
    info.hdrxPairFlag = r.imageSettings.hdrxPairFlag;
    info.audioByteOrderFlag = r.priv.audioByteOrderFlag;
    info.hdrxStopsOver = r.imageSettings.hdrxStopsOver;
    info.firmwareBuild = static_cast<std::uint32_t>(r.camera.firmwareBuild);
}

std::uint32_t V3AContainer::AudioDataLength(std::uint32_t n) const {
    return BytesAfter(mainStore_->GetAudioSize(n - 1), audioDataOffset_);
}

std::uint32_t V3AContainer::StoredAudioLength(std::uint32_t n) const {
    // The outer blocks may be shorter than their items, through the clamp at opening or through
    // ReduceAudioTrackLength. Block 1 is tested first, so in a one-block track its length is the
    // one that counts.
    if (n == 1) {
        return firstBlockDataLength_;
    }
    if (n == audioBlockCount_) {
        return lastBlockDataLength_;
    }
    return AudioDataLength(n);
}

bool V3AContainer::GetVideoFrameData(std::uint32_t n, void* memory) const {
    if (!Reading() || n == 0 || n > videoFrameCount_ || memory == nullptr) {
        return false;
    }
    Buffer b(memory, MaxVideoItemLength());
    return parser_->GetVideoFrameFromFile(&b, n - 1);
}

bool V3AContainer::GetVideoFrame2Data(std::uint32_t n, void* memory) const {
    if (!Reading() || n == 0 || n > videoFrameCount_ || memory == nullptr) {
        return false;
    }
    Buffer b(memory, MaxVideoItemLength());
    return parser_->GetVideoFrame2FromFile(&b, n - 1);
}

std::uint32_t V3AContainer::GetAudioBlock(std::uint32_t n, void* memory) const {
    if (!Reading() || n == 0 || n > audioBlockCount_ || memory == nullptr) {
        return 0;
    }
    Buffer b(memory, MaxAudioItemLength());
    return parser_->GetAudioBlockFromFile(&b, n - 1, 0);
}

std::uint32_t V3AContainer::GetAudioBlockData(std::uint32_t n, void* memory) const {
    if (!Reading() || n == 0 || n > audioBlockCount_ || memory == nullptr) {
        return 0;
    }
    // The memory must hold the largest audio item, even when the returned length is smaller.
    Buffer b(memory, mainStore_->GetMaximumAudioSize());
    const std::uint32_t read = parser_->GetAudioBlockFromFile(&b, n - 1, audioDataOffset_);
    if (read == 0) {
        return 0;
    }
    // Cuts the answer to the valid data: 4064 bytes read from a block with 4000 stored give 4000.
    return std::min(StoredAudioLength(n), read);
}

std::uint32_t V3AContainer::GetAudioBlockDataOffset(std::uint32_t n, std::uint32_t offset, std::uint32_t length,
                                                    void* memory) const {
    if (!Reading() || n == 0 || n > audioBlockCount_ || memory == nullptr) {
        return 0;
    }
    Buffer b(memory, length);
    // With audioDataOffset_ as the base, `offset` counts from the start of the audio data and not
    // from the item header.
    return parser_->GetAudioBlockOffsetFromFile(&b, n - 1, offset, length, audioDataOffset_);
}

std::uint32_t V3AContainer::GetAuxBlockData(std::uint32_t n, void* memory) const {
    if (!Reading() || n == 0 || n > auxBlockCount_ || memory == nullptr) {
        return 0;
    }
    Buffer b(memory, mainStore_->GetMaximumAuxSize());
    return parser_->GetAuxBlockFromFile(&b, n - 1);
}

namespace {

bool ItemInfo(const IndexStore& store, std::uint32_t i, std::uint64_t& position, std::uint64_t& length) {
    const std::uint32_t at = store.GetVideoOffset(i);
    const std::int32_t size = store.GetVideoSize(i);
    // Offset 0 or a size that is not positive means there is no item, and the outputs are left
    // untouched.
    if (at == 0 || size <= 0) {
        return false;
    }
    position = at;
    length = static_cast<std::uint32_t>(size);
    return true;
}

}  // namespace

bool V3AContainer::GetVideoFrameInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const {
    // Reading() is tested first because the stores exist only while a file is open.
    return Reading() && n != 0 && n <= videoFrameCount_ && ItemInfo(*mainStore_, n - 1, position, length);
}

bool V3AContainer::GetVideoFrame2Info(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const {
    return Reading() && n != 0 && n <= videoFrameCount_ && ItemInfo(*secondStore_, n - 1, position, length);
}

bool V3AContainer::GetAudioBlockInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const {
    if (!Reading() || n == 0 || n > audioBlockCount_) {
        return false;
    }
    const std::uint32_t at = mainStore_->GetAudioOffset(n - 1);
    if (at == 0 || mainStore_->GetAudioSize(n - 1) <= 0) {
        return false;
    }
    // Widened before the addition, so a block near the end of the 32-bit range does not wrap.
    position = std::uint64_t{at} + audioDataOffset_;
    length = StoredAudioLength(n);
    return true;
}

bool V3AContainer::ReduceAudioTrackLength(std::uint64_t excess, std::uint32_t& blockCount) {
    if (!Reading() || audioSampleCount_ < excess || audioBlockCount_ == 0) {
        return false;
    }
    const std::uint32_t bytesPerFrame = 4u * mainRecord_->priv.audioChannelCount;
    if (bytesPerFrame == 0) {
        return false;
    }
    const std::uint32_t lastAtStart = audioBlockCount_;
    std::uint32_t block = audioBlockCount_;
    // Takes blocks off the end until the excess is used up, moving the caller's counter in step
    // with audioBlockCount_. With 8 bytes per frame, three blocks of 1000 samples and an excess of
    // 1500, block 3 goes, and block 2 keeps 500 samples or 4000 bytes.
    while (true) {
        --audioBlockCount_;
        --blockCount;
        const std::uint32_t length = block == lastAtStart ? lastBlockDataLength_
                                     : block == 1         ? firstBlockDataLength_
                                                          : AudioDataLength(block);
        const std::uint64_t samples = length / bytesPerFrame;
        audioSampleCount_ -= std::min(samples, audioSampleCount_);
        // Strictly greater: a block that exactly equals the excess is dropped whole, and the loop
        // goes on to the one before with nothing left to remove.
        if (samples > excess) {
            ++audioBlockCount_;
            ++blockCount;
            audioSampleCount_ += samples - excess;
            lastBlockDataLength_ = static_cast<std::uint32_t>(bytesPerFrame * (samples - excess));
            // StoredAudioLength answers for block 1 from the first length, so both must agree once
            // one block is left.
            if (audioBlockCount_ == 1) {
                firstBlockDataLength_ = lastBlockDataLength_;
            }
            return true;
        }
        excess -= samples;
        // The excess used up the whole track. One block with one sample frame is kept, so the
        // track does not become empty.
        if (block == 1) {
            audioBlockCount_ = 1;
            ++blockCount;
            audioSampleCount_ = 1;
            firstBlockDataLength_ = bytesPerFrame;
            lastBlockDataLength_ = bytesPerFrame;
            return true;
        }
        --block;
    }
}

}  // namespace DUROVAV
