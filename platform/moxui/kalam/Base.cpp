/*
 * Converts between standard strings and the toolkit's UTF-8 and UTF-16 strings, and parses strict
 * decimal numbers.
 */
#include "moxui/Base.h"

#include <cmath>
#include <cstdlib>

namespace moxui {

HostU8String MakeU8(std::string_view text) {
    return HostU8String(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string ToStd(const HostU8String& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string TextOf(const HostU16String& text) {
    std::string out;
    if (!moxcore::utility::TryUTF16to8(text.data(), text.size(), out)) return {};
    return out;
}

bool ParseDecimal(const std::string& text, double& value) {
    // strtod would also take leading spaces, hex, "inf" and "nan", so those characters are refused
    // first; "1e999" passes here but fails isfinite below.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace moxui
