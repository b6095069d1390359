#pragma once
// A parsed video frame: "DOZV" (versions 3 and 4) or "RDI" plus a track byte (version 5).

#include "core/Buffer.h"
#include "core/DozFileFrameMetadata.h"
#include "core/DozFileItem.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class DozFileTokenizer;

class DozFileVideoFrame : public DozFileItem {
public:
    static constexpr Token validR1VideoToken{FourCC("DOZV"), 504};
    static constexpr Token validDZMCVideoToken{FourCC("RDI "), 56};

    static bool IsTokenVideoFrame(const DozFileTokenizer& tokenizer);
    // The frame keeps the buffer pointer (it does not own it); null when the frame does not parse.
    static std::unique_ptr<DozFileVideoFrame> ConstructFrom(Buffer* buffer);
    // Accepts a buffer holding the whole item or only its payload.
    bool Parse(Buffer* buffer);
    bool Accept(DozFileProcessor& processor) override;

    std::uint32_t firstFrameWord = 0;
    std::uint32_t secondFrameWord = 0;
    std::uint8_t version = 0;
    std::uint8_t subVersion = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t frameHeaderWord = 0;
    std::unique_ptr<DozFileFrameMetadata> frameMetadata;
    // Read position at the first byte of compressed data after a successful parse.
    Buffer* payload = nullptr;
    Buffer* output = nullptr;
    std::uint32_t outputLength = 0;

private:
    bool ParseV34(Buffer& buffer);
    bool ParseV5(Buffer& buffer, std::uint32_t versionWord);
    bool TakeMetadata(Buffer& buffer, std::uint32_t length);
};

}  // namespace DUROVAV
