#pragma once
// The test build's faults that spoil a reply after it was written.

#include <cstdint>

#include "FaultPlan.h"
#include "Server.h"

namespace TrevixServer {

void ApplyReplyFaults(const FaultPlan& faults, uint32_t command, Reply& reply);

}  // namespace TrevixServer
