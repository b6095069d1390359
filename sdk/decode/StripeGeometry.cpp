/*
 * Checks that one stripe fits the frame and its neighbour, then works out how to decode it at the
 * job's size. PlanStripe first tests the full-resolution geometry in signed 64-bit integers, next
 * halves the frame until it matches the plane, and last scales margins and position to that level.
 * A failed check returns nothing, so a returned plan is complete.
 */
#include "decode/StripeGeometry.h"

#include "color/NumericConvert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kMaxReducedLayers = 4;

// Floors a non-negative single-precision value into 0..limit.
std::uint32_t FloorClamped(float value, std::uint32_t limit) {
    const std::int64_t v = TruncToInt<std::int64_t>(std::floor(value));
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, limit));
}

}  // namespace

std::optional<StripePlan> PlanStripe(const StripeEntry* stripes, std::uint32_t index, std::uint32_t count,
                                     const StripeInputs& in) {
    if (stripes == nullptr || index >= count) {
        return std::nullopt;
    }
    const StripeEntry& stripe = stripes[index];
    const std::int64_t cw = in.codestreamWidth;
    const std::int64_t ch = in.codestreamHeight;

    // Geometry, in signed 64-bit arithmetic.
    std::int64_t w = in.frameWidth;
    std::int64_t h = in.frameHeight;
    if (w == 0 || h == 0) {
        w = cw;
        h = ch;
    }
    const std::int64_t top = stripe.top;
    const std::int64_t bottom = stripe.bottom;
    const std::int64_t left = stripe.left;
    const std::int64_t right = stripe.right;
    const std::int64_t l0 = stripes[0].left;
    // The height left after the margins must equal the frame's exactly, and at least one column
    // must remain between left and right.
    if (ch - top - bottom != h || left + right >= cw) {
        return std::nullopt;
    }
    // Visible columns run from start to the next stripe's start. Width 1000, margins 0 and 8 and
    // start 0 give end 992; a next stripe at position 984 with left margin 8 agrees when the first
    // left margin is 0.
    const std::int64_t start = index == 0 ? 0 : std::int64_t{stripe.position} - l0 + left;
    const std::int64_t end =
        index + 1 == count ? w : std::int64_t{stripes[index + 1].position} - l0 + stripes[index + 1].left;
    if (start < 0 || start >= end || end > w || cw - left - right + start != end) {
        return std::nullopt;
    }

    // The discard level whose planes have the job's size; the deepest usable is one less than the levels.
    StripePlan plan;
    std::int64_t a = w;
    std::int64_t b = h;
    std::int64_t reducedWidth = cw;
    // A 4000 x 3000 frame and a 1000 x 750 plane match after two halvings, which needs minLevels
    // of at least 3.
    while (plan.discard < in.minLevels) {
        if (a == in.planeWidth && b == in.planeHeight) {
            break;
        }
        a >>= 1;
        b >>= 1;
        reducedWidth >>= 1;
        ++plan.discard;
    }
    if (plan.discard >= in.minLevels) {
        return std::nullopt;
    }

    // Margins and position at that level. The right margin takes up the fractions that the width and the
    // left margin lost.
    const float scale = std::ldexp(1.0f, -static_cast<int>(plan.discard));
    // Adding 0.5 rounds to nearest: at discard 2 a margin of 5 gives 1 and 6 gives 2.
    plan.top = FloorClamped(static_cast<float>(top) * scale + 0.5f, 255);
    plan.bottom = FloorClamped(static_cast<float>(bottom) * scale + 0.5f, 255);
    const float leftExact = static_cast<float>(left) * scale;
    plan.left = FloorClamped(leftExact, 255);
    // Width 1001, left 5 and right 6 at discard 2 lose 0.25 each from width and left margin; with
    // 1.5 the right margin becomes 2.
    const float widthFraction = static_cast<float>(cw) * scale - static_cast<float>(reducedWidth);
    const float leftFraction = leftExact - static_cast<float>(plan.left);
    plan.right = FloorClamped((widthFraction + leftFraction) + static_cast<float>(right) * scale, 255);
    if (stripe.position != 0) {
        const float l0Scaled = std::floor(static_cast<float>(l0) * scale);
        plan.position = FloorClamped(static_cast<float>(stripe.position) * scale - l0Scaled,
                                     std::numeric_limits<std::uint32_t>::max());
    }

    plan.layers = in.layers;
    // One layer fewer, at most four: 12 gives 4, 3 gives 2, and a single layer is kept.
    if (in.layerMode != 0 && in.layers > 1) {
        plan.layers = std::min(in.layers - 1, kMaxReducedLayers);
    }
    return plan;
}

}  // namespace DUROVAV
