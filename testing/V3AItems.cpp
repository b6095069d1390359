/*
 * Turns plain field structs into the bytes of headers, footers, frames, audio blocks and index
 * items. A Payload method writes fields in a fixed order, so each offset follows from the writes
 * before it, and Item puts a length and an identifier in front. Optional count and length fields
 * replace the derived number but leave the data as it is, so a caller can build items whose fields
 * disagree with their contents. Some sizes are checked and throw std::length_error; the record
 * counts are simply narrowed to one byte.
 */
#include "V3AItems.h"

#include <algorithm>
#include <stdexcept>

namespace v3atest {

const Uuid kMetadataBoxUuid = {0x35, 0x75, 0xDD, 0xA0, 0x4A, 0x69, 0x11, 0xDB,
                               0xBD, 0x87, 0x00, 0x02, 0xA5, 0xD5, 0xC5, 0x1B};

namespace {

std::uint32_t Length32(std::size_t n) {
    if (n > 0xFFFFFFFFu) {
        throw std::length_error("byte builder: item longer than 4 GiB");
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

Bytes Item(std::uint32_t id, const Bytes& payload) {
    // The length field counts the item header as well as the payload.
    return ItemWithLengthField(id, payload, Length32(payload.size() + kItemHeader));
}

// Writes the given length unchecked, so it may differ from the real size; Item relies on this for
// the normal case too.
Bytes ItemWithLengthField(std::uint32_t id, const Bytes& payload, std::uint32_t lengthField) {
    ByteWriter w;
    w.U32(lengthField).U32(id).Raw(payload);
    return w.Take();
}

Bytes CutShort(const Bytes& bytes, std::size_t keep) {
    // A keep beyond the end returns all the bytes.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())));
}

Bytes WithU8(Bytes bytes, std::size_t offset, std::uint8_t value) {
    // The parameter is already a copy, so patching it leaves the caller's bytes as they were.
    ByteWriter w(std::move(bytes));
    w.PatchU8(offset, value);
    return w.Take();
}

Bytes WithU16(Bytes bytes, std::size_t offset, std::uint16_t value) {
    ByteWriter w(std::move(bytes));
    w.PatchU16(offset, value);
    return w.Take();
}

Bytes WithU32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    ByteWriter w(std::move(bytes));
    w.PatchU32(offset, value);
    return w.Take();
}

Bytes PaddingItem(std::uint32_t length) {
    if (length < kItemHeader) {
        throw std::invalid_argument("byte builder: padding item shorter than its header");
    }
    // length is that of the whole item, so the smallest one accepted is a bare header with no
    // zeros after it.
    return Item(Code("RPAD"), Bytes(length - kItemHeader));
}

// ---- tagged metadata ----

MetadataItems& MetadataItems::Add(std::uint16_t id, const Bytes& payload) {
    // The 16-bit length includes its own 2 bytes and the 2 of the id, so the largest payload is
    // 65531 bytes. Testing before the cast below keeps a longer one from wrapping to a small
    // length.
    if (payload.size() + 4 > 0xFFFF) {
        throw std::length_error("byte builder: metadata item longer than 65535 bytes");
    }
    return AddWithLengthField(id, payload, static_cast<std::uint16_t>(payload.size() + 4));
}

MetadataItems& MetadataItems::AddWithLengthField(std::uint16_t id, const Bytes& payload, std::uint16_t lengthField) {
    // The bytes move into the writer and back, so the new item is appended without copying the
    // earlier ones.
    ByteWriter w(std::move(bytes_));
    w.U16(lengthField).U16(id).Raw(payload);
    bytes_ = w.Take();
    return *this;
}

MetadataItems& MetadataItems::U8(std::uint16_t id, std::uint8_t v) { return Add(id, Bytes{v}); }

MetadataItems& MetadataItems::U16(std::uint16_t id, std::uint16_t v) { return Add(id, ByteWriter().U16(v).Take()); }

MetadataItems& MetadataItems::U32(std::uint16_t id, std::uint32_t v) { return Add(id, ByteWriter().U32(v).Take()); }

MetadataItems& MetadataItems::U64(std::uint16_t id, std::uint64_t v) { return Add(id, ByteWriter().U64(v).Take()); }

MetadataItems& MetadataItems::Float(std::uint16_t id, float v) { return Add(id, ByteWriter().F32(v).Take()); }

MetadataItems& MetadataItems::Floats(std::uint16_t id, std::initializer_list<float> values) {
    ByteWriter w;
    for (float v : values) {
        w.F32(v);
    }
    return Add(id, w.Take());
}

MetadataItems& MetadataItems::Text(std::uint16_t id, const std::string& text) {
    // No terminator is added; the item's length alone tells where the text ends.
    return Add(id, Bytes(text.begin(), text.end()));
}

MetadataItems& MetadataItems::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// ---- headers ----

Bytes HeaderV34::Payload() const {
    ByteWriter w;
    w.U8(major).U8(minor).U16(cameraType).U32(headerWord).U32(privateWord);
    w.Raw(clipUuid.data(), clipUuid.size()).Raw(secondBlock.data(), secondBlock.size());
    w.U32(width).U32(height).U32(rateNumerator).U16(rateDenominator).U8(audioChannels);
    w.Text(clipName, 255).Zeros(2);
    return w.Take();
}

Bytes HeaderV34::Item(bool sizeQuirk) const {
    // Both forms carry the same payload and differ only in the length field. The namespace is
    // spelled out because the member Item hides the free function.
    return sizeQuirk ? ItemWithLengthField(Code("DOZ1"), Payload(), kBrokenDOZ1Length)
                     : v3atest::Item(Code("DOZ1"), Payload());
}

Bytes HeaderV5::Payload() const {
    ByteWriter w;
    w.U8(major).U8(minor).U16(signature).U8(cameraType).U8(0).U8(alignmentBits).U8(0);
    w.Raw(clipUuid.data(), clipUuid.size()).Raw(secondBlock.data(), secondBlock.size());
    w.U16(privateWord).Zeros(14);
    // The counts come from the vectors unless overridden, and an override does not change how many
    // records follow. The cast keeps the low 8 bits, so 256 records would be counted as 0.
    w.U8(trackCountField.value_or(static_cast<std::uint8_t>(tracks.size())));
    w.U8(audioCountField.value_or(static_cast<std::uint8_t>(audio.size())));
    w.U8(auxCountField.value_or(static_cast<std::uint8_t>(aux.size())));
    w.U8(spareAfterCounts);
    for (const VideoTrackRecord& t : tracks) {
        Bytes leading = t.leading;
        // Exactly 8 bytes are written whatever was supplied, so each track record stays 24 bytes
        // long: 8 + 4 + 4 + 1 + 1 + 2 + 4.
        leading.resize(8);
        w.Raw(leading).U32(t.width).U32(t.height).U8(t.flags).U8(t.spare).U16(t.rateDenominator).U32(t.rateNumerator);
    }
    for (const AudioRecord& a : audio) {
        w.Zeros(8).U32(a.channelMask).Zeros(5).U8(a.sampleFormat).Zeros(2);
    }
    for (const AuxRecord& x : aux) {
        w.Zeros(8).U32(x.firstWord).U32(x.streamWord);
    }
    // The metadata has no length field of its own here; it runs to the end of the payload.
    w.Zeros(2).Raw(metadata.bytes());
    return w.Take();
}

Bytes HeaderV5::Item() const { return v3atest::Item(Code("DOZ2"), Payload()); }

// ---- footers ----

Bytes FooterV34::Payload() const {
    ByteWriter w;
    w.U32(videoOffsetsPosition).U32(videoSizesPosition).U32(audioOffsetsPosition).U32(audioSizesPosition);
    w.U32(videoFrameCount).U32(audioBlockCount).U32(fileLength).U32(word28).Zeros(16);
    return w.Take();
}

Bytes FooterV34::Item() const { return v3atest::Item(id, Payload()); }

namespace {

void WriteFooterRecord(ByteWriter& w, const FooterIndexRecord& r, std::size_t length) {
    // The fields take 24 bytes (four words and a 64-bit number), so length must be at least 24.
    // Audio records pass 40 and end in 16 zero bytes.
    w.U32(r.tag).U32(r.position).U32(r.word).U32(r.count).U64(r.lastFrameNumber).Zeros(length - 24);
}

}  // namespace

Bytes FooterV5::Payload() const {
    ByteWriter w;
    // Fixed fields and counts fill 60 + 4 + 4 + 4 = 72 bytes, where the first image record starts.
    w.Zeros(60).U32(fileLength).Zeros(4);
    w.U8(imageCountField.value_or(static_cast<std::uint8_t>(image.size())));
    w.U8(audioCountField.value_or(static_cast<std::uint8_t>(audio.size())));
    w.U8(auxCountField.value_or(static_cast<std::uint8_t>(aux.size())));
    w.U8(spareAfterCounts);
    for (const FooterIndexRecord& r : image) {
        WriteFooterRecord(w, r, 24);
    }
    for (const FooterIndexRecord& r : audio) {
        WriteFooterRecord(w, r, 40);
    }
    for (const FooterIndexRecord& r : aux) {
        WriteFooterRecord(w, r, 24);
    }
    w.U16(trailingLengthField.value_or(static_cast<std::uint16_t>(trailing.size()))).Raw(trailing);
    return w.Take();
}

Bytes FooterV5::Item() const { return v3atest::Item(id, Payload()); }

Bytes FooterV5::Block() const {
    Bytes block = Item();
    if (block.size() > 4096) {
        throw std::length_error("byte builder: version-5 footer longer than 4096 bytes");
    }
    // The zeros are added after the item is built, so its length field still gives the footer's
    // own size and not 4096.
    block.resize(4096);
    return block;
}

// ---- video frames ----

Bytes Box(std::uint32_t id, const Bytes& payload) { return Item(id, payload); }

Bytes MetadataBox(const MetadataItems& items, const Uuid& identifier) {
    ByteWriter w;
    // The identifier must come first, as it tells a reader what the rest of the box holds.
    w.Raw(identifier.data(), identifier.size()).Raw(items.bytes());
    return Box(Code("uuid"), w.Take());
}

Bytes FrameV3::Payload() const {
    ByteWriter w;
    w.U32(firstWord).U32(secondWord).U8(version).U8(subVersion).Zeros(2).Raw(boxes);
    return w.Take();
}

Bytes FrameV3::Item() const { return v3atest::Item(Code("DOZV"), Payload()); }

Bytes FrameV4::Payload() const {
    ByteWriter w;
    w.U32(firstWord).U32(secondWord).U8(version).U8(subVersion).Zeros(2);
    w.U32(headerWord).U32(width).U32(height);
    // The compressed data follows the metadata with no padding, at payload offset 28 plus the
    // metadata size.
    w.U32(metadataLengthField.value_or(Length32(metadata.size()))).Raw(metadata).Raw(compressed);
    return w.Take();
}

Bytes FrameV4::Item() const { return v3atest::Item(Code("DOZV"), Payload()); }

Bytes FrameV5::Payload() const {
    // The length field has 16 bits, so this check is what keeps the cast below exact.
    if (metadata.size() > 0xFFFF) {
        throw std::length_error("byte builder: version-5 frame metadata longer than 65535 bytes");
    }
    ByteWriter w;
    w.U8(version).U8(subVersion).U16(signature).U8(cameraType).U8(0).U8(alignmentBits).U8(0);
    Bytes copy = headerCopy;
    // Shorter copies are filled with zeros and longer ones cut, since a change of size here would
    // move all later fields.
    copy.resize(48);
    w.Raw(copy);
    w.U32(headerWord).U32(firstWord).U32(frameNumberHigh).U32(secondWord).Zeros(4);
    w.U32(width).U32(height).U8(trackFlags).U8(0);
    w.U16(metadataLengthField.value_or(static_cast<std::uint16_t>(metadata.size()))).Raw(metadata);
    // The padding follows the real metadata size even when the length field is overridden, which
    // keeps CompressedOffset correct.
    w.Zeros(static_cast<std::size_t>(RoundUp(metadata.size(), 32) - metadata.size()));
    w.Raw(compressed);
    return w.Take();
}

Bytes FrameV5::Item() const { return v3atest::Item(Code("RDI", track), Payload()); }

// Counts from the start of the payload and must match what Payload writes before the compressed
// data. Metadata of 40 bytes is padded to 64, giving 152; with the 8-byte item header that is 160,
// a multiple of 32.
std::size_t FrameV5::CompressedOffset() const { return 88 + static_cast<std::size_t>(RoundUp(metadata.size(), 32)); }

Bytes CompressedV5::Serialise() const {
    ByteWriter w;
    const std::uint8_t count = tileCountNibble.value_or(static_cast<std::uint8_t>(tiles.size()));
    // Two values share the byte, so the tile count keeps only its low 4 bits: 16 tiles would be
    // written as 0.
    w.U8(headerVersion).U8(signature).U8(static_cast<std::uint8_t>((sqcdNibble << 4) | (count & 0x0F)));
    w.U8(static_cast<std::uint8_t>((levels << 4) | (layers & 0x0F))).Zeros(2).U16(blackLevel).Zeros(16);
    for (const TileV5& t : tiles) {
        w.U16(t.position).U16(t.width).U8(t.top).U8(t.bottom).U8(t.left).U8(t.right);
        for (const TileComponentV5& c : t.components) {
            w.U32(c.offset);
            for (std::uint32_t word : c.words) {
                // Only these words follow the flag. The component's offset above is written the
                // same way in both cases, and the quantisation values below are little-endian in
                // both.
                if (littleEndianWords) {
                    w.U32LE(word);
                } else {
                    w.U32(word);
                }
            }
        }
    }
    for (std::uint16_t q : quantisation) {
        w.U16LE(q);
    }
    // The data starts on a multiple of 32 bytes counted from the start of this block.
    w.PadTo(32).Raw(data);
    return w.Take();
}

// ---- audio blocks ----

Bytes AudioBlockV34::Payload() const {
    ByteWriter w;
    w.U32(firstWord).U32(sampleRate).U32(thirdWord).U32(fourthWord);
    w.U8(channelMask).U8(sampleSize).U8(blockVersion).U8(blockSubVersion).Zeros(4);
    // Version 4 has one extra word, so its samples start at payload offset 28 instead of 24.
    if (blockVersion == 4) {
        w.U32(fifthWord);
    }
    w.Raw(samples);
    return w.Take();
}

Bytes AudioBlockV34::Item() const { return v3atest::Item(Code("DOZA"), Payload()); }

Bytes AudioBlockV5::Payload() const {
    ByteWriter w;
    w.U8(blockVersion).U8(blockSubVersion).U16(signature).Zeros(56);
    w.U32(firstWord).Zeros(4).U32(fourthWord).Zeros(4).U32(nibbleMask).U32(sampleRate);
    w.U8(sampleSize).Zeros(3).U32(thirdWord).Zeros(26);
    w.U16(static_cast<std::uint16_t>(trailing.size())).Raw(trailing);
    // The fixed part is 120 bytes, or 128 with the item header, so padding the trailing bytes to
    // 32 puts the samples on a multiple of 32 from the item's start.
    w.Zeros(static_cast<std::size_t>(RoundUp(trailing.size(), 32) - trailing.size()));
    w.Raw(samples);
    return w.Take();
}

Bytes AudioBlockV5::Item() const { return v3atest::Item(Code("DOZA"), Payload()); }

// ---- index items ----

Bytes TableItem(std::uint32_t id, const std::vector<std::uint32_t>& entries,
                std::optional<std::uint32_t> payloadLength) {
    // The whole item, header included, fills a multiple of 512 bytes: 126 entries give 504 + 8 =
    // 512, while 127 give 516, rounded up to 1024.
    const std::size_t natural = static_cast<std::size_t>(RoundUp(4 * entries.size() + 8, 512) - 8);
    const std::size_t length = payloadLength.value_or(static_cast<std::uint32_t>(natural));
    ByteWriter w;
    for (std::uint32_t e : entries) {
        w.U32(e);
    }
    Bytes payload = w.Take();
    // A given payloadLength wins over the entries: a shorter one cuts them off and a longer one
    // adds zeros.
    payload.resize(length);
    return Item(id, payload);
}

Bytes IndexV5::Payload() const {
    ByteWriter w;
    Bytes head = leading;
    head.resize(56);
    // This field is not derived from the entries, so the caller must keep it in step with the
    // number of sizeWords in each.
    w.Raw(head).U8(sizeWordsPerEntry).Zeros(3);
    for (const IndexEntryV5& e : entries) {
        w.U32(e.position);
        for (std::uint32_t s : e.sizeWords) {
            w.U32(s);
        }
    }
    // The minimum only adds zeros; a longer payload is never cut.
    if (w.Size() < minimumPayload) {
        w.Zeros(minimumPayload - w.Size());
    }
    return w.Take();
}

Bytes IndexV5::Item() const { return v3atest::Item(id, Payload()); }

}  // namespace v3atest
