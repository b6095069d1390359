/*
 * Exercises the host's frame cache through the tables it hands out: lookup, replacement, eviction,
 * failures, threads, and the record of who added what. Each case makes a frame, adds it under
 * file, stream, frame number and a 431-byte key, then disposes its own handle, so from there the
 * cache's reference alone keeps the frame alive. A successful lookup hands back a handle that the
 * caller must dispose as well. The fixture resets the host around each test and fails on anything
 * still held.
 */
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "HostFixture.h"

namespace {

using Cache = HostTest;

std::array<char, 431> Key(char fill) {
    std::array<char, 431> key;
    key.fill(fill);
    return key;
}

TEST_F(Cache, AHitNeedsTheSameKeyAndAnAcceptableFormat) {
    Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 960, 540);
    const auto key = Key('k');
    ASSERT_EQ(host.ZpixCache()->AddFrameToCache(7, 0, frame, 12, key.data(), 431), 0);
    Zpix* const record = *frame;
    host.Zpix()->Dispose(frame);  // the cache keeps its own reference
    EXPECT_EQ(host.LiveFrames(), 1);

    // Differs from the stored key in the last byte, so a comparison that stopped short of 431
    // bytes would wrongly hit.
    auto otherByte = key;
    otherByte[430] = 'x';
    const imFrameFormat exact{960, 540, kSxPixelFormat_BGRX_8u};
    struct Case {
        const char* name;
        int32_t fileID, stream, frameNumber;
        std::vector<imFrameFormat> formats;
        const std::array<char, 431>* key;
        int32_t keySize;
        bool hit;
    };
    // A zero width, height or pixel format in a request accepts any value, and one matching entry
    // in the list is enough. An empty list matches nothing. {961, 540, 0} misses on width alone
    // although its format is open, and size 430 misses although those 430 bytes agree, so the
    // length counts too.
    const Case cases[] = {
        {"exact", 7, 0, 12, {exact}, &key, 431, true},
        {"any size", 7, 0, 12, {{0, 0, kSxPixelFormat_BGRX_8u}}, &key, 431, true},
        {"anything", 7, 0, 12, {{0, 0, 0}}, &key, 431, true},
        {"second entry", 7, 0, 12, {{1920, 1080, kSxPixelFormat_BGRX_8u}, exact}, &key, 431, true},
        {"other format", 7, 0, 12, {{960, 540, kSxPixelFormat_BGRX_32f}}, &key, 431, false},
        {"other width", 7, 0, 12, {{961, 540, 0}}, &key, 431, false},
        {"no formats", 7, 0, 12, {}, &key, 431, false},
        {"one key byte", 7, 0, 12, {exact}, &otherByte, 431, false},
        {"shorter key", 7, 0, 12, {exact}, &key, 430, false},
        {"file", 8, 0, 12, {exact}, &key, 431, false},
        {"stream", 7, 1, 12, {exact}, &key, 431, false},
        {"frame", 7, 0, 13, {exact}, &key, 431, false},
    };
    for (const Case& c : cases) {
        // A marker that is never dereferenced: on a miss the slot must still hold it, which shows
        // that the cache leaves the output alone.
        Zpix** found = reinterpret_cast<Zpix**>(1);
        const int32_t result = host.ZpixCache()->GetFrameFromCache(c.fileID, c.stream, c.frameNumber,
                                                                   static_cast<int32_t>(c.formats.size()),
                                                                   c.formats.data(), &found, c.key->data(), c.keySize);
        EXPECT_EQ(result == 0, c.hit) << c.name;
        if (c.hit) {
            // Compares what the handles point to, since the original handle was disposed; the same
            // record means the frame was shared, not copied.
            EXPECT_EQ(*found, record) << c.name;
            host.Zpix()->Dispose(found);
        } else {
            EXPECT_LT(result, 0) << c.name;
            EXPECT_EQ(found, reinterpret_cast<Zpix**>(1)) << c.name << ": slot written on a miss";
        }
    }
}

TEST_F(Cache, ReAddingReplacesAndTheBudgetDropsTheLeastRecentlyUsed) {
    const auto key = Key('a');
    Zpix** first = NewFrame(kSxPixelFormat_BGRX_8u, 16, 16);  // 64 x 16 = 1,024 bytes
    Zpix** second = NewFrame(kSxPixelFormat_BGRX_8u, 16, 16);
    host.ZpixCache()->AddFrameToCache(1, 0, first, 0, key.data(), 431);
    // Same file, stream, frame number and key as the first add, so this takes its place instead of
    // adding a second entry.
    host.ZpixCache()->AddFrameToCache(1, 0, second, 0, key.data(), 431);
    EXPECT_EQ(host.CachedFrames(), 1);
    Zpix** found = nullptr;
    const imFrameFormat any{0, 0, 0};
    ASSERT_EQ(host.ZpixCache()->GetFrameFromCache(1, 0, 0, 1, &any, &found, key.data(), 431), 0);
    EXPECT_EQ(*found, *second);
    host.Zpix()->Dispose(found);
    host.Zpix()->Dispose(first);
    host.Zpix()->Dispose(second);
    // The first frame went when its entry was replaced and its handle disposed; the second lives
    // on in the cache.
    EXPECT_EQ(host.LiveFrames(), 1);

    // Room for exactly three 1,024-byte frames. Frames 0, 1 and 2 fill it; the lookup of frame 0
    // then leaves frame 1 as the least recently used, so adding frame 3 drops frame 1.
    host.SetFrameCacheBudget(3 * 1024);
    for (int frameNumber = 1; frameNumber <= 3; ++frameNumber) {
        Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 16, 16);
        if (frameNumber == 3) {  // frame 0 is used again before frame 3 arrives
            ASSERT_EQ(host.ZpixCache()->GetFrameFromCache(1, 0, 0, 1, &any, &found, key.data(), 431), 0);
            host.Zpix()->Dispose(found);
        }
        host.ZpixCache()->AddFrameToCache(1, 0, frame, frameNumber, key.data(), 431);
        host.Zpix()->Dispose(frame);
    }
    EXPECT_EQ(host.CachedFrames(), 3);
    EXPECT_EQ(host.CachedBytes(), 3 * 1024);
    for (const int frameNumber : {0, 2, 3}) {
        EXPECT_EQ(host.ZpixCache()->GetFrameFromCache(1, 0, frameNumber, 1, &any, &found, key.data(), 431), 0)
            << frameNumber;
        host.Zpix()->Dispose(found);
    }
    EXPECT_LT(host.ZpixCache()->GetFrameFromCache(1, 0, 1, 1, &any, &found, key.data(), 431), 0);
}

TEST_F(Cache, AddsFailWhenAskedAndDeadHandlesAreRefused) {
    const auto key = Key('f');
    Zpix** frame = NewFrame(kSxPixelFormat_BGRX_32f, 4, 4);
    // Makes one coming add fail; the frame must then not be cached, so disposing the handle brings
    // the live count to 0.
    host.FailNext(velstra::FailPoint::CacheAdd, 1);
    EXPECT_NE(host.ZpixCache()->AddFrameToCache(1, 0, frame, 0, key.data(), 431), 0);
    EXPECT_EQ(host.CachedFrames(), 0);
    host.Zpix()->Dispose(frame);
    EXPECT_EQ(host.LiveFrames(), 0);
    // The next add passes a handle that is already disposed. The host records that as misuse,
    // which would fail the teardown without this flag.
    expectMisuse = true;
    EXPECT_NE(host.ZpixCache()->AddFrameToCache(1, 0, frame, 0, key.data(), 431), 0);
    EXPECT_EQ(host.Misuse().size(), 1u);
}

TEST_F(Cache, ManyThreadsAddAndFind) {
    const imFrameFormat any{0, 0, 0};
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own file number and key, so no thread can replace another's
            // entries.
            const auto key = Key(static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) {
                Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 8, 8);
                host.ZpixCache()->AddFrameToCache(t, 0, frame, i, key.data(), 431);
                host.Zpix()->Dispose(frame);
                Zpix** found = nullptr;
                // The frame was added by this same thread just before, so a miss means an entry
                // was lost among the concurrent adds.
                if (host.ZpixCache()->GetFrameFromCache(t, 0, i, 1, &any, &found, key.data(), 431) != 0)
                    ++misses;
                else
                    host.Zpix()->Dispose(found);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(misses, 0);
    // 6 threads x 50 frames. At 8 x 8 x 4 = 256 bytes each they need 76,800 bytes, and the count
    // holds only if the budget in force drops none of them.
    EXPECT_EQ(host.CachedFrames(), 300);
}

}  // namespace

namespace {

// Carries a frame and key to a queued work item. The callback receives the raw pointer, so the
// item must outlive the call.
struct AddInWorkItem {
    Zpix** frame;
    std::array<char, 431> key;
    static void Callback(void* self) {
        auto* item = static_cast<AddInWorkItem*>(self);
        velstra::Host::Get().ZpixCache()->AddFrameToCache(3, 0, item->frame, 1, item->key.data(), 431);
    }
};

// Both adds use file 3, stream 0 and frame 1, so the key alone tells the two entries and their
// adders apart.
TEST_F(Cache, AddsAreCountedWithWhoMadeThem) {
    Zpix** fromWork = NewFrame(kSxPixelFormat_BGRX_8u, 16, 9);
    Zpix** fromThread = NewFrame(kSxPixelFormat_BGRX_8u, 16, 9);
    AddInWorkItem item{fromWork, Key('w')};
    int32_t id = 0;
    ASSERT_EQ(host.ThreadedWork()->RegisterForThreadedWork(AddInWorkItem::Callback, &item, &id), 0);
    ASSERT_EQ(host.ThreadedWork()->QueueThreadedWork(id), 0);
    const auto other = Key('o');
    // Joined at once, so this add has finished by the next line; the queued one may not have,
    // hence the wait for two adds.
    std::thread([&] { host.ZpixCache()->AddFrameToCache(3, 0, fromThread, 1, other.data(), 431); }).join();
    ASSERT_TRUE(host.WaitForCacheAdds(2));
    EXPECT_EQ(host.CacheAdds(), 2);
    EXPECT_EQ(host.CacheAdderOf(3, 0, 1, item.key.data(), 431), velstra::CacheAdder::WorkItem);
    EXPECT_EQ(host.CacheAdderOf(3, 0, 1, other.data(), 431), velstra::CacheAdder::OtherThread);
    const auto none = Key('n');
    EXPECT_EQ(host.CacheAdderOf(3, 0, 1, none.data(), 431), velstra::CacheAdder::None);
    EXPECT_EQ(host.ThreadedWork()->UnregisterForThreadedWork(id), 0);
    host.Zpix()->Dispose(fromWork);
    host.Zpix()->Dispose(fromThread);
    // A reset forgets the count and the adders as well as the frames.
    host.Reset();
    EXPECT_EQ(host.CacheAdds(), 0);
    EXPECT_EQ(host.CacheAdderOf(3, 0, 1, other.data(), 431), velstra::CacheAdder::None);
}

}  // namespace
