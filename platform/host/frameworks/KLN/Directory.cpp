/*
 * Creates, opens and lists folders through POSIX calls, after turning UTF-16 paths into UTF-8.
 * ConstructDirectory opens the folder once, and the object keeps that descriptor until it is
 * destroyed. The write check and the listing go through the descriptor, so they stay with the same
 * folder even if it is renamed; the stored path only serves as prefix for the listed files.
 */
#include "KLN/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "KLN/PathUtils.h"
#include "NativePath.h"

namespace KLN {

using moxcore::utility::UTF16String;

namespace {

using detail::ToNative;

// Makes every missing folder above `path` (a path without a trailing separator); false when one
// cannot be made or something else than a folder stands in the way.
bool MakeParents(const std::string& path) {
    // The search starts at 1 to pass over the root slash. For "/a/b/c" it makes "/a" and "/a/b"
    // and leaves "/a/b/c" to the caller.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string parent = path.substr(0, at);
        if (::mkdir(parent.c_str(), 0700) == 0) continue;
        struct stat info;
        if (errno != EEXIST || ::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

}  // namespace

Directory::Directory(UTF16String path, int descriptor) : mPath(std::move(path)), mDescriptor(descriptor) {}

Directory::~Directory() { ::close(mDescriptor); }

// Also false when the folder already exists, since the last mkdir then fails.
bool Directory::CreateOnDisk(const UTF16String& path, bool createParents) {
    std::string utf8;
    if (!ToNative(path, utf8)) return false;
    while (utf8.size() > 1 && utf8.back() == '/') utf8.pop_back();
    if (createParents && !MakeParents(utf8)) return false;
    return ::mkdir(utf8.c_str(), 0700) == 0;
}

bool Directory::IsDirectory(const UTF16String& path) {
    std::string utf8;
    struct stat info;
    return ToNative(path, utf8) && ::stat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Directory::IsDirectoryWriteable() const { return ::faccessat(mDescriptor, ".", W_OK | X_OK, AT_EACCESS) == 0; }

ObjectPtr<Directory> Directory::ConstructDirectory(const UTF16String& path) {
    std::string utf8;
    if (!ToNative(path, utf8)) return nullptr;
    while (utf8.size() > 1 && utf8.back() == '/') utf8.pop_back();
    // O_NOFOLLOW refuses a link as the last component. The trailing slashes had to go first,
    // because with one the link would be followed.
    const int descriptor = ::open(utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    UTF16String own = path;
    while (own.size() > 1 && own.back() == PathUtils::kPathSeparator) own.pop_back();
    return ObjectPtr<Directory>(new Directory(std::move(own), descriptor));
}

std::vector<UTF16String> Directory::GetContainedFilePaths() const {
    std::vector<UTF16String> paths;
    // A descriptor of its own gives each listing a fresh read position, and closedir can close it
    // without touching mDescriptor.
    const int listing = ::openat(mDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return paths;
    DIR* folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return paths;
    }
    const UTF16String prefix = PathUtils::AddTrailingSlash(mPath);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // Links are not followed, so even a link to a regular file is left out.
        if (::fstatat(mDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        UTF16String unitName;
        if (!moxcore::utility::TryUTF8to16(name, unitName)) continue;
        paths.push_back(prefix + unitName);
    }
    ::closedir(folder);
    return paths;
}

}  // namespace KLN
