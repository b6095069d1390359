/*
 * Parses a start timecode and computes the text of later frames from it. SetTimecode checks the
 * text with TCIsValid, stores the start as numbers, then calls CalculateNewTC(0) to write the text
 * in its normal form. CalculateNewTC adds its offset to the stored start, not to the previous
 * result, so frames can be asked for in any order.
 */
#include "core/Timecode.h"

#include <cstdio>
#include <cstring>

namespace DUROVAV {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the text ends exactly after `length` characters; reads no further than that.
bool HasLength(const char* text, std::size_t length) {
    // Stopping at the first terminator keeps a short text from being read past its end.
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    return text[length] == '\0';
}

std::uint32_t TwoDigits(const char* text, std::size_t at) {
    return static_cast<std::uint32_t>(text[at] - '0') * 10u + static_cast<std::uint32_t>(text[at + 1] - '0');
}

}  // namespace

Timecode::Timecode() = default;

void Timecode::ResetStart() {
    hours_ = 1;
    minutes_ = 0;
    seconds_ = 0;
    frames_ = 0;
}

std::uint32_t Timecode::TCIsValid(const char* text, std::uint32_t rate, bool r1Flag) {
    if (text == nullptr || !HasLength(text, kTextLength)) {
        return kInvalid;
    }
    static constexpr std::size_t kDigitAt[] = {0, 1, 3, 4, 6, 7, 9, 10};
    for (std::size_t i : kDigitAt) {
        if (!IsDigit(text[i])) {
            return kInvalid;
        }
    }
    // The last separator decides the format; the other two are compared with it only when r1Flag
    // is set.
    const char separator = text[8];
    if (r1Flag && (text[5] != separator || text[2] != separator)) {
        return kInvalid;
    }
    if (separator == ':') {
        return rate > 30 ? kValidColonsHigh : kValid;
    }
    if (rate > 30) {
        return separator == '.' ? kValidDotsHigh : kInvalid;
    }
    return (r1Flag && separator == ';') ? kValid : kInvalid;
}

bool Timecode::SetTimecode(const char* text, std::uint32_t rate, bool r1Flag) {
    // Rates above 30 must be even because they are halved later: 60 is accepted, 59 refused. A
    // refused rate changes no field.
    if (rate < kMinRate || rate > kMaxRate || (rate > 30 && rate % 2 != 0)) {
        return false;
    }
    rate_ = rate;
    fieldOffset_ = 0;
    const std::uint32_t validity = TCIsValid(text, rate, r1Flag);
    if (validity != kInvalid) {
        // Colons above 30 mark the second frame of a pair, so counting starts one frame in and the
        // parity of the total stays right.
        if (validity == kValidColonsHigh && !r1Flag) {
            fieldOffset_ = 1;
        }
        std::memcpy(text_, text, kTextLength + 1);
        hours_ = TwoDigits(text, 0) % 24u;
        minutes_ = TwoDigits(text, 3) % 60u;
        seconds_ = TwoDigits(text, 6) % 60u;
        frames_ = TwoDigits(text, 9) % rate;
    } else {
        ResetStart();
    }
    // Rejected text still gives a usable start of one hour at the new rate, although the answer is
    // false.
    CalculateNewTC(0);
    return validity != kInvalid;
}

const char* Timecode::CalculateNewTC(std::uint32_t n) {
    const std::uint32_t total = fieldOffset_ + n;
    const bool high = rate_ > 30;
    const std::uint32_t t = high ? total >> 1 : total;
    const std::uint32_t q = high ? rate_ / 2u : rate_;

    const std::uint32_t perHour = 3600u * q;
    const std::uint32_t perMinute = 60u * q;
    const std::uint32_t dh = t / perHour;
    const std::uint32_t rest = t - dh * perHour;
    const std::uint32_t dm = rest / perMinute;
    const std::uint32_t rest2 = rest - dm * perMinute;
    const std::uint32_t ds = rest2 / q;
    const std::uint32_t df = rest2 - ds * q;

    std::uint32_t h = hours_ + dh;
    std::uint32_t m = minutes_ + dm;
    std::uint32_t s = seconds_ + ds;
    std::uint32_t f = frames_ + df;
    if (f >= q) {
        f -= q;
        s += 1;
    }
    if (s > 59) {
        s -= 60;
        m += 1;
    }
    if (m > 59) {
        m -= 60;
        h += 1;
    }
    // The added hours can span several days, so one subtraction would not be enough here.
    if (h > 23) {
        h %= 24u;
    }
    const char* format = (high && total % 2u == 0) ? "%02u.%02u.%02u.%02u" : "%02u:%02u:%02u:%02u";
    std::snprintf(text_, sizeof text_, format, h, m, s, f);
    return text_;
}

}  // namespace DUROVAV
