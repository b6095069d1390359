#pragma once
// The host's registry of its named folders.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace KLN::DirectoryRegistry {

// The folder a key names, without a trailing separator; empty for a key it does not know or when
// the user's folders cannot be found. "velstradocuments": the host's documents folder,
// <Application Support>/Velstra/Documents, where <Application Support> is $XDG_DATA_HOME when it is
// an absolute path, else $HOME/.local/share.
FRAMEWORK_API moxcore::utility::UTF16String FindDirectory(const char* key);

// Makes the folders the registry names, 0700, with their missing parents; false when one cannot be
// made. The host does this when it starts.
FRAMEWORK_API bool MakeRegisteredDirectories();

}  // namespace KLN::DirectoryRegistry
