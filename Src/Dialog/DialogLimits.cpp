/*
 * Reads ranges and lists from a limits block without relying on its counts, terminators or bounds.
 * Counts are capped to the arrays' capacity, names end at the field's size at the latest, and
 * unusable ranges give way to the SDK's own.
 */
#include "DialogLimits.h"

#include <cmath>
#include <cstring>

#include "D3UZIRImageProcessing.h"

namespace Dialog {

namespace {

using Limits = D3UZIR::ImageProcessingLimits;

// Indexed by the same k as the block's Limits, with the pairs read row by row: 0 Kelvin, 1 tint, 2
// exposure, up to 12 gain. A pair out of order would give a setting another one's fallback.
constexpr SettingRange kSDKRanges[TrevixClient::kLimitCount] = {
    {Limits::KelvinMin, Limits::KelvinMax},         {Limits::TintMin, Limits::TintMax},
    {Limits::ExposureMin, Limits::ExposureMax},     {Limits::GainsMin, Limits::GainsMax},
    {Limits::SaturationMin, Limits::SaturationMax}, {Limits::ContrastMin, Limits::ContrastMax},
    {Limits::BrightnessMin, Limits::BrightnessMax}, {Limits::DRXMin, Limits::DRXMax},
    {Limits::ShadowMin, Limits::ShadowMax},         {Limits::FLUTMin, Limits::FLUTMax},
    {Limits::LggLiftMin, Limits::LggLiftMax},       {Limits::LggGammaMin, Limits::LggGammaMax},
    {Limits::LggGainMin, Limits::LggGainMax},
};

// A count of 40 against a capacity of 25 becomes 25. The capacity must not be negative, as the
// cast would turn it into a huge number.
uint32_t Capped(uint32_t count, int32_t capacity) {
    return count < static_cast<uint32_t>(capacity) ? count : static_cast<uint32_t>(capacity);
}

// strnlen stops at the field's size, so a name without a terminator comes back as all 256 bytes.
std::string Name(const char (&field)[TrevixClient::kLimitNameBytes]) {
    char copy[TrevixClient::kLimitNameBytes];
    std::memcpy(copy, field, sizeof copy);
    return std::string(copy, strnlen(copy, sizeof copy));
}

// A list's names and codes, its count taken within the list's capacity.
template <class NameAt, class CodeAt>
CodeList ReadList(uint32_t count, NameAt nameAt, CodeAt codeAt) {
    CodeList list;
    const uint32_t n = Capped(count, TrevixClient::kLimitListSlots);
    for (uint32_t i = 0; i < n; ++i) {
        // Both lists grow together, so names[i] and codes[i] describe the same entry.
        list.names.push_back(nameAt(i));
        list.codes.push_back(codeAt(i));
    }
    return list;
}

}  // namespace

SettingRange LimitRange(const TrevixClient::LimitsBlock& limits, int k) {
    if (k < 0 || k >= TrevixClient::kLimitCount) return {0.0f, 0.0f};
    const TrevixClient::LimitTriple triple = limits.Limits[k];
    const float minimum = triple.Minimum;
    const float maximum = triple.Maximum;
    // Equal bounds are kept; a minimum of 5 with a maximum of 2, or a NaN in either, falls back to
    // the SDK's range.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) return kSDKRanges[k];
    return {minimum, maximum};
}

std::vector<uint32_t> ISOValues(const TrevixClient::LimitsBlock& limits) {
    std::vector<uint32_t> values;
    const uint32_t count = Capped(limits.ISOCount, TrevixClient::kLimitISOSlots);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = limits.ISOValues[i];
        values.push_back(value);
    }
    return values;
}

CodeList GammaCurves(const TrevixClient::LimitsBlock& limits) {
    return ReadList(
        limits.GammaCurveCount, [&](uint32_t i) { return Name(limits.GammaCurveNames[i]); },
        [&](uint32_t i) -> uint32_t { return limits.GammaCurveCodes[i]; });
}

CodeList ColorSpaces(const TrevixClient::LimitsBlock& limits) {
    return ReadList(
        limits.ColorSpaceCount, [&](uint32_t i) { return Name(limits.ColorSpaceNames[i]); },
        [&](uint32_t i) -> uint32_t { return limits.ColorSpaceCodes[i]; });
}

}  // namespace Dialog
