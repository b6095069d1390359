#include "DOZClipPath.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kPathDoesNotFit = 4;
constexpr size_t kLongestHostPath = 1 << 16;  // UTF-16 units looked at for a terminator

// Units of a zero-terminated path, at most `limit` looked at.
size_t UnitsOf(const prUTF16Char* path, size_t limit) {
    size_t length = 0;
    while (length < limit && path[length] != 0) ++length;
    return length;
}

}  // namespace

int32_t ConvertWideToDOZSDKPath(const moxcore::utility::UTF16String& path, char* out, uint32_t size) {
    std::string utf8;
    if (!out || !moxcore::utility::TryUTF16to8(path.data(), path.size(), utf8)) return kPathDoesNotFit;
    if (utf8.find('\0') != std::string::npos || utf8.size() >= size) return kPathDoesNotFit;
    std::memcpy(out, utf8.c_str(), utf8.size() + 1);
    return 0;
}

int32_t ConvertWideToDOZSDKPath(const prUTF16Char* path, char* out, uint32_t size) {
    if (!path) return kPathDoesNotFit;
    // A path of `size` units or more cannot fit in `size` bytes.
    const size_t length = UnitsOf(path, size);
    if (length == size) return kPathDoesNotFit;
    return ConvertWideToDOZSDKPath(moxcore::utility::UTF16String(path, length), out, size);
}

moxcore::utility::UTF16String HostPathOf(const prUTF16Char* path) {
    if (!path) return {};
    const size_t length = UnitsOf(path, kLongestHostPath);
    if (length == kLongestHostPath) return {};
    return moxcore::utility::UTF16String(path, length);
}

uint32_t GetAudioChannelCount(uint32_t mask) { return static_cast<uint32_t>(std::popcount(mask)); }
