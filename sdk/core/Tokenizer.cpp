/*
 * Walks a stream of length-prefixed items, for three header layouts. Each NextToken reads a header
 * at cursor_, lets VerifyMachinery bound the length and move cursor_ to the item's end, then
 * records the identifier and payload length as the current token. The payload methods locate their
 * data from itemStart_ or a given offset and leave cursor_ alone, so payloads may be read between
 * steps of the walk. They do move the shared stream, which is why header and payload reads first
 * check its position.
 */
#include "core/Tokenizer.h"

#include "core/IndexStore.h"
#include "core/TokenStream.h"

#include <algorithm>
#include <limits>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kTokenizerTag = 91;
constexpr const char* kTokenizerTagText = "TK";
constexpr std::uint32_t kFileHeaderLength = 8;
constexpr std::uint32_t kBoxHeaderLength = 8;
constexpr std::uint32_t kMetadataHeaderLength = 4;

}  // namespace

Tokenizer::Tokenizer(TokenStream& stream, std::uint32_t headerLength)
    : stream_(&stream), header_(headerLength, kTokenizerTag, kTokenizerTagText), headerLength_(headerLength) {}

Tokenizer::~Tokenizer() = default;

void Tokenizer::ClearCurrent() {
    id_ = 0;
    size_ = 0;
}

bool Tokenizer::ReadHeader() {
    // On failure the old token is dropped, so the payload getters for the current item refuse
    // instead of serving the previous one.
    if (!stream_->GetBytesAt(header_, cursor_)) {
        ClearCurrent();
        return false;
    }
    itemStart_ = cursor_;
    header_.Reset();
    return true;
}

// Takes the item length with its header and gives back the payload length. It must run straight
// after ReadHeader, while the stream stands just behind the header, because Remaining() is the
// upper bound.
void Tokenizer::VerifyMachinery(std::uint32_t& length) {
    const std::uint64_t left = stream_->Remaining();
    std::uint64_t payload = left;
    // With an 8-byte header and 50 bytes left, length 100 asks for 92 and is cut to 50. A length
    // below the header size, such as 0, takes everything left.
    if (length >= headerLength_) {
        payload = std::min<std::uint64_t>(length - headerLength_, left);
    }
    // Leaves space for the header, so payload plus header still fits in 32 bits.
    payload = std::min<std::uint64_t>(payload, std::numeric_limits<std::uint32_t>::max() - headerLength_);
    cursor_ = itemStart_ + headerLength_ + payload;
    length = static_cast<std::uint32_t>(payload);
}

bool Tokenizer::LastToken(std::uint32_t n) {
    // n is the payload length expected of the final item. In a 1000-byte stream with 8-byte
    // headers, n 92 looks at position 900. Widening first keeps the sum from wrapping.
    const std::uint64_t itemLength = std::uint64_t{n} + headerLength_;
    if (stream_->Size() < itemLength) {
        ClearCurrent();
        return false;
    }
    return TokenAt(stream_->Size() - itemLength);
}

bool Tokenizer::TokenAt(std::uint64_t position) {
    if (position > stream_->Size()) {
        ClearCurrent();
        return false;
    }
    // The walk position is put back whether or not an item is found, so a look elsewhere does not
    // disturb the walk. The current token and itemStart_ stay with the item found, so its payload
    // can be fetched next.
    const std::uint64_t walk = cursor_;
    cursor_ = position;
    const bool found = NextToken();
    cursor_ = walk;
    return found;
}

bool Tokenizer::TokenIs(const Token& t) const { return CurrentToken() == t; }

bool Tokenizer::TokenIsAtLeast(const Token& t) const { return CurrentToken().IsAtLeast(t); }

bool Tokenizer::TrackTokenIsAtLeast(const Token& t) const { return CurrentToken().TrackIsAtLeast(t); }

std::uint32_t Tokenizer::TokenId() const { return id_; }

bool Tokenizer::AlignStream(std::uint32_t bits) {
    if (bits < 1 || bits > 30) {
        return false;
    }
    const std::uint64_t alignment = std::uint64_t{1} << bits;
    // With bits 11 the boundary is 2048: a cursor at 1030 moves by 1018, if that much remains. An
    // already aligned cursor answers false, as does a bits value outside 1 to 30.
    const std::uint64_t r = cursor_ % alignment;
    if (r == 0) {
        return false;
    }
    const std::uint64_t pad = std::min(alignment - r, stream_->Remaining());
    if (pad != 0) {
        stream_->SeekFromCurrentPosition(pad);
    }
    cursor_ += pad;
    return true;
}

std::uint32_t Tokenizer::CurrentPayloadSize() const { return CurrentToken().GetPayloadSize(); }

bool Tokenizer::ReadAt(Buffer& b, std::uint64_t position, std::uint32_t n) {
    if (stream_->Position() != position && !stream_->SeekFromStart(position)) {
        return false;
    }
    return stream_->GetBytes(b, n);
}

std::unique_ptr<Buffer> Tokenizer::GetPayloadInNewBuffer(std::uint32_t tagNumber, const char* tagText) {
    const std::uint32_t n = CurrentPayloadSize();
    if (id_ == 0 || n == 0) {
        return nullptr;
    }
    // The number and text are used as a pair; if either is missing, both defaults apply.
    if (tagNumber == 0 || tagText == nullptr) {
        tagNumber = kTokenizerTag;
        tagText = kTokenizerTagText;
    }
    auto payload = std::make_unique<Buffer>(n, tagNumber, tagText);
    if (payload->GetBufferSize() != n || !ReadAt(*payload, itemStart_ + headerLength_, n)) {
        return nullptr;
    }
    return payload;
}

bool Tokenizer::GetPayloadInBuffer(Buffer* b, std::uint32_t* length) {
    const std::uint32_t n = CurrentPayloadSize();
    if (b == nullptr || id_ == 0 || n == 0) {
        return false;
    }
    // The length is reported before the size check, so a caller whose buffer is too small learns
    // how much is needed.
    if (length != nullptr) {
        *length = n;
    }
    if (n > b->GetBufferSize()) {
        return false;
    }
    return ReadAt(*b, itemStart_ + headerLength_, n);
}

std::unique_ptr<Buffer> Tokenizer::GetPayloadInNewBufferFromOffset(std::uint64_t itemOffset, std::uint32_t itemLength,
                                                                   std::uint32_t tagNumber, const char* tagText) {
    // A length above the header size is taken to include the header, a smaller or equal one to be
    // the payload alone: with 8-byte headers, 100 becomes 92 but 6 stays 6.
    const std::uint32_t n = itemLength > headerLength_ ? itemLength - headerLength_ : itemLength;
    const std::uint64_t from = itemOffset + headerLength_;
    // Refuse before allocating: the payload must lie inside the stream.
    if (n == 0 || from > stream_->Size() || n > stream_->Size() - from) {
        return nullptr;
    }
    if (tagNumber == 0 || tagText == nullptr) {
        tagNumber = kTokenizerTag;
        tagText = kTokenizerTagText;
    }
    auto payload = std::make_unique<Buffer>(n, tagNumber, tagText);
    if (payload->GetBufferSize() != n || !ReadAt(*payload, from, n)) {
        return nullptr;
    }
    return payload;
}

bool Tokenizer::GetPayloadInBufferFromOffset(Buffer* b, std::uint64_t itemOffset, std::uint32_t itemLength) {
    const std::uint32_t n = itemLength > headerLength_ ? itemLength - headerLength_ : itemLength;
    if (b == nullptr || n > b->GetBufferSize()) {
        return false;
    }
    return ReadAt(*b, itemOffset + headerLength_, n);
}

DozFileTokenizer::DozFileTokenizer(TokenStream& stream) : Tokenizer(stream, kFileHeaderLength) {}

DozFileTokenizer::~DozFileTokenizer() = default;

bool DozFileTokenizer::NextToken() {
    if (!ReadHeader()) {
        return false;
    }
    Buffer& header = HeaderBuffer();
    std::uint32_t length = header.ReadUint32();
    VerifyMachinery(length);
    const std::uint32_t id = header.ReadUint32();
    SetCurrent(id, length);
    // VerifyMachinery has moved the cursor by the false length, so it is set again to 324 bytes
    // after the item's start; otherwise the items in between would be skipped.
    if (CurrentToken().IsBrokenDOZ1()) {
        SetCursor(ItemStart() + kDOZ1ItemSize);
    }
    return true;
}

void DozFileTokenizer::AddTokenToIndex(TempIndexStore& store) const {
    // Index lengths count the header as well as the payload.
    const std::uint32_t length = CurrentToken().IsBrokenDOZ1() ? kDOZ1ItemSize : TokenSize() + kFileHeaderLength;
    store.AddIndex(static_cast<std::uint32_t>(ItemStart()), length, 0);
}

BoxTokenizer::BoxTokenizer(TokenStream& stream) : Tokenizer(stream, kBoxHeaderLength) {}

BoxTokenizer::~BoxTokenizer() = default;

bool BoxTokenizer::NextToken() {
    if (!ReadHeader()) {
        return false;
    }
    Buffer& header = HeaderBuffer();
    std::uint32_t length = header.ReadUint32();
    VerifyMachinery(length);
    SetCurrent(header.ReadUint32(), length);
    return true;
}

DozMetadataTokenizer::DozMetadataTokenizer(TokenStream& stream) : Tokenizer(stream, kMetadataHeaderLength) {}

DozMetadataTokenizer::~DozMetadataTokenizer() = default;

bool DozMetadataTokenizer::NextToken() {
    if (!ReadHeader()) {
        return false;
    }
    Buffer& header = HeaderBuffer();
    // Both header fields are 16 bits here, length first. The length is widened because
    // VerifyMachinery writes its result back through a 32-bit reference.
    std::uint32_t length = header.ReadUint16();
    VerifyMachinery(length);
    SetCurrent(header.ReadUint16(), length);
    return true;
}

}  // namespace DUROVAV
