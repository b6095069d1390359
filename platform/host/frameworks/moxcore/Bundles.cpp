/*
 * Maps module identifiers to bundle folders and reads resource files out of those folders.
 * RegisterModule fills a process-wide registry guarded by one mutex, OS_GetCurrentModule hands out
 * pointers into it, and GetBinaryFromModule turns such a pointer plus a name and a type into a
 * path and reads that file whole. The main bundle's path does not come from the registry but from
 * the location of the running executable.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

#include "moxcore/utility/Module.h"

namespace moxcore::utility {

struct OSModule {
    std::string identifier;
    std::string bundlePath;
    // Cleared on unregistering instead of erasing the entry, so lookups fail while pointers
    // already handed out still work.
    bool loaded = false;
};

namespace {

// Largest file ReadRegularFile accepts, 1 GiB; a file of exactly this size still passes.
constexpr int64_t kResourceLimit = int64_t{1} << 30;

// Entries are never freed, so that a module reference stays valid after its bundle is unloaded.
struct ModuleRegistry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<OSModule>> modules;
};

ModuleRegistry& Registry() {
    // Allocated once and not deleted, so the registry and its mutex stay usable while static
    // objects are destroyed.
    static ModuleRegistry* registry = new ModuleRegistry;
    return *registry;
}

std::atomic<int64_t> sReads{0};

// A name or type that stays inside the resources folder, as UTF-8.
bool ResourcePart(const UTF16String& part, std::string& out) {
    if (part.empty() || !TryUTF16to8(part.data(), part.size(), out)) return false;
    if (out == "." || out == "..") return false;
    // A slash would lead into another folder, and an embedded NUL would cut the path short at
    // c_str().
    return out.find('/') == std::string::npos && out.find('\0') == std::string::npos;
}

bool ReadRegularFile(const std::string& path, std::vector<char>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info;
    // Checked on the open descriptor, so type and size belong to the very file that is read, even
    // if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 && info.st_size <= kResourceLimit;
    std::vector<char> bytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ended before the size fstat reported, which counts as a failure
            // like a read error.
            if (got <= 0)
                ok = false;
            else
                done += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    if (ok) out = std::move(bytes);
    return ok;
}

// Works on the text alone: "/opt/app/bin" gives "/opt/app", "/app" gives "/", and "app" gives ".".
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

OSModuleRef OS_GetCurrentModule(const char* identifier) {
    if (!identifier) return nullptr;
    ModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    const auto found = registry.modules.find(identifier);
    if (found == registry.modules.end() || !found->second->loaded) return nullptr;
    return found->second.get();
}

std::string GetModuleBundlePath(OSModuleRef module) {
    if (!module) return {};
    std::lock_guard<std::mutex> lock(Registry().lock);
    // Copied under the lock, because RegisterModule may rewrite the path of an existing entry.
    return module->bundlePath;
}

bool GetBinaryFromModule(OSModuleRef module, const UTF16String& name, const UTF16String& type, std::vector<char>& out) {
    out.clear();
    if (!module) return false;
    // Counts attempts made with a module, including those that fail below.
    sReads.fetch_add(1);
    std::string namePart, typePart;
    if (!ResourcePart(name, namePart) || !ResourcePart(type, typePart)) return false;
    // The registry lock is held only while the bundle path is copied, not during the file read.
    // Bundle "/a/B" with "icon" and "png" gives "/a/B/Contents/Resources/icon.png".
    const std::string path = GetModuleBundlePath(module) + "/Contents/Resources/" + namePart + "." + typePart;
    return ReadRegularFile(path, out);
}

int64_t GetBinaryFromModuleReadCount() { return sReads.load(); }

void RegisterModule(const std::string& identifier, const std::string& bundlePath) {
    ModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    // A new identifier yields a null entry to fill. A known one keeps its object, so older
    // pointers see the new path and count as loaded again.
    std::unique_ptr<OSModule>& entry = registry.modules[identifier];
    if (!entry) entry = std::make_unique<OSModule>();
    entry->identifier = identifier;
    entry->bundlePath = bundlePath;
    entry->loaded = true;
}

void UnregisterModule(const std::string& identifier) {
    ModuleRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    const auto found = registry.modules.find(identifier);
    if (found != registry.modules.end()) found->second->loaded = false;
}

std::string GetMainBundlePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    // Drops the file name and then its folder: "/opt/app/bin/host" gives "/opt/app".
    return ParentFolder(ParentFolder(std::string(buffer, static_cast<size_t>(length))));
}

std::string GetPrivateFrameworksPath() {
    const std::string main = GetMainBundlePath();
    return main.empty() ? std::string() : main + "/Frameworks";
}

}  // namespace moxcore::utility
