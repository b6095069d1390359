#pragma once
// Path utilities of the foundation library.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace KLN::PathUtils {

inline constexpr moxcore::utility::UTF16Char kPathSeparator = '/';

// True when something exists at the path (a link counts as its target); false also for a path
// that is not valid UTF-16.
FRAMEWORK_API bool ExistsOnDisk(const moxcore::utility::UTF16String& path);

}  // namespace KLN::PathUtils
