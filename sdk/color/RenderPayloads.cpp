/*
 * Turns one look into the matrix and tables of a software, board or HDRx payload. Each InitPayload
 * first reduces the look to a PreparedLook. The software and board builders then branch on the
 * colour version: newer looks go through a DOZIPARAMS block, older ones through BuildLegacy. The
 * HDRx builder uses the parameter block for every version. Results are written straight into the
 * caller's payload, and the returned flag is the answer of the table builder where one is taken.
 */
#include "color/RenderPayloads.h"

#include <cmath>
#include <cstring>

#include "color/FLUTTables.h"
#include "color/HDRxTables.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/LegacyMatrixLut.h"
#include "color/NumericConvert.h"
#include "color/VersionThreeTables.h"

namespace DUROVAV {

namespace {

constexpr float kPedestal = 50.0f;
constexpr float kCustomBlackLevel = 50.0f;
constexpr std::int32_t kInputScale = 3;
constexpr float kLegacyKnee = 0.001f;

// The look's codes as the builders use them.
struct PreparedLook {
    float customGamma;
    float customBlack;
    float customWhite;
    std::int32_t gamma;
    std::int32_t color;
    bool versionThree;
};

PreparedLook Prepare(const ImageProcessingSettingsInt& look) {
    PreparedLook k;
    // The test reads the look's own gamma code, not the mapped k.gamma set below; other curves get
    // a neutral exponent of 1.
    const bool customCurve = look.gamma == GammaIntCustomPDlog || look.gamma == GammaIntCustomLogFilm;
    k.customGamma = customCurve ? look.pdlogGamma : 1.0f;
    k.customBlack = static_cast<float>(look.pdlogBlack);
    k.customWhite = static_cast<float>(look.pdlogWhite);
    k.gamma = PayloadGammaCode(look.gamma, look.colorVersion);
    k.color = PayloadColorCode(look.colorSpace, look.colorVersion);
    k.versionThree = look.colorVersion > 2;
    return k;
}

// Returns the block by value, so a builder can override gamma or shadow in its own copy while
// k.gamma still tells which case was chosen.
DOZIPARAMS ParameterBlock(const ImageProcessingSettingsInt& look, const PreparedLook& k) {
    DOZIPARAMS p;
    IPSToIParams(look, kInputScale, k.customBlack, k.customWhite, kCustomBlackLevel, look.applyColor != 0, true,
                 k.customGamma, k.gamma, k.color, p);
    return p;
}

void Identity4x4(float* m) {
    for (int i = 0; i < 16; ++i) {
        // In a row-major 4x4 matrix the diagonal sits at indices 0, 5, 10 and 15, the multiples of
        // 5.
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

// Fills a single table shared by the three channels, so table must have room for
// kLegacyTableEntries floats and clipLevels for three.
bool BuildLegacy(bool board, float* matrix, float* clipLevels, float* table, const ImageProcessingSettingsInt& look,
                 const PreparedLook& k) {
    return DOZMatrix4x4Lut(board, matrix, look.applyColor, look.kelvin, look.tint, look.saturation, look.exposure,
                           look.iso, look.gainRed, look.gainGreen, look.gainBlue, k.color, look.sensorCode,
                           look.colorVersion, static_cast<float>(look.blackLevel), kPedestal, kInputScale,
                           &clipLevels[0], &clipLevels[1], &clipLevels[2], table, look.contrast, look.brightness, 1,
                           look.lumaCurve, k.customGamma, kLegacyKnee, k.customBlack, k.customWhite, kCustomBlackLevel,
                           k.gamma, kLegacyTableEntries);
}

// Tables 1 and 2 of the board payload repeat table 0; table 3 is zero.
void FinishBoardTables(IPPointersRuvoza* out, bool copyFirst) {
    // Pass copyFirst when the build filled only table 0; with separately built channels the copy
    // would overwrite green and blue.
    if (copyFirst) {
        std::memcpy(out->tables[1], out->tables[0], sizeof(out->tables[0]));
        std::memcpy(out->tables[2], out->tables[0], sizeof(out->tables[0]));
    }
    std::memset(out->tables[3], 0, sizeof(out->tables[3]));
}

}  // namespace

bool ImageProcessingSettingsInt::InitPayload(IPPointers* out, const ImageProcessingSettingsInt& look) {
    const PreparedLook k = Prepare(look);
    // Payload memory is reused between looks, so neutral values go in first and nothing from an
    // earlier look remains in these fields.
    Identity4x4(out->matrix);
    for (int c = 0; c < 3; ++c) {
        out->clipLevels[c] = 1.0f;
        out->clipInverses[c] = 1.0f;
    }

    bool ok = true;
    if (k.versionThree) {
        DOZIPARAMS p = ParameterBlock(look, k);
        if (k.gamma == GammaIntHalfFloatOutput) {
            // Only the storage of the red table is filled on this path, so the three pointers must
            // share it; tables 1 and 2 keep old contents.
            out->redTable = out->greenTable = out->blueTable = out->tables[0];
            p.gamma = GammaIntLinearHalfFloat;
            p.shadow = 0.0f;
            // The 65,536 codes of two bytes take 131,072 bytes, half of the 262,144 bytes the red
            // table occupies.
            DOZIPLinearFloat(out->matrix, out->halfFloatCodes(), kSoftwareTableEntries, &out->clipLevels[0],
                             &out->clipLevels[1], &out->clipLevels[2], p);
        } else {
            out->redTable = out->tables[0];
            out->greenTable = out->tables[1];
            out->blueTable = out->tables[2];
            if (k.gamma == GammaIntIdentity) {
                // Identity tables: only the matrix and clip levels are computed.
                p.gamma = GammaIntLinear;
                // The entry count of 0 requests no table entries; the loop below fills them, while
                // the matrix and clip levels still come from this call.
                ok = DOZMatrix4x4Lutv3(out->matrix, out->tables[0], out->tables[1], out->tables[2], 0,
                                       &out->clipLevels[0], &out->clipLevels[1], &out->clipLevels[2], p);
                for (std::int32_t i = 0; i < kSoftwareTableEntries; ++i) {
                    // The factor is 1/65535, so entry 0 gives 0, entry 32768 about 0.5 and entry
                    // 65535 about 1.
                    const float v = static_cast<float>(i) * 1.5259022e-5f;
                    out->tables[0][i] = v;
                    out->tables[1][i] = v;
                    out->tables[2][i] = v;
                }
            } else {
                ok = DOZMatrix4x4Lutv3(out->matrix, out->tables[0], out->tables[1], out->tables[2],
                                       kSoftwareTableEntries, &out->clipLevels[0], &out->clipLevels[1],
                                       &out->clipLevels[2], p);
            }
        }
    } else {
        // This path fills just the first 4,096 entries, so readers must index with that range and
        // not with kSoftwareTableEntries.
        out->redTable = out->greenTable = out->blueTable = out->tables[0];
        ok = BuildLegacy(false, out->matrix, out->clipLevels, out->tables[0], look, k);
    }

    // Has to follow the branches above, since they set the final clip levels; a level of 2 gives
    // an inverse of 0.5.
    for (int c = 0; c < 3; ++c) {
        out->clipInverses[c] = 1.0f / out->clipLevels[c];
    }
    return ok;
}

bool ImageProcessingSettingsInt::InitPayload(IPPointersRuvoza* out, const ImageProcessingSettingsInt& look) {
    const PreparedLook k = Prepare(look);
    Identity4x4(out->matrix);
    float clipLevels[3] = {1.0f, 1.0f, 1.0f};  // computed but not kept

    bool ok = true;
    if (k.versionThree) {
        DOZIPARAMS p = ParameterBlock(look, k);
        if (k.gamma == GammaIntHalfFloatOutput) {
            p.gamma = GammaIntLinearHalfFloat;
            p.shadow = 0.0f;
            DOZIPLinearFloat(out->matrix, out->tables[0], kBoardTableEntries, &clipLevels[0], &clipLevels[1],
                             &clipLevels[2], p);
            // The linear build wrote table 0 alone, so green and blue are copied from it.
            FinishBoardTables(out, true);
        } else if (k.gamma == GammaIntIdentity) {
            p.gamma = GammaIntLinear;
            ok = DOZMatrix4x4Lutv3(out->matrix, out->tables[0], out->tables[1], out->tables[2], 0, &clipLevels[0],
                                   &clipLevels[1], &clipLevels[2], p);
            for (std::int32_t i = 0; i < kBoardTableEntries; ++i) {
                // The factor is 65535/4095 rounded slightly upward, so that truncation still
                // reaches the top code: entry 1 gives 16, entry 2048 gives 32775 and entry 4095
                // gives 65535.
                const std::uint32_t v = TruncClamp<std::uint32_t>(static_cast<float>(i) * 16.003664f, 0u, 65535u);
                out->tables[0][i] = v;
                out->tables[1][i] = v;
                out->tables[2][i] = v;
            }
            FinishBoardTables(out, false);
        } else {
            ok = DOZMatrix4x4Lutv3(out->matrix, out->tables[0], out->tables[1], out->tables[2], kBoardTableEntries,
                                   &clipLevels[0], &clipLevels[1], &clipLevels[2], p);
            FinishBoardTables(out, false);
        }
    } else {
        // The legacy builder produces floats while the board takes integers, so the curve is built
        // in this local table and converted afterwards.
        float table[kLegacyTableEntries];
        ok = BuildLegacy(true, out->matrix, clipLevels, table, look, k);
        for (std::int32_t i = 0; i < kLegacyTableEntries; ++i) {
            // Adding 0.5 before truncation rounds to the nearest code: 0.5 becomes 32767.5 + 0.5 =
            // 32768. Values outside 0..1 are clamped to the end codes.
            out->tables[0][i] = TruncClamp<std::uint32_t>(table[i] * 65535.0f + 0.5f, 0u, 65535u);
        }
        FinishBoardTables(out, true);
    }
    return ok;
}

bool ImageProcessingSettingsInt::InitPayload(IPPointersHDR* out, const ImageProcessingSettingsInt& look) {
    const PreparedLook k = Prepare(look);
    DOZIPARAMS p = ParameterBlock(look, k);
    // The table offset and the exposure are both in stops, so their sum scales ISO by a power of
    // two: ISO 800 with a sum of 1 gives 1600, with -1 it gives 400.
    const float effectiveISO = static_cast<float>(static_cast<double>(look.iso) *
                                                  std::pow(2.0, static_cast<double>(look.flut + look.exposure)));

    // Tables the build leaves alone for this look start as the identity, so that every table is readable.
    const bool linearHalfFloat = p.gamma == GammaIntLinearHalfFloat || p.gamma == GammaIntHalfFloatOutput;
    // These fills must come before DOZIPHDRx; run afterwards, they would erase the tables it had
    // built.
    if (linearHalfFloat || look.hdrBias >= 1.0f) {
        FLUTInitializeHalf(out->highlightTable);
    }
    if (linearHalfFloat) {
        FLUTInitializeShort(out->halfTo16Table);
        FLUTInitializeHalf(out->redTable);
        FLUTInitializeHalf(out->greenTable);
        FLUTInitializeHalf(out->blueTable);
    }
    return DOZIPHDRx(out->blendCurve, out->blendTable, out->highlightTable, out->halfTo16Table, out->redTable,
                     out->greenTable, out->blueTable, effectiveISO, look.hdrStopsOver, look.hdrBias, p);
}

}  // namespace DUROVAV
