// The host's frame cache: frames under (file id, stream, frame number, key bytes), the least
// recently used dropped first once their bytes pass the budget. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "HostState.h"

namespace velstra::detail {

namespace {

// In bytes; a key of exactly 65536 still passes.
constexpr int32_t kLargestKey = 1 << 16;

// The key bytes are an owned copy and compare as a std::string with its length, so zero bytes
// inside them count like others.
struct Key {
    int32_t fileID;
    int32_t stream;
    int32_t frameNumber;
    std::string bytes;

    bool operator<(const Key& other) const {
        return std::tie(fileID, stream, frameNumber, bytes) <
               std::tie(other.fileID, other.stream, other.frameNumber, other.bytes);
    }
};

// Owns one reference to the record, taken in AddFrameToCache and given back in Drop. The list
// iterator leads to this entry's place in the age order without a search.
struct Entry {
    FrameRecord* record;
    std::list<Key>::iterator age;
};

// Under the lock, entries and ages hold the same keys, once each, and bytes is the sum over the
// entries. The adders are separate: they outlive the frames they tell of.
struct Cache {
    std::mutex lock;
    std::map<Key, Entry> entries;
    std::list<Key> ages;  // most recently used first
    int64_t bytes = 0;
    int64_t adds = 0;  // successful adds since the host was reset
    std::condition_variable added;
    std::map<Key, CacheAdder> adders;  // since the host was reset

    // The caller holds the lock. The size is read before the release, because that may free the
    // record, and the age goes before the map entry that holds its iterator.
    void Drop(std::map<Key, Entry>::iterator entry) {
        bytes -= RecordBytes(entry->second.record);
        ReleaseRecord(entry->second.record);
        ages.erase(entry->second.age);
        entries.erase(entry);
    }
};

// Never deleted, so a thread still running while the process exits finds a live cache.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

// A null key is fine with size 0 and gives empty bytes; with a larger size it is refused.
bool ReadKey(const void* key, int32_t keySize, std::string& out) {
    if (keySize < 0 || keySize > kLargestKey || (keySize > 0 && !key)) return false;
    out.assign(static_cast<const char*>(key), static_cast<size_t>(keySize));
    return true;
}

// A zero field matches anything: a format with width 0, height 0 and a pixel format accepts every
// size in that format.
bool Accepts(const imFrameFormat& format, const FrameRecord* record) {
    return (format.width == 0 || format.width == RecordWidth(record)) &&
           (format.height == 0 || format.height == RecordHeight(record)) &&
           (format.pixelFormat == 0 || format.pixelFormat == RecordFormat(record));
}

int32_t AddFrameToCache(int32_t fileID, int32_t stream, Zpix** frame, int32_t frameNumber, const void* key,
                        int32_t keySize) {
    Key entryKey{fileID, stream, frameNumber, {}};
    if (!ReadKey(key, keySize, entryKey.bytes)) {
        TheState().RecordMisuse("cache add with a bad key");
        return suiteError_InvalidParameter;
    }
    // This reference becomes the cache's own, so the caller may dispose of the handle right after
    // the add. The failure path below has to give it back.
    FrameRecord* record = RetainRecordOf(frame, "cache add of a dead frame handle");
    if (!record) return suiteError_InvalidParameter;
    if (TheState().ShouldFail(FailPoint::CacheAdd)) {
        ReleaseRecord(record);
        return suiteError_OutOfMemory;
    }
    const int64_t budget = TheState().Config().frameCacheBudget;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    // An old frame under the same key goes first, otherwise its bytes would stay counted and its
    // key would be in the age list twice.
    if (const auto old = cache.entries.find(entryKey); old != cache.entries.end()) cache.Drop(old);
    cache.ages.push_front(entryKey);
    cache.entries[entryKey] = {record, cache.ages.begin()};
    cache.bytes += RecordBytes(record);
    // The newest frame stays even when it alone is over the budget. With a budget of 100 and
    // frames of 40, the third add reaches 120 and drops the oldest, leaving 80.
    while (cache.bytes > budget && cache.ages.size() > 1) {
        cache.Drop(cache.entries.find(cache.ages.back()));
    }
    cache.adders[entryKey] = InWorkItem() ? CacheAdder::WorkItem : CacheAdder::OtherThread;
    ++cache.adds;
    cache.added.notify_all();
    return suiteError_NoError;
}

int32_t GetFrameFromCache(int32_t fileID, int32_t stream, int32_t frameNumber, int32_t formatCount,
                          const imFrameFormat* formats, Zpix*** outFrame, const void* key, int32_t keySize) {
    Key entryKey{fileID, stream, frameNumber, {}};
    if (!outFrame || !ReadKey(key, keySize, entryKey.bytes) || (formatCount > 0 && !formats)) {
        TheState().RecordMisuse("cache look-up with a bad argument");
        return suiteError_InvalidParameter;
    }
    Cache& cache = TheCache();
    // NewHandle takes the frames' lock while this one is held. Code that holds the frames' lock
    // must therefore not call into the cache.
    std::lock_guard<std::mutex> lock(cache.lock);
    const auto found = cache.entries.find(entryKey);
    if (found == cache.entries.end()) return suiteError_NotFound;
    bool accepted = false;
    // One matching format is enough; with no formats nothing is accepted, and the answer is not
    // found.
    for (int32_t i = 0; i < formatCount && !accepted; ++i) accepted = Accepts(formats[i], found->second.record);
    if (!accepted) return suiteError_NotFound;
    // splice moves the node without invalidating the iterator stored in the entry. A look-up
    // refused for its format does not get here and leaves the age as it was.
    cache.ages.splice(cache.ages.begin(), cache.ages, found->second.age);
    *outFrame = NewHandle(found->second.record);
    return suiteError_NoError;
}

}  // namespace

int64_t CachedFrames() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    return static_cast<int64_t>(cache.entries.size());
}

int64_t CachedBytes() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    return cache.bytes;
}

int64_t CacheAdds() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    return cache.adds;
}

// The count is the total since the last reset, not since this call, so adds already made satisfy
// it at once. False means that two minutes passed with too few.
bool WaitForCacheAdds(int64_t count) {
    Cache& cache = TheCache();
    std::unique_lock<std::mutex> lock(cache.lock);
    return cache.added.wait_for(lock, std::chrono::minutes(2), [&] { return cache.adds >= count; });
}

// Only the records of adding are reset; the cached frames stay.
void ForgetCacheAdds() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    cache.adds = 0;
    cache.adders.clear();
}

// Still answers for a frame that has since been dropped. A bad key gives None, as does one never
// added.
CacheAdder CacheAdderOf(int32_t fileID, int32_t stream, int32_t frameNumber, const void* key, int32_t keySize) {
    Key entryKey{fileID, stream, frameNumber, {}};
    if (!ReadKey(key, keySize, entryKey.bytes)) return CacheAdder::None;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    const auto found = cache.adders.find(entryKey);
    return found == cache.adders.end() ? CacheAdder::None : found->second;
}

// Leaves adds and adders as they are.
void ClearFrameCache() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    while (!cache.entries.empty()) cache.Drop(cache.entries.begin());
}

const VelsZpixCacheSuite5 kZpixCacheSuite = {AddFrameToCache, GetFrameFromCache};

}  // namespace velstra::detail
