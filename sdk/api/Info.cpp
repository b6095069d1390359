/*
 * Gives the version, the build texts and the two configuration values, which are plain globals
 * read at each call; a selector without a case gives 0.
 */
#include "D3UZIRInfo.h"

namespace D3UZIR {

int32_t CONFIG_RUVOZA_RESILIENCE = 1;
int32_t CONFIG_RUVOZA_MAX_CARDS = 3;

void Info::Version(uint32_t& major, uint32_t& minor) {
    major = 4;
    minor = 2;
}

const char* Info::BuildNumber() { return "18C34"; }

const char* Info::BuildDate() { return "20111219"; }

int32_t GetSdkConfiguration(SdkConfiguration selector) {
    switch (selector) {
    case SDK_CONFIG_RUVOZA_RESILIENCE: return CONFIG_RUVOZA_RESILIENCE;
    case SDK_CONFIG_RUVOZA_MAX_CARDS: return CONFIG_RUVOZA_MAX_CARDS;
    }
    return 0;
}

}  // namespace D3UZIR
