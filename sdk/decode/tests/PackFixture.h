#pragma once
// Test fixture for the packers and processors: a hand-made software payload (identity matrix, tables of our
// choosing), the input table of either key, and helpers to aim a pixel at chosen output values.

#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/PixelType.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pack_test {

using DUROVAV::IPPointers;
using DUROVAV::PixelType;

// A payload with an identity matrix, no offsets, unit clip levels and three separate tables.
inline std::unique_ptr<IPPointers> IdentityPayload()
{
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

inline void FillTable(float* table, float v)
{
    for (int i = 0; i < DUROVAV::kSoftwareTableEntries; ++i) table[i] = v;
}

// Each table holds its own index: with pixel type 9 the output floats are the output-table indexes.
inline void IndexTables(IPPointers& p)
{
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < DUROVAV::kSoftwareTableEntries; ++i) p.tables[k][i] = static_cast<float>(i);
}

// The input table of a key, held for the life of the object.
class InputTable {
public:
    explicit InputTable(bool key)
        : table_(DUROVAV::InputTableCache::Instance().GetItemFor(DUROVAV::InputToFloatLUT(key)))
    {
    }
    ~InputTable() { DUROVAV::InputTableCache::Instance().ReleaseItem(table_); }
    InputTable(const InputTable&) = delete;
    InputTable& operator=(const InputTable&) = delete;
    float operator[](std::size_t i) const { return table_[i]; }

private:
    const float* table_;
};

// Output-table index of a grey 16-bit sample (Rd = Bd = 32768) through the identity matrix, key true.
inline std::int32_t GreyIndex(const InputTable& in, std::uint16_t g16)
{
    const float v = in[g16];
    std::int32_t i = static_cast<std::int32_t>(v);
    return i < 0 ? 0 : (i > 65535 ? 65535 : i);
}

// A table value that a packer turns into exactly `value` at the given full scale.
inline float ValueFor(std::uint32_t value, std::uint32_t fullScale)
{
    return (static_cast<float>(value) + 0.25f) / static_cast<float>(fullScale);
}

// Users of the input-table cache handed out right now, over all entries.
inline std::int32_t InputTableUses()
{
    std::int32_t held = 0;
    for (std::int32_t c : DUROVAV::InputTableCache::Instance().UseCounts()) held += c > 0 ? c : 0;
    return held;
}

}  // namespace pack_test
