#pragma once
// Marks what the host's frameworks library exports to the host and to its plug-ins.

#if defined(__GNUC__) || defined(__clang__)
#define FRAMEWORK_API __attribute__((visibility("default")))
#else
#define FRAMEWORK_API
#endif
