// The writing side of V3AContainer: header from the first frame, frames patched and padded, and at the
// close the index items and the footer.

#include "core/V3AContainer.h"

#include "core/ByteOrder.h"
#include "core/FileKinds.h"
#include "core/IndexStore.h"
#include "core/PAL.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace DUROVAV {

namespace {

// Two-track files below this version carry the track numbers the other way round; Create turns
// this into exchangeTracks_.
constexpr std::uint32_t kFirstUnexchanged = 0x509;
constexpr std::uint32_t kHeaderBufferSize = 4096;
constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kV34Header = 324;
constexpr std::uint32_t kV34Sector = 512;
// This also guarantees that the bytes BuildHeaderV34 copies and WriteFrameV34 patches, the highest
// at offset 19, are inside the frame.
constexpr std::uint32_t kV34MinimumFrame = 512;
// Two audio items of 512 bytes and the 56-byte footer: 512 + 512 + 56 = 1080.
constexpr std::uint32_t kV34AudioItemsAndFooter = 1080;
constexpr std::uint32_t kV34Footer = 56;
// The name starts at header byte 67, so at most it ends at 321 and leaves three zero bytes before
// the header's end at 324.
constexpr std::uint32_t kV34NameBytes = 254;
constexpr std::uint64_t kV34FileLimit = 0x7FFFE000;
// Both limits stay below 2^32, which lets bytesWritten_ and the stored positions be 32-bit values.
constexpr std::uint64_t kV5FileLimit = 0xFFFFE000;
// Frame item offsets.
constexpr std::uint32_t kFrameTrackFlags = 92;
constexpr std::uint32_t kFrameMetadataLength = 94;
constexpr std::uint32_t kFrameData = 96;
constexpr std::uint32_t kFrameNumber = 72;
constexpr std::uint8_t kCompressedSignature = 0x14;

constexpr std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
    // Rounds up to a multiple that must not be zero: 5000 with 4096 gives 8192, and 4096 stays
    // 4096.
    return (value + multiple - 1) / multiple * multiple;
}

// Zeros for padding, so that nothing is written past the caller's frame bytes.
const std::uint8_t kZeros[kBlock] = {};

}  // namespace

std::uint32_t GetLength1(const std::uint8_t* item, std::uint32_t size) {
    if (item == nullptr || size < kFrameData) {
        return 0;
    }
    // The metadata length is padded to 32 bytes before the component begins: 100 becomes 128, so
    // `data` is 96 + 128 = 224.
    const std::uint64_t metadata = RoundUp(LoadBE16(item + kFrameMetadataLength), 32);
    const std::uint64_t data = kFrameData + metadata;
    // Three bytes past `data` must exist before the signature and the tile byte are read.
    if (data + 3 > size || item[data + 1] != kCompressedSignature) {
        return 0;
    }
    const std::uint32_t tiles = item[data + 2] & 0x0F;
    std::uint64_t word = 0;
    if (tiles >= 1) {
        // The size word ends at data + 156, further than the check above covers, so it needs its
        // own test. With no tiles the word stays 0.
        if (data + 156 > size) {
            return 0;
        }
        word = LoadBE32(item + data + 152);
    }
    // With one tile the header is 24 + 168 + 176 = 368, rounded to 384. For `data` 224 and a word
    // of 1000 the result is 1608. The sums are 64-bit, so a large word cannot wrap below the size
    // test.
    const std::uint64_t header = RoundUp(24 + 168 * std::uint64_t{tiles} + 176, 32);
    const std::uint64_t length = data + header + word;
    // The word points into the frame: past its end the frame is damaged.
    return length > size ? 0 : static_cast<std::uint32_t>(length);
}

// FileFull asks here for its limit, so a derived class that replaces this changes when files count
// as full.
std::uint64_t V3AContainer::FileLengthLimit(bool version5) const { return version5 ? kV5FileLimit : kV34FileLimit; }

bool V3AContainer::CheckFrame(const VideoTrack& frame, bool version5, std::uint32_t& firstSizeWord) {
    firstSizeWord = 0;
    if (frame.data == nullptr || frame.size == 0) {
        return false;
    }
    if (!version5) {
        // The size word stays 0 here, as WriteFrameV34 has no use for it.
        return frame.size >= kV34MinimumFrame;
    }
    // WriteFrameV5 copies the metadata with its length word to byte 94 of the 4096-byte header
    // buffer, so 94 + 2 + length must fit. That allows at most 4000 bytes of metadata.
    if (frame.size < kFrameData || LoadBE16(frame.data + kFrameMetadataLength) + kFrameData > kHeaderBufferSize) {
        return false;
    }
    firstSizeWord = GetLength1(frame.data, frame.size);
    return firstSizeWord != 0;
}

void V3AContainer::ReleaseWriting() {
    // Without the main list Writing() is false, so AddImageBlock refuses further frames.
    mainList_.reset();
    secondList_.reset();
    headerBuffer_.reset();
}

bool V3AContainer::WriteBytes(const std::uint8_t* bytes, std::uint32_t n) { return file_.WriteToFile(bytes, n); }

bool V3AContainer::WriteZeros(std::uint32_t n) {
    while (n > 0) {
        // The zero table is one block long, so longer runs go out in pieces: 5000 is written as
        // 4096 and 904. The caller adds the bytes to bytesWritten_ itself.
        const std::uint32_t chunk = std::min<std::uint32_t>(n, kBlock);
        if (!WriteBytes(kZeros, chunk)) {
            return false;
        }
        n -= chunk;
    }
    return true;
}

std::uint32_t V3AContainer::Create(const char* path, std::uint32_t version, const std::uint8_t* clipUUID,
                                   const std::uint8_t* secondBlock, std::uint32_t privateWord,
                                   std::uint64_t firstFrameNumber, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t rateNumerator, std::uint32_t rateDenominator, std::uint32_t headerWord,
                                   const char* clipName, VideoTrack first, const VideoTrack* second) {
    // The argument checks come before CloseFile, so a refused call leaves the file already open as
    // it was.
    if (path == nullptr) {
        return 1;
    }
    const bool version5 = version >= kFirstVersion5;
    if (firstFrameNumber == 0 || clipUUID == nullptr || secondBlock == nullptr || privateWord == 0 ||
        (second != nullptr && !version5)) {
        return 4;
    }
    // The header is built from the frames: they must hold what it copies.
    std::uint32_t unused = 0;
    if (!CheckFrame(first, version5, unused) || (second != nullptr && !CheckFrame(*second, version5, unused))) {
        return 4;
    }
    if (version5) {
        const VideoTrack& metadataSource = second != nullptr ? *second : first;
        // The header holds 68 fixed bytes, 24 for each track and the metadata with its 2-byte
        // length: 94 or 118 plus the metadata. With two tracks this is stricter than CheckFrame,
        // stopping at 3978 bytes instead of 4000.
        const std::uint32_t headerLength =
            LoadBE16(metadataSource.data + kFrameMetadataLength) + (second != nullptr ? 118u : 94u);
        if (headerLength > kHeaderBufferSize) {
            return 4;
        }
    }
    // Finishes any file still being written, index and footer included, before the new path is
    // tested.
    CloseFile();
    if (PAL::PathExists(path)) {
        return 1;
    }
    if (!file_.CreateFileForWrite(path)) {
        // The path may have appeared since the test above, and the second test tells that case
        // from a plain failure to create.
        return PAL::PathExists(path) ? 1 : 2;
    }

    bytesWritten_ = 0;
    nextFrameNumber_ = firstFrameNumber;
    privateWord_ = privateWord;
    version_ = version;
    std::memcpy(clipUUID_, clipUUID, sizeof clipUUID_);
    std::memcpy(secondBlock_, secondBlock, sizeof secondBlock_);
    // For version 5 with another private word the maxima carry over from the previous file written
    // by this object, so the footer then reports the largest frame across those files.
    if (!version5 || privateWord == 1) {
        largestMainFrame_ = 0;
        largestSecondFrame_ = 0;
    }
    fileFull_ = 0;
    exchangeTracks_ = version < kFirstUnexchanged && second != nullptr ? 1 : 0;
    try {
        mainList_ = std::make_unique<TempIndexStore>();
        // Whether this list exists also records that the file has two tracks; AddImageBlock holds
        // each call to that.
        if (second != nullptr) {
            secondList_ = std::make_unique<TempIndexStore>();
        }
        headerBuffer_ = std::make_unique<Buffer>(kHeaderBufferSize, 0, nullptr);
    } catch (const std::bad_alloc&) {
        ReleaseWriting();
        file_.CloseFile();
        return 3;
    }
    // The memset and the header builders write on the assumption of the full 4096 bytes, so the
    // size is confirmed first.
    if (headerBuffer_->GetBufferSize() != kHeaderBufferSize) {
        ReleaseWriting();
        file_.CloseFile();
        return 3;
    }
    std::memset(headerBuffer_->GetDataPointer(), 0, kHeaderBufferSize);
    // Version 5 writes the whole zero-padded block, so the first frame starts at 4096 and
    // positions can be stored in blocks. The older layout writes only 324 bytes and reaches a
    // sector boundary with the padding after the first frame.
    std::uint32_t headerLength = kHeaderBufferSize;
    if (version5) {
        BuildHeaderV5(first, second, width, height, rateNumerator, rateDenominator);
    } else {
        BuildHeaderV34(first, width, height, rateNumerator, rateDenominator, headerWord, clipName);
        headerLength = kV34Header;
    }
    if (!WriteBytes(headerBuffer_->GetDataPointer(), headerLength)) {
        return 3;
    }
    bytesWritten_ = headerLength;
    return 0;
}

void V3AContainer::BuildHeaderV34(const VideoTrack& first, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t rateNumerator, std::uint32_t rateDenominator, std::uint32_t headerWord,
                                  const char* clipName) {
    std::uint8_t* h = headerBuffer_->GetDataPointer();
    StoreBE32(h, kV34Header);
    StoreBE32(h + 4, FourCC("DOZ1"));
    h[8] = first.data[16];
    h[9] = first.data[17];
    StoreBE16(h + 10, TwoCC("R1"));
    StoreBE32(h + 12, headerWord);
    // Only the low 16 bits of the private word are kept in this header.
    StoreBE32(h + 16, privateWord_ & 0xFFFF);
    std::memcpy(h + 20, clipUUID_, 16);
    std::memcpy(h + 36, secondBlock_, 16);
    StoreBE32(h + 52, width);
    StoreBE32(h + 56, height);
    StoreBE32(h + 60, rateNumerator);
    StoreBE16(h + 64, static_cast<std::uint16_t>(rateDenominator));
    h[66] = 0;
    if (clipName != nullptr) {
        // The buffer was cleared beforehand, so a shorter name is followed by zeros, and a longer
        // one is cut at 254 bytes.
        std::memcpy(h + 67, clipName, strnlen(clipName, kV34NameBytes));
    }
}

void V3AContainer::BuildHeaderV5(const VideoTrack& first, const VideoTrack* second, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t rateNumerator, std::uint32_t rateDenominator) {
    std::uint8_t* h = headerBuffer_->GetDataPointer();
    // The frame's first 64 bytes serve as a template. What is not overwritten below, such as bytes
    // 8 to 14, stays as in the frame, and CloseCreateV5 later copies bytes 8 to 63 into each index
    // item.
    std::memcpy(h, first.data, 64);
    const std::uint32_t tracks = second != nullptr ? 2 : 1;
    const VideoTrack& metadataSource = second != nullptr ? *second : first;
    const std::uint16_t metadataLength = LoadBE16(metadataSource.data + kFrameMetadataLength);
    const std::uint32_t length = metadataLength + (tracks == 2 ? 118u : 94u);
    StoreBE32(h, length);
    StoreBE32(h + 4, FourCC("DOZ2"));
    h[15] = 0;
    std::memcpy(h + 16, clipUUID_, 16);
    std::memcpy(h + 32, secondBlock_, 16);
    StoreBE16(h + 48, static_cast<std::uint16_t>(privateWord_));
    h[64] = static_cast<std::uint8_t>(tracks);
    h[65] = 0;
    h[66] = 0;
    h[67] = 1;
    for (std::uint32_t i = 0; i < tracks; ++i) {
        std::uint8_t* r = h + 68 + 24 * i;
        StoreBE32(r, FourCC("rdi", static_cast<std::uint8_t>(i + 1)));
        StoreBE32(r + 4, 0);
        StoreBE32(r + 8, width);
        StoreBE32(r + 12, height);
        // Record i describes the track numbered i + 1. Without exchange record 0 takes its flags
        // from the first frame; with exchange record 0 takes them from the second and record 1
        // from the first.
        const VideoTrack& flagsSource = (i == exchangeTracks_ || second == nullptr) ? first : *second;
        r[16] = flagsSource.data[kFrameTrackFlags];
        r[17] = 2;
        StoreBE16(r + 18, static_cast<std::uint16_t>(rateDenominator));
        StoreBE32(r + 20, rateNumerator);
    }
    // The two extra bytes are the metadata's own length word, which is copied along with it.
    std::memcpy(h + 68 + 24 * tracks, metadataSource.data + kFrameMetadataLength, metadataLength + 2u);
}

bool V3AContainer::FileFull(const VideoTrack& first, const VideoTrack* second) const {
    const std::uint64_t count = mainList_->GetCount();
    const std::uint64_t size = first.size;
    if (version_ < kFirstVersion5) {
        std::uint64_t padding = 0;
        if (size % kV34Sector != 0) {
            padding = kV34Sector - size % kV34Sector;
            // Follows the rule in WriteFrameV34: a padding item needs 8 bytes for its header, so a
            // smaller gap grows by a sector.
            if (padding < 8) {
                padding += kV34Sector;
            }
        }
        // `a` covers the frame, its padding and one index table, and `b` adds the other table.
        // With 10 frames so far and a new one of 1000 bytes, the padding is 24, `a` is 1072
        // rounded to 1536 and `b` is 1584 rounded to 2048.
        const std::uint64_t a = RoundUp(4 * count + size + padding + 8, kV34Sector);
        const std::uint64_t b = RoundUp(4 * count + a + 8, kV34Sector);
        return bytesWritten_ + b + kV34AudioItemsAndFooter > FileLengthLimit(false);
    }
    // Where the file ends when this frame is its last: the frames, then each track's index item holding the new
    // record, padded on its own, then the footer block.
    std::uint64_t end = bytesWritten_ + RoundUp(size, kBlock) + RoundUp(12 * (count + 1) + 68, kBlock) + kBlock;
    // The second track adds its own padded frame and its own index item; the footer block is
    // shared and already counted.
    if (second != nullptr && secondList_ != nullptr) {
        end += RoundUp(second->size, kBlock) + RoundUp(12 * (secondList_->GetCount() + 1) + 68, kBlock);
    }
    return end > FileLengthLimit(true);
}

std::uint32_t V3AContainer::AddImageBlock(VideoTrack first, const VideoTrack* second) {
    if (!Writing() || first.data == nullptr || first.size == 0 ||
        (second != nullptr && (second->data == nullptr || second->size == 0))) {
        return 3;
    }
    const bool version5 = version_ >= kFirstVersion5;
    if (second != nullptr && !version5) {
        return 3;
    }
    // The tracks given must match those at Create, because a missing frame would leave the two
    // lists with different counts.
    if ((second != nullptr) != (secondList_ != nullptr)) {
        return 4;
    }
    // The whole pair is checked before either frame is written.
    std::uint32_t firstSizeWord = 0;
    std::uint32_t secondSizeWord = 0;
    if (!CheckFrame(first, version5, firstSizeWord) ||
        (second != nullptr && !CheckFrame(*second, version5, secondSizeWord))) {
        return 3;
    }
    // Tested before any byte is written, so the refused frame can still go into another file. The
    // flag only selects the footer identifier.
    if (FileFull(first, second)) {
        fileFull_ = 1;
        return 1;
    }
    // The second track goes first, which leaves the first track's metadata in the header buffer
    // for the footer. If the first frame then fails, the list counts differ and CloseCreate writes
    // no index.
    if (second != nullptr && !WriteFrameV5(*second, true, secondSizeWord)) {
        return 2;
    }
    const bool written = version5 ? WriteFrameV5(first, false, firstSizeWord) : WriteFrameV34(first);
    if (!written) {
        return 2;
    }
    // Both frames of a pair carry the same number, so it advances once, after both are written.
    ++nextFrameNumber_;
    return 0;
}

bool V3AContainer::WriteFrameV34(const VideoTrack& frame) {
    // The fields are patched in the caller's memory, so the caller's frame is changed afterwards.
    std::uint8_t* item = frame.data;
    StoreBE32(item, frame.size);
    StoreBE32(item + 4, FourCC("DOZV"));
    StoreBE32(item + 12, static_cast<std::uint32_t>(nextFrameNumber_));
    item[18] = 0;
    item[19] = 0;
    if (!WriteBytes(item, frame.size)) {
        return false;
    }
    // Recorded before bytesWritten_ moves on, since the index needs the position where the item
    // starts.
    mainList_->AddIndex(bytesWritten_, frame.size, 0);
    bytesWritten_ += frame.size;
    largestMainFrame_ = std::max(largestMainFrame_, frame.size);
    const std::uint32_t remainder = bytesWritten_ % kV34Sector;
    if (remainder != 0) {
        std::uint32_t padding = kV34Sector - remainder;
        // The padding is itself an item with an 8-byte header. If the file ends at 1020, the gap
        // is 4, so 516 bytes are written and the next item starts at 1536.
        if (padding < 8) {
            padding += kV34Sector;
        }
        std::uint8_t header[8];
        StoreBE32(header, padding);
        StoreBE32(header + 4, FourCC("RPAD"));
        if (!WriteBytes(header, 8) || !WriteZeros(padding - 8)) {
            return false;
        }
        bytesWritten_ += padding;
    }
    return true;
}

bool V3AContainer::WriteFrameV5(const VideoTrack& frame, bool secondTrack, std::uint32_t firstSizeWord) {
    std::uint8_t* item = frame.data;
    const std::uint16_t metadataLength = LoadBE16(item + kFrameMetadataLength);
    // Keeps the latest metadata for the footer. The file header is already written, and the index
    // items copy only bytes below 64, so overwriting the buffer from byte 94 disturbs neither.
    std::memcpy(headerBuffer_->GetDataPointer() + kFrameMetadataLength, item + kFrameMetadataLength,
                metadataLength + 2u);
    std::uint8_t trackByte = secondTrack ? 2 : 1;
    if (exchangeTracks_ != 0) {
        // This mapping must agree with the record order in BuildHeaderV5 and with the index order
        // in CloseCreateV5.
        trackByte = secondTrack ? 1 : 2;
    }
    StoreBE32(item, frame.size);
    StoreBE32(item + 4, FourCC("RDI", trackByte));
    item[15] = 0;
    std::memcpy(item + 16, clipUUID_, 16);
    std::memcpy(item + 32, secondBlock_, 16);
    StoreBE16(item + 48, static_cast<std::uint16_t>(privateWord_));
    StoreBE64(item + kFrameNumber, nextFrameNumber_);
    // Fills up to the next block, so that the following item starts on a 4096-byte boundary: a
    // frame of 5000 bytes gets 3192 zeros.
    const std::uint32_t padding = static_cast<std::uint32_t>(RoundUp(frame.size, kBlock) - frame.size);
    if (!WriteBytes(item, frame.size) || !WriteZeros(padding)) {
        return false;
    }
    TempIndexStore& list = secondTrack ? *secondList_ : *mainList_;
    // The size word takes the place of the item length, and the real length goes into the third
    // field; CloseCreateV5 writes them out in that order.
    list.AddIndex(bytesWritten_, firstSizeWord, frame.size);
    bytesWritten_ += frame.size + padding;
    std::uint32_t& largest = secondTrack ? largestSecondFrame_ : largestMainFrame_;
    largest = std::max(largest, frame.size);
    return true;
}

std::uint32_t V3AContainer::FooterId() const {
    // A full file takes precedence over the other cases. Create refuses a private word of 0, so
    // the next test matches just the value 1.
    if (fileFull_ != 0) {
        return FourCC("REOF");
    }
    if (privateWord_ < 2) {
        return FourCC("REOB");
    }
    return version_ >= kFirstVersion5 ? FourCC("REOC") : FourCC("REOS");
}

void V3AContainer::CloseCreate() {
    if (mainList_ == nullptr) {
        ReleaseWriting();
        return;
    }
    // An index is written only if there is at least one frame and both tracks have equally many,
    // because one frame count serves both tracks.
    const bool complete =
        mainList_->GetCount() != 0 && (secondList_ == nullptr || secondList_->GetCount() == mainList_->GetCount());
    if (complete) {
        try {
            if (version_ >= kFirstVersion5) {
                CloseCreateV5();
            } else {
                CloseCreateV34();
            }
        } catch (const std::bad_alloc&) {
            // Without memory for the index the file ends without index and footer.
        }
    }
    ReleaseWriting();
}

void V3AContainer::CloseCreateV34() {
    const std::uint32_t n = mainList_->GetCount();
    // Each table has an 8-byte header and four bytes per frame: 126 frames fill 512 bytes exactly,
    // and 127 need 1024.
    const auto tableLength = static_cast<std::uint32_t>(RoundUp(4 * std::uint64_t{n} + 8, kV34Sector));
    Buffer offsets(tableLength, 0, nullptr);
    Buffer sizes(tableLength, 0, nullptr);
    // If the tables cannot be held, a single 512-byte padding item is written and the file gets
    // neither index nor footer.
    if (offsets.GetBufferSize() != tableLength || sizes.GetBufferSize() != tableLength) {
        std::uint8_t header[8];
        StoreBE32(header, kV34Sector);
        StoreBE32(header + 4, FourCC("RPAD"));
        if (WriteBytes(header, 8)) {
            WriteZeros(kV34Sector - 8);
        }
        return;
    }
    std::uint8_t* o = offsets.GetDataPointer();
    std::uint8_t* s = sizes.GetDataPointer();
    std::memset(o, 0, tableLength);
    std::memset(s, 0, tableLength);
    StoreBE32(o, tableLength);
    StoreBE32(o + 4, FourCC("RDVO"));
    StoreBE32(s, tableLength);
    StoreBE32(s + 4, FourCC("RDVS"));
    for (std::uint32_t i = 0; i < n; ++i) {
        const TempIndexRecord record = mainList_->GetItem(i);
        StoreBE32(o + 8 + 4 * i, record.position);
        StoreBE32(s + 8 + 4 * i, record.length);
    }
    // The four positions are worked out ahead and hold only if the items are written in this
    // order: offsets, sizes, audio offsets, audio sizes.
    const std::uint32_t videoOffsets = bytesWritten_;
    const std::uint32_t videoSizes = videoOffsets + tableLength;
    const std::uint32_t audioOffsets = videoSizes + tableLength;
    const std::uint32_t audioSizes = audioOffsets + kV34Sector;
    if (!WriteBytes(o, tableLength) || !WriteBytes(s, tableLength)) {
        return;
    }
    // No audio is written, so both audio tables are a header followed by zeros, and the audio
    // count in the footer is 0.
    std::uint8_t audioItem[8];
    StoreBE32(audioItem, kV34Sector);
    StoreBE32(audioItem + 4, FourCC("RDAO"));
    if (!WriteBytes(audioItem, 8) || !WriteZeros(kV34Sector - 8)) {
        return;
    }
    StoreBE32(audioItem + 4, FourCC("RDAS"));
    if (!WriteBytes(audioItem, 8) || !WriteZeros(kV34Sector - 8)) {
        return;
    }
    std::uint8_t footer[kV34Footer] = {};
    StoreBE32(footer, kV34Footer);
    StoreBE32(footer + 4, FooterId());
    StoreBE32(footer + 8, videoOffsets);
    StoreBE32(footer + 12, videoSizes);
    StoreBE32(footer + 16, audioOffsets);
    StoreBE32(footer + 20, audioSizes);
    StoreBE32(footer + 24, n);
    StoreBE32(footer + 28, 0);
    // The total file length, counting the two audio items and this footer.
    StoreBE32(footer + 32, audioOffsets + kV34AudioItemsAndFooter);
    StoreBE32(footer + 36, largestMainFrame_);
    if (WriteBytes(footer, kV34Footer)) {
        bytesWritten_ = audioOffsets + kV34AudioItemsAndFooter;
    }
}

void V3AContainer::CloseCreateV5() {
    const std::uint32_t tracks = secondList_ != nullptr ? 2 : 1;
    const std::uint32_t n = mainList_->GetCount();
    // Twelve bytes per frame after a 68-byte header: 335 frames give 4088 and fit one block, while
    // 336 give 4100 and take two.
    const std::uint64_t indexLength = 12 * std::uint64_t{n} + 68;
    const std::uint64_t padded = RoundUp(indexLength, kBlock);
    // The buffer size is a 32-bit value, so a larger index is given up before the cast could cut
    // it.
    if (padded > 0xFFFFFFFFu) {
        return;
    }
    Buffer index(static_cast<std::uint32_t>(padded), 0, nullptr);
    if (index.GetBufferSize() != padded) {
        return;
    }
    const std::uint8_t* header = headerBuffer_->GetDataPointer();
    std::uint32_t indexPositions[2] = {};
    for (std::uint32_t k = 0; k < tracks; ++k) {
        // The items go out in the order of the track numbers. With exchanged tracks item 0 is
        // built from the second list and item 1 from the main one.
        const bool secondTrack = tracks == 2 && k != exchangeTracks_;
        const TempIndexStore& list = secondTrack ? *secondList_ : *mainList_;
        std::uint8_t* x = index.GetDataPointer();
        // One buffer serves both tracks, so what the previous one left has to be cleared.
        std::memset(x, 0, index.GetBufferSize());
        std::memcpy(x + 8, header + 8, 56);
        // The stored length leaves out the padding, although the whole padded buffer is written.
        StoreBE32(x, static_cast<std::uint32_t>(indexLength));
        StoreBE32(x + 4, FourCC("RII", static_cast<std::uint8_t>(k + 1)));
        x[64] = 2;
        for (std::uint32_t i = 0; i < n; ++i) {
            const TempIndexRecord record = list.GetItem(i);
            std::uint8_t* entry = x + 68 + 12 * std::uint64_t{i};
            // Positions are counted in blocks, so byte 8192 becomes 2. This loses nothing because
            // the header, frames and index items are each padded to whole blocks.
            StoreBE32(entry, record.position / kBlock);
            StoreBE32(entry + 4, record.length);
            StoreBE32(entry + 8, record.third);
        }
        indexPositions[k] = bytesWritten_;
        if (!WriteBytes(x, index.GetBufferSize())) {
            return;
        }
        bytesWritten_ += index.GetBufferSize();
    }

    // By now this is the metadata of the last frame written, no longer that of the file header.
    const std::uint16_t metadataLength = LoadBE16(header + kFrameMetadataLength);
    // 80 fixed bytes, 24 per track and the metadata with its length word: 100 bytes of metadata
    // and two tracks give 230.
    const std::uint32_t footerLength = metadataLength + 24 * tracks + 82;
    // Readers look for the footer 4096 bytes before the end: a longer one would never be found.
    if (footerLength > kBlock) {
        return;
    }
    std::uint8_t footer[kBlock] = {};
    StoreBE32(footer, footerLength);
    StoreBE32(footer + 4, FooterId());
    // The file length once this footer block is written; FileFull reserved the block, so the sum
    // stays within 32 bits.
    StoreBE32(footer + 68, bytesWritten_ + kBlock);
    footer[76] = static_cast<std::uint8_t>(tracks);
    footer[77] = 0;
    footer[78] = 0;
    footer[79] = 1;
    for (std::uint32_t k = 0; k < tracks; ++k) {
        const bool secondTrack = tracks == 2 && k != exchangeTracks_;
        std::uint8_t* r = footer + 80 + 24 * k;
        StoreBE32(r, FourCC("rdi", static_cast<std::uint8_t>(k + 1)));
        StoreBE32(r + 4, indexPositions[k] / kBlock);
        StoreBE32(r + 8, secondTrack ? largestSecondFrame_ : largestMainFrame_);
        StoreBE32(r + 12, n);
        // The counter already points at the next frame, so one less is the number of the last
        // frame written.
        StoreBE64(r + 16, nextFrameNumber_ - 1);
    }
    std::memcpy(footer + 80 + 24 * tracks, header + kFrameMetadataLength, metadataLength + 2u);
    // The full block is written whatever the footer's own length, which puts its start exactly
    // 4096 bytes before the end.
    if (WriteBytes(footer, kBlock)) {
        bytesWritten_ += kBlock;
    }
}

}  // namespace DUROVAV
