#pragma once
// The invalid-type-conversion error, and the cast that raises it.

#include <string>

#include "moxcore/config/Error.h"

namespace moxcore::utility {

inline constexpr char kInvalidTypeConversion[] =
    "$$$/moxcore/utility/Error/InvalidTypeConversion=An invalid type conversion has occurred!";
inline constexpr int kInvalidTypeConversionMinor = 26;

// Raises config::Error (105, 26); what names the conversion.
[[noreturn]] inline void ThrowInvalidTypeConversion(const std::string& what) {
    config::ThrowError(0, kInvalidTypeConversion, 105, kInvalidTypeConversionMinor, true, {what}, {}, {}, {});
}

// Null stays null; an object of another type raises the invalid-type-conversion error.
template <class To, class From>
To NonOptionalDynamicCast(From* object) {
    if (!object) return nullptr;
    To cast = dynamic_cast<To>(object);
    if (!cast) ThrowInvalidTypeConversion("dynamic cast");
    return cast;
}

}  // namespace moxcore::utility
