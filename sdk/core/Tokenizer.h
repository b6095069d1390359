#pragma once
// Walkers over size-prefixed items of a TokenStream. A tokenizer leaves the stream at the current item's
// payload and reads that payload on demand. Lengths are clamped to the bytes really there.

#include "core/Buffer.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class TempIndexStore;
class TokenStream;

class Tokenizer {
public:
    Tokenizer(TokenStream& stream, std::uint32_t headerLength);
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    virtual ~Tokenizer();

    virtual bool NextToken() = 0;
    // Makes current the final item of the stream, one with an n-byte payload.
    virtual bool LastToken(std::uint32_t n);
    virtual bool TokenAt(std::uint64_t position);
    virtual bool TokenIs(const Token& t) const;
    virtual bool TokenIsAtLeast(const Token& t) const;
    virtual bool TrackTokenIsAtLeast(const Token& t) const;
    virtual std::uint32_t TokenId() const;
    virtual bool AlignStream(std::uint32_t bits);
    virtual std::unique_ptr<Buffer> GetPayloadInNewBuffer(std::uint32_t tagNumber = 0, const char* tagText = nullptr);
    virtual bool GetPayloadInBuffer(Buffer* b, std::uint32_t* length = nullptr);
    virtual std::unique_ptr<Buffer> GetPayloadInNewBufferFromOffset(std::uint64_t itemOffset, std::uint32_t itemLength,
                                                                    std::uint32_t tagNumber = 0,
                                                                    const char* tagText = nullptr);
    virtual bool GetPayloadInBufferFromOffset(Buffer* b, std::uint64_t itemOffset, std::uint32_t itemLength);

    Token CurrentToken() const { return Token(id_, size_); }
    std::uint32_t TokenSize() const { return size_; }
    std::uint64_t Cursor() const { return cursor_; }
    std::uint64_t ItemStart() const { return itemStart_; }
    std::uint32_t HeaderLength() const { return headerLength_; }

protected:
    // Reads the header at the cursor into the header buffer; false (and no current item) when it cannot.
    bool ReadHeader();
    // Clamps the item length to the bytes left, advances the cursor and answers the payload length.
    void VerifyMachinery(std::uint32_t& length);
    void ClearCurrent();
    void SetCurrent(std::uint32_t id, std::uint32_t size) {
        id_ = id;
        size_ = size;
    }
    Buffer& HeaderBuffer() { return header_; }
    void SetCursor(std::uint64_t cursor) { cursor_ = cursor; }

private:
    bool ReadAt(Buffer& b, std::uint64_t position, std::uint32_t n);
    std::uint32_t CurrentPayloadSize() const;

    TokenStream* stream_;
    Buffer header_;
    std::uint32_t id_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t headerLength_;
    std::uint64_t cursor_ = 0;
    std::uint64_t itemStart_ = 0;
};

// Top-level items of a V3A file: u32 length (header included), u32 identifier.
class DozFileTokenizer : public Tokenizer {
public:
    explicit DozFileTokenizer(TokenStream& stream);
    ~DozFileTokenizer() override;
    bool NextToken() override;
    // Appends {item position, item length, 0} for the current item.
    void AddTokenToIndex(TempIndexStore& store) const;
};

// Boxes inside a version-3 frame: u32 length (0 runs to the end), u32 identifier.
class BoxTokenizer : public Tokenizer {
public:
    explicit BoxTokenizer(TokenStream& stream);
    ~BoxTokenizer() override;
    bool NextToken() override;
};

// Tagged metadata items: u16 length (header included, 0 runs to the end), u16 tag.
class DozMetadataTokenizer : public Tokenizer {
public:
    explicit DozMetadataTokenizer(TokenStream& stream);
    ~DozMetadataTokenizer() override;
    bool NextToken() override;
    std::uint16_t GetID() const { return static_cast<std::uint16_t>(TokenId()); }
};

}  // namespace DUROVAV
