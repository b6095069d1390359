#pragma once
// Index items: "RDVO", "RDVS", "RDAO", "RDAS" (versions 3 and 4) and "RII", "RIA", "RIX" plus a byte (version 5).

#include "core/DozFileItem.h"
#include "core/Token.h"

#include <cstdint>

namespace DUROVAV {

class DozFileTokenizer;
class IndexStore;

class DozFileIndex : public DozFileItem {
public:
    static constexpr Token validVideoOffsetToken{FourCC("RDVO"), 504};
    static constexpr Token validVideoSizeToken{FourCC("RDVS"), 504};
    static constexpr Token validAudioOffsetToken{FourCC("RDAO"), 504};
    static constexpr Token validAudioSizeToken{FourCC("RDAS"), 504};
    static constexpr Token validDZMCImageIndexToken{FourCC("RII "), 68};
    static constexpr Token validDZMCAudioIndexToken{FourCC("RIA "), 68};
    static constexpr Token validDZMCAuxIndexToken{FourCC("RIX "), 68};

    // Loads the store from the index items its location words point to; false for a missing or
    // malformed index (the caller then scans the file). The tokenizer's walk position is kept.
    static bool Parse(DozFileTokenizer& tokenizer, IndexStore& store, std::uint16_t fileVersion);
    bool Accept(DozFileProcessor& processor) override;

private:
    static bool ParseV34(DozFileTokenizer& tokenizer, IndexStore& store);
    static bool ParseV5(DozFileTokenizer& tokenizer, IndexStore& store);
};

}  // namespace DUROVAV
