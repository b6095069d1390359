#pragma once
// The host application runtime: which kind of application runs, and whether it runs headless.
// The host sets both at start-up.

#include <cstdint>

#include "FrameworkExport.h"

namespace QRT {

FRAMEWORK_API int32_t GetApplicationType();
FRAMEWORK_API bool GetIsHeadless();

FRAMEWORK_API void SetApplicationType(int32_t type);
FRAMEWORK_API void SetIsHeadless(bool headless);

}  // namespace QRT
