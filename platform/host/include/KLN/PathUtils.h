#pragma once
// Path utilities of the foundation library. Paths are UTF-16 with '/' between components.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace KLN::PathUtils {

inline constexpr moxcore::utility::UTF16Char kPathSeparator = '/';

// True when something exists at the path (a link counts as its target); false also for a path
// that is not valid UTF-16.
FRAMEWORK_API bool ExistsOnDisk(const moxcore::utility::UTF16String& path);

// Everything up to and including the last separator; empty when there is none.
FRAMEWORK_API moxcore::utility::UTF16String GetDirectoryPart(const moxcore::utility::UTF16String& path);
// Everything after the last separator (the whole path when there is none).
FRAMEWORK_API moxcore::utility::UTF16String GetFullFilePart(const moxcore::utility::UTF16String& path);
// The full file part without its extension (from its last '.', unless that is its first unit).
FRAMEWORK_API moxcore::utility::UTF16String GetFilePart(const moxcore::utility::UTF16String& path);
// The full file part's extension from its last '.' on, the dot included; empty when it has none
// (a '.' that is its first unit starts no extension).
FRAMEWORK_API moxcore::utility::UTF16String GetExtensionPart(const moxcore::utility::UTF16String& path);
// The path with a separator at its end (added when missing).
FRAMEWORK_API moxcore::utility::UTF16String AddTrailingSlash(const moxcore::utility::UTF16String& path);

// Whether the name can be a file's name: not empty, not "." or "..", and none of the units
// NUL \ / : * ? " < > |.
FRAMEWORK_API bool IsValidFileName(const moxcore::utility::UTF16String& name);

// The path itself when nothing is there (a dangling link counts as something), else the first of
// "<name> 2<extension>", "<name> 3<extension>" ... that is free. A trailing separator is dropped.
// Empty when the path is not valid UTF-16 or no free name is found.
FRAMEWORK_API moxcore::utility::UTF16String MakeUniqueFilename(const moxcore::utility::UTF16String& path);

}  // namespace KLN::PathUtils
