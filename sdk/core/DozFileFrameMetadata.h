#pragma once
// The tagged metadata carried inside a video frame: the metadata area of a version-4 or 5 frame header,
// or a "uuid" metadata box of a version-3 frame.

#include "core/Buffer.h"
#include "core/DozFileItem.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class Tokenizer;

class DozFileFrameMetadata : public DozFileItem {
public:
    static constexpr Token validFrameMetadataToken_{FourCC("uuid"), 29};
    static constexpr std::uint8_t validMetadataUUIDBox_[16] = {0x35, 0x75, 0xDD, 0xA0, 0x4A, 0x69, 0x11, 0xDB,
                                                               0xBD, 0x87, 0x00, 0x02, 0xA5, 0xD5, 0xC5, 0x1B};

    // Copies the next n bytes of b (which must still hold them) into an item of its own.
    static std::unique_ptr<DozFileFrameMetadata> ConstructFrom(Buffer* b, std::uint32_t n);
    // Makes an item from the current box when it is a metadata "uuid" box.
    static std::unique_ptr<DozFileFrameMetadata> ConstructFrom(Tokenizer& tokenizer);
    // Keeps the buffer; with check set, its first 16 bytes must be the metadata box identifier.
    bool Parse(std::unique_ptr<Buffer> metadata, bool check);
    bool Accept(DozFileProcessor& processor) override;

    // The tagged items, from the read position to the end of the window.
    Buffer* GetMetadata() const { return metadata_.get(); }

private:
    std::unique_ptr<Buffer> metadata_;
};

}  // namespace DUROVAV
