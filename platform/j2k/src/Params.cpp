/*
 * Turns the bodies of marker segments into parameter structures and answers lookups on them. Each
 * parser wraps its body in a ByteReader, checks the fields and reports bad values through raise.
 * parseSiz returns a new Siz, and its component count is what the component-specific parsers need
 * to choose their field widths; the other parsers store into a HeaderParams. Later code finds
 * overrides through the lookup methods and turns a Quant into per-band values with stepSize.
 */
#include "Params.h"

#include <algorithm>
#include <cmath>

#include "ByteReader.h"
#include "Report.h"

namespace j2k::detail {
namespace {

// Returns null when the component has no entry. The pointer refers into the vector, so a later
// setFor that adds an entry can invalidate it.
template <class T>
const T* findFor(const std::vector<std::pair<std::uint32_t, T>>& list, std::uint32_t c) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->first == c) return &it->second;
    }
    return nullptr;
}

// Keeps one entry per component: a repeated segment replaces the earlier value instead of adding a
// second one.
template <class T>
void setFor(std::vector<std::pair<std::uint32_t, T>>& list, std::uint32_t c, const T& value) {
    for (auto& entry : list) {
        if (entry.first == c) {
            entry.second = value;
            return;
        }
    }
    list.emplace_back(c, value);
}

// The index takes one byte below 257 components and two from there on. Reading the wrong width
// would shift the fields that follow.
std::uint32_t componentIndex(ByteReader& r, std::uint32_t components, const char* what) {
    const std::uint32_t c = components < 257 ? r.u8() : r.u16();
    if (c >= components) raise(format("%s segment names component %u of %u", what, c, components));
    return c;
}

// SPcod/SPcoc: levels, code-block size and style, transform, precinct sizes.
void parseStyle(ByteReader& r, bool precincts, CodingStyle& s, const char* what) {
    s.levels = r.u8();
    if (s.levels > kMaxLevels) raise(format("%s: %u decomposition levels (at most 32)", what, s.levels));
    const std::uint8_t w = r.u8();
    const std::uint8_t h = r.u8();
    // The fields are exponents minus 2, so each side is at most 2^10 and the area at most 2^12:
    // fields 4 and 4 give a 64x64 block.
    if (w > 8 || h > 8 || w + h > 8) raise(format("%s: invalid code-block size fields %u, %u", what, w, h));
    s.cbw = static_cast<std::uint8_t>(w + 2);
    s.cbh = static_cast<std::uint8_t>(h + 2);
    s.blockStyle = r.u8();
    s.transform = r.u8();
    if (precincts) {
        // There is one byte per resolution, levels + 1 in total, with the width exponent in the
        // low half. The limit on levels above keeps i inside the arrays.
        for (int i = 0; i <= s.levels; ++i) {
            const std::uint8_t v = r.u8();
            s.ppx[i] = v & 0x0F;
            s.ppy[i] = v >> 4;
            // Above resolution 0 a precinct spans subbands of half its size, so exponent 0 could
            // not be halved.
            if (i > 0 && (s.ppx[i] == 0 || s.ppy[i] == 0)) {
                raise(format("%s: precinct size 1 at resolution %d", what, i));
            }
        }
    } else {
        s.ppx.fill(15);
        s.ppy.fill(15);
    }
}

Quant parseQuantBody(ByteReader& r, const char* what) {
    Quant q;
    const std::uint8_t sq = r.u8();
    q.style = sq & 0x1F;
    q.guard = sq >> 5;
    switch (q.style) {
    case 0:
        // Without quantization a byte carries only an exponent, in its upper five bits. It is
        // moved to the 16-bit layout of the other styles: 0x48 gives exponent 9 and is stored as
        // 0x4800. The bound on count protects the fixed array.
        while (r.remaining() > 0 && q.count < kMaxBands) {
            q.values[q.count++] = static_cast<std::uint16_t>((r.u8() >> 3) << 11);
        }
        break;
    case 1:
        // Only one value is stored; stepSize derives the other bands from it.
        q.values[0] = r.u16();
        q.count = 1;
        break;
    case 2:
        while (r.remaining() >= 2 && q.count < kMaxBands) q.values[q.count++] = r.u16();
        break;
    default: raise(format("%s: unknown quantization style %u", what, q.style));
    }
    if (q.count == 0) raise(format("%s segment has no step sizes", what));
    return q;
}

}  // namespace

const CodingStyle* HeaderParams::cocFor(std::uint32_t c) const { return findFor(coc, c); }
const Quant* HeaderParams::qccFor(std::uint32_t c) const { return findFor(qcc, c); }
const std::uint8_t* HeaderParams::rgnFor(std::uint32_t c) const { return findFor(rgn, c); }

// Returns null for an unknown index. The pointer refers into the kernels vector and can be
// invalidated by a later parseAtk.
const Kernel* HeaderParams::kernelFor(std::uint8_t index) const {
    for (auto it = kernels.rbegin(); it != kernels.rend(); ++it) {
        if (it->index == index) return &*it;
    }
    return nullptr;
}

Siz parseSiz(const std::uint8_t* body, std::size_t size) {
    ByteReader r(body, size, "SIZ");
    Siz s;
    s.rsiz = r.u16();
    s.x1 = r.u32();
    s.y1 = r.u32();
    s.x0 = r.u32();
    s.y0 = r.u32();
    s.tw = r.u32();
    s.th = r.u32();
    s.tx0 = r.u32();
    s.ty0 = r.u32();
    const std::uint16_t csiz = r.u16();
    if (csiz == 0 || csiz > 16384) raise(format("SIZ: %u components", csiz));
    // Checked before resizing, as each component needs three bytes.
    if (r.remaining() < std::size_t{3} * csiz) raise("SIZ segment is too short for its components");
    if (s.x1 <= s.x0 || s.y1 <= s.y0) raise("SIZ: empty image area");
    if (s.tw == 0 || s.th == 0) raise("SIZ: zero tile size");
    if (s.tx0 > s.x0 || s.ty0 > s.y0) raise("SIZ: tile origin lies right of or below the image origin");
    // Widened to 64 bits because origin plus tile size can exceed 32 bits.
    if (std::uint64_t{s.tx0} + s.tw <= s.x0 || std::uint64_t{s.ty0} + s.th <= s.y0) {
        raise("SIZ: the first tile does not overlap the image");
    }
    // Rounds up so that a partial last tile counts: x1 = 1000, tx0 = 0 and tw = 256 give 1255 /
    // 256 = 4. The checks above ensure x1 > x0 >= tx0, so the subtraction cannot wrap.
    const std::uint64_t tilesX = (std::uint64_t{s.x1} - s.tx0 + s.tw - 1) / s.tw;
    const std::uint64_t tilesY = (std::uint64_t{s.y1} - s.ty0 + s.th - 1) / s.th;
    if (tilesX * tilesY > 65535) raise("SIZ: more than 65535 tiles");
    s.tilesX = static_cast<std::uint32_t>(tilesX);
    s.tilesY = static_cast<std::uint32_t>(tilesY);
    s.comps.resize(csiz);
    for (auto& c : s.comps) {
        const std::uint8_t ssiz = r.u8();
        // The low seven bits hold depth minus 1 and the top bit the sign flag: 0x87 means signed
        // with 8 bits.
        c.depth = static_cast<std::uint8_t>((ssiz & 0x7F) + 1);
        c.isSigned = (ssiz & 0x80) != 0;
        c.dx = r.u8();
        c.dy = r.u8();
        if (c.depth > kMaxBitDepth) raise(format("SIZ: bit depth %u is not supported (at most 16)", c.depth));
        if (c.dx == 0 || c.dy == 0) raise("SIZ: zero component sub-sampling");
    }
    return s;
}

// Fills a local Cod and stores it last, so a segment that fails a check leaves the header's
// previous value in place.
void parseCod(const std::uint8_t* body, std::size_t size, HeaderParams& into) {
    ByteReader r(body, size, "COD");
    Cod c;
    c.scod = r.u8();
    c.order = r.u8();
    c.layers = r.u16();
    c.mct = r.u8();
    if (c.order > 4) raise(format("COD: unknown progression order %u", c.order));
    if (c.layers == 0) raise("COD: zero quality layers");
    parseStyle(r, (c.scod & 1) != 0, c.style, "COD");
    into.cod = c;
}

void parseCoc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into) {
    ByteReader r(body, size, "COC");
    const std::uint32_t comp = componentIndex(r, components, "COC");
    const std::uint8_t scoc = r.u8();
    CodingStyle s;
    parseStyle(r, (scoc & 1) != 0, s, "COC");
    setFor(into.coc, comp, s);
}

void parseQcd(const std::uint8_t* body, std::size_t size, HeaderParams& into) {
    ByteReader r(body, size, "QCD");
    into.qcd = parseQuantBody(r, "QCD");
}

void parseQcc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into) {
    ByteReader r(body, size, "QCC");
    const std::uint32_t comp = componentIndex(r, components, "QCC");
    setFor(into.qcc, comp, parseQuantBody(r, "QCC"));
}

void parseRgn(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into) {
    ByteReader r(body, size, "RGN");
    const std::uint32_t comp = componentIndex(r, components, "RGN");
    const std::uint8_t style = r.u8();
    const std::uint8_t shift = r.u8();
    // An unknown style is the one case here that only warns; the component keeps the shift it had,
    // if any.
    if (style != 0) {
        warn(format("RGN: unknown region style %u ignored", style));
        return;
    }
    setFor(into.rgn, comp, shift);
}

void parsePoc(const std::uint8_t* body, std::size_t size, std::uint32_t components, HeaderParams& into) {
    ByteReader r(body, size, "POC");
    const bool wide = components >= 257;
    // The two component bounds grow from one byte to two, which takes an entry from 7 to 9 bytes.
    const std::size_t entry = wide ? 9 : 7;
    if (size < entry) raise("POC segment is too short");
    while (r.remaining() >= entry) {
        ProgressionChange p;
        p.rs = r.u8();
        p.cs = wide ? r.u16() : r.u8();
        p.le = r.u16();
        p.re = r.u8();
        p.ce = wide ? r.u16() : r.u8();
        // A stored 0 stands for the upper limit, since 256 does not fit in one byte.
        if (p.ce == 0) p.ce = wide ? 16384 : 256;
        p.order = r.u8();
        if (p.order > 4) raise(format("POC: unknown progression order %u", p.order));
        // Entries are appended, so several segments build one list in the order they are parsed.
        into.poc.push_back(p);
    }
}

void parseAtk(const std::uint8_t* body, std::size_t size, HeaderParams& into) {
    ByteReader r(body, size, "ATK");
    const std::uint16_t satk = r.u16();
    Kernel k;
    k.index = static_cast<std::uint8_t>(satk & 0xFF);
    if (k.index < 2) raise(format("ATK: kernel index %u is reserved", k.index));
    const unsigned coefficientType = (satk >> 8) & 7;
    const bool wholeSample = (satk >> 11) & 1;
    const bool reversible = (satk >> 12) & 1;
    k.firstStepOdd = (satk >> 13) & 1;
    k.symmetric = (satk >> 14) & 1;
    // For an unsupported kernel the reading stops here, and it is stored without steps. Example:
    // 0x4A02 is kernel 2, whole-sample, irreversible and symmetric with 32-bit coefficients, so it
    // is supported.
    k.supported = wholeSample && !reversible && k.symmetric && (coefficientType == 2 || coefficientType == 3);
    if (k.supported) {
        auto coefficient = [&]() -> float {
            if (coefficientType == 2) return r.f32();
            return static_cast<float>(r.f64());
        };
        k.scale = coefficient();
        const std::uint8_t steps = r.u8();
        if (steps == 0) raise("ATK: kernel without lifting steps");
        for (unsigned s = 0; s < steps; ++s) {
            const std::uint8_t count = r.u8();
            if (count == 0 || count > 8) raise(format("ATK: lifting step with %u coefficients", count));
            std::vector<float> coeffs;
            for (unsigned i = 0; i < count; ++i) {
                const float a = coefficient();
                if (!std::isfinite(a)) raise("ATK: coefficient is not a finite number");
                coeffs.push_back(a);
            }
            k.steps.push_back(std::move(coeffs));
        }
        if (!std::isfinite(k.scale) || k.scale == 0.0f) raise("ATK: invalid scaling factor");
    }
    // A kernel with the same index is replaced, which keeps indices unique within a header.
    for (auto& existing : into.kernels) {
        if (existing.index == k.index) {
            existing = std::move(k);
            return;
        }
    }
    into.kernels.push_back(std::move(k));
}

// For the derived style, the exponent drops by one for each level finer than the coarsest, and the
// mantissa is shared. With e0 = 10, bands 0 to 3 keep 10 and band 5 gets 10 - (5 - 1) / 3 = 9.
StepSize stepSize(const Quant& q, std::uint32_t band, std::uint32_t levels) {
    if (q.style == 1) {
        const std::uint32_t e0 = q.values[0] >> 11;
        const std::uint32_t down = band == 0 ? 0 : (band - 1) / 3;
        if (e0 < down) raise("derived quantization gives a negative exponent");
        (void)levels;
        return {e0 - down, q.values[0] & 0x7FFu};
    }
    if (band >= q.count) raise(format("quantization segment lacks the step size of band %u", band));
    return {std::uint32_t{q.values[band]} >> 11, q.values[band] & 0x7FFu};
}

}  // namespace j2k::detail
