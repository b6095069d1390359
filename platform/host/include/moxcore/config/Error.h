#pragma once
// Errors that the host's utility library raises.

#include <cstdint>
#include <exception>
#include <string>

#include "FrameworkExport.h"

namespace moxcore::config {

// A value put into an error's text in place of a placeholder; empty by default.
struct ReplacementValue {
    std::string text;
};

class FRAMEWORK_API Error : public std::exception {
public:
    Error(int32_t level, std::string text, int32_t major, int32_t minor);
    ~Error() override;
    const char* what() const noexcept override;
    int32_t GetLevel() const noexcept { return mLevel; }
    int32_t GetMajor() const noexcept { return mMajor; }
    int32_t GetMinor() const noexcept { return mMinor; }

private:
    int32_t mLevel;
    std::string mText;  // localized
    int32_t mMajor;
    int32_t mMinor;
};

// Throws Error with the localized text, "@0" to "@3" replaced by the values.
[[noreturn]] FRAMEWORK_API void ThrowError(int32_t level, const char* key, int32_t major, int32_t minor, bool report,
                                           const ReplacementValue& v0, const ReplacementValue& v1,
                                           const ReplacementValue& v2, const ReplacementValue& v3);

}  // namespace moxcore::config
