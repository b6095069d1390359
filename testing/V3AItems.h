#pragma once
// The V3A byte builder: items of both file families written from their layout tables.
//
// Every item kind is a plain struct whose fields are the layout's fields (defaults give a valid item);
// Payload() answers the bytes after the 8-byte item header and Item() the whole item. Damaged forms come
// from the override fields (a count or length field that disagrees with the bytes) and from the helpers
// at the end (cut short, any length field).
//
// Offsets below are payload offsets unless said otherwise; every integer is big-endian.

#include "ByteWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v3atest {

using Uuid = std::array<std::uint8_t, 16>;

constexpr std::uint32_t kItemHeader = 8;
constexpr std::uint32_t kBrokenDOZ1Length = 0x0100013C + 8;  // "DOZ1" size quirk: reads this, is 324 long
constexpr std::uint16_t kCameraR1 = 0x5231;
constexpr std::uint16_t kCameraR2 = 0x5232;
extern const Uuid kMetadataBoxUuid;  // identifier of the version-3 "uuid" metadata box

// ---- framing ---------------------------------------------------------------------------------------

// u32 length (this 8-byte header included), u32 identifier, payload.
Bytes Item(std::uint32_t id, const Bytes& payload);
// The same with any value in the length field.
Bytes ItemWithLengthField(std::uint32_t id, const Bytes& payload, std::uint32_t lengthField);
// The first `keep` bytes.
Bytes CutShort(const Bytes& bytes, std::size_t keep);
// A copy with one field replaced.
Bytes WithU8(Bytes bytes, std::size_t offset, std::uint8_t value);
Bytes WithU16(Bytes bytes, std::size_t offset, std::uint16_t value);
Bytes WithU32(Bytes bytes, std::size_t offset, std::uint32_t value);
// An "RPAD" padding item of exactly `length` bytes (at least 8), zero payload.
Bytes PaddingItem(std::uint32_t length);

// ---- tagged metadata: u16 length (4-byte header included), u16 id, payload ---------------------------

class MetadataItems {
public:
    MetadataItems& Add(std::uint16_t id, const Bytes& payload);
    // Any value in the length field (0 to 3 run to the end of the stream; past the end is clamped).
    MetadataItems& AddWithLengthField(std::uint16_t id, const Bytes& payload, std::uint16_t lengthField);
    MetadataItems& U8(std::uint16_t id, std::uint8_t v);
    MetadataItems& U16(std::uint16_t id, std::uint16_t v);
    MetadataItems& U32(std::uint16_t id, std::uint32_t v);
    MetadataItems& U64(std::uint16_t id, std::uint64_t v);
    MetadataItems& Float(std::uint16_t id, float v);
    MetadataItems& Floats(std::uint16_t id, std::initializer_list<float> values);
    // The text's bytes, not terminated.
    MetadataItems& Text(std::uint16_t id, const std::string& text);
    MetadataItems& Raw(const Bytes& bytes);

    const Bytes& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

// ---- headers ---------------------------------------------------------------------------------------

// "DOZ1", 316-byte payload (versions 3 and 4).
struct HeaderV34 {
    std::uint8_t major = 3;
    std::uint8_t minor = 0;
    std::uint16_t cameraType = kCameraR1;  // offset 2
    std::uint32_t headerWord = 0;          // 4
    std::uint32_t privateWord = 1;         // 8
    Uuid clipUuid{};                       // 12
    Uuid secondBlock{};                    // 28
    std::uint32_t width = 4096;            // 44
    std::uint32_t height = 2160;           // 48
    std::uint32_t rateNumerator = 24;      // 52
    std::uint16_t rateDenominator = 1;     // 56
    std::uint8_t audioChannels = 0;        // 58
    std::string clipName = "A001_C001";    // 59, 255 bytes NUL-padded

    Bytes Payload() const;
    // With the size quirk the length field reads 0x0100013C + 8 while the item stays 324 bytes long.
    Bytes Item(bool sizeQuirk = false) const;
};

struct VideoTrackRecord {      // 24 bytes
    Bytes leading = Bytes(8);  // 0, not read
    std::uint32_t width = 4096;
    std::uint32_t height = 2160;
    std::uint8_t flags = 1;  // low nibble the track kind; 0x10 the main track
    std::uint8_t spare = 0;  // 17
    std::uint16_t rateDenominator = 1;
    std::uint32_t rateNumerator = 24;
};

struct AudioRecord {                   // 20 bytes
    std::uint32_t channelMask = 0x11;  // 8, one nibble per channel
    std::uint8_t sampleFormat = 0;     // 17; 0xA0 sets the byte-order flag
};

struct AuxRecord {                 // 16 bytes
    std::uint32_t firstWord = 0;   // 8
    std::uint32_t streamWord = 0;  // 12
};

// "DOZ2", version 5.
struct HeaderV5 {
    std::uint8_t major = 5;
    std::uint8_t minor = 0;
    std::uint16_t signature = kCameraR2;  // 2
    std::uint8_t cameraType = 2;          // 4
    std::uint8_t alignmentBits = 12;      // 6
    Uuid clipUuid{};                      // 8
    Uuid secondBlock{};                   // 24
    std::uint16_t privateWord = 1;        // 40
    std::vector<VideoTrackRecord> tracks{VideoTrackRecord{}};
    std::vector<AudioRecord> audio;
    std::vector<AuxRecord> aux;
    MetadataItems metadata;  // after the records and 2 unused bytes
    // Count fields that disagree with the records (damaged forms).
    std::optional<std::uint8_t> trackCountField, audioCountField, auxCountField;
    std::uint8_t spareAfterCounts = 0;  // 59 (the writer puts 1)

    Bytes Payload() const;
    Bytes Item() const;
};

// ---- footers ---------------------------------------------------------------------------------------

// 56-byte item, payload 48 (versions 3 and 4); the file's last item.
struct FooterV34 {
    std::uint32_t id = Code("REOB");         // "REOS", "REOB" or "REOF"
    std::uint32_t videoOffsetsPosition = 0;  // "RDVO"
    std::uint32_t videoSizesPosition = 0;    // "RDVS"
    std::uint32_t audioOffsetsPosition = 0;  // "RDAO"
    std::uint32_t audioSizesPosition = 0;    // "RDAS"
    std::uint32_t videoFrameCount = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t fileLength = 0;
    std::uint32_t word28 = 0;  // the writer's largest frame length

    Bytes Payload() const;
    Bytes Item() const;
};

struct FooterIndexRecord {
    std::uint32_t tag = 0;
    std::uint32_t position = 0;  // in units of 4096 bytes
    std::uint32_t word = 0;
    std::uint32_t count = 0;
    std::uint64_t lastFrameNumber = 0;  // 16 (image records, as the writer puts it)
};

// Version 5: the item starts 4096 bytes before the end of the file; its length field is unpadded.
struct FooterV5 {
    std::uint32_t id = Code("REOB");                            // "REOC", "REOB" or "REOF"
    std::uint32_t fileLength = 0;                               // 60
    std::vector<FooterIndexRecord> image{FooterIndexRecord{}};  // 24 bytes each
    std::vector<FooterIndexRecord> audio;                       // 40 bytes each
    std::vector<FooterIndexRecord> aux;                         // 24 bytes each
    Bytes trailing;                                             // after its u16 length
    std::optional<std::uint8_t> imageCountField, audioCountField, auxCountField;
    std::optional<std::uint16_t> trailingLengthField;
    std::uint8_t spareAfterCounts = 0;  // 71 (the writer puts 1)

    Bytes Payload() const;
    Bytes Item() const;
    // The item zero-padded to the file's last 4096 bytes.
    Bytes Block() const;
};

// ---- video frames ----------------------------------------------------------------------------------

// A box inside a version-3 frame: u32 length (0 runs to the end), u32 identifier, payload.
Bytes Box(std::uint32_t id, const Bytes& payload);
// A "uuid" box carrying tagged metadata.
Bytes MetadataBox(const MetadataItems& items, const Uuid& identifier = kMetadataBoxUuid);

// "DOZV", version 3: the compressed data is a sequence of boxes.
struct FrameV3 {
    std::uint32_t firstWord = 0;
    std::uint32_t secondWord = 0;
    std::uint8_t version = 3;
    std::uint8_t subVersion = 0;
    Bytes boxes;  // from offset 12

    Bytes Payload() const;
    Bytes Item() const;
};

// "DOZV", version 4.
struct FrameV4 {
    std::uint32_t firstWord = 0;
    std::uint32_t secondWord = 0;
    std::uint8_t version = 4;
    std::uint8_t subVersion = 0;
    std::uint32_t headerWord = 0;  // 12
    std::uint32_t width = 4096;    // 16
    std::uint32_t height = 2160;   // 20
    Bytes metadata;                // 28, its length at 24
    Bytes compressed;              // 28 + M
    std::optional<std::uint32_t> metadataLengthField;

    Bytes Payload() const;
    Bytes Item() const;
    std::size_t CompressedOffset() const { return 28 + metadata.size(); }
};

// "RDI" plus the track byte, version 5.
struct FrameV5 {
    std::uint8_t version = 5;
    std::uint8_t subVersion = 1;
    std::uint16_t signature = kCameraR2;
    // Check word at 4: camera type (at most 10), 0, alignment bits (12), 0.
    std::uint8_t cameraType = 2;
    std::uint8_t alignmentBits = 12;
    Bytes headerCopy = Bytes(48);       // 8 to 55: clip UUID, second block, private word (the writer fills them)
    std::uint32_t headerWord = 0;       // 56
    std::uint32_t firstWord = 0;        // 60
    std::uint32_t frameNumberHigh = 0;  // 64
    std::uint32_t secondWord = 0;       // 68 (the low half of the frame number)
    std::uint32_t width = 4096;         // 76
    std::uint32_t height = 2160;        // 80
    std::uint8_t trackFlags = 1;        // 84
    Bytes metadata;                     // 88, its length at 86, then zeros to a multiple of 32
    Bytes compressed;
    std::uint8_t track = 1;  // the identifier's last byte
    std::optional<std::uint16_t> metadataLengthField;

    Bytes Payload() const;
    Bytes Item() const;
    std::size_t CompressedOffset() const;
};

// The compressed data of a version-5 frame: a header, tile records, the quantisation table, then the
// component data the records address (offsets from the data start, the first multiple of 32 after the table).
struct TileComponentV5 {
    std::uint32_t offset = 0;              // from the data start
    std::array<std::uint32_t, 9> words{};  // word 0: data length; word 6: bytes the half size leaves out
};

struct TileV5 {
    std::uint16_t position = 0;
    std::uint16_t width = 0;
    std::uint8_t top = 0, bottom = 0, left = 0, right = 0;
    std::array<TileComponentV5, 4> components{};
};

struct CompressedV5 {
    std::uint8_t headerVersion = 1;
    std::uint8_t signature = 20;                   // byte 1
    std::uint8_t sqcdNibble = 0;                   // high nibble of byte 2
    std::optional<std::uint8_t> tileCountNibble;   // low nibble of byte 2 (default: tiles.size())
    std::uint8_t levels = 4;                       // byte 3 high nibble
    std::uint8_t layers = 1;                       // byte 3 low nibble
    std::uint16_t blackLevel = 0;                  // 6
    std::vector<TileV5> tiles;                     // records from 24, 168 bytes each
    std::array<std::uint16_t, 88> quantisation{};  // stored low byte first
    bool littleEndianWords = false;                // frames of version 5.0 store the nine words little-endian
    Bytes data;                                    // component data, from the data start

    Bytes Serialise() const;
    std::size_t DataStart() const { return static_cast<std::size_t>(RoundUp(24 + 168 * tiles.size() + 176, 32)); }
};

// ---- audio blocks ----------------------------------------------------------------------------------

// "DOZA" of versions 3 and 4: samples at item offset 32 (block version 3) or 36 (block version 4).
struct AudioBlockV34 {
    std::uint32_t firstWord = 0;
    std::uint32_t sampleRate = 48000;
    std::uint32_t thirdWord = 0;  // readers take data bytes = this × bytes per sample
    std::uint32_t fourthWord = 0;
    std::uint8_t channelMask = 0x03;
    std::uint8_t sampleSize = 24;
    std::uint8_t blockVersion = 3;
    std::uint8_t blockSubVersion = 0;
    std::uint32_t fifthWord = 0;  // block version 4 only
    Bytes samples;

    Bytes Payload() const;
    Bytes Item() const;
    std::size_t SamplesItemOffset() const { return blockVersion == 4 ? 36 : 32; }
};

// "DOZA" of version 5: samples at item offset 128 + the trailing block rounded up to 32.
struct AudioBlockV5 {
    std::uint8_t blockVersion = 5;
    std::uint8_t blockSubVersion = 0;
    std::uint16_t signature = kCameraR2;
    std::uint32_t firstWord = 0;       // 60
    std::uint32_t fourthWord = 0;      // 68
    std::uint32_t nibbleMask = 0x11;   // 76
    std::uint32_t sampleRate = 48000;  // 80
    std::uint8_t sampleSize = 24;      // 84
    std::uint32_t thirdWord = 0;       // 88
    Bytes trailing;                    // 120, its length at 118, zero-padded to a multiple of 32
    Bytes samples;

    Bytes Payload() const;
    Bytes Item() const;
    std::size_t SamplesItemOffset() const { return 128 + RoundUp(trailing.size(), 32); }
};

// ---- index items -----------------------------------------------------------------------------------

// "RDVO", "RDVS", "RDAO" or "RDAS": a table of u32, zero-filled to `payloadLength` bytes
// (default: the writer's length, roundup(4n + 8, 512) − 8, at least 504).
Bytes TableItem(std::uint32_t id, const std::vector<std::uint32_t>& entries,
                std::optional<std::uint32_t> payloadLength = std::nullopt);

struct IndexEntryV5 {
    std::uint32_t position = 0;  // in units of 4096 bytes
    std::vector<std::uint32_t> sizeWords;
};

// "RII", "RIA" or "RIX" plus a byte.
struct IndexV5 {
    std::uint32_t id = Code("RII", 1);
    std::uint8_t sizeWordsPerEntry = 2;  // 56
    Bytes leading = Bytes(56);           // 0 to 55, not read
    std::vector<IndexEntryV5> entries;   // from 60
    std::size_t minimumPayload = 68;     // zeros after the entries up to this

    Bytes Payload() const;
    Bytes Item() const;
};

}  // namespace v3atest
