// MQ arithmetic encoder (ISO/IEC 15444-1 Annex C, software conventions).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/MqTables.h"

namespace j2k::enc::detail {

// A context: probability state index << 1 | MPS.
using MqContext = uint8_t;

// A small value type: the code-block coder copies it into locals for the length of a pass, so that its
// registers stay in machine registers.
class MqEncoder {
public:
    // Starts a codeword at out[start]. The byte before it (out[start - 1]) must exist and must not be 0xFF;
    // it is never changed (no carry can reach it).
    void Start(std::vector<uint8_t>& out, std::size_t start) {
        base_ = out.data();
        start_ = start;
        bp_ = start - 1;
        a_ = 0x8000;
        c_ = 0;
        ct_ = 12;
    }

    // Makes room for at least n more bytes (the buffer may move).
    void Reserve(std::vector<uint8_t>& out, std::size_t n) {
        if (out.size() < bp_ + 1 + n) out.resize(bp_ + 1 + n + (out.size() >> 1));
        base_ = out.data();
    }

    [[gnu::always_inline]] inline void Encode(MqContext& cx, unsigned bit);

    // Terminates the codeword (C.2.9) and answers its length in bytes from the start. Needs 2 bytes of room.
    std::size_t Flush();

    // Bytes that a decoder needs to reproduce every decision made so far, when the codeword is cut there and the
    // rest is filled with 1 bits: the bytes written so far plus the ones that will hold bit 0 of the C register.
    // The count may exceed the final length; callers clip it.
    std::size_t SafeLength() const;

private:
    inline void ByteOut();
    inline void Renormalize();

    uint8_t* base_ = nullptr;
    std::size_t start_ = 0;
    std::size_t bp_ = 0;  // index of B, the last byte written (start - 1 before the first)
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    int ct_ = 0;
};

[[gnu::always_inline]] inline void MqEncoder::Encode(MqContext& cx, unsigned bit) {
    const j2k::mq::Transition& s = j2k::mq::kTransitions[cx];
    const uint32_t qe = s.qe;
    a_ -= qe;
    if (bit == (cx & 1u)) {
        if (a_ & 0x8000u) {
            c_ += qe;
            return;
        }
        if (a_ < qe) {
            a_ = qe;
        } else {
            c_ += qe;
        }
        cx = s.afterMps;
    } else {
        if (a_ < qe) {
            c_ += qe;
        } else {
            a_ = qe;
        }
        cx = s.afterLps;
    }
    Renormalize();
}

inline void MqEncoder::Renormalize() {
    // Shift until A's bit 15 is set, emitting a byte each time CT runs out.
    int shift = std::countl_zero(static_cast<uint16_t>(a_));
    while (shift >= ct_) {
        a_ <<= ct_;
        c_ <<= ct_;
        shift -= ct_;
        ByteOut();
    }
    a_ <<= shift;
    c_ <<= shift;
    ct_ -= shift;
}

inline void MqEncoder::ByteOut() {
    if (base_[bp_] == 0xFF) {
        ++bp_;
        base_[bp_] = static_cast<uint8_t>(c_ >> 20);
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
    }
    if (c_ >= 0x8000000) {
        ++base_[bp_];
        c_ &= 0x7FFFFFF;
        if (base_[bp_] == 0xFF) {
            ++bp_;
            base_[bp_] = static_cast<uint8_t>(c_ >> 20);
            c_ &= 0xFFFFF;
            ct_ = 7;
            return;
        }
    }
    ++bp_;
    base_[bp_] = static_cast<uint8_t>(c_ >> 19);
    c_ &= 0x7FFFF;
    ct_ = 8;
}

}  // namespace j2k::enc::detail
