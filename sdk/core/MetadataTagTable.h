#pragma once
// The metadata mapper's tag table: for every tag code, how its payload is read, converted and stored into the
// metadata record, the key/value store or the values the mapper keeps for one pass.

#include "core/MetadataStore.h"

#include <cstdint>

namespace DUROVAV {

class Buffer;
class MutableMetastore;

// What one pass of the mapper fills, and the values it keeps for the length of the call.
struct MappingState {
    MetadataStore& record;
    MutableMetastore& store;
    std::uint16_t version;  // the record's file version
    bool r1;                // the R1 camera's timecodes
    std::uint32_t rate;     // the record's frame rate, rounded
    std::uint8_t sensorFamily = 0;
    std::uint32_t sensorVariant = 0;
    std::uint8_t linkedCameraSetup = 0;
    std::uint8_t stereoSetup = 0xFF;  // none
    bool anamorphic = false;
};

// Applies the row of `tag` to its payload (null when the item has none); a tag without a row does nothing.
// A payload too short for the row's values throws the buffer overrun; what the row wrote before stays.
void ApplyTag(MappingState& state, std::uint32_t tag, Buffer* payload);

}  // namespace DUROVAV
