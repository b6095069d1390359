/*
 * Resolves a key to a folder path and creates the registered folder on request. The one key known
 * here leads to Velstra/Documents below the user's data folder; a null or unknown key gives an
 * empty path.
 */
#include "KLN/DirectoryRegistry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "KLN/Directory.h"

namespace KLN::DirectoryRegistry {

namespace {

using moxcore::utility::UTF16String;

constexpr char kDocumentsKey[] = "velstradocuments";

// The user's Application Support folder as this host finds it; empty when neither variable helps.
std::string ApplicationSupport() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored and HOME is tried instead.
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return {};
}

UTF16String Documents() {
    std::string folder = ApplicationSupport();
    if (folder.empty()) return {};
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    UTF16String out;
    if (!moxcore::utility::TryUTF8to16(folder + "/Velstra/Documents", out)) return {};
    return out;
}

}  // namespace

UTF16String FindDirectory(const char* key) {
    if (key && std::strcmp(key, kDocumentsKey) == 0) return Documents();
    return {};
}

bool MakeRegisteredDirectories() {
    const UTF16String documents = Documents();
    if (documents.empty()) return false;
    // CreateOnDisk also returns false for a folder that is already there, so IsDirectory has the
    // last word.
    if (Directory::CreateOnDisk(documents, true)) return true;
    return Directory::IsDirectory(documents);
}

}  // namespace KLN::DirectoryRegistry
