/*
 * Keeps two process-wide settings in separate atomics, so threads may read or set either one
 * without taking a lock.
 */
#include "QRT/QRT.h"

#include <atomic>

namespace QRT {

namespace {
std::atomic<int32_t> sApplicationType{0};
std::atomic<bool> sHeadless{false};
}  // namespace

int32_t GetApplicationType() { return sApplicationType.load(); }
bool GetIsHeadless() { return sHeadless.load(); }
void SetApplicationType(int32_t type) { sApplicationType.store(type); }
void SetIsHeadless(bool headless) { sHeadless.store(headless); }

}  // namespace QRT
