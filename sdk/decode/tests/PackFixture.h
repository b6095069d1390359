#pragma once
// Test fixture for the packers and processors: a hand-made software payload (identity matrix, tables of our
// choosing), the input table of either key, and helpers to aim a pixel at chosen output values.

#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/Packers.h"
#include "decode/PixelType.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pack_test {

using DUROVAV::IPPointers;
using DUROVAV::PackTarget;
using DUROVAV::PixelType;

// A payload with an identity matrix, no offsets, unit clip levels and three separate tables.
inline std::unique_ptr<IPPointers> IdentityPayload() {
    auto p = std::make_unique<IPPointers>();
    std::memset(p.get(), 0, sizeof(IPPointers));
    for (int k = 0; k < 3; ++k) {
        p->matrix[5 * k] = 1.0f;
        p->clipLevels[k] = 1.0f;
        p->clipInverses[k] = 1.0f;
    }
    p->matrix[15] = 1.0f;
    p->redTable = p->tables[0];
    p->greenTable = p->tables[1];
    p->blueTable = p->tables[2];
    return p;
}

inline void FillTable(float* table, float v) {
    for (int i = 0; i < DUROVAV::kSoftwareTableEntries; ++i) table[i] = v;
}

// Each table holds its own index: with pixel type 9 the output floats are the output-table indexes.
inline void IndexTables(IPPointers& p) {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < DUROVAV::kSoftwareTableEntries; ++i) p.tables[k][i] = static_cast<float>(i);
}

// The input table of a key, held for the life of the object.
class InputTable {
public:
    explicit InputTable(bool key)
        : table_(DUROVAV::InputTableCache::Instance().GetItemFor(DUROVAV::InputToFloatLUT(key))) {}
    ~InputTable() { DUROVAV::InputTableCache::Instance().ReleaseItem(table_); }
    InputTable(const InputTable&) = delete;
    InputTable& operator=(const InputTable&) = delete;
    float operator[](std::size_t i) const { return table_[i]; }

private:
    const float* table_;
};

// Output-table index of a grey 16-bit sample (Rd = Bd = 32768) through the identity matrix, key true.
inline std::int32_t GreyIndex(const InputTable& in, std::uint16_t g16) {
    const float v = in[g16];
    std::int32_t i = static_cast<std::int32_t>(v);
    return i < 0 ? 0 : (i > 65535 ? 65535 : i);
}

// A table value that a packer turns into exactly `value` at the given full scale.
inline float ValueFor(std::uint32_t value, std::uint32_t fullScale) {
    return (static_cast<float>(value) + 0.25f) / static_cast<float>(fullScale);
}

// Users of the input-table cache handed out right now, over all entries.
inline std::int32_t InputTableUses() {
    std::int32_t held = 0;
    for (std::int32_t c : DUROVAV::InputTableCache::Instance().UseCounts()) held += c > 0 ? c : 0;
    return held;
}

// Bytes a buffer of the type takes for H rows of L pixels.
inline size_t BufferBytes(PixelType type, size_t W, size_t H, size_t L) {
    (void)W;
    switch (type) {
    case DUROVAV::PixelTypeBGRDegasFloatFlipped: return L * H * 16;
    case DUROVAV::PixelTypeRGBDegasPlanar: return 3 * L * H * 2;
    case DUROVAV::PixelTypeRGBInterleaved:
    case DUROVAV::PixelTypeRGBHalfFloatInterleaved: return L * H * 6;
    case DUROVAV::PixelTypeBGRInterleaved: return L * H * 3;
    case DUROVAV::PixelType12BitInterleaved: return (L / 2) * H * 9;
    default: return L * H * 4;
    }
}

// Bytes of one repeating unit of a type: a pixel, or a pixel pair for types 14, 15 and 18 (type 10: a sample).
inline size_t UnitBytes(PixelType type) {
    switch (type) {
    case DUROVAV::PixelTypeBGRDegasFloatFlipped: return 16;
    case DUROVAV::PixelTypeRGBDegasPlanar: return 2;
    case DUROVAV::PixelTypeRGBInterleaved:
    case DUROVAV::PixelTypeRGBHalfFloatInterleaved: return 12;
    case DUROVAV::PixelTypeBGRInterleaved: return 3;
    case DUROVAV::PixelType12BitInterleaved: return 9;
    default: return 4;
    }
}

// Every pixel type that has a packer.
inline constexpr PixelType kAllPixelTypes[] = {
    DUROVAV::PixelTypeBGRDegasFlipped, DUROVAV::PixelTypeBGRDegasFloatFlipped,
    DUROVAV::PixelTypeRGBDegasPlanar,  DUROVAV::PixelTypeBGRAInterleaved,
    DUROVAV::PixelTypeRGBInterleaved,  DUROVAV::PixelTypeRGBHalfFloatInterleaved,
    DUROVAV::PixelTypeBGRInterleaved,  DUROVAV::PixelTypeDPXBInterleaved,
    DUROVAV::PixelType12BitInterleaved};

// Tables of each precision: f32 ramps 0..1 over the used entries, and for type 15 a u16 code per entry.
inline std::unique_ptr<IPPointers> RampPayload(bool key, bool halfCodes) {
    auto p = IdentityPayload();
    const int entries = key ? 65536 : 4096;
    for (int k = 0; k < 3; ++k) {
        if (halfCodes) {
            auto* codes = reinterpret_cast<std::uint16_t*>(p->tables[k]);
            for (int i = 0; i < 65536; ++i) codes[i] = std::uint16_t(i * (k + 1));
        } else {
            for (int i = 0; i < entries; ++i) p->tables[k][i] = float(i) / float(entries - 1);
        }
    }
    return p;
}

// A target over planes G, Rd and Bd of W x H samples, output rows of W + pad pixels; the caller gives the output.
inline PackTarget PlanesTarget(PixelType type, std::int32_t W, std::int32_t H, std::int32_t pad, std::uint16_t* G,
                               const std::uint16_t* Rd, const std::uint16_t* Bd, const IPPointers& payload, float drx,
                               bool key) {
    PackTarget t;
    t.type = type;
    t.W = W;
    t.H = H;
    t.pad = pad;
    t.Rd = Rd;
    t.G = G;
    t.Bd = Bd;
    t.payload = &payload;
    t.drxAmount = drx;
    t.key = key;
    return t;
}

}  // namespace pack_test
