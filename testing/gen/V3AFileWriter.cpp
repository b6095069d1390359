/*
 * Writes a V3A file front to back, counting the bytes itself so that items can be aligned and
 * their places recorded for the index. The constructor checks the facts, creates the file and
 * writes the header. AddFrame and AddAudio go through Place, which writes and pads an item and
 * returns its entry; Finish turns the collected entries into the ending and closes the file.
 * Finish has to come last, because Write throws once the file is closed. A writer destroyed
 * without it leaves a file with no index or footer.
 */
#include "gen/V3AFileWriter.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "ByteWriter.h"

namespace v3atest::gen {

namespace {

constexpr uint32_t kV34Granule = 512;
constexpr uint32_t kV5Granule = 4096;

}  // namespace

// Walks the item by its own lengths: the metadata length at byte 94, rounded up to 32, leads to
// the block at d, whose third byte holds the tile count in its low nibble. With 100 metadata bytes
// d is 96 + 128 = 224; two tiles add 24 + 336 + 176 = 536, rounded up to 544, so the result is 768
// plus the word at d + 152.
uint32_t V5FirstSizeWord(const Bytes& item) {
    // The size test comes first because the reads reach byte 95. The shifts drop the low byte of
    // both codes, so its value does not matter.
    if (item.size() < 96 || ReadU32(item, 4) >> 8 != (Code("RDI", 0) >> 8)) return 0;
    const uint64_t d = 96 + RoundUp(ReadU16(item, 94), 32);
    // d + 156 covers the four-byte word read at d + 152.
    if (d + 156 > item.size() || item[size_t(d) + 1] != 0x14) return 0;
    const uint32_t tiles = item[size_t(d) + 2] & 0x0F;
    const uint64_t w = tiles >= 1 ? ReadU32(item, size_t(d) + 152) : 0;
    const uint64_t word = d + RoundUp(24 + 168 * uint64_t(tiles) + 176, 32) + w;
    return word > 0xFFFFFFFFu ? 0 : uint32_t(word);
}

V3AFileWriter::V3AFileWriter(const std::string& path, const FileFacts& facts)
    : path_(path), facts_(facts), version5_(facts.version >= 0x500) {
    // All checks, and the composing of the header, happen before the file is created, so rejected
    // facts leave nothing on disk.
    const uint8_t major = uint8_t(facts.version >> 8);
    if (major < 3 || major > 5) throw std::invalid_argument("file version must have major 3, 4 or 5");
    if (version5_ && (facts.trackFlags.empty() || facts.trackFlags.size() > 2))
        throw std::invalid_argument("version-5 files have one or two video tracks");
    if (facts.audioChannels > 8) throw std::invalid_argument("at most 8 audio channels");

    Bytes header;
    if (version5_) {
        HeaderV5 h;
        h.major = major;
        h.minor = uint8_t(facts.version);
        h.cameraType = facts.cameraType;
        h.alignmentBits = 12;
        h.clipUuid = facts.clipUuid;
        h.secondBlock = facts.secondBlock;
        h.privateWord = uint16_t(facts.privateWord);
        h.spareAfterCounts = 1;
        h.tracks.clear();
        for (size_t i = 0; i < facts.trackFlags.size(); ++i) {
            VideoTrackRecord r;
            r.leading = {'r', 'd', 'i', uint8_t(i + 1), 0, 0, 0, 0};
            r.width = facts.width;
            r.height = facts.height;
            r.flags = facts.trackFlags[i];
            r.spare = 2;
            r.rateDenominator = uint16_t(facts.rateDenominator);
            r.rateNumerator = facts.rateNumerator;
            h.tracks.push_back(r);
        }
        if (facts.audioChannels > 0) {
            AudioRecord a;
            uint32_t mask = 0;
            // One bit in each nibble: two channels give 0x11, eight give 0x11111111. A ninth would
            // shift by 32 bits, which is undefined, so the limit of 8 checked above must hold.
            for (uint32_t c = 0; c < facts.audioChannels; ++c) mask |= 1u << (4 * c);
            a.channelMask = mask;
            a.sampleFormat = facts.audioLittleEndian ? 0xA0 : 0x00;
            h.audio.push_back(a);
        }
        h.metadata = facts.metadata;
        header = h.Item();
        // The two bytes in front of the metadata hold its length.
        const size_t lengthAt = 8 + 60 + 24 * h.tracks.size() + 20 * h.audio.size();
        ByteWriter w(std::move(header));
        // With one track and audio the position is 8 + 60 + 24 + 20 = 112. The stored value stops
        // at 65535 instead of wrapping.
        w.PatchU16(lengthAt, uint16_t(std::min<size_t>(facts.metadata.size(), 0xFFFF)));
        header = w.Take();
    } else {
        HeaderV34 h;
        h.major = major;
        h.minor = uint8_t(facts.version);
        h.headerWord = facts.headerWord;
        h.privateWord = facts.privateWord & 0xFFFF;
        h.clipUuid = facts.clipUuid;
        h.secondBlock = facts.secondBlock;
        h.width = facts.width;
        h.height = facts.height;
        h.rateNumerator = facts.rateNumerator;
        h.rateDenominator = uint16_t(facts.rateDenominator);
        h.audioChannels = facts.audioChannels;
        h.clipName = facts.clipName.substr(0, 254);
        header = h.Item();
    }
    // Kept without the first 8 bytes of the item; Finish copies the start of it into the facts for
    // a version-5 ending.
    headerPayload_.assign(header.begin() + 8, header.end());

    // "x": never over an existing file.
    file_ = std::fopen(path.c_str(), "wbx");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path + " (it may exist already)");
    Write(header);
    // Pads the header so that the first version-5 item starts on a granule.
    if (version5_) Write(Bytes(size_t(RoundUp(position_, kV5Granule) - position_), 0));
}

V3AFileWriter::~V3AFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void V3AFileWriter::Write(const uint8_t* bytes, size_t n) {
    if (file_ == nullptr) throw std::logic_error("file already finished");
    if (n != 0 && std::fwrite(bytes, 1, n, file_) != n) throw std::runtime_error("cannot write " + path_);
    position_ += n;
    if (position_ > 0xFFFFFFFFull) throw std::length_error("V3A files stay below 4 GiB: " + path_);
}

// The cast loses nothing, since Write throws as soon as the position no longer fits 32 bits.
uint32_t V3AFileWriter::Position32() const { return uint32_t(position_); }

// The position is taken before the item is written, and the length leaves out the padding that
// follows. The first size word starts as the item length; AddFrame replaces it for version 5.
Placed V3AFileWriter::Place(const Bytes& item) {
    Placed e;
    e.position = Position32();
    e.length = uint32_t(item.size());
    e.firstSizeWord = e.length;
    Write(item);
    if (version5_) {
        Write(Bytes(size_t(RoundUp(position_, kV5Granule) - position_), 0));
    } else if (position_ % kV34Granule != 0) {
        uint32_t q = kV34Granule - uint32_t(position_ % kV34Granule);
        // A gap below 8 bytes is too short for a padding item, so it grows by a whole granule: at
        // position 1020 the gap of 4 becomes 516 and ends at 1536.
        if (q < 8) q += kV34Granule;
        Write(PaddingItem(q));
    }
    return e;
}

void V3AFileWriter::AddFrame(const Bytes& item, int slot) {
    if (slot < 0 || slot > 1 || (slot == 1 && (!version5_ || facts_.trackFlags.size() < 2)))
        throw std::invalid_argument("no such video track in this file");
    Placed e = Place(item);
    if (version5_) {
        e.firstSizeWord = V5FirstSizeWord(item);
        // Each added frame overwrites these values, whichever track it belongs to, so the footer
        // describes the frame added last. Metadata is taken only when it lies wholly inside the
        // item.
        if (item.size() >= 96) {
            const size_t m = ReadU16(item, 94);
            if (96 + m <= item.size())
                lastFrameMetadata_.assign(item.begin() + 96, item.begin() + 96 + std::ptrdiff_t(m));
            lastFrameNumber_ = ReadU64(item, 72);
        }
    } else if (item.size() >= 16) {
        lastFrameNumber_ = ReadU32(item, 12);
    }
    placed_.frames[slot].push_back(e);
}

void V3AFileWriter::AddAudio(const Bytes& item) { placed_.audio.push_back(Place(item)); }

void V3AFileWriter::Finish(const FileEnding& ending) {
    EndingFacts facts;
    if (version5_) {
        facts.tracks = facts_.trackFlags.size();
        facts.indexLeading.assign(headerPayload_.begin(), headerPayload_.begin() + 56);
        facts.lastFrameNumber = lastFrameNumber_;
        facts.footerTrailing = lastFrameMetadata_;
        facts.footerSpare = 1;
    }
    std::vector<Placed> indexItems;
    // The ending is composed for the current position; writing it moves position_ on to the full
    // file size, which the cut below relies on.
    Write(ComposeEnding(version5_, position_, kV5Granule, placed_, ending, facts, indexItems));
    const bool failed = std::fclose(file_) != 0;
    // Cleared before the throw, because the stream is gone even when fclose fails and the
    // destructor must not close it again.
    file_ = nullptr;
    if (failed) throw std::runtime_error("cannot write " + path_);
    // The cut waits until the file is closed, so no buffered bytes can be written after it. A cut
    // larger than the file leaves it empty.
    if (ending.cutBytes > 0)
        std::filesystem::resize_file(path_, position_ - std::min<uint64_t>(ending.cutBytes, position_));
}

}  // namespace v3atest::gen
