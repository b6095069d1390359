/*
 * Splits, checks and extends UTF-16 paths, mostly as pure text; only the existence tests and
 * MakeUniqueFilename look at the disk. The directory part and full file part joined give the path
 * back, as do file part and extension for the name. MakeUniqueFilename builds on this to put a
 * number before the extension.
 */
#include "KLN/PathUtils.h"

#include <sys/stat.h>

#include <string>

#include "NativePath.h"

namespace KLN::PathUtils {

using moxcore::utility::UTF16String;

namespace {

using detail::ToNative;

// Uses lstat where ExistsOnDisk uses stat, so a link whose target is gone still counts as taken.
bool Occupied(const UTF16String& path) {
    std::string utf8;
    struct stat info;
    return ToNative(path, utf8) && ::lstat(utf8.c_str(), &info) == 0;
}

}  // namespace

bool ExistsOnDisk(const UTF16String& path) {
    std::string utf8;
    struct stat info;
    return ToNative(path, utf8) && ::stat(utf8.c_str(), &info) == 0;
}

UTF16String GetDirectoryPart(const UTF16String& path) {
    const size_t last = path.rfind(kPathSeparator);
    return last == UTF16String::npos ? UTF16String() : path.substr(0, last + 1);
}

UTF16String GetFullFilePart(const UTF16String& path) {
    const size_t last = path.rfind(kPathSeparator);
    return last == UTF16String::npos ? path : path.substr(last + 1);
}

// Only the last dot separates: "a.tar.gz" gives "a.tar". A leading dot belongs to the name, so
// ".profile" comes back whole.
UTF16String GetFilePart(const UTF16String& path) {
    const UTF16String name = GetFullFilePart(path);
    const size_t dot = name.rfind('.');
    return dot == UTF16String::npos || dot == 0 ? name : name.substr(0, dot);
}

UTF16String GetExtensionPart(const UTF16String& path) {
    const UTF16String name = GetFullFilePart(path);
    const size_t dot = name.rfind('.');
    return dot == UTF16String::npos || dot == 0 ? UTF16String() : name.substr(dot);
}

bool IsValidFileName(const UTF16String& name) {
    if (name.empty()) return false;
    // Refuses "." and ".."; three or more dots pass.
    if (name.size() <= 2 && name.find_first_not_of(u'.') == UTF16String::npos) return false;
    static constexpr char16_t kRefused[] = u"\\/:*?\"<>|";
    for (const auto unit : name) {
        if (unit == 0) return false;
        for (const char16_t refused : kRefused) {
            if (refused != 0 && unit == refused) return false;
        }
    }
    return true;
}

UTF16String AddTrailingSlash(const UTF16String& path) {
    if (!path.empty() && path.back() == kPathSeparator) return path;
    UTF16String out = path;
    out.push_back(kPathSeparator);
    return out;
}

UTF16String MakeUniqueFilename(const UTF16String& path) {
    UTF16String base = path;
    while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
    std::string check;
    // Checked first because Occupied answers false for a path it cannot convert, which would look
    // like a free name.
    if (!ToNative(base, check)) return {};
    if (!Occupied(base)) return base;
    const UTF16String folder = GetDirectoryPart(base);
    const UTF16String name = GetFullFilePart(base);
    const UTF16String stem = GetFilePart(base);
    const UTF16String extension = name.substr(stem.size());
    // If "/x/a.txt" is taken, "/x/a 2.txt" is tried next, and so on up to 9999; after that the
    // result is empty.
    for (int n = 2; n < 10000; ++n) {
        UTF16String candidate = folder + stem;
        candidate.push_back(' ');
        candidate += moxcore::utility::CoerceAsString(n);
        candidate += extension;
        if (!Occupied(candidate)) return candidate;
    }
    return {};
}

}  // namespace KLN::PathUtils
