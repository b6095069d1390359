#include "KLN/PathUtils.h"

#include <sys/stat.h>

#include <string>

namespace KLN::PathUtils {

bool ExistsOnDisk(const moxcore::utility::UTF16String& path) {
    std::string utf8;
    if (path.empty() || !moxcore::utility::TryUTF16to8(path.data(), path.size(), utf8)) return false;
    if (utf8.find('\0') != std::string::npos) return false;
    struct stat info;
    return ::stat(utf8.c_str(), &info) == 0;
}

}  // namespace KLN::PathUtils
