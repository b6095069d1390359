// Payload caches when memory runs out: for the payload itself, or for a builder's scratch tables.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "PayloadTestSupport.h"
#include "color/CacheMgr.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/PayloadCaches.h"

namespace {

// Counts down the non-throwing array allocations (payload memory and scratch tables) and fails the one that
// reaches zero.
int gFailAfter = -1;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gFailAfter >= 0 && gFailAfter-- == 0) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace DUROVAV {
namespace {

using Counts = std::vector<std::int32_t>;

struct FakePayload {
    std::int32_t builtFor;
};

struct FakeKey {
    std::int32_t id = 0;
    bool operator==(const FakeKey& other) const { return id == other.id; }
    static bool InitPayload(FakePayload* out, const FakeKey& key) {
        out->builtFor = key.id;
        return true;
    }
};

class FailingAllocation : public ::testing::Test {
protected:
    void TearDown() override {
        gFailAfter = -1;
        for (FakePayload* p : held) {
            cache.ReleaseItem(p);
        }
    }
    FakePayload* Get(std::int32_t id) {
        FakePayload* p = cache.GetItemFor(FakeKey{id});
        if (p != nullptr) {
            held.push_back(p);
        }
        return p;
    }

    CacheMgr<FakeKey, FakePayload, 5> cache;
    std::vector<FakePayload*> held;
};

TEST_F(FailingAllocation, IdleEntryIsSacrificedEvenBelowFiveEntries) {
    for (std::int32_t id = 0; id < 4; ++id) {
        Get(id);
    }
    FakePayload* idle = held[1];
    cache.ReleaseItem(idle);
    held.erase(held.begin() + 1);

    gFailAfter = 0;
    FakePayload* p = Get(9);
    EXPECT_EQ(gFailAfter, -1) << "the allocation was tried";
    EXPECT_EQ(p, idle);
    EXPECT_EQ(p->builtFor, 9);
    EXPECT_EQ(cache.UseCounts(), (Counts{1, 1, 1, 1}));
}

TEST_F(FailingAllocation, NothingIdleGivesNull) {
    for (std::int32_t id = 0; id < 3; ++id) {
        Get(id);
    }
    gFailAfter = 0;
    EXPECT_EQ(Get(9), nullptr);
    EXPECT_EQ(cache.UseCounts(), (Counts{1, 1, 1}));
    // With memory back, the look is built.
    FakePayload* p = Get(9);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->builtFor, 9);
}

// Fails the n-th allocation of a get (0: the payload memory) for every n until a get completes without reaching
// its failure; each failed get answers null and leaves the cache empty, the final get is built and kept.
template <typename Payload>
void EveryFailureIsNull(const ImageProcessingSettingsInt& look) {
    CacheMgr<ImageProcessingSettingsInt, Payload, 5> cache;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        ASSERT_LT(n, 200);
        gFailAfter = n;
        Payload* p = cache.GetItemFor(look);
        const bool failureReached = gFailAfter < 0;
        gFailAfter = -1;
        if (!failureReached) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(cache.UseCounts(), Counts{1});
            cache.ReleaseItem(p);
            EXPECT_GT(n, 1) << "the build uses scratch tables";
            return;
        }
        ASSERT_EQ(p, nullptr);
        ASSERT_TRUE(cache.UseCounts().empty());
    }
}

TEST(FailingScratchTables, FailedBuildsAreReportedAndNotKept) {
    using payloadtest::Look;
    {
        SCOPED_TRACE("software, version 3");
        EveryFailureIsNull<IPPointers>(Look(3, GammaIntDEDerove2, ColorIntZERidoza2));
    }
    {
        SCOPED_TRACE("software, legacy ZERidaru with a user curve");
        EveryFailureIsNull<IPPointers>(Look(2, GammaIntZERidaru, ColorIntZERidaru));
    }
    {
        SCOPED_TRACE("board, version 3");
        EveryFailureIsNull<IPPointersRuvoza>(Look(3, GammaIntRec709, ColorIntRec709));
    }
    {
        SCOPED_TRACE("board, legacy");
        EveryFailureIsNull<IPPointersRuvoza>(Look(2, GammaIntSRGB, ColorIntSRGB));
    }
    {
        SCOPED_TRACE("HDRx");
        ImageProcessingSettingsInt look = Look(3, GammaIntDEDerove2, ColorIntZERidoza2);
        look.hdrStopsOver = 3.0f;
        EveryFailureIsNull<IPPointersHDR>(look);
    }
}

}  // namespace
}  // namespace DUROVAV
