#pragma once
// The header item that opens every V3A file: "DOZ1" (versions 3 and 4) or "DOZ2" (version 5).

#include "core/Buffer.h"
#include "core/DozFileItem.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class DozFileTokenizer;

class DozFileHeader : public DozFileItem {
public:
    static constexpr Token normalDOZ1HeaderToken_{FourCC("DOZ1"), kDOZ1PayloadSize};
    static constexpr Token brokenDOZ1HeaderToken_{FourCC("DOZ1"), kBrokenDOZ1PayloadSize};
    static constexpr Token validDOZ2HeaderToken_{FourCC("DOZ2"), 68};

    // Reads the file's first item; null when it is not a header that parses.
    static std::unique_ptr<DozFileHeader> ConstructFrom(DozFileTokenizer& tokenizer);
    // Parses a header payload; false for a layout it does not know or a payload cut short.
    bool Parse(std::unique_ptr<Buffer> payload);
    bool Accept(DozFileProcessor& processor) override;

    std::uint32_t codec = 0;
    std::uint32_t headerWord = 0;
    std::uint32_t privateWord = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t frameRateNumerator = 0;
    std::int32_t firmwareBuild = -1;
    std::uint16_t frameRateDenominator = 0;
    std::uint16_t cameraType = 0;
    float frameRate = 0.0f;
    std::uint8_t majorVersion = 0;
    std::uint8_t minorVersion = 0;
    std::uint8_t audioChannelCount = 0;
    std::uint8_t alignmentBits = 0;
    std::uint8_t clipUUID[16] = {};
    std::uint8_t secondBlock[16] = {};
    char clipName[256] = {};
    std::uint8_t firstTrackFlags = 0;
    std::uint8_t videoTrackCount = 0;
    std::uint32_t mainTrackIndex = 0;
    std::uint8_t audioByteOrderFlag = 0;
    std::uint32_t firstAuxWord = 0;
    std::uint32_t auxStreamWord = 0;

    std::uint16_t FileVersion() const { return static_cast<std::uint16_t>((majorVersion << 8) | minorVersion); }

private:
    void ParseDOZ1(Buffer& payload);
    bool ParseDOZ2(Buffer& payload);
    void ParseDOZ2Metadata(Buffer& payload);
    void SetFrameRate();
};

// Completes the channel mask of camera builds that recorded an odd channel count.
std::uint32_t FixDsmcChannelMap(std::uint32_t channelMask, std::uint32_t firmwareBuild);
// True for the builds FixDsmcChannelMap corrects.
bool IsDsmcChannelMapBuild(std::uint32_t firmwareBuild);
// The number of non-zero nibbles among the mask's eight.
std::uint32_t CountChannelNibbles(std::uint32_t channelMask);

}  // namespace DUROVAV
