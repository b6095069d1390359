#pragma once
// The clip identity: an MD5 digest over a canonical little-endian byte sequence made of the clip's basic
// facts and the tagged metadata items of its first frame. The same clip gives the same UUID anywhere.

#include "core/MD5.h"

#include <cstdint>

namespace DUROVAV {

class Buffer;
struct MetadataStore;

// When the record has an image width and an all-zero clip UUID: initialises the context over the
// record's facts and answers true. Otherwise answers false and leaves the context alone.
bool StartClipIdentity(MD5Context& context, const MetadataStore& record);

// Adds one tagged item in its canonical form. Nothing for a null context, tag code 0, or a null or empty
// payload. Reads through a view of its own, so the payload's read position does not move; a payload too
// short for the canonical form throws the buffer overrun (int 1).
void UpdateMD5(MD5Context* context, std::uint32_t tagCode, const Buffer* payload);

// Writes the digest into the record's clip UUID and zeroes the context.
void FinishClipIdentity(MD5Context& context, MetadataStore& record);

}  // namespace DUROVAV
