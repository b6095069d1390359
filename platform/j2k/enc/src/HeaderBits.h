// Bit writer of packet headers, with the bit stuffing of ISO/IEC 15444-1 B.10.1: a byte that follows 0xFF carries
// 7 bits behind a 0 bit, and a header never ends on 0xFF.
#pragma once

#include <cstdint>
#include <vector>

namespace j2k::enc::detail {

class HeaderBits {
public:
    explicit HeaderBits(std::vector<uint8_t>& out) : out_(out) {}

    void Put(unsigned bit) {
        acc_ = (acc_ << 1) | (bit & 1u);
        if (++used_ == capacity_) Emit();
    }
    void PutBits(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) Put((value >> i) & 1u);
    }
    void PutOnes(unsigned count) {
        for (unsigned i = 0; i < count; ++i) Put(1);
    }

    // Pads the last byte with 0 bits; after an 0xFF byte writes the stuffed byte too.
    void Finish() {
        if (used_ > 0 || lastWasFF_) {
            acc_ <<= (capacity_ - used_);
            Emit();
        }
    }

private:
    void Emit() {
        const uint8_t byte = static_cast<uint8_t>(acc_);
        out_.push_back(byte);
        lastWasFF_ = byte == 0xFF;
        capacity_ = lastWasFF_ ? 7u : 8u;
        acc_ = 0;
        used_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    unsigned used_ = 0;
    unsigned capacity_ = 8;
    bool lastWasFF_ = false;
};

}  // namespace j2k::enc::detail
