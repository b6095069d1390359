// The input tables and their cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "color/InputToFloatLUT.h"
#include "color/PayloadCaches.h"

namespace DUROVAV {
namespace {

// The expected 16-bit entries follow index * index / 65535, so index 256 gives 65536 / 65535 =
// 1.0000153. The other key squares index / 4095 and scales it by 65535. It stays at 65535 from
// index 4095 to 32767 and is 0 from 32768 up.
TEST(InputToFloatLUT, Entries) {
    struct Case {
        bool sixteenBit;
        std::int32_t index;
        float value;
    };
    const Case cases[] = {
        {true, 0, 0.0f},          {true, 256, 1.0000153f},
        {true, 32768, 16384.25f}, {true, 65535, 65535.0f},
        {false, 0, 0.0f},         {false, 2048, static_cast<float>(65535.0 * (2048.0 / 4095.0) * (2048.0 / 4095.0))},
        {false, 4095, 65535.0f},  {false, 4096, 65535.0f},
        {false, 5000, 65535.0f},  {false, 32767, 65535.0f},
        {false, 32768, 0.0f},  // negative as a signed 16-bit value
        {false, 0xFFFF, 0.0f},
    };
    std::vector<float> sixteen(InputToFloatLUT::kPayloadElements);
    std::vector<float> twelve(InputToFloatLUT::kPayloadElements);
    ASSERT_TRUE(InputToFloatLUT::InitPayload(sixteen.data(), InputToFloatLUT(true)));
    ASSERT_TRUE(InputToFloatLUT::InitPayload(twelve.data(), InputToFloatLUT(false)));
    for (const Case& c : cases) {
        const std::vector<float>& table = c.sixteenBit ? sixteen : twelve;
        EXPECT_FLOAT_EQ(table[static_cast<std::size_t>(c.index)], c.value) << c.sixteenBit << " " << c.index;
    }
    // Strict order means no two of the 65536 indices may share an entry, not even near zero, where
    // neighbours lie closest together.
    for (std::size_t i = 1; i < 65536; ++i) {
        ASSERT_LT(sixteen[i - 1], sixteen[i]) << i;
    }
}

// The packers compute the entries instead of looking them up: every index of both keys, to the bit.
TEST(InputToFloatLUT, ComputedEntriesAreTheTables) {
    for (const bool sixteenBit : {true, false}) {
        std::vector<float> table(InputToFloatLUT::kPayloadElements);
        ASSERT_TRUE(InputToFloatLUT::InitPayload(table.data(), InputToFloatLUT(sixteenBit)));
        for (std::uint32_t i = 0; i < InputToFloatLUT::kPayloadElements; ++i) {
            const float entry = InputToFloatLUT::Entry(i, sixteenBit);
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as
            // different.
            ASSERT_EQ(std::memcmp(&entry, &table[i], sizeof entry), 0) << sixteenBit << " " << i;
        }
    }
}

TEST(InputToFloatLUT, KeysCompareByValue) {
    EXPECT_TRUE(InputToFloatLUT(true) == InputToFloatLUT(true));
    EXPECT_TRUE(InputToFloatLUT(false) == InputToFloatLUT(false));
    EXPECT_FALSE(InputToFloatLUT(true) == InputToFloatLUT(false));
}

TEST(InputToFloatLUT, CachedTablesKeepTheirAddress) {
    InputTableCache& cache = InputTableCache::Instance();
    EXPECT_EQ(&cache, &InputTableCache::Instance());
    float* sixteen = cache.GetItemFor(InputToFloatLUT(true));
    float* twelve = cache.GetItemFor(InputToFloatLUT(false));
    ASSERT_NE(sixteen, nullptr);
    ASSERT_NE(twelve, nullptr);
    EXPECT_NE(sixteen, twelve);
    EXPECT_EQ(sixteen[65535], 65535.0f);
    EXPECT_EQ(twelve[4095], 65535.0f);
    // Both tables are given back before the loop fetches them again, so the loop shows that a
    // release with no other user leaves the entry in place.
    EXPECT_TRUE(cache.ReleaseItem(sixteen));
    EXPECT_TRUE(cache.ReleaseItem(twelve));
    // Fetched and given back again and again (as every row does), the tables stay where they are.
    for (int round = 0; round < 20; ++round) {
        float* s = cache.GetItemFor(InputToFloatLUT(true));
        float* t = cache.GetItemFor(InputToFloatLUT(false));
        ASSERT_EQ(s, sixteen);
        ASSERT_EQ(t, twelve);
        // Released in the reverse order of the fetches, unlike the first pair above, so the
        // addresses may not depend on release order.
        ASSERT_TRUE(cache.ReleaseItem(t));
        ASSERT_TRUE(cache.ReleaseItem(s));
    }
    // After 21 fetches of each key there are still two counts: equal keys share an entry, and a
    // release does not drop it.
    EXPECT_EQ(cache.UseCounts().size(), 2u);
}

}  // namespace
}  // namespace DUROVAV
