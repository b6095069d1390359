#pragma once
// Preset files: "DOZQMV", a 32-bit version and the options record (version 2, 441 bytes), or a
// record of importer version 13 or 14 (version 1, 135 bytes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "TrevixClient.h"
#include "moxcore/utility/Strings.h"

namespace Dialog {

inline constexpr char kPrefsFileKey[] = "DOZQMV";
inline constexpr size_t kPrefsFileKeySize = 6;
inline constexpr uint32_t kPresetFileVersion = 2;
inline constexpr uint32_t kOldPresetFileVersion = 1;
inline constexpr size_t kOldPresetPayloadSize = 125;
inline constexpr size_t kPresetFileSize = kPrefsFileKeySize + 4 + sizeof(TrevixClient::ImportOptions_V10);

// The bytes of a version-2 preset file holding the record.
std::array<uint8_t, kPresetFileSize> PresetFileBytes(const TrevixClient::ImportOptions_V10& options);

// The record of the preset file at the path, or nothing when the file cannot be opened (only a
// regular file is read), holds another magic or version, or is short. A version-2 file of record
// version 17 is taken as it is; one of record version 15 or 16 is laid over `current` as stored
// records of those versions are migrated, then made version 17; any other record version is not a
// valid preset. A version-1 file is converted.
std::optional<TrevixClient::ImportOptions_V10> ReadPresetFile(const moxcore::utility::UTF16String& path,
                                                              const TrevixClient::ImportOptions_V10& current);

// A version-1 payload of record version 13 or 14 as a version-17 record with an empty preset name.
TrevixClient::ImportOptions_V10 ConvertOldPreset(const std::array<uint8_t, kOldPresetPayloadSize>& payload);

}  // namespace Dialog
