/*
 * Finds the run of digits that numbers a file path and rewrites it in a private copy. The
 * constructor sets the fields only after every step has succeeded, so an early return leaves
 * Exists() false. ConstructNumber then reuses the two stored buffers for each number.
 */
#include "core/Sequence.h"

#include <cstdio>
#include <cstring>

namespace DUROVAV {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Index at which the digit run must end: the last '.', unless there is none or it stands at 0 or 1.
std::size_t RunEnd(const char* p, std::size_t length) {
    for (std::size_t i = length; i-- > 0;) {
        if (p[i] == '.') {
            return i <= 1 ? length : i;
        }
    }
    return length;
}

}  // namespace

Sequence::Sequence(const char* path) {
    if (path == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(path);
    if (length == 0) {
        return;
    }
    HeapText copy(static_cast<char*>(std::malloc(length + 1)));
    if (!copy) {
        return;
    }
    std::memcpy(copy.get(), path, length + 1);

    const std::size_t end = RunEnd(path, length);
    // In "shot_0012.tif" the run ends at 9 and starts at 5: width 4, number 12, maximum 9999.
    std::size_t first = end;
    while (first > 0 && IsDigit(path[first - 1])) {
        --first;
    }
    const std::size_t width = end - first;
    // Nine digits at most keep the value within int32_t and the power of ten within uint32_t;
    // start_ is 32-bit too, hence the limit on first.
    if (width == 0 || width > kMaxWidth || first > static_cast<std::size_t>(INT32_MAX)) {
        return;
    }

    HeapText text(static_cast<char*>(std::malloc(width + 1)));
    if (!text) {
        return;
    }
    std::memcpy(text.get(), path + first, width);
    text.get()[width] = '\0';

    std::int32_t value = 0;
    std::uint32_t maximum = 1;
    for (std::size_t i = 0; i < width; ++i) {
        value = value * 10 + (text.get()[i] - '0');
        maximum *= 10u;
    }

    start_ = static_cast<std::int32_t>(first);
    initialNumber_ = value;
    width_ = static_cast<std::uint32_t>(width);
    maximum_ = maximum - 1u;
    path_ = std::move(copy);
    numberText_ = std::move(text);
}

char* Sequence::ConstructNumber(std::uint32_t n) {
    if (!Exists() || n > maximum_) {
        return nullptr;
    }
    const int printed = std::snprintf(numberText_.get(), width_ + 1, "%u", n);
    if (printed < 0 || static_cast<std::uint32_t>(printed) > width_) {
        return nullptr;
    }
    const std::uint32_t k = static_cast<std::uint32_t>(printed);
    // For n 37 and width 4, k and pad are both 2, giving 0037. No terminator is copied, so the
    // extension stays attached.
    const std::uint32_t pad = width_ - k;
    char* run = path_.get() + start_;
    std::memset(run, '0', pad);
    std::memcpy(run + pad, numberText_.get(), k);
    return path_.get();
}

}  // namespace DUROVAV
