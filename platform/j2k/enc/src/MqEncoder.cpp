#include "MqEncoder.h"

#include <bit>

namespace j2k::enc::detail {
const MqState kMqStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

void MqEncoder::Start(std::vector<uint8_t>& out, std::size_t start) {
  out_ = &out;
  start_ = start;
  bp_ = start - 1;
  a_ = 0x8000;
  c_ = 0;
  ct_ = 12;
}

void MqEncoder::Reserve(std::size_t n) {
  if (out_->size() < bp_ + 1 + n) out_->resize(bp_ + 1 + n + (out_->size() >> 1));
}

void MqEncoder::Encode(MqContext& cx, unsigned bit) {
  const MqState& s = kMqStates[cx >> 1];
  const uint32_t qe = s.qe;
  const unsigned mps = cx & 1u;
  a_ -= qe;
  if (bit == mps) {
    if (a_ & 0x8000u) {
      c_ += qe;
      return;
    }
    if (a_ < qe) {
      a_ = qe;
    } else {
      c_ += qe;
    }
    cx = static_cast<MqContext>((s.nmps << 1) | mps);
  } else {
    if (a_ < qe) {
      c_ += qe;
    } else {
      a_ = qe;
    }
    cx = static_cast<MqContext>((s.nlps << 1) | (mps ^ s.switchMps));
  }
  Renormalize();
}

void MqEncoder::Renormalize() {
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

void MqEncoder::ByteOut() {
  std::vector<uint8_t>& out = *out_;
  if (out[bp_] == 0xFF) {
    ++bp_;
    out[bp_] = static_cast<uint8_t>(c_ >> 20);
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  if (c_ >= 0x8000000) {
    ++out[bp_];
    c_ &= 0x7FFFFFF;
    if (out[bp_] == 0xFF) {
      ++bp_;
      out[bp_] = static_cast<uint8_t>(c_ >> 20);
      c_ &= 0xFFFFF;
      ct_ = 7;
      return;
    }
  }
  ++bp_;
  out[bp_] = static_cast<uint8_t>(c_ >> 19);
  c_ &= 0x7FFFF;
  ct_ = 8;
}

std::size_t MqEncoder::Flush() {
  Reserve(8);
  const uint32_t top = c_ + a_;
  c_ |= 0xFFFF;
  if (c_ >= top) c_ -= 0x8000;
  c_ <<= ct_;
  ByteOut();
  c_ <<= ct_;
  ByteOut();
  std::size_t end = bp_ + 1;
  if ((*out_)[bp_] == 0xFF) --end;
  return end - start_;
}

std::size_t MqEncoder::SafeLength() const {
  // Bit 0 of C reaches the byte boundary after 19 shifts (20 after an 0xFF byte); byte-outs come after CT
  // shifts and then every 8 (at least 7) shifts.
  int outs = 1;
  for (int shifts = ct_; shifts < 20; shifts += 7) ++outs;
  return bp_ + 1 - start_ + static_cast<std::size_t>(outs);
}

}  // namespace j2k::enc::detail
