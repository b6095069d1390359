#pragma once
// The host's localizer. A key string is "$$$/path/Name=English text"; the answer is the text
// after the first "=" (this host carries no translations), or the whole key when it has none.

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace moxcore::config {

class FRAMEWORK_API Localizer {
public:
    static const Localizer& Get();
    utility::UTF16String GetString(const char* key) const;

private:
    Localizer() = default;
};

}  // namespace moxcore::config
