/*
 * Wraps a frame's tagged metadata in an item that owns its bytes, taken either as a counted copy
 * out of a larger buffer or as the payload of a box. Only the box form carries a 16-byte
 * identifier, which Parse compares before it keeps the buffer.
 */
#include "core/DozFileFrameMetadata.h"

#include "core/DozFileProcessor.h"
#include "core/Tokenizer.h"

#include <cstring>

namespace DUROVAV {

std::unique_ptr<DozFileFrameMetadata> DozFileFrameMetadata::ConstructFrom(Buffer* b, std::uint32_t n) {
    if (b == nullptr || n == 0 || n > b->GetBytesLeft()) {
        return nullptr;
    }
    auto copy = std::make_unique<Buffer>(n, 0, nullptr);
    if (copy->GetBufferSize() != n) {
        return nullptr;
    }
    b->ReadBytes(copy->GetDataPointer(), n);
    auto item = std::make_unique<DozFileFrameMetadata>();
    // With check off, Parse fails only for a null buffer, which copy is not, so the result needs
    // no test.
    item->Parse(std::move(copy), false);
    return item;
}

std::unique_ptr<DozFileFrameMetadata> DozFileFrameMetadata::ConstructFrom(Tokenizer& tokenizer) {
    if (!tokenizer.TokenIsAtLeast(validFrameMetadataToken_)) {
        return nullptr;
    }
    std::unique_ptr<Buffer> payload = tokenizer.GetPayloadInNewBuffer();
    if (payload == nullptr) {
        return nullptr;
    }
    auto item = std::make_unique<DozFileFrameMetadata>();
    if (!item->Parse(std::move(payload), true)) {
        return nullptr;
    }
    return item;
}

bool DozFileFrameMetadata::Parse(std::unique_ptr<Buffer> metadata, bool check) {
    if (metadata == nullptr) {
        return false;
    }
    if (check) {
        std::uint8_t identifier[sizeof validMetadataUUIDBox_];
        try {
            metadata->ReadBytes(identifier, sizeof identifier);
        } catch (int) {
            return false;
        }
        if (std::memcmp(identifier, validMetadataUUIDBox_, sizeof identifier) != 0) {
            return false;
        }
    }
    // After a check the read position is already past the 16 identifier bytes, at the first tagged
    // item.
    metadata_ = std::move(metadata);
    return true;
}

bool DozFileFrameMetadata::Accept(DozFileProcessor& processor) { return processor.ProcessMetadataFrame(this); }

}  // namespace DUROVAV
