// Coding parameters of the JPEG 2000 encoder.
//
// The encoder writes ISO/IEC 15444-1 codestreams plus the few ISO/IEC 15444-2 and legacy features that the
// V3A frame layouts carry: the floating-point 5/3 kernel declared through an ATK segment, and packet headers whose
// length indicators start at 4 bits (the legacy form, signalled by code-block style bit 0x40).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace j2k::enc {

// Wavelet transform of every tile-component.
enum class Transform : uint8_t {
    Reversible53,    // integer 5/3 (COD transform 1); lossless when every coding pass is kept
    Irreversible97,  // floating-point 9/7 (COD transform 0)
    AtkFloat53,      // floating-point 5/3 declared by an ATK segment (Satk 0x4A02, K 1.0, steps 0.25 and -0.5),
                     // COD transform 2 and Rsiz 0x8040; its synthesis is the 5/3 one without integer rounding
};

// Progression orders, with the values the COD and POC segments store.
enum class Progression : uint8_t { LRCP = 0, RLCP = 1, RPCL = 2, PCRL = 3, CPRL = 4 };

// Quantisation style, with the values of the low five bits of Sqcd.
enum class QuantizationStyle : uint8_t { None = 0, ScalarDerived = 1, ScalarExpounded = 2 };

// Packet-header syntax. Legacy headers are the standard ones with every code-block's Lblock starting at 4 instead
// of 3; a complete codestream with legacy headers says so with code-block style bit 0x40. The encoder chooses
// the same Lblock increments in both forms (the minimal ones for a state that starts at 4), so the standard form
// of a packet has exactly one more '1' bit, in the first comma code of every code-block's first inclusion.
enum class PacketHeaders : uint8_t { Standard, Legacy };

// How the packets of a tile are cut into tile-parts in a complete codestream.
enum class TileParts : uint8_t {
    OnePerTile,
    OnePerComponent,  // one tile-part per component, in component order; needs a packet order in which each
                      // component's packets are contiguous (CPRL, or a POC entry per component)
};

// Code-block style bits (SPcod). Only these three are produced; other bits are refused.
namespace CodeBlockStyle {
constexpr uint8_t Reset = 0x02;                                        // contexts reset at every coding pass
constexpr uint8_t TerminateEachPass = 0x04;                            // the MQ coder is terminated after every pass
constexpr uint8_t VerticallyCausal = 0x08;                             // contexts do not look into the stripe below
constexpr uint8_t All = Reset | TerminateEachPass | VerticallyCausal;  // 0x0E
}  // namespace CodeBlockStyle

// A quantisation step as SPqcd stores it: exponent (5 bits) << 11 | mantissa (11 bits).
// The step of a subband of nominal range R is 2^(R - exponent) * (1 + mantissa / 2048), in sample units.
constexpr uint16_t StepValue(unsigned exponent, unsigned mantissa) {
    return static_cast<uint16_t>(((exponent & 31u) << 11) | (mantissa & 2047u));
}

// Quantisation of one component (QCD for component 0 and the default, QCC for the others).
struct Quantization {
    QuantizationStyle style = QuantizationStyle::None;
    // Guard bits, 0 to 7. With the reversible transform the encoder raises them when a subband would not fit
    // (the result reports the value used); with the irreversible ones it keeps them and clamps magnitudes instead.
    uint8_t guardBits = 2;
    // None: ignored (exponents follow from the bit depth). ScalarDerived: one value, the LL step; the others derive
    // from it. ScalarExpounded: one value per subband in codestream order (LL, then HL, LH, HH from the lowest
    // resolution up), at least 3 * levels + 1 of them; extra values are ignored. See ExpoundedSteps().
    std::vector<uint16_t> steps;
};

// One progression change (POC entry): packets of layers [0, layerEnd), resolutions [resolutionStart,
// resolutionEnd), components [componentStart, componentEnd) in the given order. Ends larger than the image's
// counts are allowed and are clipped, as the codestream allows.
struct ProgressionChange {
    uint8_t resolutionStart = 0;
    uint16_t componentStart = 0;
    uint16_t layerEnd = 1;
    uint8_t resolutionEnd = 1;
    uint16_t componentEnd = 1;
    Progression order = Progression::LRCP;
};

struct Params {
    // Tiling on the reference grid (image and tile origins are 0). 0 means one tile as large as the image.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;

    uint8_t levels = 5;  // decomposition levels, 0 to 16
    Transform transform = Transform::Reversible53;

    // Code-block size as exponents (2 to 10 each, sum at most 12: up to 4096 samples). 64 x 16 is 6 / 4,
    // 128 x 32 is 7 / 5.
    uint8_t codeBlockWidthExp = 6;
    uint8_t codeBlockHeightExp = 6;
    uint8_t codeBlockStyle = 0;  // a combination of CodeBlockStyle bits

    // Precinct sizes per resolution, lowest resolution first, each byte as COD stores it: PPx in the low nibble and
    // PPy in the high nibble (0x88 is 256 x 256, 0x99 is 512 x 512). Empty: one precinct per resolution (the
    // maximal precincts, Scod bit 0 clear). Fewer entries than resolutions: the last entry repeats.
    // Resolutions above 0 need exponents of at least 1.
    std::vector<uint8_t> precincts;

    uint16_t layers = 1;  // quality layers, 1 to 65535
    Progression progression = Progression::LRCP;
    std::vector<ProgressionChange> progressionChanges;  // a POC segment in the main header when not empty
    PacketHeaders packetHeaders = PacketHeaders::Standard;

    Quantization quantization;                        // every component (QCD)
    std::vector<Quantization> componentQuantization;  // optional, one per component; entries that differ from
                                                      // component 0's become QCC segments

    // Rate control. targetBytes: the size of the whole codestream (Encoded::Codestream()) to aim at, reached by
    // truncating code-block coding passes in rate-distortion order; 0 keeps every pass. The result lands within a
    // few percent of the target when the data allows (it cannot grow past all passes).
    // layerBytes: optional cumulative target per layer (size == layers, increasing); the last entry may be 0 to
    // keep every pass. Without it, layer l of L gets 1 / 2^(L-1-l) of the packet data of the last layer (the
    // headers come on top). Sizes are measured with legacy headers, so both header forms get the same code-block
    // data; standard headers add at most one bit per code-block.
    uint64_t targetBytes = 0;
    std::vector<uint64_t> layerBytes;

    // Complete-codestream form.
    TileParts tileParts = TileParts::OnePerTile;
    bool tlm = false;  // a TLM segment (Stlm 0x50: 8-bit tile index, 32-bit tile-part length) in the main header

    unsigned threads = 0;  // worker threads for transform and code-block coding; 0: one per processor
};

}  // namespace j2k::enc
