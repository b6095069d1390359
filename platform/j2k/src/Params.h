// Coding parameters read from marker segments, and their parsers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace j2k::detail {

inline constexpr int kMaxLevels = 32;
inline constexpr int kMaxBands = 3 * kMaxLevels + 1;
inline constexpr int kMaxBitDepth = 16;
// Magnitude bit-planes a code-block may carry (including an ROI up-shift): coefficients are held
// with one fraction bit in 32-bit words.
inline constexpr int kMaxMagnitudeBits = 30;

struct ComponentSiz {
    std::uint8_t depth = 8;  // 1..16
    bool isSigned = false;
    std::uint8_t dx = 1;
    std::uint8_t dy = 1;
};

struct Siz {
    std::uint16_t rsiz = 0;
    std::uint32_t x1 = 0, y1 = 0;    // Xsiz, Ysiz
    std::uint32_t x0 = 0, y0 = 0;    // XOsiz, YOsiz
    std::uint32_t tw = 0, th = 0;    // XTsiz, YTsiz
    std::uint32_t tx0 = 0, ty0 = 0;  // XTOsiz, YTOsiz
    std::uint32_t tilesX = 0, tilesY = 0;
    std::vector<ComponentSiz> comps;
};

// The tile-component part of COD/COC.
struct CodingStyle {
    std::uint8_t levels = 5;
    std::uint8_t cbw = 6;  // code-block width exponent
    std::uint8_t cbh = 6;  // code-block height exponent
    std::uint8_t blockStyle = 0;
    std::uint8_t transform = 0;                      // 0: 9/7, 1: 5/3, 2..255: ATK kernel index
    std::array<std::uint8_t, kMaxLevels + 1> ppx{};  // precinct exponents per resolution
    std::array<std::uint8_t, kMaxLevels + 1> ppy{};
    CodingStyle() {
        ppx.fill(15);
        ppy.fill(15);
    }
};

// The tile-wide part of COD plus its default component style.
struct Cod {
    std::uint8_t scod = 0;   // bit 1: SOP may be present, bit 2: EPH present
    std::uint8_t order = 0;  // progression order
    std::uint16_t layers = 1;
    std::uint8_t mct = 0;
    CodingStyle style;
};

struct Quant {
    std::uint8_t style = 0;  // 0 none, 1 scalar derived, 2 scalar expounded
    std::uint8_t guard = 0;
    std::uint16_t count = 0;
    std::array<std::uint16_t, kMaxBands> values{};  // (exponent << 11) | mantissa
};

struct ProgressionChange {
    std::uint32_t rs = 0, re = 0;  // resolutions [rs, re)
    std::uint32_t cs = 0, ce = 0;  // components [cs, ce)
    std::uint32_t le = 0;          // layers [0, le)
    std::uint8_t order = 0;
};

// An arbitrary transformation kernel (ATK). Only whole-sample symmetric irreversible kernels are
// supported; others are kept with supported = false and refused when a tile uses them.
struct Kernel {
    std::uint8_t index = 0;
    bool supported = false;
    bool symmetric = true;                  // symmetric boundary extension
    bool firstStepOdd = false;              // the first synthesis step updates the odd (high-pass) samples
    float scale = 1.0f;                     // K
    std::vector<std::vector<float>> steps;  // synthesis order; step s has coefficients steps[s]
};

struct ByteRange {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Parameters that a header (main or tile) may set. Component-indexed overrides are kept sparse.
struct HeaderParams {
    std::optional<Cod> cod;
    std::vector<std::pair<std::uint32_t, CodingStyle>> coc;
    std::optional<Quant> qcd;
    std::vector<std::pair<std::uint32_t, Quant>> qcc;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> rgn;
    std::vector<ProgressionChange> poc;
    std::vector<Kernel> kernels;

    const CodingStyle* cocFor(std::uint32_t c) const;
    const Quant* qccFor(std::uint32_t c) const;
    const std::uint8_t* rgnFor(std::uint32_t c) const;
    const Kernel* kernelFor(std::uint8_t index) const;
};

// Segment parsers; `body` excludes the marker and the length field.
Siz parseSiz(const std::uint8_t* body, std::size_t size);
void parseCod(const std::uint8_t* body, std::size_t size, HeaderParams& into);
void parseCoc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into);
void parseQcd(const std::uint8_t* body, std::size_t size, HeaderParams& into);
void parseQcc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into);
void parseRgn(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into);
void parsePoc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into);
void parseAtk(const std::uint8_t* body, std::size_t size, HeaderParams& into);

// Exponent and mantissa of band b (0 = LL, then HL, LH, HH from the coarsest level on) of a
// tile-component with `levels` decomposition levels; throws when the segment lacks the value.
struct StepSize {
    std::uint32_t exponent;
    std::uint32_t mantissa;
};
StepSize stepSize(const Quant& q, std::uint32_t band, std::uint32_t levels);

}  // namespace j2k::detail
