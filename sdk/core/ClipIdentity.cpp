/*
 * Feeds a clip's facts and metadata items into an MD5 context in one fixed byte form, and stores
 * the digest as the clip's UUID. StartClipIdentity must come first and answer true, UpdateMD5 then
 * adds items one at a time, and FinishClipIdentity closes the digest. CanonicalBytes is the path
 * to the hash: numbers are read from payloads big-endian and hashed little-endian. MD5 depends on
 * order, so the items must arrive in the same order to give the same UUID.
 */
#include "core/ClipIdentity.h"

#include "core/Buffer.h"
#include "core/MetadataStore.h"

#include <algorithm>
#include <bit>

namespace DUROVAV {

namespace {

// Splits numbers by shifting, so the digest does not depend on the host's byte order: 0x0102 is
// hashed as 02 01.
class CanonicalBytes {
public:
    explicit CanonicalBytes(MD5Context* context) : context_(context) {}
    void U8(std::uint8_t v) { Add(&v, 1); }
    void U16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        Add(b, 2);
    }
    void U32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        Add(b, 4);
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void Add(const std::uint8_t* bytes, std::uint32_t n) { MD5Update(context_, bytes, n); }

private:
    MD5Context* context_;
};

// The values are read before the first is hashed, so a short payload throws with the digest
// untouched. count may not exceed 10, the size of the local array.
void Floats(CanonicalBytes& out, Buffer& in, int count) {
    float values[10];
    for (int i = 0; i < count; ++i) {
        values[i] = in.ReadFloat();
    }
    for (int i = 0; i < count; ++i) {
        out.F32(values[i]);
    }
}

// Neither length nor terminator is hashed, and bytes past limit are ignored.
void Text(CanonicalBytes& out, const Buffer& in, std::uint32_t limit) {
    out.Add(in.GetDataPointer(), std::min(in.GetBufferSize(), limit));
}

// The first min(length, kept) bytes, then zero bytes up to `width`.
void PaddedText(CanonicalBytes& out, const Buffer& in, std::uint32_t kept, std::uint32_t width) {
    // kept and width may not exceed these 4 bytes. With kept 3 and width 4, the text "AB" is
    // hashed as 41 42 00 00.
    std::uint8_t bytes[4] = {};
    const std::uint32_t n = std::min(in.GetBufferSize(), kept);
    std::copy_n(in.GetDataPointer(), n, bytes);
    out.Add(bytes, width);
}

}  // namespace

bool StartClipIdentity(MD5Context& context, const MetadataStore& record) {
    const MetadataClipSettings& clip = record.clipSettings;
    const std::uint8_t* uuid = clip.clipUUID;
    if (clip.imageWidth == 0 || std::any_of(uuid, uuid + sizeof clip.clipUUID, [](std::uint8_t b) { return b != 0; })) {
        return false;
    }
    MD5Init(&context);
    CanonicalBytes out(&context);
    // Order and widths are part of the identity: these seven fields give 21 bytes, and changing
    // either changes the resulting UUIDs.
    out.U32(clip.imageWidth);
    out.U32(clip.imageHeight);
    out.U32(clip.frameRateNumerator);
    out.U16(clip.frameRateDenominator);
    out.U32(clip.headerWord);
    out.U16(record.priv.fileVersion);
    out.U8(record.priv.audioChannelCount);
    return true;
}

void UpdateMD5(MD5Context* context, std::uint32_t tagCode, const Buffer* payload) {
    if (context == nullptr || tagCode == 0 || payload == nullptr || payload->GetBufferSize() == 0) {
        return;
    }
    Buffer in(payload->GetDataPointer(), payload->GetBufferSize());
    CanonicalBytes out(context);
    // The tag code selects the form but is not hashed itself; a code without a case adds nothing.
    switch (tagCode) {
    case 0x0B:
    case 0x0C:
    case 0x26:
    case 0x2B:
    case 0x2D:
    case 0x2E:
    case 0x3C:
    case 0x43:
    case 0x46:
    case 0x49:
    case 0x4D:
    case 0x59:
    case 0x5A:
    case 0x5D: out.U8(in.ReadUint8()); break;
    case 0x3B:
    case 0x3D:
    case 0x44: out.U16(in.ReadUint16()); break;
    case 0x2C:
    case 0x48: out.U32(in.ReadUint32()); break;
    case 0x0D:
    case 0x0E:
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x18:
    case 0x28:
    case 0x47:
    case 0x4A:
    case 0x66: out.F32(in.ReadFloat()); break;
    // The digest holds the shifted value: a payload of 1.0 is hashed as 2.0.
    case 0x0F: out.F32(in.ReadFloat() + 1.0f); break;
    case 0x10: out.F32(in.ReadFloat() - 0.4f); break;
    case 0x15: Floats(out, in, 3); break;
    case 0x07:
    case 0x5B:
    case 0x5C: Floats(out, in, 4); break;
    case 0x35: Floats(out, in, 10); break;
    case 0x37:
    case 0x4E:
    case 0x4F: {
        std::uint16_t v[4];
        for (std::uint16_t& x : v) {
            x = in.ReadUint16();
        }
        for (std::uint16_t x : v) {
            out.U16(x);
        }
        break;
    }
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06: Text(out, in, 41); break;
    case 0x25: Text(out, in, 45); break;
    case 0x23: Text(out, in, 8); break;
    case 0x24: Text(out, in, 6); break;
    case 0x29:
    case 0x2A:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x36:
    case 0x41:
    case 0x42:
    case 0x51:
    case 0x52: Text(out, in, 14); break;
    case 0x19: PaddedText(out, in, 1, 2); break;
    case 0x1A:
    case 0x1B: PaddedText(out, in, 3, 4); break;
    default: break;
    }
}

void FinishClipIdentity(MD5Context& context, MetadataStore& record) {
    MD5Final(record.clipSettings.clipUUID, &context);
}

}  // namespace DUROVAV
