/*
 * Keeps the host's basic suite, a start-up count and a table of acquired suites behind one lock.
 * LoadSuite answers from the table or acquires and records; a SuiteAccessor then registers its own
 * atomic here and keeps the pointer in it. The last shut-down empties the registered atomics and
 * releases the suites.
 */
#include "PluginSuiteAccess.h"

#include <map>
#include <set>
#include <utility>

#include "KLN/CriticalSection.h"

namespace Zul {

namespace {

using SuiteKey = std::pair<const char*, int32_t>;

KLN::CriticalSection sCriticalSection;
const TqBasicSuite* sTqBasic = nullptr;
uint32_t sInitializationCount = 0;
std::map<SuiteKey, const void*> sLoadedSuites;
std::set<std::atomic<const void*>*> sAccessorCaches;

}  // namespace

void SetTqBasic(const TqBasicSuite* basicSuite) {
    KLN::CriticalSectionLock lock(sCriticalSection);
    // Each call counts, but a non-null suite already kept stays: a second start-up takes the count
    // from 1 to 2 and leaves the pointer alone.
    if (sInitializationCount++ == 0 || !sTqBasic) sTqBasic = basicSuite;
}

void InitializeSuites(const TqBasicSuite* basicSuite) { SetTqBasic(basicSuite); }

void Startup(const KLN::ObjectPtr<KLN::Module>&, const TqBasicSuite* basicSuite) { SetTqBasic(basicSuite); }

const TqBasicSuite* GetTqBasic() {
    KLN::CriticalSectionLock lock(sCriticalSection);
    return sTqBasic;
}

int32_t LoadSuite(const char* name, int32_t version, const void** outSuite) {
    KLN::CriticalSectionLock lock(sCriticalSection);
    if (!sTqBasic) return kNoBasicSuite;
    const SuiteKey key(name, version);
    if (const auto found = sLoadedSuites.find(key); found != sLoadedSuites.end()) {
        *outSuite = found->second;
        return 0;
    }
    const int32_t result = sTqBasic->AcquireSuite(name, version, outSuite);
    sLoadedSuites[key] = *outSuite;
    return result;
}

void detail::RememberSuiteCache(std::atomic<const void*>* cache) {
    KLN::CriticalSectionLock lock(sCriticalSection);
    sAccessorCaches.insert(cache);
}

void ShutdownSuites() {
    KLN::CriticalSectionLock lock(sCriticalSection);
    if (sInitializationCount == 0) return;
    if (--sInitializationCount != 0) return;
    // Emptied before the releases, so an accessor used later asks LoadSuite again instead of
    // returning a released pointer.
    for (std::atomic<const void*>* cache : sAccessorCaches) cache->store(nullptr);
    sAccessorCaches.clear();
    if (sTqBasic) {
        // Entries of refused acquisitions hold null: the host gave nothing to release.
        for (const auto& [key, suite] : sLoadedSuites) {
            if (suite) sTqBasic->ReleaseSuite(key.first, key.second);
        }
    }
    sLoadedSuites.clear();
    sTqBasic = nullptr;
}

void Shutdown() { ShutdownSuites(); }

// Asking loads the error suite when its accessor's cache is empty.
bool HasErrorSuite() { return ErrorSuite::Get() != nullptr; }

}  // namespace Zul
