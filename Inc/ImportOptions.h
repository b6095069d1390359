#pragma once
// The per-clip options record: preset names and the migration of older stored versions.

#include <array>
#include <cstddef>
#include <cstdint>

#include "TrevixClient.h"

using PresetName = std::array<uint16_t, TrevixClient::kPresetNameUnits>;

// Copies source into destination up to and including its terminator, at most count units, and
// zeroes the rest of the count; nothing when count is below 1. Source may be shorter than count.
void PresetNameSet(uint16_t* destination, const uint16_t* source, int32_t count);

// Compares unit by unit from index 0: false at the first difference; true when both hold the
// terminator at the same index or when the unit at index n compared equal.
bool PresetMatch(const uint16_t* a, const uint16_t* b, int32_t n);

// The record's preset name, and setting it from a zero-terminated text (PresetNameSet over the
// whole field).
PresetName GetPresetName(const TrevixClient::ImportOptions_V10& options);
void SetPresetName(TrevixClient::ImportOptions_V10& options, const uint16_t* name);

// "As Shot", "Default" and "Custom" as zero-terminated UTF-16.
extern const uint16_t kPresetAsShot[8];
extern const uint16_t kPresetDefault[8];
extern const uint16_t kPresetCustom[7];

// The stored record laid over the server's defaults. Versions 13 to 16 are migrated when the
// block holds what they name (at least 254, 266, 422 and 427 bytes); any other block, a shorter one,
// or none gives the defaults. The answer carries the defaults' version.
TrevixClient::ImportOptions_V10 MigrateImportOptions(const void* stored, size_t storedSize,
                                                     const TrevixClient::ImportOptions_V10& defaults);
