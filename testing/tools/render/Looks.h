#pragma once
// v3a-render's look: the starting look the options name, with their white balance, ISO, exposure,
// curve, colour space and colour version over it; and a look in one line.

#include "D3UZIRSDK.h"
#include "Options.h"

namespace v3arender {

// Throws Usage for a value out of its range or a name that is not in the SDK's lists.
D3UZIR::ImageProcessingSettings MakeLook(D3UZIR::Clip& clip, const Options& o);

void PrintLook(const char* title, const D3UZIR::ImageProcessingSettings& look);

}  // namespace v3arender
