/*
 * Pairs a 32-bit identifier with a payload length and compares such pairs exactly or by minimum
 * length; identifier 0 means no item.
 */
#pragma once
// An item's identity: its identifier and its payload length.

#include "core/ByteOrder.h"

#include <cstdint>

namespace DUROVAV {

// Header items whose size field reads this payload length (plus 8) are really 324 bytes long.
constexpr std::uint32_t kBrokenDOZ1PayloadSize = 0x0100013C;
constexpr std::uint32_t kDOZ1PayloadSize = 316;
constexpr std::uint32_t kDOZ1ItemSize = 324;

class Token {
public:
    constexpr Token() = default;
    constexpr Token(std::uint32_t id, std::uint32_t size) : id_(id), size_(size) {}

    constexpr bool IsValid() const { return id_ != 0; }
    constexpr bool operator!() const { return id_ == 0; }
    constexpr bool IsAtLeast(const Token& t) const { return id_ == t.id_ && size_ >= t.size_; }
    // Ignores the identifier's lowest byte, so 0x41424301 and 0x41424302 count as the same kind.
    constexpr bool TrackIsAtLeast(const Token& t) const {
        return (id_ & ~0xFFu) == (t.id_ & ~0xFFu) && size_ >= t.size_;
    }
    constexpr bool HasEmptyPayload() const { return size_ == 0; }
    constexpr bool IsBrokenDOZ1() const { return id_ == FourCC("DOZ1") && size_ == kBrokenDOZ1PayloadSize; }
    // Replaces the broken length with 316, which is 324 less the 8-byte header. The comparisons
    // still use the stored size_, so a broken token does not equal one built with 316.
    constexpr std::uint32_t GetPayloadSize() const { return IsBrokenDOZ1() ? kDOZ1PayloadSize : size_; }
    constexpr std::uint32_t GetID() const { return id_; }
    constexpr bool operator==(const Token& t) const { return id_ == t.id_ && size_ == t.size_; }
    constexpr bool operator!=(const Token& t) const { return !(*this == t); }

private:
    std::uint32_t id_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace DUROVAV
