#pragma once
// A parsed audio block "DOZA".

#include "core/Buffer.h"
#include "core/DozFileItem.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class DozFileTokenizer;

class DozFileAudioFrame : public DozFileItem {
public:
    static constexpr Token validAudioToken{FourCC("DOZA"), 32};

    static bool IsTokenAudioFrame(const DozFileTokenizer& tokenizer);
    // The buffer holds the item's payload; the form follows the file's major version.
    static std::unique_ptr<DozFileAudioFrame> ConstructFrom(Buffer* buffer, std::uint16_t fileVersion,
                                                            std::uint32_t firmwareBuild, std::uint8_t expectedChannels);
    bool Parse(Buffer* buffer, std::uint16_t fileVersion, std::uint32_t firmwareBuild, std::uint8_t expectedChannels);
    bool Accept(DozFileProcessor& processor) override;

    std::uint32_t firstAudioWord = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t thirdAudioWord = 0;
    std::uint32_t fourthAudioWord = 0;
    // Bit i set when channel i is present.
    std::uint8_t channelMask = 0;
    std::uint8_t sampleSize = 0;
    std::uint8_t blockVersion = 0;
    std::uint8_t blockSubVersion = 0;
    std::uint32_t fifthAudioWord = 0;

private:
    bool ParseV34(Buffer& buffer);
    bool ParseV5(Buffer& buffer, std::uint32_t firmwareBuild, std::uint8_t expectedChannels);
};

}  // namespace DUROVAV
