/*
 * Holds the tables that tie command-line names to SDK codes, and turns codes back into text for
 * messages. The option parser searches the tables by name, CodeName searches them by number. A
 * value the functions do not know still shows its number, so a message never hides it.
 */
#include "Codes.h"

#include <iterator>

namespace v3arender {

using namespace D3UZIR;

// The order here is the order in which "all" expands in ParseCodes. Aliases must be lower case,
// since the typed text is lowered but the alias is compared as written.
const Named kModes[6] = {
    {"DFRP", DECODE_FULL_RES_PREMIUM, "full"},  {"DHRP", DECODE_HALF_RES_PREMIUM, "half-premium"},
    {"DHRG", DECODE_HALF_RES_GOOD, "half"},     {"DQRG", DECODE_QUARTER_RES_GOOD, "quarter"},
    {"DERG", DECODE_EIGHTH_RES_GOOD, "eighth"}, {"DSRG", DECODE_SIXTEENTH_RES_GOOD, "sixteenth"},
};

const Named kTypes[9] = {
    {"RB6P", PixelType_16Bit_RGB_Planar, ""},
    {"RB6I", PixelType_16Bit_RGB_Interleaved, ""},
    {"RBHF", PixelType_HalfFloat_RGB_Interleaved, ""},
    {"BRFB", PixelType_32Bit_Float_BGRA, ""},
    {"DP0B", PixelType_10Bit_DPX_RGB, ""},
    {"BGR8", PixelType_8Bit_BGR, ""},
    {"BRA8", PixelType_8Bit_BGRA, ""},
    {"BR8B", PixelType_8Bit_BGRA_Board, ""},
    {"BR12", PixelType_12Bit_RGB_Packed, ""},
};

// Modes are searched before types, so a number present in both tables would come out as the mode's
// name.
std::string CodeName(uint32_t code) {
    for (const Named& n : kModes) {
        if (n.code == code) return n.name;
    }
    for (const Named& n : kTypes) {
        if (n.code == code) return n.name;
    }
    return std::to_string(code);
}

std::string ResultText(DecodeResult r) {
    switch (r) {
    case DSDecodeOK: return "done (0)";
    case DSOutputBufferInvalid: return "output buffer unusable (1)";
    case DSInvalidRowBytes: return "row bytes too small (2)";
    case DSOutOfRange: return "out of range (3)";
    case DSRequestInvalid: return "request not allowed (4)";
    case DSDecodeFailed: return "the decode or read failed (6)";
    case DSOutOfMemory: return "out of memory (7)";
    case DSNoClipOpen: return "no clip open, or the tracks cannot be blended (9)";
    case DSNotAnHDRxClip: return "needs an HDRx clip (12)";
    }
    // Results without a case above keep their number: a value of 5 reads "code 5".
    return "code " + std::to_string(uint32_t(r));
}

std::string BoardStatusText(DozRuvozaStatus s) {
    // The position in the list is the numeric status, so entry 2 is "board in use". Adding or
    // removing a name in the middle would shift the meaning of those after it.
    static const char* const names[] = {"success",
                                        "no such board",
                                        "board in use",
                                        "board not open",
                                        "failure",
                                        "out of memory",
                                        "invalid parameter",
                                        "clip not open",
                                        "output buffer invalid",
                                        "invalid pixel type or mode",
                                        "not supported",
                                        "frame cannot be read",
                                        "driver or firmware too old",
                                        "dropped frame",
                                        "custom output width not aligned",
                                        "not an HDRx clip"};
    const auto i = static_cast<uint32_t>(s);
    // A status past the end of the list gets a plain word: 16 becomes "status (16)".
    return (i < std::size(names) ? std::string(names[i]) : std::string("status")) + " (" + std::to_string(i) + ")";
}

}  // namespace v3arender
