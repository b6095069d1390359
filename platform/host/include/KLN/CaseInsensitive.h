#pragma once
// Comparisons of the foundation library's texts without regard to case.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace KLN::CaseInsensitive {

// Equal unit by unit once the letters A to Z and the Latin-1 letters À to Þ (not ×) are taken as
// their small forms; other units compare as they are.
FRAMEWORK_API bool EqualString(const moxcore::utility::UTF16String& a, const moxcore::utility::UTF16String& b);

}  // namespace KLN::CaseInsensitive
