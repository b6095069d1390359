// The plan of one stripe: the discard level whose planes have the job's size, the margins and position at
// that level (the right margin taking up what rounding lost), the layers decoded, and the geometry refused.

#include "decode/StripeGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace DUROVAV {
namespace {

// Runs PlanStripe over two tables of cases, one where a plan must come back and one where the
// answer must be empty. Entry and Inputs fill the two argument structs field by field, so that a
// table row fits on one line; rows for a lone codestream pass a frame size of 0 x 0. The stripe
// lists are built before the tables, since the rows refer to them and hand over their data, an
// index and the count. No codestream is decoded here, only numbers are compared.
StripeEntry Entry(std::uint32_t position, std::uint32_t top, std::uint32_t bottom, std::uint32_t left,
                  std::uint32_t right) {
    StripeEntry e;
    e.position = position;
    e.top = top;
    e.bottom = bottom;
    e.left = left;
    e.right = right;
    return e;
}

// The defaults suit rows that test something other than levels or layers. With minLevels at 5 the
// discard level can be 0 to 4.
StripeInputs Inputs(std::int64_t frameW, std::int64_t frameH, std::int64_t cw, std::int64_t ch, std::uint32_t planeW,
                    std::uint32_t planeH, std::uint32_t minLevels = 5, std::uint32_t layers = 3,
                    std::uint32_t layerMode = 0) {
    StripeInputs in;
    in.frameWidth = frameW;
    in.frameHeight = frameH;
    in.codestreamWidth = cw;
    in.codestreamHeight = ch;
    in.planeWidth = planeW;
    in.planeHeight = planeH;
    in.minLevels = minLevels;
    in.layers = layers;
    in.layerMode = layerMode;
    return in;
}

// Positions count from the coded start of the first stripe, so its left margin is taken off: the
// second stripe of the pair lands at 501 - 4 = 497, and at half size 248.5 becomes 248. The coded
// widths follow from the same numbers: 501 + 5 + 6 = 512 for the first, 1000 - 497 + 3 = 506 for
// the second.
TEST(PlanStripe, LevelsMarginsPositionAndLayers) {
    // Two stripes of a 1000 x 500 frame: the first with margins 4 and 6, the second at 501 with 5 and 3.
    const std::vector<StripeEntry> two = {Entry(0, 0, 0, 4, 6), Entry(501, 0, 0, 5, 3)};
    const std::vector<StripeEntry> one = {Entry(0, 0, 0, 0, 0)};
    // A single stripe with margins on every side: 1033 x 520 around a 1024 x 512 frame.
    const std::vector<StripeEntry> framed = {Entry(0, 3, 5, 3, 6)};
    // In the half-size row of the framed stripe 1033 columns become 517. Top 1.5 and bottom 2.5
    // round up to 2 and 3, left 1.5 drops to 1, and the right margin is 517 - 1 - 512 = 4 where
    // halving 6 would give 3.
    const struct {
        const char* name;
        const std::vector<StripeEntry>& stripes;
        std::uint32_t index;
        StripeInputs in;
        StripePlan want;  // discard, layers, top, bottom, left, right, position
    } cases[] = {
        {"a lone codestream at full size", one, 0, Inputs(0, 0, 1024, 512, 1024, 512), {0, 3, 0, 0, 0, 0, 0}},
        {"a lone codestream at a quarter", one, 0, Inputs(0, 0, 1024, 512, 256, 128), {2, 3, 0, 0, 0, 0, 0}},
        {"the deepest level there is", one, 0, Inputs(0, 0, 1024, 512, 64, 32, 5), {4, 3, 0, 0, 0, 0, 0}},
        {"fewer layers: one less", one, 0, Inputs(0, 0, 1024, 512, 512, 256, 5, 3, 1), {1, 2, 0, 0, 0, 0, 0}},
        {"fewer layers: at most four", one, 0, Inputs(0, 0, 1024, 512, 512, 256, 5, 9, 1), {1, 4, 0, 0, 0, 0, 0}},
        {"fewer layers: one stays one", one, 0, Inputs(0, 0, 1024, 512, 512, 256, 5, 1, 1), {1, 1, 0, 0, 0, 0, 0}},
        {"margins at half size", framed, 0, Inputs(1024, 512, 1033, 520, 512, 256), {1, 3, 2, 3, 1, 4, 0}},
        {"margins at a quarter", framed, 0, Inputs(1024, 512, 1033, 520, 256, 128), {2, 3, 1, 1, 0, 2, 0}},
        {"first of two at half size", two, 0, Inputs(1000, 500, 512, 500, 500, 250), {1, 3, 0, 0, 2, 3, 0}},
        {"second of two at half size", two, 1, Inputs(1000, 500, 506, 500, 500, 250), {1, 3, 0, 0, 2, 2, 248}},
        {"second of two at full size", two, 1, Inputs(1000, 500, 506, 500, 1000, 500), {0, 3, 0, 0, 5, 3, 497}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StripePlan> plan =
            PlanStripe(c.stripes.data(), c.index, std::uint32_t(c.stripes.size()), c.in);
        // Stops the test here, because the comparisons below dereference the plan.
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->discard, c.want.discard);
        EXPECT_EQ(plan->layers, c.want.layers);
        EXPECT_EQ(plan->top, c.want.top);
        EXPECT_EQ(plan->bottom, c.want.bottom);
        EXPECT_EQ(plan->left, c.want.left);
        EXPECT_EQ(plan->right, c.want.right);
        EXPECT_EQ(plan->position, c.want.position);
    }
}

// Each row breaks one rule and expects an empty answer, never a plan with clamped numbers.
TEST(PlanStripe, GeometryThatDoesNotAddUp) {
    const std::vector<StripeEntry> two = {Entry(0, 0, 0, 4, 6), Entry(501, 0, 0, 5, 3)};
    const std::vector<StripeEntry> one = {Entry(0, 0, 0, 0, 0)};
    const std::vector<StripeEntry> tall = {Entry(0, 1, 0, 0, 0)};
    const std::vector<StripeEntry> wide = {Entry(0, 0, 0, 5, 5)};
    // The second stripe would start at 1 - 10 = -9. Its width of 1009 still matches 1000 + 9, so
    // the sum alone does not expose it.
    const std::vector<StripeEntry> early = {Entry(0, 0, 0, 10, 0), Entry(1, 0, 0, 0, 0)};
    const std::vector<StripeEntry> far = {Entry(0, 0, 0, 0, 0), Entry(2000, 0, 0, 0, 0)};
    // The level rows mark the limit: 64 x 32 needs four halvings of 1024 x 512, which is refused
    // with 4 levels and accepted with 5 in the test above. With no levels even the full size is
    // refused.
    const struct {
        const char* name;
        const std::vector<StripeEntry>& stripes;
        std::uint32_t index;
        StripeInputs in;
    } cases[] = {
        {"no level has the plane size", one, 0, Inputs(0, 0, 1024, 512, 300, 100)},
        {"the plane size only at the last level", one, 0, Inputs(0, 0, 1024, 512, 64, 32, 4)},
        {"no levels at all", one, 0, Inputs(0, 0, 1024, 512, 1024, 512, 0)},
        {"height less the margins is not the frame's", tall, 0, Inputs(0, 0, 1024, 512, 1024, 512)},
        {"margins as wide as the codestream", wide, 0, Inputs(10, 8, 10, 8, 10, 8)},
        {"first of two one column too wide", two, 0, Inputs(1000, 500, 513, 500, 500, 250)},
        {"second of two one column short", two, 1, Inputs(1000, 500, 505, 500, 500, 250)},
        {"second stripe starting before the frame", early, 1, Inputs(1000, 500, 1009, 500, 1000, 500)},
        {"next stripe past the frame", far, 0, Inputs(1000, 500, 2000, 500, 1000, 500)},
        {"no such stripe", one, 1, Inputs(0, 0, 1024, 512, 1024, 512)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(PlanStripe(c.stripes.data(), c.index, std::uint32_t(c.stripes.size()), c.in).has_value())
            << c.name;
    }
}

}  // namespace
}  // namespace DUROVAV
