// The basic suite: suites by exact name and version. The first acquisition of a suite copies its
// table to a new block and the last release frees it, so a call through a released suite is a
// use of freed memory that the sanitizers report.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "HostState.h"

namespace velstra::detail {

namespace {

// Hands out suites by name and version and counts their use. FindOffer decides from the
// configuration whether a suite is on offer, and AcquireSuite and ReleaseSuite then keep its Use
// entry in the Registry, whose lock guards both counts and copied tables. SuiteUses reads these
// entries for reports, and ForgetSuiteHistory trims them without disturbing suites still held.
struct Offer {
    const char* name;
    int32_t version;
    const void* table;
    size_t size;
};

template <class Table>
Offer MakeOffer(const char* name, int32_t version, const Table& table) {
    // Keeps the table's address, so the table must live as long as the offer; the size comes from
    // its type and sets how much is copied later.
    return {name, version, &table, sizeof table};
}

std::vector<Offer> Offers() {
    return {
        MakeOffer(kOstrelAppInfoSuite, kOstrelAppInfoSuiteVersion, kAppInfoSuite),
        MakeOffer(kVelsTimeSuite, kVelsTimeSuiteVersion, kTimeSuite),
        MakeOffer(kImporterFileManagerSuite, kImporterFileManagerSuiteVersion, kFileManagerSuite),
        MakeOffer(kVelsZpixSuite, kVelsZpixSuiteVersion, kZpixSuite),
        MakeOffer(kVelsZpixCreator2Suite, kVelsZpixCreator2SuiteVersion, kZpixCreatorSuite),
        MakeOffer(kVelsZpixCacheSuite, kVelsZpixCacheSuiteVersion, kZpixCacheSuite),
        MakeOffer(kVelsImageProcessingSuite, kVelsImageProcessingSuiteVersion, kImageProcessingSuite),
        MakeOffer(kVelsThreadedWorkSuite, kVelsThreadedWorkSuiteVersion, kThreadedWorkSuite),
        MakeOffer(kVelsErrorSuite, kVelsErrorSuiteVersion, kErrorSuite),
        MakeOffer(kOstrelTransmitInvocationSuite, kOstrelTransmitInvocationSuiteVersion, kTransmitSuite),
    };
}

// held decides when the table is copied and freed, while the other counts are history that may be
// forgotten. While no history is lost, held equals acquired minus released.
struct Use {
    int64_t held = 0;
    int64_t acquired = 0;
    int64_t released = 0;
    int64_t refused = 0;
    std::unique_ptr<unsigned char[]> table;
};

struct Registry {
    std::mutex lock;
    std::map<std::pair<std::string, int32_t>, Use> uses;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The offer of a name and version that the host gives now, or null.
const Offer* FindOffer(const std::vector<Offer>& offers, const std::string& name, int32_t version) {
    // Works on a copy, so the configuration lock is not held during the search and is never nested
    // with the registry's.
    const Configuration config = TheState().Config();
    const auto withheld = std::find(config.withheld.begin(), config.withheld.end(), std::make_pair(name, version));
    if (withheld != config.withheld.end()) return nullptr;
    // Withholding works by exact version, but this switch closes the suite for every version.
    if (name == kOstrelTransmitInvocationSuite && !config.transmitOffered) return nullptr;
    for (const Offer& offer : offers) {
        if (name == offer.name && version == offer.version) return &offer;
    }
    return nullptr;
}

}  // namespace

int32_t AcquireSuite(const char* name, int32_t version, const void** outSuite) {
    if (!outSuite) {
        TheState().RecordMisuse("AcquireSuite without an out pointer");
        return suiteError_InvalidParameter;
    }
    *outSuite = nullptr;
    if (!name) return suiteError_InvalidParameter;
    // Built once and kept, because FindOffer returns a pointer into it.
    static const std::vector<Offer> offers = Offers();
    const Offer* offer = FindOffer(offers, name, version);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    // Makes the entry even when the suite is refused, so that SuiteUses also shows what was asked
    // for in vain.
    Use& use = registry.uses[{name, version}];
    if (!offer) {
        ++use.refused;
        return suiteError_SuiteUnavailable;
    }
    // Later acquisitions share the first one's copy, so the pointer stays the same until the last
    // release. An array of unsigned char from new is aligned well enough for a table of function
    // pointers.
    if (use.held == 0) {
        use.table = std::make_unique<unsigned char[]>(offer->size);
        std::memcpy(use.table.get(), offer->table, offer->size);
    }
    ++use.held;
    ++use.acquired;
    *outSuite = use.table.get();
    return suiteError_NoError;
}

int32_t ReleaseSuite(const char* name, int32_t version) {
    if (!name) return suiteError_InvalidParameter;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    const auto found = registry.uses.find({name, version});
    // An entry can exist with nothing held, after a refusal or after the last release, so finding
    // it is not enough. Stopping here keeps held from going below zero.
    if (found == registry.uses.end() || found->second.held == 0) {
        TheState().RecordMisuse(std::string("release of a suite not held: \"") + name + "\" " +
                                std::to_string(version));
        return suiteError_InvalidParameter;
    }
    Use& use = found->second;
    ++use.released;
    if (--use.held == 0) use.table.reset();
    return suiteError_NoError;
}

std::vector<SuiteUse> SuiteUses() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    std::vector<SuiteUse> out;
    for (const auto& [key, use] : registry.uses) {
        out.push_back({key.first, key.second, use.acquired, use.released, use.refused});
    }
    return out;
}

void ForgetSuiteHistory() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    for (auto it = registry.uses.begin(); it != registry.uses.end();) {
        Use& use = it->second;
        if (use.held == 0) {
            it = registry.uses.erase(it);
        } else {
            // Keeps acquired minus released equal to held: with 5 acquired and 3 released, the
            // counts become 2 and 0, and the two later releases still balance.
            use.acquired = use.held;
            use.released = use.refused = 0;
            ++it;
        }
    }
}

const TqBasicSuite kBasicSuite = {AcquireSuite, ReleaseSuite};

}  // namespace velstra::detail
