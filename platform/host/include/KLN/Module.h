#pragma once
// A loaded bundle: its folder and the identifier written in its Contents/Identifier file.

#include <string>

#include "FrameworkExport.h"
#include "KLN/ObjectPtr.h"

namespace KLN {

class FRAMEWORK_API Module {
public:
    // A module on the bundle folder; null when the folder has no readable Contents/Identifier.
    static ObjectPtr<Module> Create(const std::string& bundlePath);

    const std::string& GetPath() const { return mPath; }
    const std::string& GetIdentifier() const { return mIdentifier; }

private:
    Module(std::string path, std::string identifier);

    std::string mPath;
    std::string mIdentifier;
};

// The identifier in a bundle's Contents/Identifier (first line, surrounding blanks dropped); empty
// when the file is missing, unreadable, empty or longer than 1,024 bytes.
FRAMEWORK_API std::string ReadBundleIdentifier(const std::string& bundlePath);

}  // namespace KLN
