// Compiled into each executable: only the test build reads the fault variable.

#include <cstdlib>

#include "FaultPlan.h"

namespace TrevixServer {

FaultPlan FaultPlan::FromEnvironment([[maybe_unused]] int32_t serverId) {
#ifdef TREVIX_SERVER_FAULTS
    if (const char* text = std::getenv("TREVIX_SERVER_FAULT")) {
        if (const auto plan = Parse(text, serverId)) return *plan;
    }
#endif
    return FaultPlan{};
}

}  // namespace TrevixServer
