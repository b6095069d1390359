#pragma once
// Writes one V3A file item by item straight to disk: header, frames and audio blocks in the order given, then
// the index items and the footer (or the damaged ending asked for).
//
// Versions 3 and 4: items follow each other, each padded with an "RPAD" item to a multiple of 512 bytes;
// "RDVO", "RDVS", "RDAO" and "RDAS" tables and a 56-byte footer close the file.
// Version 5: items start on multiples of 4096 bytes (zero gaps); one "RII" per track and an "RIA" for audio
// (entries: position / 4096, the frame's first size word, the item length) and a footer in the last 4096 bytes
// that carries the latest frame's metadata.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "V3AFile.h"
#include "V3AItems.h"

namespace v3atest::gen {

struct FileFacts {
    uint16_t version = 0x501;  // (major << 8) | minor
    Uuid clipUuid{};
    Uuid secondBlock{};
    uint32_t privateWord = 1;  // the file's number in its clip
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rateNumerator = 24;
    uint32_t rateDenominator = 1;
    uint32_t headerWord = 0;                // versions 3/4
    std::string clipName;                   // versions 3/4 (version 5 carries it in the metadata)
    uint8_t cameraType = 2;                 // version 5, at most 10
    std::vector<uint8_t> trackFlags{0x11};  // version 5: one byte per video track record
    uint8_t audioChannels = 0;
    bool audioLittleEndian = false;  // version 5: sample-format byte 0xA0
    MetadataItems metadata;          // version 5 header metadata
};

class V3AFileWriter {
public:
    // Creates the file (never over an existing one) and writes its header.
    V3AFileWriter(const std::string& path, const FileFacts& facts);
    ~V3AFileWriter();
    V3AFileWriter(const V3AFileWriter&) = delete;
    V3AFileWriter& operator=(const V3AFileWriter&) = delete;

    // A frame item of track slot 0 or 1 (its identifier is the item's own).
    void AddFrame(const Bytes& item, int slot = 0);
    void AddAudio(const Bytes& item);
    // Index items and footer as `ending` says (counts, damage, cut), then closes the file.
    void Finish(const FileEnding& ending);

    const std::string& Path() const { return path_; }

private:
    void Write(const uint8_t* bytes, size_t n);
    void Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }
    Placed Place(const Bytes& item);
    uint32_t Position32() const;

    std::string path_;
    FileFacts facts_;
    bool version5_ = false;
    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    Bytes headerPayload_;
    PlacedItems placed_;
    Bytes lastFrameMetadata_;  // version 5: metadata of the latest frame (for the footer)
    uint64_t lastFrameNumber_ = 0;
};

// The first size word of a version-5 frame item: where its last component's data starts (0 when the item does
// not hold a version-5 frame).
uint32_t V5FirstSizeWord(const Bytes& item);

}  // namespace v3atest::gen
