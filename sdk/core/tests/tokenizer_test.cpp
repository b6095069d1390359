/*
 * Checks the tokenizers that walk a stream item by item, and the Token comparisons used to
 * recognise items. NextToken reads the header at the cursor, makes it the current token and moves
 * the cursor past the payload; payload reads then use the current token without disturbing the
 * walk. Lengths in the stream include the header, 8 bytes for file items and boxes and 4 for
 * metadata, while TokenSize gives the payload alone. The tests build their items in memory through
 * Source and also cover bad length fields, lookups away from the walk, alignment and the records
 * written to an index.
 */
#include "core/Buffer.h"
#include "core/DozFileHeader.h"
#include "core/DozFileVideoFrame.h"
#include "core/IndexStore.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include "V3AItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::Code;
using v3atest::Concat;
using v3atest::Item;
using v3atest::ItemWithLengthField;
using v3atest::Pattern;

// Owns the bytes, a buffer over them and a stream over the buffer.
struct Source {
    explicit Source(Bytes data)
        : bytes(std::move(data)), buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())), stream(buffer) {}
    // The order of these members matters: they are initialized in this order, and each is built
    // from the one above it.
    Bytes bytes;
    Buffer buffer;
    TokenStream stream;
};

TEST(Token, Comparisons) {
    // A Token takes an id and a payload size. TrackIsAtLeast leaves the number after the three
    // letters out of the comparison, so 1, 2 and 0x7F all match, while IsAtLeast wants the whole
    // id. Both take the reference size as a minimum: 56 passes and 55 fails.
    const Token rdi1(Code("RDI", 1), 56);
    EXPECT_TRUE(rdi1.TrackIsAtLeast(DozFileVideoFrame::validDZMCVideoToken));
    EXPECT_TRUE(Token(Code("RDI", 2), 9000).TrackIsAtLeast(DozFileVideoFrame::validDZMCVideoToken));
    EXPECT_TRUE(Token(Code("RDI", 0x7F), 56).TrackIsAtLeast(DozFileVideoFrame::validDZMCVideoToken));
    EXPECT_FALSE(Token(Code("RDI", 1), 55).TrackIsAtLeast(DozFileVideoFrame::validDZMCVideoToken));
    EXPECT_FALSE(Token(Code("RDJ", 1), 56).TrackIsAtLeast(DozFileVideoFrame::validDZMCVideoToken));
    EXPECT_FALSE(rdi1.IsAtLeast(DozFileVideoFrame::validDZMCVideoToken)) << "the whole id differs";
    EXPECT_TRUE(Token(Code("DOZV"), 504).IsAtLeast(DozFileVideoFrame::validR1VideoToken));
    EXPECT_FALSE(Token(Code("DOZV"), 503).IsAtLeast(DozFileVideoFrame::validR1VideoToken));
    EXPECT_FALSE(!rdi1);
    EXPECT_TRUE(!Token());
    EXPECT_TRUE(Token(5, 0).HasEmptyPayload());
    EXPECT_EQ(DozFileHeader::brokenDOZ1HeaderToken_.GetPayloadSize(), 316u);
    // The id holds the four letters with the first in the top byte: 44 4F 5A 31 is DOZ1 in ASCII.
    EXPECT_EQ(DozFileHeader::normalDOZ1HeaderToken_.GetID(), 0x444F5A31u);
}

TEST(DozFileTokenizer, WalksItemsAndReadsPayloads) {
    Source s(Concat({Item(Code("AAAA"), Pattern(20, 1)), Item(Code("BBBB"), {}), Item(Code("CCCC"), Pattern(5, 2))}));
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("AAAA"));
    EXPECT_EQ(t.TokenSize(), 20u);
    auto payload = t.GetPayloadInNewBuffer();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->GetBufferSize(), 20u);
    EXPECT_EQ(0, std::memcmp(payload->GetDataPointer(), Pattern(20, 1).data(), 20));

    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("BBBB"));
    // An empty payload gives null just as a failed read does, so a caller has to look at TokenSize
    // to tell them apart.
    EXPECT_EQ(t.GetPayloadInNewBuffer(), nullptr) << "empty payload";
    Buffer small(4);
    EXPECT_FALSE(t.GetPayloadInBuffer(&small));

    ASSERT_TRUE(t.NextToken());
    // AAAA takes 8 + 20 bytes and BBBB 8 + 0, so CCCC starts at 36.
    EXPECT_EQ(t.ItemStart(), 36u);
    std::uint32_t length = 0;
    // The length is reported even though the read is refused, so a caller can come back with a
    // window that is large enough.
    EXPECT_FALSE(t.GetPayloadInBuffer(&small, &length)) << "payload longer than the window";
    EXPECT_EQ(length, 5u);
    Buffer fits(8);
    EXPECT_TRUE(t.GetPayloadInBuffer(&fits, &length));
    EXPECT_EQ(0, std::memcmp(fits.GetDataPointer(), Pattern(5, 2).data(), 5));
    EXPECT_FALSE(t.GetPayloadInBuffer(nullptr));

    // Running off the end clears the current token, so a later payload call cannot return the last
    // item's bytes again.
    EXPECT_FALSE(t.NextToken());
    EXPECT_EQ(t.TokenId(), 0u);
    EXPECT_EQ(t.TokenSize(), 0u);
    EXPECT_EQ(t.GetPayloadInNewBuffer(), nullptr);
}

// A length field is believed only from the header's length up to what the stream holds. For a file
// item in 40 bytes, 8 gives an empty payload and 20 gives 12, while 7 and 41 both make the item
// run to the end with 40 - 8 = 32. Metadata has a 4-byte header, so 9 gives 5 and 3 gives 36.
TEST(Tokenizers, LengthFieldsBelowTheHeaderOrPastTheEndRunToTheEnd) {
    enum Kind { File, Box, Metadata };
    struct Case {
        Kind kind;
        std::uint32_t lengthField;
        std::uint32_t expectedPayload;  // of the first item, in a 40-byte stream
    };
    const std::vector<Case> cases = {
        {File, 0, 32},    {File, 1, 32},          {File, 7, 32},     {File, 8, 0},      {File, 20, 12},
        {File, 41, 32},   {File, 0xFFFFFFFF, 32}, {Box, 0, 32},      {Box, 3, 32},      {Box, 100, 32},
        {Box, 16, 8},     {Metadata, 0, 36},      {Metadata, 1, 36}, {Metadata, 3, 36}, {Metadata, 4, 0},
        {Metadata, 9, 5}, {Metadata, 0xFFFF, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " length " << c.lengthField);
        Bytes bytes = Pattern(40);
        if (c.kind == Metadata) {
            // Metadata lengths are 16 bits wide, high byte first.
            bytes[0] = static_cast<std::uint8_t>(c.lengthField >> 8);
            bytes[1] = static_cast<std::uint8_t>(c.lengthField);
        } else {
            bytes = v3atest::WithU32(bytes, 0, c.lengthField);
        }
        Source s(bytes);
        std::unique_ptr<Tokenizer> t;
        if (c.kind == File) {
            t = std::make_unique<DozFileTokenizer>(s.stream);
        } else if (c.kind == Box) {
            t = std::make_unique<BoxTokenizer>(s.stream);
        } else {
            t = std::make_unique<DozMetadataTokenizer>(s.stream);
        }
        ASSERT_TRUE(t->NextToken());
        EXPECT_EQ(t->TokenSize(), c.expectedPayload);
        // The cursor has to follow the corrected length rather than the field, or the next item
        // would be looked for outside the stream.
        EXPECT_EQ(t->Cursor(), t->HeaderLength() + c.expectedPayload);
        if (c.expectedPayload != 0) {
            auto payload = t->GetPayloadInNewBuffer();
            ASSERT_NE(payload, nullptr);
            EXPECT_EQ(0, std::memcmp(payload->GetDataPointer(), bytes.data() + t->HeaderLength(), c.expectedPayload));
        }
    }
}

// An item header takes 8 bytes, so the 7 left after the first item cannot hold one.
TEST(DozFileTokenizer, SevenBytesLeftYieldNoItem) {
    Source s(Concat({Item(Code("AAAA"), Pattern(4)), Pattern(7)}));
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    EXPECT_FALSE(t.NextToken());
    EXPECT_FALSE(t.TokenAt(s.bytes.size() + 1));
}

TEST(DozFileTokenizer, MetadataTokenizerReadsSixteenBitTags) {
    v3atest::MetadataItems items;
    // The last item has no payload: it must still come up as a token of size 0 before the walk
    // ends.
    items.U32(0x1065, 40980).Text(0x056, "A001").Add(0x0FF, {});
    Source s(items.bytes());
    DozMetadataTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.GetID(), 0x1065);
    EXPECT_EQ(t.TokenSize(), 4u);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.GetID(), 0x056);
    auto text = t.GetPayloadInNewBuffer();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->GetDataPointer()), text->GetBufferSize()), "A001");
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.GetID(), 0x0FF);
    EXPECT_EQ(t.TokenSize(), 0u);
    EXPECT_FALSE(t.NextToken());
}

TEST(DozFileTokenizer, BrokenDOZ1SizeIsReadAsA324ByteItem) {
    v3atest::HeaderV34 header;
    const Bytes next = Item(Code("NEXT"), Pattern(16));
    // Long enough for the size field to be believed: the quirk only shows when the stream holds that much.
    Bytes bytes = Concat({header.Item(true), next});
    // The length field claims kBrokenDOZ1Length bytes. The extra 64 make the stream longer than
    // that, so the field is not clamped before the header can be recognised.
    bytes.resize(v3atest::kBrokenDOZ1Length + 64);
    Source s(bytes);
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    // The match is against the corrected size, 324 - 8 = 316, not against the one in the stream.
    EXPECT_TRUE(t.TokenIs(DozFileHeader::brokenDOZ1HeaderToken_));
    EXPECT_FALSE(t.TokenIs(DozFileHeader::normalDOZ1HeaderToken_));
    EXPECT_EQ(t.CurrentToken().GetPayloadSize(), 316u);
    auto payload = t.GetPayloadInNewBuffer();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->GetBufferSize(), 316u);
    EXPECT_EQ(0, std::memcmp(payload->GetDataPointer(), header.Payload().data(), 316));

    TempIndexStore index;
    // The index gets the corrected length as well, so whoever reads the item back through it takes
    // 324 bytes.
    t.AddTokenToIndex(index);
    ASSERT_EQ(index.GetCount(), 1u);
    EXPECT_EQ(index.GetItem(0).position, 0u);
    EXPECT_EQ(index.GetItem(0).length, 324u);

    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("NEXT"));
    EXPECT_EQ(t.ItemStart(), 324u);

    // In a short stream the same header is clamped and matches neither header token.
    Source shortSource(Concat({header.Item(true), next}));
    DozFileTokenizer shortWalk(shortSource.stream);
    ASSERT_TRUE(shortWalk.NextToken());
    EXPECT_FALSE(shortWalk.TokenIs(DozFileHeader::brokenDOZ1HeaderToken_));
    EXPECT_FALSE(shortWalk.TokenIs(DozFileHeader::normalDOZ1HeaderToken_));
    // The claimed length exceeds this stream, so the item runs to the end and takes the NEXT item
    // in as well.
    EXPECT_EQ(shortWalk.TokenSize(), shortSource.bytes.size() - 8);
}

TEST(DozFileTokenizer, LastTokenAndTokenAtKeepTheWalk) {
    Source s(
        Concat({Item(Code("AAAA"), Pattern(8)), Item(Code("BBBB"), Pattern(12)), Item(Code("CCCC"), Pattern(48))}));
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    // The argument is the payload size of the last item: 92 - 48 - 8 = 36 is where CCCC starts.
    // The payload read below follows this token, while the walk still stands at 16.
    ASSERT_TRUE(t.LastToken(48));
    EXPECT_EQ(t.TokenId(), Code("CCCC"));
    auto last = t.GetPayloadInNewBuffer();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetBufferSize(), 48u);
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("BBBB")) << "the walk goes on where it stood";

    // BBBB starts at 0x10, after the 8 + 8 bytes of AAAA, and ends at 36, where CCCC follows.
    ASSERT_TRUE(t.TokenAt(0x10));
    EXPECT_EQ(t.TokenId(), Code("BBBB"));
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("CCCC"));

    // A failed lookup clears the current token instead of leaving the one found before.
    EXPECT_FALSE(t.LastToken(1000)) << "stream shorter than that";
    EXPECT_EQ(t.TokenId(), 0u);
    EXPECT_FALSE(t.TokenAt(s.bytes.size() + 1));
    EXPECT_EQ(t.TokenId(), 0u);
}

TEST(DozFileTokenizer, PayloadReadsByOffsetDoNotMoveTheWalk) {
    Source s(Concat(
        {Item(Code("AAAA"), Pattern(8, 1)), Item(Code("BBBB"), Pattern(12, 2)), Item(Code("CCCC"), Pattern(4))}));
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    // The arguments are an item's position and its length with the header: 16 and 20 give the 12
    // payload bytes from 24 on.
    auto second = t.GetPayloadInNewBufferFromOffset(16, 20);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBufferSize(), 12u);
    EXPECT_EQ(0, std::memcmp(second->GetDataPointer(), Pattern(12, 2).data(), 12));
    Buffer window(12);
    EXPECT_TRUE(t.GetPayloadInBufferFromOffset(&window, 16, 20));
    // 21 - 8 = 13 bytes do not fit the window of 12.
    EXPECT_FALSE(t.GetPayloadInBufferFromOffset(&window, 16, 21)) << "payload larger than the window";
    EXPECT_FALSE(t.GetPayloadInBufferFromOffset(nullptr, 16, 20));
    EXPECT_EQ(t.GetPayloadInNewBufferFromOffset(16, 0x7FFFFFFF), nullptr) << "past the stream: refused unallocated";
    EXPECT_EQ(t.GetPayloadInNewBufferFromOffset(1000, 20), nullptr);
    // An item length not above the header counts as the payload length.
    auto tiny = t.GetPayloadInNewBufferFromOffset(16, 4);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->GetBufferSize(), 4u);

    EXPECT_EQ(t.TokenId(), Code("AAAA"));
    // The current token still reads its own payload from position 8, although the calls above read
    // elsewhere in the stream.
    auto first = t.GetPayloadInNewBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(0, std::memcmp(first->GetDataPointer(), Pattern(8, 1).data(), 8));
    ASSERT_TRUE(t.NextToken());
    EXPECT_EQ(t.TokenId(), Code("BBBB"));
}

// AlignStream moves the cursor up to the next multiple of 2 to the power of bits: 100 with 5 bits
// goes to 128, and 8192 with 12 bits stays. Neither 0 nor 31 bits moves it.
TEST(DozFileTokenizer, AlignStream) {
    struct Case {
        std::uint32_t firstLength;  // puts the cursor here
        std::uint32_t bits;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {4097, 12, 8192}, {8192, 12, 8192}, {4097, 0, 4097}, {4097, 31, 4097}, {4097, 1, 4098}, {100, 5, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.firstLength << " bits " << c.bits);
        Bytes bytes = Pattern(9100);
        // The length of the first item serves to place the cursor: after NextToken it stands at
        // exactly firstLength.
        bytes = v3atest::WithU32(bytes, 0, c.firstLength);
        Source s(bytes);
        DozFileTokenizer t(s.stream);
        ASSERT_TRUE(t.NextToken());
        ASSERT_EQ(t.Cursor(), c.firstLength);
        t.AlignStream(c.bits);
        EXPECT_EQ(t.Cursor(), c.expected);
    }

    // Padding longer than the stream has left after the current header: both move by what is left.
    Bytes bytes = Concat({Item(Code("AAAA"), Pattern(4992)), Item(Code("BBBB"), Pattern(3992)), Pattern(100)});
    Source s(bytes);
    DozFileTokenizer t(s.stream);
    ASSERT_TRUE(t.NextToken());
    ASSERT_TRUE(t.NextToken());
    ASSERT_EQ(t.Cursor(), 9000u);
    // The next multiple of 8192 is 16384, which asks for 7384 bytes of padding. The stream stands
    // at 5008, after the header of BBBB, and has only 4092 left, so the cursor moves by 4092, past
    // the end.
    t.AlignStream(13);
    EXPECT_EQ(t.Cursor(), 9000u + (9100u - 5008u));
    EXPECT_FALSE(t.NextToken());
}

TEST(DozFileTokenizer, ItemsRecordedForTheIndex) {
    Source s(Concat({Item(Code("AAAA"), Pattern(8)), Item(Code("DOZV"), Pattern(600))}));
    DozFileTokenizer t(s.stream);
    TempIndexStore index;
    while (t.NextToken()) {
        t.AddTokenToIndex(index);
    }
    ASSERT_EQ(index.GetCount(), 2u);
    // Position and length describe the whole item: AAAA ends at 8 + 8 = 16, and DOZV takes 8 + 600
    // = 608.
    EXPECT_EQ(index.GetItem(1).position, 16u);
    EXPECT_EQ(index.GetItem(1).length, 608u);
    EXPECT_EQ(index.GetItem(1).third, 0u);
}

}  // namespace
}  // namespace DUROVAV
