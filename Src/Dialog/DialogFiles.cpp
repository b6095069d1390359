/*
 * Replaces a file by filling a randomly named sibling and renaming it over the target as the last
 * step, so an earlier failure leaves the old content in place. Staging in the same directory keeps
 * the rename within one file system.
 */
#include "DialogFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "KLN/File.h"
#include "KLN/PathUtils.h"

namespace Dialog {

namespace {

using moxcore::utility::UTF16String;

constexpr int kNameAttempts = 8;

// Refuses an empty path and one with an embedded zero, which would cut short the C string given to
// rename.
bool Native(const UTF16String& path, std::string& out) {
    return !path.empty() && moxcore::utility::TryUTF16to8(path.data(), path.size(), out) &&
           out.find('\0') == std::string::npos;
}

// A name for the new file beside the target: ".<name>.<16 hex digits>".
UTF16String SiblingName(const UTF16String& path) {
    // One generator per thread, so drawing a name needs no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    UTF16String name = KLN::PathUtils::GetDirectoryPart(path);
    name.push_back('.');
    name += KLN::PathUtils::GetFullFilePart(path);
    name += moxcore::utility::AsciiToUTF16(suffix);
    return name;
}

}  // namespace

bool ReplaceFileContents(const UTF16String& path, const void* bytes, size_t size) {
    std::string target;
    // Write takes a 32-bit count, hence the upper bound on size.
    if (!Native(path, target) || KLN::PathUtils::GetFullFilePart(path).empty() || size > UINT32_MAX) return false;
    KLN::File file;
    UTF16String staged;
    for (int attempt = 0; attempt < kNameAttempts && !file.IsOpen(); ++attempt) {
        staged = SiblingName(path);
        const int32_t result = file.Create(staged, KLN::File::kAccessWrite, 0, KLN::File::kCreateNew, 1, false);
        // A name already taken leads to another attempt; other errors end the call at once.
        if (result != KLN::File::kOK && result != KLN::File::kErrorExists) return false;
    }
    std::string stagedNative;
    if (!file.IsOpen() || !Native(staged, stagedNative)) return false;
    uint32_t written = 0;
    const bool whole = file.Write(bytes, static_cast<uint32_t>(size), written) == KLN::File::kOK && written == size;
    // Close is checked before the rename, since a write error can surface as late as this.
    const bool closed = file.Close() == KLN::File::kOK;
    if (!whole || !closed || ::rename(stagedNative.c_str(), target.c_str()) != 0) {
        ::unlink(stagedNative.c_str());
        return false;
    }
    return true;
}

}  // namespace Dialog
