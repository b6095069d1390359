// Bounds-checked big-endian reading of marker segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Report.h"

namespace j2k::detail {

// Moves a cursor through a segment it does not own, so the bytes and the text behind what_ must
// outlive the reader. Reads call need before touching data.
class ByteReader {
public:
    ByteReader(const std::uint8_t* begin, std::size_t size, const char* what)
        : p_(begin), end_(begin + size), what_(what) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    const std::uint8_t* position() const { return p_; }

    std::uint8_t u8() {
        need(1);
        return *p_++;
    }
    std::uint16_t u16() {
        need(2);
        const std::uint16_t v = static_cast<std::uint16_t>((p_[0] << 8) | p_[1]);
        p_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        const std::uint32_t v = (std::uint32_t{p_[0]} << 24) | (std::uint32_t{p_[1]} << 16) |
                                (std::uint32_t{p_[2]} << 8) | std::uint32_t{p_[3]};
        p_ += 4;
        return v;
    }
    std::uint64_t u64() {
        // The high word is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated.
        const std::uint64_t hi = u32();
        return (hi << 32) | u32();
    }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        // Copying the bits avoids an aliasing violation; 0x3F800000 becomes 1.0f.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    double f64() {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    void skip(std::size_t n) {
        need(n);
        p_ += n;
    }

private:
    void need(std::size_t n) const {
        // Comparing with what is left avoids forming a pointer past end_. A read of exactly the
        // remaining bytes passes.
        if (remaining() < n) raise(format("%s segment is too short", what_));
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    const char* what_;
};

}  // namespace j2k::detail
