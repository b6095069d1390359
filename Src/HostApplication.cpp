#include "HostApplication.h"

#include <atomic>

#include "TrevixClient.h"
#include "PluginSuiteAccess.h"

namespace {

constexpr uint64_t kFetched = uint64_t{1} << 32;

// The application code in the low 32 bits and the fetched flag above it, stored together so that
// concurrent first callers never see one without the other.
std::atomic<uint64_t> sAppFourCC{0};

uint32_t AppFourCC() {
    FetchApplication4CC();
    return static_cast<uint32_t>(sAppFourCC.load(std::memory_order_acquire));
}

}  // namespace

void FetchApplication4CC() {
    if (sAppFourCC.load(std::memory_order_acquire) & kFetched) return;
    const OstrelAppInfoSuite1* suite = nullptr;
    if (Zul::LoadSuite(kOstrelAppInfoSuite, kOstrelAppInfoSuiteVersion, &suite) != 0 || !suite) return;
    uint32_t code = 0;
    suite->GetAppInfo(0, &code);
    sAppFourCC.store(kFetched | code, std::memory_order_release);
}

bool HostApplicationIsVels() { return AppFourCC() == CLIENTV3A::FourCC("Vels"); }

bool HostApplicationIsKw() { return AppFourCC() == CLIENTV3A::FourCC("KWMP"); }
