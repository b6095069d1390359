/*
 * Holds the metadata conversions that need more than returning a stored value: numbers to text,
 * text to its length and floats to whole numbers.
 */
#include "core/MetadataItem.h"

#include "color/NumericConvert.h"

#include <cstdio>
#include <limits>

namespace DUROVAV {

std::string MetadataInt::GetString() const { return std::to_string(value_); }

// The text's length, not a number parsed from it.
std::uint32_t MetadataString::GetInt() const {
    return value_.size() > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                     : static_cast<std::uint32_t>(value_.size());
}

std::uint32_t MetadataFloat::GetInt() const { return TruncToInt<std::uint32_t>(value_ + 0.5f); }

std::string MetadataFloat::GetString() const {
    // Room enough for "%g", whose longest results, such as -1.17549e-38, stay well under 32
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value_));
    return text;
}

}  // namespace DUROVAV
