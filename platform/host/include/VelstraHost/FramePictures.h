#pragma once
// Host frames as pictures: what velstra writes and the transmit suite keeps of a frame.

#include <string>

#include "MediaFiles.h"
#include "VelstraSDK/ImporterEntry.h"
#include "VelstraHost/Host.h"

namespace velstra {

// Host frames hold their rows bottom-up: the first row in memory is the picture's last.
// A "BGrx" frame as 16-bit RGB samples, a "bgrx" one as 8-bit, top row first; throws when it cannot be read.
VELSTRA_HOST_API mediafiles::RgbPicture FramePicture(Zpix** frame);
// Writes FramePicture as a PNG; throws on failure.
VELSTRA_HOST_API void WriteFramePng(Zpix** frame, const std::string& path);

}  // namespace velstra
