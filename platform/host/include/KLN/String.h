#pragma once
// Strings of the foundation library.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace KLN {

// 8-bit text as the host's UTF-16 string: UTF-8 converted strictly; malformed text throws
// KLN::Exception.
FRAMEWORK_API moxcore::utility::UTF16String MakeString(const char* text);

}  // namespace KLN
