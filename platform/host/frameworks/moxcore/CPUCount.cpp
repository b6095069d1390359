/*
 * Answers how many CPUs to plan for: an override above zero wins, then the calling thread's
 * affinity mask, then the hardware count, and 1 when none of these is known.
 */
#include "moxcore/utility/CPUCount.h"

#include <sched.h>

#include <atomic>
#include <thread>

namespace moxcore::utility {

namespace {
std::atomic<int> sOverride{0};
}

int CPUCount() {
    if (const int count = sOverride.load(); count > 0) return count;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return count;
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

// Zero or less removes the override.
void SetCPUCount(int count) { sOverride.store(count > 0 ? count : 0); }

}  // namespace moxcore::utility
