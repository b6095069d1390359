#pragma once
// v3a-render: the clip's audio as a WAV file.

#include <string>

#include "D3UZIRSDK.h"

namespace v3arender {

// 32-bit PCM at the clip's sample rate; throws Failure (and leaves no file).
void WriteClipWav(D3UZIR::Clip& clip, const std::string& path);

}  // namespace v3arender
