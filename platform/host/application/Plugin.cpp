// Loading a plug-in bundle and calling its entry point.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "HostState.h"
#include "KLN/Module.h"
#include "moxcore/utility/Module.h"

namespace velstra {

// Keeps a plug-in library open and guards the calls into it. Load registers the module, opens the
// library and finds its entry point, undoing the earlier steps if a later one fails. Call and
// Unload share the lock mCalls, so the library is not closed while a call is inside it.
std::unique_ptr<Plugin> Plugin::Load(const std::string& bundlePath, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Plugin> {
        if (error) *error = why;
        return nullptr;
    };
    const std::string identifier = KLN::ReadBundleIdentifier(bundlePath);
    if (identifier.empty()) return fail(bundlePath + ": no Contents/Identifier");
    // For "/p/Foo.bundle" the name is "Foo" and the library is
    // "/p/Foo.bundle/Contents/Linux/Foo.so".
    const std::string name = std::filesystem::path(bundlePath).lexically_normal().stem().string();
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->mIdentifier = identifier;
    plugin->mLibraryPath = bundlePath + "/Contents/Linux/" + name + ".so";

    // Registered before dlopen, which runs the library's static initializers, so that they can
    // already find the module.
    moxcore::utility::RegisterModule(identifier, bundlePath);
    plugin->mLibrary = dlopen(plugin->mLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->mLibrary) {
        moxcore::utility::UnregisterModule(identifier);
        const char* why = dlerror();
        return fail(why ? why : plugin->mLibraryPath + ": not loaded");
    }
    plugin->mEntry = reinterpret_cast<Entry>(dlsym(plugin->mLibrary, "xImportEntry"));
    if (!plugin->mEntry) {
        dlclose(plugin->mLibrary);
        moxcore::utility::UnregisterModule(identifier);
        return fail(plugin->mLibraryPath + ": no xImportEntry");
    }
    return plugin;
}

// If Unload refuses, the library stays mapped, since callbacks may still run its code.
Plugin::~Plugin() { Unload(); }

int32_t Plugin::Call(int32_t selector, intptr_t param1, intptr_t param2) {
    if (!mEntry) return imUnsupported;
    // Startup and shutdown run alone, while other selectors may overlap one another. The lock is
    // not recursive, so the plug-in must not come back into Call on the same thread.
    if (selector == imStartup || selector == imShutdown) {
        std::unique_lock<std::shared_mutex> alone(mCalls);
        return mEntry(selector, Host::Get().StdParms(), param1, param2);
    }
    std::shared_lock<std::shared_mutex> shared(mCalls);
    return mEntry(selector, Host::Get().StdParms(), param1, param2);
}

bool Plugin::Unload() {
    std::unique_lock<std::shared_mutex> alone(mCalls);
    if (!mLibrary) return true;
    // Callbacks on worker threads do not hold mCalls, so the lock alone would not keep their code
    // mapped. The count covers the whole host, so a registration by another plug-in also blocks
    // the unload.
    if (detail::Registrations() != 0) {
        detail::TheState().RecordMisuse("unload of " + mIdentifier +
                                        " refused: a threaded-work registration is active");
        return false;
    }
    mEntry = nullptr;
    dlclose(mLibrary);
    mLibrary = nullptr;
    moxcore::utility::UnregisterModule(mIdentifier);
    return true;
}

}  // namespace velstra
