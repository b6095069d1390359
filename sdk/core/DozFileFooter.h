#pragma once
// The footer item that closes a finished V3A file and locates its index items.

#include "core/Buffer.h"
#include "core/DozFileItem.h"
#include "core/FileKinds.h"
#include "core/Token.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class DozFileTokenizer;

class DozFileFooter : public DozFileItem {
public:
    static constexpr Token validFooterToken1_{FourCC("REOS"), 48};
    static constexpr Token validFooterToken2_{FourCC("REOB"), 48};
    static constexpr Token validFooterToken3_{FourCC("REOF"), 48};
    static constexpr Token validFooterToken4_{FourCC("REOC"), 72};
    static constexpr Token validFooterToken5_{FourCC("REOB"), 72};
    static constexpr Token validFooterToken6_{FourCC("REOF"), 72};

    // Finds the footer by position; null when the file has none, or only a damaged one.
    static std::unique_ptr<DozFileFooter> ConstructFrom(DozFileTokenizer& tokenizer, std::uint16_t fileVersion);
    // Parses a footer payload; false when it is malformed or cut short.
    bool Parse(std::unique_ptr<Buffer> payload, std::uint16_t fileVersion);
    bool Accept(DozFileProcessor& processor) override;

    std::uint32_t firstTrackVideoIndexPosition = 0;
    std::uint32_t secondTrackVideoIndexPosition = 0;
    std::uint32_t firstTrackVideoIndexWord = 0;
    std::uint32_t secondTrackVideoIndexWord = 0;
    std::uint32_t audioIndexPosition = 0;
    std::uint32_t audioIndexWord = 0;
    std::uint32_t auxIndexPosition = 0;
    std::uint32_t auxIndexWord = 0;
    std::uint32_t firstTrackFrameCount = 0;
    std::uint32_t secondTrackFrameCount = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t auxBlockCount = 0;
    std::uint32_t fileLength = 0;

private:
    void Clear();
    void ParseV34(Buffer& payload);
    bool ParseV5(Buffer& payload);
};

}  // namespace DUROVAV
