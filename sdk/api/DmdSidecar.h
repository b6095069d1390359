#pragma once
// The DMD sidecar file next to a clip: an XML document holding the clip's look (module "V3AIPS"),
// its HDRx choice (a second module) and named user data in Base64. Every writer loads the file,
// replaces only the values it writes and saves the whole document again; a file that exists but
// cannot be read or parsed is left alone.

#include <string>

#include "D3UZIRImageProcessing.h"
#include "D3UZIRTypes.h"

namespace D3UZIR {

extern const char v3aModuleName[];  // "V3AIPS"
extern const char hdrModuleName[];

// Writes the look module; answers whether the file was saved.
bool SaveDmdImageProcessingSettings(const char* path, const ImageProcessingSettings& settings);
// Lays the stored values over the look; true when the current look's "V3AIPS" module was found.
bool LoadDmdImageProcessingSettings(const char* path, ImageProcessingSettings& settings);

// A negative track writes a blend (type and bias), 0 or 1 a single track.
bool SaveDmdHdrProcessingSettings(const char* path, const HdrProcessingSettings& settings, int track);
// -2 nothing found, -1 a blend (type and bias set as found), 0 or 1 a single track.
int LoadDmdHdrProcessingSettings(const char* path, HdrProcessingSettings& settings);

// The bytes of the text up to its terminating zero, stored under the key; false for a null key or text.
bool SaveDmdUserData(const char* path, const char* key, const char* text);
bool LoadDmdUserData(const char* path, const char* key, std::string& text);

}  // namespace D3UZIR
