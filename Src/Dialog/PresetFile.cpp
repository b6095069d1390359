/*
 * Turns an options record into the bytes of a preset file and reads such files back, including
 * older layouts. ReadPresetFile checks the magic, lets the file version choose how many bytes to
 * read, and hands them to FromRecord or ConvertOldPreset, which decide by the record version in
 * the first four bytes. Each failed step returns nothing, so the caller's current options are
 * never half changed.
 */
#include "PresetFile.h"

#include <cstring>

#include "D3UZIRImageProcessing.h"
#include "DOZUtils.h"
#include "ImportOptions.h"
#include "KLN/File.h"

namespace Dialog {

namespace {

using TrevixClient::ImportOptions_V10;

// The record's bytes are the file format: 6 of key, 4 of version and 431 of record make the
// 441-byte file, so a change to the struct changes the format.
constexpr size_t kRecordSize = sizeof(ImportOptions_V10);
constexpr size_t kOldLookStart = 13;   // Kelvin, in the record
constexpr size_t kOldLookBytes = 116;  // Kelvin to chroma denoise

// Reads exactly size bytes; false when fewer come.
bool ReadExactly(KLN::File& file, void* buffer, uint32_t size) {
    uint32_t got = 0;
    return file.Read(buffer, size, got) == KLN::File::kOK && got == size;
}

// Copies the bytes out because the offset need not be aligned for T. The caller must make sure
// that offset plus the size of T stays within the buffer.
template <class T>
T ValueAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::optional<ImportOptions_V10> FromRecord(const std::array<uint8_t, kRecordSize>& bytes,
                                            const ImportOptions_V10& current) {
    const uint32_t version = ValueAt<uint32_t>(bytes.data(), 0);
    if (version == TrevixClient::kImportOptionsVersion) {
        ImportOptions_V10 record;
        std::memcpy(&record, bytes.data(), kRecordSize);
        return record;
    }
    if (version == 15 || version == 16) {
        // The migration starts from a copy of the current options, already stamped with the
        // present version; current itself is not touched.
        ImportOptions_V10 base = current;
        base.Version = TrevixClient::kImportOptionsVersion;
        return MigrateImportOptions(bytes.data(), bytes.size(), base);
    }
    return std::nullopt;
}

}  // namespace

std::array<uint8_t, kPresetFileSize> PresetFileBytes(const ImportOptions_V10& options) {
    std::array<uint8_t, kPresetFileSize> bytes{};
    std::memcpy(bytes.data(), kPrefsFileKey, kPrefsFileKeySize);
    std::memcpy(bytes.data() + kPrefsFileKeySize, &kPresetFileVersion, 4);
    std::memcpy(bytes.data() + kPrefsFileKeySize + 4, &options, kRecordSize);
    return bytes;
}

// The 125 payload bytes are 4 of version, 4 copied to the same place, 1 at offset 8 and 116 of
// look at offset 9. The look moves to offset 13 of the record, so bytes 9 to 12 and all past 128
// start as zero.
ImportOptions_V10 ConvertOldPreset(const std::array<uint8_t, kOldPresetPayloadSize>& payload) {
    std::array<uint8_t, kRecordSize> bytes{};
    const uint32_t recordVersion = ValueAt<uint32_t>(payload.data(), 0);
    const uint32_t version = TrevixClient::kImportOptionsVersion;
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, payload.data() + 4, 4);
    bytes[8] = payload[8];
    std::memcpy(bytes.data() + kOldLookStart, payload.data() + 9, kOldLookBytes);
    ImportOptions_V10 record;
    std::memcpy(&record, bytes.data(), kRecordSize);
    if (recordVersion == 13) {
        record.ImageProcessing.ColorVersion = 1;
        record.ImageProcessing.Shadow = 0.0f;
        record.ImageProcessing.FLUT = 0.0f;
    } else {
        // Any version but 13 lands here, so callers must have ruled out the rest. The look is
        // passed through both translators as a local copy and takes effect only when stored back.
        const D3UZIR::ImageProcessingSettings defaults;
        CLIENTV3A::ImageProcessingSettings look = record.ImageProcessing;
        DOZUtils::TranslateUserCurveProcessingSettingsToClient(defaults, look);
        DOZUtils::TranslateLGGProcessingSettingsToClient(defaults, look);
        record.ImageProcessing = look;
    }
    return record;
}

std::optional<ImportOptions_V10> ReadPresetFile(const moxcore::utility::UTF16String& path,
                                                const ImportOptions_V10& current) {
    KLN::File file;
    if (KLN::File::Open(path, KLN::File::kAccessRead, file) != KLN::File::kOK) return std::nullopt;
    char magic[kPrefsFileKeySize];
    uint32_t version = 0;
    if (!ReadExactly(file, magic, kPrefsFileKeySize) || std::memcmp(magic, kPrefsFileKey, kPrefsFileKeySize) != 0 ||
        !ReadExactly(file, &version, sizeof version)) {
        return std::nullopt;
    }
    if (version == kPresetFileVersion) {
        std::array<uint8_t, kRecordSize> record{};
        if (!ReadExactly(file, record.data(), kRecordSize)) return std::nullopt;
        return FromRecord(record, current);
    }
    if (version == kOldPresetFileVersion) {
        std::array<uint8_t, kOldPresetPayloadSize> payload{};
        if (!ReadExactly(file, payload.data(), kOldPresetPayloadSize)) return std::nullopt;
        const uint32_t recordVersion = ValueAt<uint32_t>(payload.data(), 0);
        // Checked before the conversion, which would treat an unknown version as 14.
        if (recordVersion != 13 && recordVersion != 14) return std::nullopt;
        return ConvertOldPreset(payload);
    }
    return std::nullopt;
}

}  // namespace Dialog
