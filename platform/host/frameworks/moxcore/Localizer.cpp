/*
 * Yields the text after the first '=' of a key, so "id=Bad input" gives "Bad input"; without '='
 * the whole key is used, and null gives empty text.
 */
#include "moxcore/config/Localizer.h"

#include <cstring>

namespace moxcore::config {

const Localizer& Localizer::Get() {
    static const Localizer instance;
    return instance;
}

utility::UTF16String Localizer::GetString(const char* key) const {
    const char* text = key ? key : "";
    if (const char* equals = std::strchr(text, '=')) text = equals + 1;
    utility::UTF16String out;
    utility::TryUTF8to16(text, out);
    return out;
}

}  // namespace moxcore::config
