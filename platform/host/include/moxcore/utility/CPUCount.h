#pragma once
// The processor count that the host reports.

#include "FrameworkExport.h"

namespace moxcore::utility {

// The processors this process may run on, at least 1, unless the host set another count.
FRAMEWORK_API int CPUCount();

// The host sets the count it reports (0 or less: the processors again). Set before the first
// executor is made.
FRAMEWORK_API void SetCPUCount(int count);

}  // namespace moxcore::utility
