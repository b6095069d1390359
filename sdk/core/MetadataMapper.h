#pragma once
// The metadata mapper: stores the tagged metadata items of a clip's first frame into the metadata record
// and the key/value store, then derives what they imply together (sensor, colour-science version, old
// white balances, ISO, gains, aspect ratios, guides, stereo setting) and, for a clip without a UUID of its
// own, the clip identity.

#include "core/MetadataStore.h"

#include <cstdint>

namespace DUROVAV {

class Buffer;
class DozMetadataTokenizer;
class MutableMetastore;

class MetadataMapper {
public:
    // `version` is the record's file version. Answers 0. A payload too short for its values stops the pass
    // with the buffer overrun (int 1): what was written stays, the steps after the walk do not run.
    static int MapMetadata(MetadataStore& record, MutableMetastore& store, DozMetadataTokenizer& tokenizer,
                           std::uint16_t version);
};

// The ISO list, in order.
extern const std::int32_t ISO[16];

// The ISO list entry nearest to base x 2^exposure; the exposure loses what the ISO now carries.
std::int32_t TzExposureToISO(std::int32_t base, float* exposure);

// Turns a guide given relative to the whole sensor (aspect, centre, height fraction) into a rectangle in
// pixels of the recorded image; a guide that leaves the image becomes the whole image.
void TransformAndStoreGuide(const MetadataStore& record, float aspect, float centreX, float centreY,
                            float heightFraction, MetadataGuide* guide);

// Copies min(buffer size, size - 1) bytes of the buffer into text and terminates them; answers the count.
// A null or empty buffer gives the empty text and 0; size 0 writes nothing.
std::uint32_t ReadString(const Buffer* buffer, std::uint8_t* text, std::uint32_t size);

}  // namespace DUROVAV
