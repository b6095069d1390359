#pragma once
// Big-endian fields written into a fixed span: a write that does not fit writes nothing and marks the writer
// failed, and so does every write after it.

#include "core/ByteOrder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace DUROVAV {

class SpanWriter {
public:
    explicit SpanWriter(std::span<std::uint8_t> out, std::uint64_t at = 0) : out_(out), at_(at) {}

    void U8(std::uint8_t v) { Put(&v, 1); }
    void U16(std::uint16_t v) {
        std::uint8_t b[2];
        StoreBE16(b, v);
        Put(b, 2);
    }
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        StoreBE32(b, v);
        Put(b, 4);
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void Zeros(std::uint64_t n) {
        if (Room(n)) {
            std::memset(out_.data() + at_, 0, n);
            at_ += n;
        }
    }
    void Put(const std::uint8_t* bytes, std::uint64_t n) {
        if (Room(n)) {
            std::memcpy(out_.data() + at_, bytes, n);
            at_ += n;
        }
    }

    std::uint64_t At() const { return at_; }
    bool Failed() const { return failed_; }
    std::uint8_t* Here() { return out_.data() + at_; }

private:
    bool Room(std::uint64_t n) {
        if (failed_ || at_ > out_.size() || n > out_.size() - at_) {
            failed_ = true;
        }
        return !failed_;
    }

    std::span<std::uint8_t> out_;
    std::uint64_t at_;
    bool failed_ = false;
};

}  // namespace DUROVAV
