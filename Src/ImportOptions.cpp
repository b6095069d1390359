/*
 * Turns a stored import-option block of version 13, 14, 15 or 16 into a full present-day record.
 * MigrateImportOptions starts from the caller's defaults and writes over them just what the stored
 * version holds, so anything it lacks keeps its default. The two older versions are placed piece
 * by piece through a StoredLayout, while 15 and 16 are copied as prefixes of the present struct.
 * Preset names are fixed runs of 16-bit units that end in zeros.
 */
#include "ImportOptions.h"

#include <cstring>

namespace {

using TrevixClient::ImportOptions_V10;

constexpr size_t kPresetNameOffset = offsetof(ImportOptions_V10, PresetName);
constexpr size_t kPresetNameBytes = sizeof(uint16_t) * TrevixClient::kPresetNameUnits;
constexpr size_t kLookOffset = offsetof(ImportOptions_V10, ImageProcessing);

// Layouts of the stored versions: where their fields lie and how long a block must be.
struct StoredLayout {
    size_t lookBytes;  // the look's first words, from look word firstWord
    size_t firstWord;
    size_t presetNameOffset;
    size_t customLookOffset;
    size_t minimumSize;
};
// The numbers chain: the look starts at byte 9, so 9 + 116 = 125 is where the name starts, its 128
// bytes end at 253 with the custom-look byte, and 254 bytes are needed. Version 14 runs 9 + 128 =
// 137, 265, 266.
constexpr StoredLayout kVersion13 = {116, 1, 125, 253, 254};
constexpr StoredLayout kVersion14 = {128, 0, 137, 265, 266};
// Versions 15 and 16 are prefixes of ImportOptions_V10, so inserting or moving a field before
// these two members would change how stored blocks are read.
constexpr size_t kVersion15Bytes = offsetof(ImportOptions_V10, UseCameraOrientation);  // 422
constexpr size_t kVersion16Bytes = offsetof(ImportOptions_V10, HDRxBias);              // 427

template <class T>
T Read(const unsigned char* bytes, size_t offset) {
    // Copied rather than cast, because offsets in a stored block need not be aligned for T.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

PresetName StoredName(const unsigned char* bytes, size_t offset) {
    PresetName name;
    std::memcpy(name.data(), bytes + offset, kPresetNameBytes);
    return name;
}

void SetName(ImportOptions_V10& options, const PresetName& name) {
    std::memcpy(reinterpret_cast<unsigned char*>(&options) + kPresetNameOffset, name.data(), kPresetNameBytes);
}

// Versions 13 and 14: flags, the look's first words, the name and the custom-look byte.
void LayOver(ImportOptions_V10& record, const unsigned char* stored, const StoredLayout& layout) {
    record.TimecodePreference = Read<uint32_t>(stored, 4);
    record.FloatPrecision = stored[8];
    // With firstWord 1 the copy lands 4 bytes into the look, and look word 0 keeps the value the
    // record already had.
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + kLookOffset + 4 * layout.firstWord, stored + 9,
                layout.lookBytes);
    SetName(record, StoredName(stored, layout.presetNameOffset));
    record.CustomLook = stored[layout.customLookOffset];
}

void MigrateVersion13(ImportOptions_V10& record, const unsigned char* stored) {
    // This points into the record itself, which still holds the defaults here; the comparison has
    // to come before LayOver overwrites them.
    const unsigned char* defaultsWords =
        reinterpret_cast<const unsigned char*>(&record) + kLookOffset + 4 * kVersion13.firstWord;
    const PresetName storedName = StoredName(stored, kVersion13.presetNameOffset);
    // A block counts as as-shot when its look bytes equal the defaults exactly or when its name is
    // "As Shot", whatever the look then says.
    const bool asShot = std::memcmp(stored + 9, defaultsWords, kVersion13.lookBytes) == 0 ||
                        PresetMatch(storedName.data(), kPresetAsShot, 8);
    const CLIENTV3A::ImageProcessingSettings defaultsLook = record.ImageProcessing;
    LayOver(record, stored, kVersion13);
    if (asShot) {
        // Puts back the whole default look, including word 0, which version 13 does not store. The
        // name is set as well, since the match may have come from the look bytes under another
        // name.
        record.ImageProcessing = defaultsLook;
        record.ImageProcessing.ColorVersion = 2;
        SetPresetName(record, kPresetAsShot);
    } else {
        record.ImageProcessing.ColorVersion = 1;
    }
    // Done last so that it holds for both branches: even the default look put back above loses its
    // Shadow and FLUT values.
    record.ImageProcessing.Shadow = 0.0f;
    record.ImageProcessing.FLUT = 0.0f;
}

}  // namespace

const uint16_t kPresetAsShot[8] = {'A', 's', ' ', 'S', 'h', 'o', 't', 0};
const uint16_t kPresetDefault[8] = {'D', 'e', 'f', 'a', 'u', 'l', 't', 0};
const uint16_t kPresetCustom[7] = {'C', 'u', 's', 't', 'o', 'm', 0};

// Copies up to and including the terminator, then zeroes the rest. "Custom" with a count of 8
// writes units 0 to 6 and clears unit 7. The source is not read past its terminator, so it may be
// shorter than count; one with no zero in its first count units leaves no terminator.
void PresetNameSet(uint16_t* destination, const uint16_t* source, int32_t count) {
    int32_t i = 0;
    for (; i < count; ++i) {
        destination[i] = source[i];
        if (source[i] == 0) break;
    }
    for (++i; i < count; ++i) destination[i] = 0;
}

// Equal up to a shared terminator, or up to and including index n. With "As Shot" and n = 8 the
// zero at index 7 ends the loop, so the 8-unit array is not overrun.
bool PresetMatch(const uint16_t* a, const uint16_t* b, int32_t n) {
    for (int32_t i = 0;; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0 || i == n) return true;
    }
}

PresetName GetPresetName(const ImportOptions_V10& options) {
    return StoredName(reinterpret_cast<const unsigned char*>(&options), kPresetNameOffset);
}

void SetPresetName(ImportOptions_V10& options, const uint16_t* name) {
    PresetName units;
    PresetNameSet(units.data(), name, TrevixClient::kPresetNameUnits);
    SetName(options, units);
}

ImportOptions_V10 MigrateImportOptions(const void* stored, size_t storedSize, const ImportOptions_V10& defaults) {
    ImportOptions_V10 record = defaults;
    const auto* bytes = static_cast<const unsigned char*>(stored);
    // A null or very short block gets version 0, which matches no branch, so the result is simply
    // the defaults. The same happens to a block shorter than its version needs.
    const uint32_t version = bytes && storedSize >= 4 ? Read<uint32_t>(bytes, 0) : 0;
    if (version == 13 && storedSize >= kVersion13.minimumSize) {
        MigrateVersion13(record, bytes);
    } else if (version == 14 && storedSize >= kVersion14.minimumSize) {
        LayOver(record, bytes, kVersion14);
    } else if (version == 15 && storedSize >= kVersion15Bytes) {
        std::memcpy(&record, bytes, kVersion15Bytes);
    } else if (version == 16 && storedSize >= kVersion16Bytes) {
        std::memcpy(&record, bytes, kVersion16Bytes);
    }
    // The prefix copies for 15 and 16 bring the old version number along; this restores the number
    // that fits the returned layout.
    record.Version = defaults.Version;
    return record;
}
