// Several threads asking the payload caches for the same and for different looks at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "PayloadTestSupport.h"
#include "color/CacheMgr.h"
#include "color/PayloadCaches.h"

namespace DUROVAV {
namespace {

constexpr int kThreads = 12;
// Must divide kThreads, since the test expects each look to be used by the same number of threads:
// 12 / 3 = 4.
constexpr int kLooks = 3;

struct SlowPayload {
    std::int32_t builtFor;
};

// Indexed directly by the key's id, so ids have to stay within 0..kLooks - 1.
std::atomic<int> gBuildsOf[kLooks];
std::atomic<int> gBuildsRunning{0};
std::atomic<int> gMostAtOnce{0};

struct SlowKey {
    std::int32_t id = 0;
    bool operator==(const SlowKey& other) const { return id == other.id; }
    static bool InitPayload(SlowPayload* out, const SlowKey& key) {
        // The increment returns the number of builds running, this one included. Two overlapping
        // builds would see 1 and 2, and the 2 would be kept in gMostAtOnce.
        const int running = ++gBuildsRunning;
        int most = gMostAtOnce.load();
        // Raises the maximum without a lock. A failed exchange reloads `most`, so the loop ends
        // either when this thread has stored its value or when another has stored one at least as
        // high.
        while (running > most && !gMostAtOnce.compare_exchange_weak(most, running)) {
        }
        // Holds the build open long enough for the other threads to arrive, so that overlapping or
        // repeated builds would show up in the counters.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out->builtFor = key.id;
        ++gBuildsOf[key.id];
        --gBuildsRunning;
        return true;
    }
};

TEST(CacheThreads, OneBuildPerLookSharedByEveryThread) {
    CacheMgr<SlowKey, SlowPayload, 5> cache;
    std::vector<SlowPayload*> got(kThreads, nullptr);
    // Holds every thread until all twelve have started, so the gets compete instead of running one
    // after the other as the threads are created.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread writes its own element of a vector that is never resized, so the results
            // need no lock; join makes them visible to the main thread.
            got[t] = cache.GetItemFor(SlowKey{t % kLooks});
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }

    std::map<std::int32_t, SlowPayload*> byLook;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(got[t], nullptr);
        EXPECT_EQ(got[t]->builtFor, t % kLooks);
        // emplace does not overwrite: the first thread of a look stores its pointer, and the later
        // ones are compared with it.
        auto [it, inserted] = byLook.emplace(t % kLooks, got[t]);
        EXPECT_EQ(it->second, got[t]) << "thread " << t;
    }
    std::set<SlowPayload*> distinct;
    for (int look = 0; look < kLooks; ++look) {
        EXPECT_EQ(gBuildsOf[look].load(), 1) << "look " << look;
        distinct.insert(byLook[look]);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kLooks));
    EXPECT_EQ(gMostAtOnce.load(), 1) << "builds run one after another under the cache's lock";
    // Three entries with four uses each. Which look sits in which entry depends on the order the
    // threads ran in, but the counts are equal, so the comparison doesn't.
    EXPECT_EQ(cache.UseCounts(), (std::vector<std::int32_t>(kLooks, kThreads / kLooks)));

    for (SlowPayload* p : got) {
        EXPECT_TRUE(cache.ReleaseItem(p));
    }
    EXPECT_EQ(cache.UseCounts(), (std::vector<std::int32_t>(kLooks, 0)));
}

// The process-wide caches, with real builds checked against payloads built on their own.
TEST(CacheThreads, ProcessWideCachesServeConcurrentDecodes) {
    using payloadtest::Look;
    const ImageProcessingSettingsInt soft[2] = {Look(3, GammaIntDEDerove2, ColorIntZERidoza2),
                                                Look(3, GammaIntRec709, ColorIntRec709)};
    ImageProcessingSettingsInt hdr = Look(3, GammaIntDEDerove2, ColorIntZERidoza2);
    // Set on the HDRx look only; `soft[0]` has the same gamma and colour space without them.
    hdr.hdrStopsOver = 2.0f;
    hdr.hdrBias = 0.25f;
    // The references are built outside the caches, in memory filled with 0xFF. A table byte the
    // build failed to write would therefore be likely to differ from the cached payload.
    const auto softReference0 = payloadtest::Built<IPPointers>(soft[0]);
    const auto softReference1 = payloadtest::Built<IPPointers>(soft[1]);
    const IPPointers* softReference[2] = {softReference0.get(), softReference1.get()};
    const auto hdrReference = payloadtest::Built<IPPointersHDR>(hdr);

    constexpr int kDecodes = 8;
    std::vector<IPPointers*> softGot(kDecodes, nullptr);
    std::vector<IPPointersHDR*> hdrGot(kDecodes, nullptr);
    std::vector<SoftwarePayloadCache*> instances(kDecodes, nullptr);
    std::latch start(kDecodes);
    std::vector<std::thread> threads;
    for (int t = 0; t < kDecodes; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Within this test the software cache is first asked for here, by all eight threads
            // together, so its creation is raced as well. All of them must see one address.
            instances[t] = &SoftwarePayloadCache::Instance();
            softGot[t] = SoftwarePayloadCache::Instance().GetItemFor(soft[t % 2]);
            hdrGot[t] = HDRxPayloadCache::Instance().GetItemFor(hdr);
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }

    for (int t = 0; t < kDecodes; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(instances[t], instances[0]);
        ASSERT_NE(softGot[t], nullptr);
        ASSERT_NE(hdrGot[t], nullptr);
        // Even threads asked for the first look and odd ones for the second, so results 0 and 1
        // stand for their groups.
        EXPECT_EQ(softGot[t], softGot[t % 2]);
        EXPECT_EQ(hdrGot[t], hdrGot[0]);
        const IPPointers& ref = *softReference[t % 2];
        // Compared member by member, because the payload also holds pointers into its own tables.
        // Those addresses differ between two correct payloads and are checked separately below.
        EXPECT_EQ(0, std::memcmp(softGot[t]->tables, ref.tables, sizeof(ref.tables)));
        EXPECT_EQ(0, std::memcmp(softGot[t]->matrix, ref.matrix, sizeof(ref.matrix)));
        EXPECT_EQ(0, std::memcmp(softGot[t]->clipLevels, ref.clipLevels, sizeof(ref.clipLevels)));
        EXPECT_EQ(softGot[t]->redTable, softGot[t]->tables[0]);
        EXPECT_EQ(softGot[t]->blueTable, softGot[t]->tables[2]);
    }
    EXPECT_NE(softGot[0], softGot[1]);
    // Here the whole object is compared, which works only as long as the HDRx payload holds no
    // address of its own memory.
    EXPECT_EQ(0, std::memcmp(hdrGot[0], hdrReference.get(), sizeof(IPPointersHDR)));
    // Eight decodes over two looks give 4 and 4, while the single HDRx look has all eight. These
    // exact lists need both process-wide caches to be empty when the test starts.
    EXPECT_EQ(SoftwarePayloadCache::Instance().UseCounts(), (std::vector<std::int32_t>{4, 4}));
    EXPECT_EQ(HDRxPayloadCache::Instance().UseCounts(), (std::vector<std::int32_t>{kDecodes}));

    for (int t = 0; t < kDecodes; ++t) {
        EXPECT_TRUE(SoftwarePayloadCache::Instance().ReleaseItem(softGot[t]));
        EXPECT_TRUE(HDRxPayloadCache::Instance().ReleaseItem(hdrGot[t]));
    }
    // Released entries stay cached as idle ones, so the list keeps its two elements.
    EXPECT_EQ(SoftwarePayloadCache::Instance().UseCounts(), (std::vector<std::int32_t>{0, 0}));
}

}  // namespace
}  // namespace DUROVAV
