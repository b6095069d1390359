#pragma once
// Reads a layout script of resource type "plome" out of a loaded bundle and hands it on as a stream.

#include <sstream>
#include <string>
#include <vector>

#include "moxcore/utility/Module.h"
#include "moxcore/utility/Strings.h"

namespace Zul {

class PlomeScriptLoader {
public:
    // Reads the whole resource; holds nothing when the bundle or the resource is missing.
    PlomeScriptLoader(const std::string& bundleIdentifier, const moxcore::utility::UTF16String& name) {
        const moxcore::utility::OSModuleRef module = moxcore::utility::OS_GetCurrentModule(bundleIdentifier.c_str());
        const moxcore::utility::UTF16String type = moxcore::utility::AsciiToUTF16("plome");
        moxcore::utility::GetBinaryFromModule(module, name, type, mScriptBytes);
    }

    // Writes every byte of the script into the stream and answers true; false, the stream
    // untouched, when there is no script (an empty resource counts as none).
    bool GetStream(std::stringstream& stream) const {
        if (mScriptBytes.empty()) return false;
        stream << std::string(mScriptBytes.data(), mScriptBytes.size());
        return true;
    }

private:
    std::vector<char> mScriptBytes;
};

}  // namespace Zul
