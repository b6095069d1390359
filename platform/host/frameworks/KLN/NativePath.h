#pragma once
// The file-system form of the foundation library's UTF-16 paths.

#include <string>

#include "moxcore/utility/Strings.h"

namespace KLN::detail {

// The path as UTF-8; false for an empty path, invalid UTF-16 or an embedded zero.
inline bool ToNative(const moxcore::utility::UTF16String& path, std::string& utf8) {
    if (path.empty() || !moxcore::utility::TryUTF16to8(path.data(), path.size(), utf8)) return false;
    return utf8.find('\0') == std::string::npos;
}

}  // namespace KLN::detail
