#pragma once
// Access to the host's suites: the basic suite kept from start-up, each (name address, version) pair
// acquired once and handed out from a cache, everything released at the last shut-down.

#include <atomic>
#include <cstdint>

#include "KLN/Module.h"
#include "VelstraSDK/Suites.h"

namespace Zul {

// LoadSuite's answer while no basic suite is kept: '!Acq'.
inline constexpr int32_t kNoBasicSuite = 0x21416371;

// Keeps the basic suite and counts the start-up; the module is accepted and not kept.
void Startup(const KLN::ObjectPtr<KLN::Module>& module, const TqBasicSuite* basicSuite);
void InitializeSuites(const TqBasicSuite* basicSuite);
void SetTqBasic(const TqBasicSuite* basicSuite);
const TqBasicSuite* GetTqBasic();

// The suite of that name and version: 0 and the suite (which may be null after a refused
// acquisition), or the host's error code. Suites are told apart by the name's address and the
// version: callers pass the same string constant for the same suite.
int32_t LoadSuite(const char* name, int32_t version, const void** outSuite);
template <class Table>
int32_t LoadSuite(const char* name, int32_t version, const Table** outSuite) {
    const void* suite = *outSuite;
    const int32_t result = LoadSuite(name, version, &suite);
    *outSuite = static_cast<const Table*>(suite);
    return result;
}

// Counts a shut-down; the last releases every cached suite, forgets the basic suite and empties
// every accessor's cache. A shut-down without a start-up outstanding does nothing.
void Shutdown();
void ShutdownSuites();

namespace detail {
// Registers an accessor's cache, so that the last shut-down empties it.
void RememberSuiteCache(std::atomic<const void*>* cache);
}  // namespace detail

// One cached suite pointer, filled through LoadSuite with compare-and-swap; a failed load leaves
// it empty, so the next use asks again.
template <class Table, const char* Name, int32_t Version>
class SuiteAccessor {
public:
    using SuiteType = Table;

    static const Table* Get() {
        if (const void* cached = sSuite.load(std::memory_order_acquire)) {
            return static_cast<const Table*>(cached);
        }
        const void* loaded = nullptr;
        if (LoadSuite(Name, Version, &loaded) != 0) loaded = nullptr;
        if (loaded) detail::RememberSuiteCache(&sSuite);
        const void* seen = sSuite.load(std::memory_order_acquire);
        while (!sSuite.compare_exchange_weak(seen, loaded, std::memory_order_acq_rel)) {
        }
        return static_cast<const Table*>(loaded);
    }

private:
    static inline std::atomic<const void*> sSuite{nullptr};
};

using ZpixSuite = SuiteAccessor<VelsZpixSuite1, kVelsZpixSuite, kVelsZpixSuiteVersion>;
using ZpixCreator2Suite = SuiteAccessor<VelsZpixCreator2Suite3, kVelsZpixCreator2Suite, kVelsZpixCreator2SuiteVersion>;
using ZpixCacheSuite = SuiteAccessor<VelsZpixCacheSuite5, kVelsZpixCacheSuite, kVelsZpixCacheSuiteVersion>;
using TimeSuite = SuiteAccessor<VelsTimeSuite1, kVelsTimeSuite, kVelsTimeSuiteVersion>;
using ImageProcessingSuite =
    SuiteAccessor<VelsImageProcessingSuite2, kVelsImageProcessingSuite, kVelsImageProcessingSuiteVersion>;
using ErrorSuite = SuiteAccessor<VelsErrorSuite3, kVelsErrorSuite, kVelsErrorSuiteVersion>;

// Whether the host offers the error suite.
bool HasErrorSuite();

}  // namespace Zul
