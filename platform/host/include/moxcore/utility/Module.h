#pragma once
// Loaded bundles by identifier, their resources, and the host application's own bundle.

#include <cstdint>
#include <string>
#include <vector>

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace moxcore::utility {

// A loaded bundle as the host knows it; never owned or released by callers.
struct OSModule;
using OSModuleRef = OSModule*;

// The loaded bundle with this identifier, or null.
FRAMEWORK_API OSModuleRef OS_GetCurrentModule(const char* identifier);

// Reads the bundle's Contents/Resources/<name>.<type> whole into out and answers true; false, with
// out empty, when the module is null, the name or type is empty, holds a separator or NUL or is
// "." or "..", or there is no such regular file.
FRAMEWORK_API bool GetBinaryFromModule(OSModuleRef module, const UTF16String& name, const UTF16String& type,
                                       std::vector<char>& out);

// How many times GetBinaryFromModule looked into a bundle (a non-null module) in this process.
FRAMEWORK_API int64_t GetBinaryFromModuleReadCount();

// The bundle folder of a module (for the host and tests).
FRAMEWORK_API std::string GetModuleBundlePath(OSModuleRef module);

// The host registers a bundle when it loads it and unregisters it when it unloads it; a lookup
// of an unregistered identifier answers null. Registering an identifier again moves it.
FRAMEWORK_API void RegisterModule(const std::string& identifier, const std::string& bundlePath);
FRAMEWORK_API void UnregisterModule(const std::string& identifier);

// The host application's main bundle: the folder above the one that holds the executable.
FRAMEWORK_API std::string GetMainBundlePath();
// The main bundle's private frameworks folder, <main bundle>/Frameworks.
FRAMEWORK_API std::string GetPrivateFrameworksPath();

}  // namespace moxcore::utility
