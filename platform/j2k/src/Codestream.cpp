/*
 * Parses the headers of a JPEG 2000 codestream held in the caller's memory and answers questions
 * about its geometry and coding parameters. open reads SIZ, the rest of the main header and then
 * each tile-part header, records where the packet data lies without decoding it, and ends by
 * computing the smallest decomposition level count. Parameters stay split between the main header
 * and optional per-tile records, and the State lookups merge them on demand. Queries about the
 * image raise until open has succeeded. restrict may then discard resolution levels, which shrinks
 * the rectangles reported afterwards.
 */
#include "j2k/Codestream.h"

#include <algorithm>
#include <limits>
#include <new>

#include "CodestreamState.h"
#include "common/Markers.h"
#include "Math.h"
#include "Params.h"
#include "Report.h"

namespace j2k {

using namespace detail;

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A marker segment at data[pos]: marker code, body (after the length field) and the position
// after it. Markers without a segment (0xFF30..0xFF3F) have an empty body.
struct Segment {
    // For a segment with a length field, body starts 4 bytes after the marker's position and size
    // is the length minus 2, because the length counts its own two bytes.
    std::uint16_t marker;
    const std::uint8_t* body;
    std::size_t size;
    std::size_t next;
};

// Needs pos <= size, since size - pos is unsigned and would wrap. With pos 2 and a length field of
// 41, the body starts at 6, holds 39 bytes, and next is 45. The body points into data and is not
// copied.
Segment readSegment(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    if (size - pos < 2) raise("codestream ends inside a header");
    const std::uint16_t m = be16(data + pos);
    if ((m >> 8) != 0xFF) raise(format("expected a marker at offset %zu", pos));
    if (m >= 0xFF30 && m <= 0xFF3F) return {m, data + pos + 2, 0, pos + 2};
    // These markers carry no length field, so reading one would take the bytes that follow them
    // for a length.
    if (m == marker::SOD || m == marker::EOC || m == marker::SOC) return {m, data + pos + 2, 0, pos + 2};
    if (size - pos < 4) raise("codestream ends inside a marker segment");
    const std::uint16_t length = be16(data + pos + 2);
    // The length includes its own two bytes; a smaller value would make the body size below wrap
    // around.
    if (length < 2) raise(format("marker 0x%04X has length %u", m, length));
    if (std::uint64_t{pos} + 2 + length > size)
        raise(format("marker segment 0x%04X extends past the end of the codestream", m));
    return {m, data + pos + 4, std::size_t{length} - 2, pos + 2 + length};
}

// Creates the record on first use, so a tile whose headers add nothing keeps a null pointer. A
// record can also exist but be empty, for example after a lone COM segment, which is why lookups
// test each field and not just the pointer.
HeaderParams& tileParams(TileRecord& tile) {
    if (!tile.params) tile.params = std::make_unique<HeaderParams>();
    return *tile.params;
}

// Parameters a main or tile header may both carry. False when the marker is not one of them.
bool parseCommon(const Segment& s, std::uint32_t components, HeaderParams& into) {
    switch (s.marker) {
    case marker::COD: parseCod(s.body, s.size, into); return true;
    case marker::COC: parseCoc(s.body, s.size, components, into); return true;
    case marker::QCD: parseQcd(s.body, s.size, into); return true;
    case marker::QCC: parseQcc(s.body, s.size, components, into); return true;
    case marker::RGN: parseRgn(s.body, s.size, components, into); return true;
    case marker::POC: parsePoc(s.body, s.size, components, into); return true;
    case marker::ATK: parseAtk(s.body, s.size, into); return true;
    // Accepted but not read: returning true keeps the caller from warning about them as unknown
    // markers.
    case marker::COM:
    case marker::TLM:
    case marker::PLM:
    case marker::PLT:
    case marker::CRG: return true;
    case marker::DFS:
    case marker::ADS: raise("arbitrary decomposition styles are not supported");
    default: return false;
    }
}

// A null style means the component has no COC of its own, so the default from COD applies.
std::uint32_t levelsOf(const CodingStyle* s, const Cod& cod) { return s ? s->levels : cod.style.levels; }

}  // namespace

// --- effective parameters -----------------------------------------------------------------

const Cod& Codestream::State::cod(std::uint32_t t) const {
    // A tile's COD replaces the main one as a whole. The fallback is dereferenced unchecked
    // because open refuses a codestream without a main COD; t must already be a valid tile number.
    const HeaderParams* tp = tiles[t].params.get();
    if (tp && tp->cod) return *tp->cod;
    return *main.cod;
}

// Precedence is tile COC, tile COD, main COC, main COD. A tile's general COD therefore beats a
// component-specific COC from the main header, so the two middle steps must not be swapped.
const CodingStyle& Codestream::State::style(std::uint32_t t, std::uint32_t c) const {
    if (const HeaderParams* tp = tiles[t].params.get()) {
        if (const CodingStyle* s = tp->cocFor(c)) return *s;
        if (tp->cod) return tp->cod->style;
    }
    if (const CodingStyle* s = main.cocFor(c)) return *s;
    return main.cod->style;
}

// Same order of precedence as style, with QCC in the role of COC and QCD in that of COD. open
// guarantees the main QCD used as the last resort.
const Quant& Codestream::State::quant(std::uint32_t t, std::uint32_t c) const {
    if (const HeaderParams* tp = tiles[t].params.get()) {
        if (const Quant* q = tp->qccFor(c)) return *q;
        if (tp->qcd) return *tp->qcd;
    }
    if (const Quant* q = main.qccFor(c)) return *q;
    return *main.qcd;
}

// The lookup returns a pointer, so a tile RGN with shift 0 still overrides a nonzero shift from
// the main header. Without any RGN the shift is 0.
std::uint8_t Codestream::State::roiShift(std::uint32_t t, std::uint32_t c) const {
    if (const HeaderParams* tp = tiles[t].params.get()) {
        if (const std::uint8_t* s = tp->rgnFor(c)) return *s;
    }
    if (const std::uint8_t* s = main.rgnFor(c)) return *s;
    return 0;
}

const std::vector<ProgressionChange>& Codestream::State::progression(std::uint32_t t) const {
    const HeaderParams* tp = tiles[t].params.get();
    // A tile's list replaces the main one and is never merged with it. An empty result means that
    // neither header changes the progression.
    if (tp && !tp->poc.empty()) return tp->poc;
    return main.poc;
}

const Kernel* Codestream::State::kernel(std::uint32_t t, std::uint8_t index) const {
    if (const HeaderParams* tp = tiles[t].params.get()) {
        // Tile kernels hide main-header kernels of the same index. The result may be null, so
        // callers have to check it.
        if (const Kernel* k = tp->kernelFor(index)) return k;
    }
    return main.kernelFor(index);
}

void Codestream::State::requireOpen() const {
    if (!open) raise("the codestream is not open");
}

// Checks for an open codestream first, so a closed one is reported as such and not as a missing
// component.
void Codestream::State::requireComponent(std::uint32_t c) const {
    requireOpen();
    if (c >= siz.comps.size()) raise(format("component %u does not exist", c));
}

// --- opening ------------------------------------------------------------------------------

namespace {

// One PPM segment before joining: z is its first body byte, used as the sort key, and data points
// at the bytes after it.
struct PpmMarker {
    std::uint8_t z;
    const std::uint8_t* data;
    std::size_t size;
};

// Splits the concatenated PPM data into one chunk per tile-part (Nppm, then Nppm bytes).
std::vector<ByteRange> splitPpm(std::vector<PpmMarker>& markers, std::vector<std::uint8_t>& joined) {
    // Segments may arrive out of order, so z decides the sequence; equal values keep their order
    // of appearance.
    std::stable_sort(markers.begin(), markers.end(), [](const PpmMarker& a, const PpmMarker& b) { return a.z < b.z; });
    joined.clear();
    // All segments are joined before any chunk is cut, because a length field or its data may
    // straddle two segments. The returned ranges point into joined, so it must not grow or be
    // released while they are in use.
    for (const auto& m : markers) joined.insert(joined.end(), m.data, m.data + m.size);
    std::vector<ByteRange> chunks;
    std::size_t pos = 0;
    while (pos < joined.size()) {
        if (joined.size() - pos < 4) raise("PPM data ends inside a length field");
        const std::uint32_t n = be32(joined.data() + pos);
        pos += 4;
        // Subtracting from the size, with pos never beyond it, avoids the overflow that pos + n
        // could cause. A length of 0 is allowed and yields an empty chunk that still counts as one
        // tile-part.
        if (n > joined.size() - pos) raise("PPM packet headers extend past their segments");
        chunks.push_back({joined.data() + pos, n});
        pos += n;
    }
    return chunks;
}

}  // namespace

namespace {

// Finds the smallest level count over all tile-components, which is the limit restrict puts on
// discarded levels. Sorting the components once lets each tile look only at its own overrides, not
// at every component. Needs the main COD and at least one component.
void computeMinLevels(Codestream::State& st) {
    const std::uint32_t comps = static_cast<std::uint32_t>(st.siz.comps.size());
    // Main-header levels per component, and the components sorted by them.
    std::vector<std::uint32_t> mainLevels(comps);
    for (std::uint32_t c = 0; c < comps; ++c) mainLevels[c] = levelsOf(st.main.cocFor(c), *st.main.cod);
    std::vector<std::uint32_t> order(comps);
    for (std::uint32_t c = 0; c < comps; ++c) order[c] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return mainLevels[a] < mainLevels[b]; });
    std::vector<std::uint8_t> overridden(comps, 0);

    auto tileMin = [&](const HeaderParams* tp) {
        // No coding style in this tile, so the main minimum holds, which is the first in sorted
        // order.
        if (!tp || (!tp->cod && tp->coc.empty())) return mainLevels[order[0]];
        std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
        for (const auto& entry : tp->coc) {
            m = std::min<std::uint32_t>(m, entry.second.levels);
            overridden[entry.first] = 1;
        }
        if (tp->cod) {
            // If every component has its own tile COC, the tile COD applies to none of them and
            // must not lower the minimum.
            if (tp->coc.size() < comps) m = std::min<std::uint32_t>(m, tp->cod->style.levels);
        } else {
            // The smallest main-header value among the components this tile does not override.
            for (std::uint32_t c : order) {
                // The order is ascending, so the first component not overridden gives the minimum.
                // With main levels 5, 3, 4 and a tile COC setting component 1 to 6, the order is
                // 1, 2, 0; component 1 is passed over, component 2 gives 4, and the result is 4.
                if (!overridden[c]) {
                    m = std::min(m, mainLevels[c]);
                    break;
                }
            }
        }
        // The marks are shared by all tiles, so only those set above are cleared, ready for the
        // next tile.
        for (const auto& entry : tp->coc) overridden[entry.first] = 0;
        return m;
    };

    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    for (const TileRecord& tile : st.tiles) best = std::min(best, tileMin(tile.params.get()));
    st.minLevels = best;
}

}  // namespace

Codestream::Codestream() : state_(std::make_unique<State>()) {}
Codestream::~Codestream() = default;

bool Codestream::isOpen() const noexcept { return state_->open; }

// Resets what open derived from the codestream. The memory limit is left alone, so a value set
// earlier also holds for the next codestream.
void Codestream::close() noexcept {
    State& st = *state_;
    st.open = false;
    st.data = nullptr;
    st.size = 0;
    st.tiles.clear();
    st.main = HeaderParams{};
    st.siz = Siz{};
    st.restriction = Restriction{};
    st.usesPpm = false;
}

// Keeps pointers into data, so the caller must leave the bytes in place and unchanged while the
// codestream is in use; only PPM data is copied. An earlier codestream is closed first, and a
// failure while parsing leaves the object closed. The exception is the open-tile check, which
// raises before anything is changed.
void Codestream::open(const std::uint8_t* data, std::size_t size) {
    if (state_->tileOpen) raise("a tile of this codestream is still open");
    close();
    State& st = *state_;
    try {
        if (data == nullptr || size < 4) raise("the codestream is empty");
        if (be16(data) != marker::SOC) raise("the data does not start with a JPEG 2000 codestream (SOC)");
        Segment s = readSegment(data, size, 2);
        if (s.marker != marker::SIZ) raise("the SIZ segment does not follow SOC");
        st.siz = parseSiz(s.body, s.size);
        const std::uint32_t comps = static_cast<std::uint32_t>(st.siz.comps.size());
        std::size_t pos = s.next;

        std::vector<PpmMarker> ppm;
        // Main header.
        for (;;) {
            if (pos >= size) break;
            s = readSegment(data, size, pos);
            // pos is not advanced past the SOT or EOC found here, because the tile-part loop below
            // starts by reading that marker again.
            if (s.marker == marker::SOT || s.marker == marker::EOC) break;
            if (s.marker == marker::PPM) {
                if (s.size < 1) raise("PPM segment is too short");
                ppm.push_back({s.body[0], s.body + 1, s.size - 1});
            } else if (!parseCommon(s, comps, st.main)) {
                if (s.marker == marker::SIZ || s.marker == marker::SOD)
                    raise(format("unexpected marker 0x%04X in the main header", s.marker));
                // An unknown segment can be stepped over because readSegment has already found its
                // end from the length field.
                warn(format("unknown marker 0x%04X in the main header skipped", s.marker));
            }
            pos = s.next;
        }
        // Both segments are required here because the parameter lookups fall back on them without
        // a check.
        if (!st.main.cod) raise("the main header has no COD segment");
        if (!st.main.qcd) raise("the main header has no QCD segment");

        std::vector<ByteRange> ppmChunks;
        if (!ppm.empty()) {
            ppmChunks = splitPpm(ppm, st.ppmBytes);
            st.usesPpm = true;
        }

        // Tile-parts.
        st.tiles.resize(std::size_t{st.siz.tilesX} * st.siz.tilesY);
        std::uint32_t order = 0;
        bool sawEoc = false;
        while (pos < size) {
            if (size - pos < 2) raise("codestream ends inside a marker");
            const std::uint16_t m = be16(data + pos);
            if (m == marker::EOC) {
                sawEoc = true;
                break;
            }
            if (m != marker::SOT) raise(format("expected a tile-part (SOT) at offset %zu", pos));
            // An SOT segment takes 12 bytes: marker 2, length 2, tile number 2, tile-part length
            // 4, tile-part index 1 and count 1. The length field does not count the marker, hence
            // the 10 below.
            if (size - pos < 12) raise("codestream ends inside an SOT segment");
            if (be16(data + pos + 2) != 10) raise("SOT segment has a wrong length");
            const std::uint16_t isot = be16(data + pos + 4);
            const std::uint32_t psot = be32(data + pos + 6);
            const std::uint8_t tpsot = data[pos + 10];
            const std::uint8_t tnsot = data[pos + 11];
            if (isot >= st.tiles.size())
                raise(format("tile-part of tile %u, but the codestream has %zu tiles", isot, st.tiles.size()));
            std::size_t end;
            // A length of 0 means the tile-part runs to the end of the data, less a closing EOC if
            // there is one. The test for 14 bytes makes sure that the last two bytes lie behind
            // the SOT segment and are not part of it.
            if (psot == 0) {
                end = size;
                if (size - pos >= 14 && be16(data + size - 2) == marker::EOC) end = size - 2;
            } else {
                // The length counts from the SOT marker, so the least possible is 12 bytes of SOT
                // plus 2 of SOD.
                if (psot < 14) raise(format("tile-part of tile %u is %u bytes long", isot, psot));
                if (psot > size - pos)
                    raise(format("tile-part of tile %u extends past the end of the codestream", isot));
                end = pos + psot;
            }
            TileRecord& tile = st.tiles[isot];
            TilePart part;
            part.index = tpsot;
            part.count = tnsot;
            part.order = order;
            // PPM chunks are matched by position in the codestream, across all tiles, so this has
            // to happen before the parts are sorted by index. A part beyond the last chunk keeps
            // its default range.
            if (order < ppmChunks.size()) part.ppm = ppmChunks[order];
            ++order;
            // Tile-part header.
            std::size_t hp = pos + 12;
            for (;;) {
                if (hp >= end) raise(format("tile-part header of tile %u has no SOD", isot));
                // Passing end as the size confines the header's segments to this tile-part, so
                // none can run into the next one.
                Segment hs = readSegment(data, end, hp);
                if (hs.marker == marker::SOD) {
                    hp = hs.next;
                    break;
                }
                if (hs.marker == marker::PPT) {
                    if (hs.size < 1) raise("PPT segment is too short");
                    if (st.usesPpm) raise("PPT segments in a codestream with PPM");
                    part.ppt.push_back({hs.body + 1, hs.size - 1});
                } else if (!parseCommon(hs, comps, tileParams(tile))) {
                    if (hs.marker == marker::SOT || hs.marker == marker::SIZ || hs.marker == marker::EOC) {
                        raise(format("unexpected marker 0x%04X in a tile-part header", hs.marker));
                    }
                    warn(format("unknown marker 0x%04X in a tile-part header skipped", hs.marker));
                }
                hp = hs.next;
            }
            // Everything from just after SOD to the end of the tile-part; the range is empty when
            // SOD comes last.
            part.data = {data + hp, end - hp};
            tile.parts.push_back(std::move(part));
            pos = end;
            // Such a tile-part reaches the end of the data, so it must be the last. An EOC was
            // found exactly when end was moved back by two bytes.
            if (psot == 0) {
                sawEoc = end != size;
                break;
            }
        }
        if (!sawEoc) warn("the codestream has no EOC marker");

        for (std::size_t t = 0; t < st.tiles.size(); ++t) {
            TileRecord& tile = st.tiles[t];
            // A tile's parts may be stored out of sequence, so they are put in index order here.
            // Parts with equal index stay in codestream order.
            std::stable_sort(tile.parts.begin(), tile.parts.end(),
                             [](const TilePart& a, const TilePart& b) { return a.index < b.index; });
            std::uint32_t expected = 0;
            // Parts of one tile may state different counts, 0 among them, so the largest is used.
            // Counts 0, 0 and 4 on three parts give 4 expected, and the missing one leads to a
            // warning, not an error.
            for (const TilePart& p : tile.parts) expected = std::max<std::uint32_t>(expected, p.count);
            if (expected > tile.parts.size()) {
                warn(format("tile %zu: %zu of %u tile-parts present", t, tile.parts.size(), expected));
            }
            if (tile.params && tile.params->poc.size() > 256)
                raise(format("tile %zu has too many progression changes", t));
        }
        if (st.main.poc.size() > 256) raise("the main header has too many progression changes");
        // Runs once all tile-part headers are parsed, since any of them may add a COD or COC that
        // lowers the minimum.
        computeMinLevels(st);
        st.restriction.componentCount = comps;
        st.data = data;
        st.size = size;
        // Set last, so requireOpen cannot pass on a half-filled state.
        st.open = true;
    } catch (const std::bad_alloc&) {
        // Clearing first releases what was read so far; the allocation failure then reaches the
        // caller through raise, like the other errors.
        close();
        raise("out of memory while reading the codestream");
    } catch (...) {
        close();
        throw;
    }
}

// --- facts --------------------------------------------------------------------------------

std::uint32_t Codestream::componentCount() const {
    state_->requireOpen();
    return static_cast<std::uint32_t>(state_->siz.comps.size());
}

std::uint32_t Codestream::bitDepth(std::uint32_t c) const {
    state_->requireComponent(c);
    return state_->siz.comps[c].depth;
}

bool Codestream::isSigned(std::uint32_t c) const {
    state_->requireComponent(c);
    return state_->siz.comps[c].isSigned;
}

std::uint32_t Codestream::xStep(std::uint32_t c) const {
    state_->requireComponent(c);
    return state_->siz.comps[c].dx;
}

std::uint32_t Codestream::yStep(std::uint32_t c) const {
    state_->requireComponent(c);
    return state_->siz.comps[c].dy;
}

std::uint32_t Codestream::layerCount() const {
    state_->requireOpen();
    // Taken from the main header only; a tile with its own COD may have a different number of
    // layers.
    return state_->main.cod->layers;
}

std::uint32_t Codestream::minDecompositionLevels() const {
    state_->requireOpen();
    return state_->minLevels;
}

std::uint16_t Codestream::capabilities() const {
    state_->requireOpen();
    return state_->siz.rsiz;
}

// Bounds on the reference grid, before component subsampling and unaffected by discarded levels;
// componentRect applies both.
Rect Codestream::imageRect() const {
    state_->requireOpen();
    const Siz& s = state_->siz;
    return {s.x0, s.y0, s.x1, s.y1};
}

std::uint32_t Codestream::tilesAcross() const {
    state_->requireOpen();
    return state_->siz.tilesX;
}

std::uint32_t Codestream::tilesDown() const {
    state_->requireOpen();
    return state_->siz.tilesY;
}

// All checks come before the assignment, so a refused restriction leaves the previous one in
// force. It cannot change while a tile is open.
void Codestream::restrict(const Restriction& r) {
    State& st = *state_;
    st.requireOpen();
    if (st.tileOpen) raise("a tile of this codestream is still open");
    const std::uint32_t comps = static_cast<std::uint32_t>(st.siz.comps.size());
    if (r.firstComponent >= comps) raise(format("restriction starts at component %u of %u", r.firstComponent, comps));
    // The check above ensures that the subtraction cannot wrap, whereas adding start and count
    // could. With 4 components and a start of 1, a count of 3 passes and 4 raises.
    if (r.componentCount > comps - r.firstComponent) {
        raise(format("restriction to %u components from %u exceeds the %u components", r.componentCount,
                     r.firstComponent, comps));
    }
    if (r.discardLevels > st.minLevels) {
        raise(format("cannot discard %u levels: some tile-component has only %u", r.discardLevels, st.minLevels));
    }
    st.restriction = r;
    // A count of 0 stands for all components from the first one on: with 4 components and a start
    // of 1 it becomes 3. Readers of the restriction thus see the real count.
    if (st.restriction.componentCount == 0) st.restriction.componentCount = comps - r.firstComponent;
}

// Refers to the stored object, so a later restrict or close changes what the caller sees through
// it.
const Restriction& Codestream::restriction() const {
    state_->requireOpen();
    return state_->restriction;
}

Rect Codestream::componentRect(std::uint32_t c) const {
    state_->requireComponent(c);
    const State& st = *state_;
    const ComponentSiz& cs = st.siz.comps[c];
    const unsigned d = st.restriction.discardLevels;
    auto at = [&](std::uint32_t v, std::uint32_t step) {
        // Subsampling is applied first, then the discarded levels, both rounding up. An edge at
        // 1001 with step 2 and one discarded level becomes 501, then 251.
        return static_cast<std::uint32_t>(ceilShift(ceilDiv(v, step), d));
    };
    return {at(st.siz.x0, cs.dx), at(st.siz.y0, cs.dy), at(st.siz.x1, cs.dx), at(st.siz.y1, cs.dy)};
}

TileRange Codestream::validTiles() const {
    state_->requireOpen();
    return {{0, 0}, state_->siz.tilesX, state_->siz.tilesY};
}

// Intersects the tile's grid cell with the image area, then scales the edges as componentRect
// does. Neighbouring tiles compute their common edge from the same grid value, so they meet
// without gap or overlap.
Rect Codestream::tileRect(TileIndex t, std::uint32_t c) const {
    state_->requireComponent(c);
    const State& st = *state_;
    const Siz& s = st.siz;
    if (t.x >= s.tilesX || t.y >= s.tilesY) raise(format("tile (%u, %u) does not exist", t.x, t.y));
    // 64-bit arithmetic is needed because the far edge of the last tile can exceed 32 bits before
    // it is clipped. With origin 0, tile width 512 and an image from 100 to 1000, tile 0 spans 100
    // to 512 and tile 1 spans 512 to 1000.
    const std::int64_t tx0 = std::max<std::int64_t>(std::int64_t{s.tx0} + std::int64_t{t.x} * s.tw, s.x0);
    const std::int64_t ty0 = std::max<std::int64_t>(std::int64_t{s.ty0} + std::int64_t{t.y} * s.th, s.y0);
    const std::int64_t tx1 = std::min<std::int64_t>(std::int64_t{s.tx0} + (std::int64_t{t.x} + 1) * s.tw, s.x1);
    const std::int64_t ty1 = std::min<std::int64_t>(std::int64_t{s.ty0} + (std::int64_t{t.y} + 1) * s.th, s.y1);
    const ComponentSiz& cs = s.comps[c];
    const unsigned d = st.restriction.discardLevels;
    auto at = [&](std::int64_t v, std::uint32_t step) {
        return static_cast<std::uint32_t>(ceilShift(ceilDiv(v, step), d));
    };
    return {at(tx0, cs.dx), at(ty0, cs.dy), at(tx1, cs.dx), at(ty1, cs.dy)};
}

// Works with or without an open codestream; here the value is only stored.
void Codestream::setMemoryLimit(std::size_t bytes) noexcept { state_->memoryLimit = bytes; }
std::size_t Codestream::memoryLimit() const noexcept { return state_->memoryLimit; }

}  // namespace j2k
