#pragma once
// Process-wide caches of built payloads, handed out by reference count.
//
// A key type offers operator== and a static `bool InitPayload(Payload* out, const Key& key)`; it may declare
// `static constexpr std::size_t kPayloadElements` when one payload is an array of that many Payload values
// (1 otherwise). Each cache keeps a growing list of entries {payload, use count, key}. A use count of 1 or more
// means the payload is handed out that many times; 0 and below means idle, and every lookup that scans past an
// idle entry lowers its count by one down to -100, so a lower count means longer idle. A miss rebuilds the
// longest-idle entry in place once the cache holds ReuseFrom entries, and otherwise appends a new one. A payload
// in use is never rebuilt and payload memory never moves, so readers use a payload without any lock.
//
// A build that fails is never cached: its entry is dropped (payload memory freed) and the lookup answers null,
// which callers treat as out of memory.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace DUROVAV {

template <typename Key, typename Payload, int ReuseFrom>
class CacheMgr {
public:
    struct CacheItem {
        std::unique_ptr<Payload[]> payload;
        std::int32_t useCount = 0;
        Key key;
    };

    static constexpr std::int32_t kOldest = -100;

    CacheMgr() = default;
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;
    // Frees the idle payloads; payloads still handed out stay allocated.
    ~CacheMgr();

    // The process-wide cache of this instantiation, created on first use (thread-safe) and never destroyed.
    static CacheMgr& Instance();

    // The payload for key, built if necessary, with one use taken; null when no payload memory can be obtained
    // or the build failed.
    Payload* GetItemFor(const Key& key);

    // Gives one use back; false for null or a payload this cache does not hold.
    bool ReleaseItem(const Payload* payload);

    // The entries' use counts in entry order (diagnostics and tests).
    std::vector<std::int32_t> UseCounts() const;

private:
    static constexpr std::size_t PayloadElements() {
        if constexpr (requires { Key::kPayloadElements; }) {
            return Key::kPayloadElements;
        } else {
            return 1;
        }
    }

    static std::unique_ptr<Payload[]> AllocatePayload() {
        return std::unique_ptr<Payload[]>(new (std::nothrow) Payload[PayloadElements()]);
    }

    static bool Build(Payload* payload, const Key& key) {
        try {
            return Key::InitPayload(payload, key);
        } catch (...) {
            return false;
        }
    }

    Payload* Rebuild(std::size_t index, const Key& key);
    Payload* AppendNew(std::unique_ptr<Payload[]> payload, const Key& key);

    mutable std::mutex mutex_;
    std::vector<CacheItem> entries_;
};

template <typename Key, typename Payload, int ReuseFrom>
CacheMgr<Key, Payload, ReuseFrom>::~CacheMgr() {
    for (CacheItem& item : entries_) {
        if (item.useCount >= 1) {
            // Still handed out: the holder may go on reading it.
            static_cast<void>(item.payload.release());
        }
    }
}

template <typename Key, typename Payload, int ReuseFrom>
CacheMgr<Key, Payload, ReuseFrom>& CacheMgr<Key, Payload, ReuseFrom>::Instance() {
    // Intentionally leaked: board and decode threads may still hold and read payloads while the process exits,
    // so the cache and its payloads must outlive every static destructor.
    static CacheMgr* const instance = new CacheMgr();
    return *instance;
}

template <typename Key, typename Payload, int ReuseFrom>
Payload* CacheMgr<Key, Payload, ReuseFrom>::GetItemFor(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);

    std::int32_t best = 1;
    std::size_t candidate = entries_.size();  // none
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        CacheItem& item = entries_[i];
        if (item.key == key) {
            item.useCount = item.useCount >= 1 ? item.useCount + 1 : 1;
            return item.payload.get();
        }
        if (item.useCount < best) {
            candidate = i;
            best = item.useCount;
        }
        if (item.useCount > kOldest && item.useCount <= 0) {
            --item.useCount;
        }
    }
    const bool haveCandidate = candidate < entries_.size();

    if (haveCandidate && entries_.size() >= static_cast<std::size_t>(ReuseFrom)) {
        return Rebuild(candidate, key);
    }

    std::unique_ptr<Payload[]> fresh = AllocatePayload();
    if (fresh != nullptr) {
        try {
            entries_.reserve(entries_.size() + 1);
        } catch (...) {
            fresh.reset();
        }
    }
    if (fresh != nullptr) {
        return AppendNew(std::move(fresh), key);
    }
    // Out of memory: sacrifice an idle entry whatever the entry count.
    return haveCandidate ? Rebuild(candidate, key) : nullptr;
}

template <typename Key, typename Payload, int ReuseFrom>
Payload* CacheMgr<Key, Payload, ReuseFrom>::Rebuild(std::size_t index, const Key& key) {
    CacheItem& item = entries_[index];
    item.useCount = 1;
    item.key = key;
    if (!Build(item.payload.get(), key)) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
        return nullptr;
    }
    return item.payload.get();
}

template <typename Key, typename Payload, int ReuseFrom>
Payload* CacheMgr<Key, Payload, ReuseFrom>::AppendNew(std::unique_ptr<Payload[]> payload, const Key& key) {
    if (!Build(payload.get(), key)) {
        return nullptr;
    }
    CacheItem& item = entries_.emplace_back(CacheItem{std::move(payload), 1, key});
    return item.payload.get();
}

template <typename Key, typename Payload, int ReuseFrom>
bool CacheMgr<Key, Payload, ReuseFrom>::ReleaseItem(const Payload* payload) {
    if (payload == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (CacheItem& item : entries_) {
        if (item.payload.get() == payload) {
            if (item.useCount > std::numeric_limits<std::int32_t>::min()) {
                --item.useCount;
            }
            return true;
        }
    }
    return false;
}

template <typename Key, typename Payload, int ReuseFrom>
std::vector<std::int32_t> CacheMgr<Key, Payload, ReuseFrom>::UseCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int32_t> counts;
    counts.reserve(entries_.size());
    for (const CacheItem& item : entries_) {
        counts.push_back(item.useCount);
    }
    return counts;
}

}  // namespace DUROVAV
