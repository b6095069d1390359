#pragma once
// What the dialog reads of the limits block a clip server answered: ranges and lists, taken
// within their capacities whatever the server wrote.

#include <cstdint>
#include <string>
#include <vector>

#include "TrevixClient.h"

namespace Dialog {

struct SettingRange {
    float minimum;
    float maximum;
};

// The range of limit triple k (0 Kelvin ... 12 gain): the block's minimum and maximum, or the
// SDK's own range of that setting when a bound is not finite or the minimum is above the maximum.
SettingRange LimitRange(const TrevixClient::LimitsBlock& limits, int k);

// The ISO values, at most 26.
std::vector<uint32_t> ISOValues(const TrevixClient::LimitsBlock& limits);

// A list of named codes: gamma curves or colour spaces, at most 25, each name read within its 256
// bytes.
struct CodeList {
    std::vector<std::string> names;
    std::vector<uint32_t> codes;
};
CodeList GammaCurves(const TrevixClient::LimitsBlock& limits);
CodeList ColorSpaces(const TrevixClient::LimitsBlock& limits);

}  // namespace Dialog
