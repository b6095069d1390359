#pragma once
// Where one stripe of a wavelet frame lies and at which resolution it is decoded: its margins and place
// checked against the frame and the next stripe, the discard level whose planes have the job's size, the
// margins and position at that level, and the layers to decode. Pure arithmetic, no codestream.

#include <cstdint>
#include <optional>

namespace DUROVAV {

// One stripe of the payload; position and margins in component units (half the table's sensor values).
struct StripeEntry {
    std::uint32_t position = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
};

// What the stripe's codestream and the job give.
struct StripeInputs {
    std::int64_t frameWidth = 0;  // component units; 0 x 0: the codestream's size
    std::int64_t frameHeight = 0;
    std::int64_t codestreamWidth = 0;  // component 0 at full resolution
    std::int64_t codestreamHeight = 0;
    std::uint32_t minLevels = 0;   // the fewest decomposition levels of any tile-component
    std::uint32_t layers = 0;      // the codestream's quality layers
    std::uint32_t planeWidth = 0;  // the job's plane size
    std::uint32_t planeHeight = 0;
    std::uint32_t layerMode = 0;  // the job's: not 0 decodes fewer layers
};

struct StripePlan {
    std::uint32_t discard = 0;  // levels discarded
    std::uint32_t layers = 0;   // layers decoded
    std::uint32_t top = 0;      // margins at the decoded resolution
    std::uint32_t bottom = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t position = 0;  // plane column of the codestream's first column
};

// The plan of stripe `index` of `count` (sorted by position, the first at position 0); nothing when its
// geometry does not add up or no level below minLevels has the job's plane size.
std::optional<StripePlan> PlanStripe(const StripeEntry* stripes, std::uint32_t index, std::uint32_t count,
                                     const StripeInputs& in);

}  // namespace DUROVAV
