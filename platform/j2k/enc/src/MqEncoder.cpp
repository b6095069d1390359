#include "MqEncoder.h"

namespace j2k::enc::detail {

std::size_t MqEncoder::Flush() {
    const uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    std::size_t end = bp_ + 1;
    if (base_[bp_] == 0xFF) --end;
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
