/*
 * Checks the MD5 routines against known digests, then the clip identity built on them. An identity
 * starts from the facts in a record, takes in metadata items one at a time in a canonical
 * little-endian form, and ends as the clip UUID of that record. StartClipIdentity decides whether
 * hashing takes place at all, and UpdateMD5 and FinishClipIdentity may follow only when it returns
 * true. Expected identities come from byte sequences written out by hand, so the canonical form is
 * tested apart from the code that produces it.
 */
#include "core/Buffer.h"
#include "core/ClipIdentity.h"
#include "core/MD5.h"
#include "core/MetadataStore.h"

#include "ByteWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::ByteWriter;

// Gives two lowercase digits per byte, leading zero included, the form the reference digests are
// written in.
std::string Hex(const std::uint8_t* d, std::size_t n) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", d[i]);
        s += two;
    }
    return s;
}

// Hashes the bytes in pieces of at most chunk bytes. The chunk must not be 0, or the loop would
// not advance. Empty input goes from MD5Init straight to MD5Final.
std::string Digest(const Bytes& bytes, std::size_t chunk) {
    MD5Context context;
    MD5Init(&context);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // The last piece may be shorter: 1000 bytes in chunks of 64 give 15 full pieces and one of
        // 40.
        const std::size_t n = std::min(chunk, bytes.size() - at);
        MD5Update(&context, bytes.data() + at, static_cast<std::uint32_t>(n));
    }
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    return Hex(digest, 16);
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Digests computed with Python's hashlib.
TEST(MD5, MatchesReferenceDigestsWhateverTheChunking) {
    Bytes pattern(1000);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only the low 8 bits are kept, so the values run 7, 38, 69 and so on, and wrap from 255
        // at index 8 to 30 at index 9.
        pattern[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    const std::string digits = "1234567890";
    std::string eighty;
    for (int i = 0; i < 8; ++i) {
        eighty += digits;
    }
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {Ascii(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {Ascii("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {Ascii("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {Ascii("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {Ascii("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        {Ascii("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Ascii(eighty), "57edf4a22be3c955ac49da2e2107b67a"},
        {pattern, "2b1e78d5765de9e10495a01412a1cf22"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        // MD5 works on blocks of 64 bytes. Sizes 63, 64 and 65 fall just around that boundary, 1
        // and 7 fill a block over many calls, and 4096 passes each input in one call.
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4096}}) {
            EXPECT_EQ(Digest(bytes, chunk), expected) << "chunk " << chunk;
        }
    }
}

TEST(MD5, NullArgumentsAddNothingAndFinalZeroesTheContext) {
    MD5Context context;
    MD5Init(&context);
    const std::uint8_t byte = 'a';
    MD5Update(&context, nullptr, 5);
    MD5Update(&context, &byte, 0);
    MD5Update(nullptr, &byte, 1);
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    // This is the digest of empty input, which shows that neither the null data nor the zero
    // length was counted.
    EXPECT_EQ(Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&context);
    // Looks at each raw byte of the context, so a field that MD5Final left standing would lower
    // the count.
    EXPECT_EQ(std::count(raw, raw + sizeof context, 0), static_cast<long>(sizeof context));
}

struct Item {
    std::uint32_t tag;
    Bytes payload;
};

Bytes F32BE(float v) { return ByteWriter().F32(v).Take(); }

// The width must not be 0 and the UUID must stay all zero, otherwise StartClipIdentity declines
// and nothing is hashed. Tests change one of these to reach that path.
MetadataStore Facts() {
    MetadataStore record;
    record.clipSettings.imageWidth = 4096;
    record.clipSettings.imageHeight = 2160;
    record.clipSettings.frameRateNumerator = 24;
    record.clipSettings.frameRateDenominator = 1;
    record.clipSettings.headerWord = 0x01020304;
    record.priv.fileVersion = 0x0302;
    record.priv.audioChannelCount = 2;
    return record;
}

// The canonical sequence of Facts() and Items() written out by hand, little-endian.
Bytes CanonicalByHand() {
    ByteWriter w;
    // The record's facts come first and take 21 bytes; the width 4096, for instance, is 00 10 00
    // 00. The rows after them must keep the order of Items(), because the digest depends on it.
    w.U32LE(4096).U32LE(2160).U32LE(24).U16LE(1).U32LE(0x01020304).U16LE(0x0302).U8(2);
    w.Raw({0x41, 0x00, 0x00, 0x00});                          // reel id "A"
    w.Raw({0x42, 0x00});                                      // camera id "BD"
    w.Raw({0x00, 0x00, 0x00, 0x3F});                          // brightness 0.5
    w.Raw({0x00, 0x00, 0xA0, 0x3F});                          // saturation 0.25 + 1
    w.Raw({0x00, 0x00, 0x80, 0x3F});                          // exposure 1.4 - 0.4
    w.Raw({0x20, 0x03});                                      // ISO 800
    w.Raw(Ascii("v1.2.3"));                                   // firmware text
    w.Raw({0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00});  // frame guide
    w.Raw({0xD4, 0xC3, 0xB2, 0xA1});                          // sensor variant
    w.Raw({'A', 'B', 'C', 0x00});                             // clip id "ABCDEF", cut to 3
    w.U8(7);                                                  // sensor family
    return w.Take();
}

// Python: hashlib.md5(bytes.fromhex(the canonical sequence above)).hexdigest()
constexpr const char* kCanonicalDigest = "d5d1ea6df7295c4e7db1e2e554846437";

// Four of these 15 items add nothing to the digest (0x00, 0x08, 0x17 and 0xFFE). The other 11
// match the item rows of CanonicalByHand() one to one, so a change here needs the same change
// there and a new digest constant.
std::vector<Item> Items() {
    return {
        {0x00, Ascii("01:00:00:00")},  // timecodes add nothing
        {0x1A, Ascii("A")},
        {0x19, Ascii("BD")},
        {0x11, F32BE(0.5f)},
        {0x08, F32BE(1000.0f)},  // exposure time adds nothing
        {0x0F, F32BE(0.25f)},
        {0x10, F32BE(1.4f)},
        {0x3B, ByteWriter().U16(800).Take()},
        {0x25, Ascii("v1.2.3")},
        {0x37, ByteWriter().U16(1).U16(2).U16(3).U16(4).Take()},
        {0x17, ByteWriter().U16(0).Take()},  // black level adds nothing
        {0x48, ByteWriter().U32(0xA1B2C3D4).Take()},
        {0x1B, Ascii("ABCDEF")},
        {0xFFE, F32BE(3.0f)},  // filtered id
        {0x43, Bytes{7}},
    };
}

std::string Uuid(const MetadataStore& record) { return Hex(record.clipSettings.clipUUID, 16); }

// Runs the whole identity sequence and returns the resulting UUID in hex. The record is taken by
// value, so the UUID is written to a copy and the caller's record can be used again.
std::string HashItems(MetadataStore record, const std::vector<Item>& items) {
    MD5Context context;
    // When hashing is declined, the UUID already in the record is the result, and the context must
    // not be used further.
    if (!StartClipIdentity(context, record)) {
        return Uuid(record);
    }
    for (const Item& item : items) {
        // Buffer wraps writable memory and the item is const, hence the copy. It has to live until
        // UpdateMD5 returns.
        Bytes bytes = item.payload;
        Buffer payload(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        UpdateMD5(&context, item.tag, &payload);
        // Hashing must leave the payload rewound, so that whoever reads the item next starts at
        // its first byte.
        EXPECT_EQ(payload.GetReadPosition(), 0u);
    }
    FinishClipIdentity(context, record);
    return Uuid(record);
}

TEST(ClipIdentity, DigestIsMD5OfTheCanonicalSequence) {
    // Checks the constant against the hand-written bytes first, so a failure here points at the
    // expectation and one on the next line at the item hashing.
    EXPECT_EQ(Digest(CanonicalByHand(), 64), kCanonicalDigest);
    EXPECT_EQ(HashItems(Facts(), Items()), kCanonicalDigest);
    // Same facts and items, same identity; another order, another one.
    EXPECT_EQ(HashItems(Facts(), Items()), HashItems(Facts(), Items()));
    // Exchanges the reel id with the brightness. The bytes hashed stay the same in number and
    // value, and only their order differs.
    std::vector<Item> swapped = Items();
    std::swap(swapped[1], swapped[3]);
    EXPECT_NE(HashItems(Facts(), swapped), kCanonicalDigest);
}

TEST(ClipIdentity, NothingIsHashedForARecordedUuidOrWithoutWidth) {
    MetadataStore recorded = Facts();
    // A single non-zero byte, even the last one, makes the UUID count as recorded, and it must
    // come back untouched.
    recorded.clipSettings.clipUUID[15] = 1;
    EXPECT_EQ(HashItems(recorded, Items()), "00000000000000000000000000000001");
    MetadataStore noWidth = Facts();
    noWidth.clipSettings.imageWidth = 0;
    EXPECT_EQ(HashItems(noWidth, Items()), std::string(32, '0'));
}

TEST(ClipIdentity, CanonicalFormsOfSingleItems) {
    // The digest of facts + one item must equal the digest of facts + the expected bytes.
    const Bytes facts =
        ByteWriter().U32LE(4096).U32LE(2160).U32LE(24).U16LE(1).U32LE(0x01020304).U16LE(0x0302).U8(2).Take();
    // The field added holds the bytes expected after the facts, and is empty for an item that must
    // leave the digest as it was.
    struct Case {
        const char* name;
        Item item;
        Bytes added;
    };
    // Text is cut or zero-filled to a fixed form, so XYZ gains a zero. Numbers change byte order,
    // so the payload 12 34 is hashed as 34 12. Tag 0x0B adds just the first of its two bytes.
    const std::vector<Case> cases = {
        {"reel id of three", {0x1A, Ascii("XYZ")}, {'X', 'Y', 'Z', 0}},
        {"camera id of one", {0x19, Ascii("Q")}, {'Q', 0}},
        {"long camera text cut to 41", {0x02, Bytes(60, 'c')}, Bytes(41, 'c')},
        {"gmt date cut to 14", {0x30, Bytes(20, 'd')}, Bytes(14, 'd')},
        {"local time cut to 6", {0x24, Ascii("12345678")}, Ascii("123456")},
        {"ignored by the mapper, hashed", {0x0B, Bytes{9, 9}}, Bytes{9}},
        {"u16 0x3D", {0x3D, Bytes{0x12, 0x34}}, Bytes{0x34, 0x12}},
        {"u32 0x2C", {0x2C, Bytes{1, 2, 3, 4}}, Bytes{4, 3, 2, 1}},
        {"gains",
         {0x15, ByteWriter().F32(1.0f).F32(2.0f).F32(0.5f).Take()},
         ByteWriter().U32LE(0x3F800000).U32LE(0x40000000).U32LE(0x3F000000).Take()},
        {"hdrx stops add nothing", {0x64, F32BE(2.0f)}, {}},
        {"tag 0 adds nothing", {0x00, Bytes{1, 2, 3, 4}}, {}},
        {"above 0x66 adds nothing", {0x6A, Bytes{1, 2}}, {}},
        {"empty payload adds nothing", {0x11, {}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashItems(Facts(), {c.item}), Digest(v3atest::Concat({facts, c.added}), 64));
    }
}

TEST(ClipIdentity, ShortPayloadThrowsTheOverrun) {
    MD5Context context;
    ASSERT_TRUE(StartClipIdentity(context, Facts()));
    Bytes two = {1, 2};
    Buffer payload(two.data(), 2);
    // Tag 0x48 takes a 32-bit value and only 2 bytes are there, so the exception from the buffer
    // read must reach the caller.
    EXPECT_THROW(UpdateMD5(&context, 0x48, &payload), int);
    Bytes floats = ByteWriter().F32(1.0f).F32(2.0f).Take();
    Buffer shortGains(floats.data(), static_cast<std::uint32_t>(floats.size()));
    // The gains are three floats, 12 bytes in all. With 8 bytes the first two fit and the third
    // read overruns.
    EXPECT_THROW(UpdateMD5(&context, 0x15, &shortGains), int);
    // With a null context the call must return before it reads, since the same two-byte payload
    // would otherwise throw and fail the test.
    UpdateMD5(nullptr, 0x48, &payload);
}

}  // namespace
}  // namespace DUROVAV
