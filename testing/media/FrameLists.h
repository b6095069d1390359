#pragma once
// Frame numbers as the command-line tools take them: "0,3,10-12", with "all" for every frame and
// "last" for the last one, counted from 0.

#include <cstdint>
#include <string>
#include <vector>

namespace mediafiles {

// The frames of the list, in its order, each below count; throws std::invalid_argument saying what is
// wrong.
std::vector<uint64_t> ParseFrameList(const std::string& text, uint64_t count);

}  // namespace mediafiles
