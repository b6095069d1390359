#pragma once
// v3a-render: the clip's facts, looks and (unless --no-metadata) metadata items on standard output.

#include "D3UZIRSDK.h"
#include "Options.h"

namespace v3arender {

void PrintFacts(D3UZIR::Clip& clip, const Options& o);

}  // namespace v3arender
