#pragma once
// The SDK's version information and configuration values.

#include <cstdint>

#include "D3UZIRExport.h"

namespace D3UZIR {

struct D3UZIR_EXPORT Info {
    static void Version(uint32_t& major, uint32_t& minor);
    static const char* BuildNumber();
    static const char* BuildDate();
};

// Selects a configuration value.
enum SdkConfiguration : int32_t {
    SDK_CONFIG_RUVOZA_RESILIENCE = 1,  // board render resilience
    SDK_CONFIG_RUVOZA_MAX_CARDS = 2,   // most boards used
};

// The process-wide configuration values (initially 1 and 3).
D3UZIR_EXPORT extern int32_t CONFIG_RUVOZA_RESILIENCE;
D3UZIR_EXPORT extern int32_t CONFIG_RUVOZA_MAX_CARDS;

// The value the selector names; 0 for any other selector.
D3UZIR_EXPORT int32_t GetSdkConfiguration(SdkConfiguration selector);

}  // namespace D3UZIR
