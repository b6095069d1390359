// Payload caches: hits, aging of idle entries, reuse, growth, releases, failed builds and key equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "color/CacheMgr.h"
#include "color/ImageProcessingSettingsInt.h"

namespace DUROVAV {
namespace {

using Counts = std::vector<std::int32_t>;

// The payload records which look it was built for, so a test can tell a rebuilt entry from a kept
// one even when the pointer is the same.
struct FakePayload {
    std::int32_t builtFor;
};

// Builds are counted across both key types below; the fixture sets the count back to zero, so the
// tests that use it can compare against absolute numbers.
int gBuilds = 0;
std::set<std::int32_t> gFailingIds;

struct FakeKey {
    std::int32_t id = 0;
    bool operator==(const FakeKey& other) const { return id == other.id; }
    // The payload is written before failure is reported. A failed rebuild has therefore already
    // overwritten the old look's data, and the cache can't go on serving that entry under its old
    // key.
    static bool InitPayload(FakePayload* out, const FakeKey& key) {
        ++gBuilds;
        out->builtFor = key.id;
        return gFailingIds.count(key.id) == 0;
    }
};

using Cache = CacheMgr<FakeKey, FakePayload, 5>;

// Wraps a cache with a limit of five and keeps two records: `held` maps a look to the last pointer
// it was given, and `outstanding` has one element for each use not yet given back. A positive use
// count is the number of uses; zero or less marks an idle entry, and a lower number means idle for
// longer.
class CacheAging : public ::testing::Test {
protected:
    void SetUp() override {
        gBuilds = 0;
        gFailingIds.clear();
    }
    // Every get that succeeded and was not given back is released at the end, so the cache frees its payloads.
    void TearDown() override {
        for (FakePayload* p : outstanding) {
            cache.ReleaseItem(p);
        }
    }
    // A null answer is not recorded, so failed builds leave nothing for TearDown to release.
    // `held` keeps stale pointers: once look 9 has taken over the entry of look 1, held[1] and
    // held[9] are equal until look 1 is asked for again.
    FakePayload* Get(std::int32_t id) {
        FakePayload* p = cache.GetItemFor(FakeKey{id});
        if (p != nullptr) {
            outstanding.insert(p);
            held[id] = p;
        }
        return p;
    }
    // Goes through `held`, so the look must have been obtained before; `at` throws otherwise.
    void Release(std::int32_t id, int times = 1) {
        for (int i = 0; i < times; ++i) {
            FakePayload* p = held.at(id);
            ASSERT_TRUE(cache.ReleaseItem(p));
            const auto it = outstanding.find(p);
            // A test may release more often than it got, and then nothing is left to erase.
            // Erasing by iterator removes a single use, where erasing by value would drop all the
            // uses of that pointer.
            if (it != outstanding.end()) {
                outstanding.erase(it);
            }
        }
    }
    // Five entries for the looks 0..4 with the use counts 0, -3, -3, -1, 0.
    void FiveIdleEntries() {
        for (std::int32_t id = 0; id < 5; ++id) {
            Get(id);
        }
        // Counts start as 1, 1, 1, 1, 1. Releasing 1 and 2 makes them 0, and two hits on look 4
        // lower both to -2. Look 3 is then released to 0, and the third hit gives -3, -3, -1.
        // Looks 0 and 4 are released last, so no later get ages them. Look 4 has four uses by
        // then, hence the four releases.
        Release(1);
        Release(2);
        Get(4);
        Get(4);
        Release(3);
        Get(4);
        Release(0);
        Release(4, 4);
        ASSERT_EQ(cache.UseCounts(), (Counts{0, -3, -3, -1, 0}));
        gBuilds = 0;
    }
    // Look 50 fails to build: nothing is kept, and the next request builds again.
    void ExpectFailedBuildNotKept(const Counts& after) {
        // The counts are compared after the first failure only, because each further miss ages the
        // idle entries again. The build counter shows that the failure itself isn't remembered:
        // each of the three requests runs one build.
        gFailingIds = {50};
        const int before = gBuilds;
        EXPECT_EQ(Get(50), nullptr);
        EXPECT_EQ(gBuilds, before + 1);
        EXPECT_EQ(cache.UseCounts(), after);
        EXPECT_EQ(Get(50), nullptr);
        EXPECT_EQ(gBuilds, before + 2);
        gFailingIds.clear();
        FakePayload* built = Get(50);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->builtFor, 50);
        EXPECT_EQ(gBuilds, before + 3);
    }

    Cache cache;
    std::map<std::int32_t, FakePayload*> held;
    std::multiset<FakePayload*> outstanding;
};

TEST_F(CacheAging, HitsShareOneBuild) {
    FakePayload* first = Get(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->builtFor, 7);
    EXPECT_EQ(cache.UseCounts(), Counts{1});
    EXPECT_EQ(Get(7), first);
    EXPECT_EQ(cache.UseCounts(), Counts{2});
    EXPECT_EQ(gBuilds, 1);
    Release(7, 2);
    EXPECT_EQ(cache.UseCounts(), Counts{0});
    // An idle entry asked for again is handed out with one use, without a build.
    EXPECT_EQ(Get(7), first);
    EXPECT_EQ(cache.UseCounts(), Counts{1});
    EXPECT_EQ(gBuilds, 1);
}

TEST_F(CacheAging, MissRebuildsTheFirstLongestIdleEntry) {
    FiveIdleEntries();
    FakePayload* second = held[1];
    // The miss first lowers each idle count by one, giving -1, -4, -4, -2, -1. Entries 1 and 2 tie
    // for the lowest, and the earlier one is rebuilt in place with a count of 1.
    EXPECT_EQ(Get(9), second);
    EXPECT_EQ(second->builtFor, 9);
    EXPECT_EQ(gBuilds, 1);
    EXPECT_EQ(cache.UseCounts(), (Counts{-1, 1, -4, -2, -1}));
    // The old look is gone: asking for it again is a miss, which takes the next longest idle entry.
    FakePayload* third = Get(1);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(gBuilds, 2);
    EXPECT_EQ(third->builtFor, 1);
    EXPECT_EQ(cache.UseCounts(), (Counts{-2, 1, 1, -3, -2}));
}

TEST_F(CacheAging, HitLowersOnlyTheIdleEntriesBeforeIt) {
    FiveIdleEntries();
    // The search stops at the match, so entries 0 and 1 age while entries 3 and 4 keep -1 and 0. A
    // miss, by contrast, passes over every entry.
    Get(2);
    EXPECT_EQ(cache.UseCounts(), (Counts{-1, -4, 1, -1, 0}));
    EXPECT_EQ(gBuilds, 0);
}

TEST_F(CacheAging, IdleEntriesAgeDownToMinus100) {
    Get(0);
    Get(1);
    Release(0);
    // Each hit on look 1 passes the idle entry before it. 150 passes would reach -150, but aging
    // stops at -100; the count of look 1 climbs from 1 to 151.
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(Get(1), held[1]);
    }
    EXPECT_EQ(cache.UseCounts(), (Counts{-100, 151}));
    // Over-releasing drives a count below -100; it stays there and the entry counts as idle.
    Release(0, 3);
    Get(1);
    EXPECT_EQ(cache.UseCounts(), (Counts{-103, 152}));
}

TEST_F(CacheAging, GrowsWhileEveryEntryIsInUse) {
    for (std::int32_t id = 0; id < 6; ++id) {
        // Five is the size from which idle entries get reused, not a hard limit: with nothing
        // idle, the sixth look gets an entry of its own.
        ASSERT_NE(Get(id), nullptr);
    }
    EXPECT_EQ(cache.UseCounts(), (Counts{1, 1, 1, 1, 1, 1}));
    std::set<FakePayload*> distinct;
    for (const auto& entry : held) {
        distinct.insert(entry.second);
    }
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(gBuilds, 6);
}

TEST_F(CacheAging, BelowFiveEntriesAMissAllocatesRatherThanReuses) {
    for (std::int32_t id = 0; id < 4; ++id) {
        Get(id);
    }
    Release(2);
    // The idle entry of look 2 still ages from 0 to -1, although the miss appends a new entry and
    // leaves that payload intact.
    FakePayload* fifth = Get(4);
    EXPECT_EQ(cache.UseCounts(), (Counts{1, 1, -1, 1, 1}));
    EXPECT_NE(fifth, held[2]);
    EXPECT_EQ(held[2]->builtFor, 2);
}

TEST_F(CacheAging, ReleaseOfUnknownPointers) {
    // Lives on the stack, so the cache has never handed out its address. Such a release has to
    // answer false and leave the counts as they are.
    FakePayload stranger{0};
    EXPECT_FALSE(cache.ReleaseItem(nullptr));
    EXPECT_FALSE(cache.ReleaseItem(&stranger));
    Get(3);
    EXPECT_FALSE(cache.ReleaseItem(&stranger));
    EXPECT_FALSE(cache.ReleaseItem(nullptr));
    EXPECT_EQ(cache.UseCounts(), Counts{1});
    Release(3);
    EXPECT_EQ(cache.UseCounts(), Counts{0});
}

TEST_F(CacheAging, FailedNewEntryIsNotAppended) {
    Get(0);
    ExpectFailedBuildNotKept(Counts{1});
}

TEST_F(CacheAging, FailedRebuildDropsTheEntry) {
    FiveIdleEntries();
    // The miss ages the idle entries and takes the second one, whose look (1) is then gone as well.
    ExpectFailedBuildNotKept(Counts{-1, -4, -2, -1});
    EXPECT_EQ(cache.UseCounts().size(), 5u);
    const int before = gBuilds;
    Get(1);
    EXPECT_EQ(gBuilds, before + 1);
}

// The internal look as a key: every byte counts.
struct LookKey {
    ImageProcessingSettingsInt look;
    bool operator==(const LookKey& other) const { return look == other.look; }
    static bool InitPayload(FakePayload* out, const LookKey&) {
        ++gBuilds;
        out->builtFor = gBuilds;
        return true;
    }
};

// Each case starts from two equal looks, changes the second, and checks whether both requests end
// in one entry or two. Comparing members as floats would give other answers: -0.0 equals 0.0, and
// a NaN differs from itself.
TEST(CacheKeys, LooksShareAPayloadExactlyWhenEveryByteAgrees) {
    auto base = [] {
        ImageProcessingSettingsInt look;
        look.kelvin = 5600.0f;
        look.colorVersion = 3;
        return look;
    };
    struct Case {
        const char* name;
        std::function<void(ImageProcessingSettingsInt&)> change;
        bool shared;
    };
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"same look built twice", [](ImageProcessingSettingsInt&) {}, true},
        {"same value written again", [](ImageProcessingSettingsInt& l) { l.kelvin = 5600.0f; }, true},
        {"exposure -0.0", [](ImageProcessingSettingsInt& l) { l.exposure = -0.0f; }, false},
        {"unused HDRx bias", [](ImageProcessingSettingsInt& l) { l.hdrBias = 0.5f; }, false},
        {"unused DRX", [](ImageProcessingSettingsInt& l) { l.drx = 0.25f; }, false},
        {"padding byte", [](ImageProcessingSettingsInt& l) { l.padding[1] = 1; }, false},
        {"roll-off select", [](ImageProcessingSettingsInt& l) { l.rollOffSelect = 1; }, false},
        {"other NaN payload",
         [&](ImageProcessingSettingsInt& l) {
             // Differs from the usual quiet NaN only in the lowest bit. The bits are copied in
             // with memcpy so that no float conversion can alter them.
             const std::uint32_t bits = 0x7FC00001u;
             std::memcpy(&l.tint, &bits, sizeof(bits));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheMgr<LookKey, FakePayload, 5> cache;
        LookKey a{base()};
        a.look.tint = quietNaN;  // a NaN equals the same NaN
        LookKey b{base()};
        b.look.tint = quietNaN;
        // Runs after the tint is set, so that the NaN case can replace it.
        c.change(b.look);
        FakePayload* pa = cache.GetItemFor(a);
        FakePayload* pb = cache.GetItemFor(b);
        EXPECT_EQ(pa == pb, c.shared);
        EXPECT_EQ(cache.UseCounts().size(), c.shared ? 1u : 2u);
        // When the entry is shared, both pointers are the same and these two calls give back its
        // two uses.
        cache.ReleaseItem(pa);
        cache.ReleaseItem(pb);
    }
}

}  // namespace
}  // namespace DUROVAV
