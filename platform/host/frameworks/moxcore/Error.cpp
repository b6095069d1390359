/*
 * Builds and throws the library's Error. ThrowError gets the key's text from Localizer, converts
 * it to UTF-8, fills the placeholders @0 to @3 from its four values and throws the result with the
 * level and codes it was given.
 */
#include "moxcore/config/Error.h"

#include <utility>

#include "moxcore/config/Localizer.h"

namespace moxcore::config {

Error::Error(int32_t level, std::string text, int32_t major, int32_t minor)
    : mLevel(level), mText(std::move(text)), mMajor(major), mMinor(minor) {}
Error::~Error() = default;
const char* Error::what() const noexcept { return mText.c_str(); }

void ThrowError(int32_t level, const char* key, int32_t major, int32_t minor, bool, const ReplacementValue& v0,
                const ReplacementValue& v1, const ReplacementValue& v2, const ReplacementValue& v3) {
    const utility::UTF16String localized = Localizer::Get().GetString(key);
    std::string text;
    if (!utility::TryUTF16to8(localized.data(), localized.size(), text)) text = "error";
    const ReplacementValue* values[] = {&v0, &v1, &v2, &v3};
    for (int i = 0; i < 4; ++i) {
        // An empty value leaves its placeholder standing in the text.
        if (values[i]->text.empty()) continue;
        const std::string placeholder = "@" + std::to_string(i);
        // The search resumes behind the inserted text, so a value that contains its own
        // placeholder, such as "a@0" for @0, cannot loop forever.
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + values[i]->text.size())) {
            text.replace(at, placeholder.size(), values[i]->text);
        }
    }
    throw Error(level, std::move(text), major, minor);
}

}  // namespace moxcore::config
