/*
 * Lists a tile's packets in the order they are to be written. PacketOrder drives one Sequencer,
 * which runs once for each progression change and then once over the full ranges with the default
 * progression. The runs share the placed_ flags, so a packet reached again is skipped and keeps
 * its first position, while the last run picks up whatever is left. Take moves the list out and
 * must come last.
 */
#include "PacketOrder.h"

#include <algorithm>
#include <tuple>

namespace j2k::enc::detail {
namespace {

class Sequencer {
public:
    Sequencer(const TileLayout& tile, unsigned layers) : tile_(tile), layers_(layers) {
        // The resolution count of component 0 is used for the whole tile, so the other components
        // must have at least as many. placed_ is flat: resolution r of component c sits at c *
        // resolutions + r.
        const std::size_t resolutions = tile.components.empty() ? 0 : tile.components[0].resolutions.size();
        placed_.resize(tile.components.size() * resolutions);
        for (std::size_t c = 0; c < tile.components.size(); ++c) {
            for (std::size_t r = 0; r < resolutions; ++r) {
                placed_[c * resolutions + r].assign(layers * tile.components[c].resolutions[r].precincts.size(), 0);
            }
        }
        resolutions_ = resolutions;
    }

    // Walks layers [0, layerEnd), resolutions [r0, r1) and components [c0, c1). Ends beyond the
    // tile are clamped, so a resolution end of 33 becomes 6 when there are 6 resolutions; an empty
    // range adds nothing. Layers start at 0 even if an earlier run covered some, because Place
    // drops the repeats.
    void Run(Progression order, unsigned layerEnd, unsigned r0, unsigned r1, unsigned c0, unsigned c1) {
        layerEnd = std::min(layerEnd, layers_);
        r1 = std::min<unsigned>(r1, static_cast<unsigned>(resolutions_));
        c1 = std::min<unsigned>(c1, static_cast<unsigned>(tile_.components.size()));
        if (r0 >= r1 || c0 >= c1 || layerEnd == 0) return;
        switch (order) {
        case Progression::LRCP:
            for (unsigned l = 0; l < layerEnd; ++l)
                for (unsigned r = r0; r < r1; ++r)
                    for (unsigned c = c0; c < c1; ++c)
                        for (uint32_t p = 0; p < Precincts(c, r); ++p) Place(l, r, c, p);
            break;
        case Progression::RLCP:
            for (unsigned r = r0; r < r1; ++r)
                for (unsigned l = 0; l < layerEnd; ++l)
                    for (unsigned c = c0; c < c1; ++c)
                        for (uint32_t p = 0; p < Precincts(c, r); ++p) Place(l, r, c, p);
            break;
        case Progression::RPCL:
            // One sort per resolution keeps resolution outermost; a single sort over the whole
            // range would interleave resolutions by position.
            for (unsigned r = r0; r < r1; ++r) Positional(layerEnd, r, r + 1, c0, c1, Key::PositionComponent);
            break;
        case Progression::PCRL: Positional(layerEnd, r0, r1, c0, c1, Key::PositionComponentResolution); break;
        case Progression::CPRL:
            for (unsigned c = c0; c < c1; ++c) Positional(layerEnd, r0, r1, c, c + 1, Key::PositionResolution);
            break;
        }
    }

    std::vector<PacketId> Take() { return std::move(order_); }

private:
    enum class Key { PositionComponent, PositionComponentResolution, PositionResolution };

    uint32_t Precincts(unsigned c, unsigned r) const {
        return static_cast<uint32_t>(tile_.components[c].resolutions[r].precincts.size());
    }

    void Place(unsigned l, unsigned r, unsigned c, uint32_t p) {
        // One flag per layer and precinct: with 12 precincts, layer 2 of precinct 5 is at 2 * 12 +
        // 5 = 29.
        uint8_t& done = placed_[c * resolutions_ + r][static_cast<std::size_t>(l) * Precincts(c, r) + p];
        if (done) return;
        done = 1;
        order_.push_back(PacketId{static_cast<uint16_t>(l), static_cast<uint8_t>(r), static_cast<uint16_t>(c), p});
    }

    // Precincts visited in order of where they start on the reference grid (row, then column), ties broken by
    // component and resolution as the progression says; layers innermost.
    void Positional(unsigned layerEnd, unsigned r0, unsigned r1, unsigned c0, unsigned c1, Key key) {
        struct Entry {
            int64_t y, x;
            unsigned c, r;
            uint32_t p;
        };
        std::vector<Entry> entries;
        for (unsigned c = c0; c < c1; ++c) {
            for (unsigned r = r0; r < r1; ++r) {
                const ResolutionLayout& res = tile_.components[c].resolutions[r];
                for (uint32_t p = 0; p < res.precincts.size(); ++p) {
                    entries.push_back(Entry{res.precinctRefY[p], res.precinctRefX[p], c, r, p});
                }
            }
        }
        // PositionResolution can leave the component out because CPRL passes one component at a
        // time. The stable sort keeps entries that still tie in precinct index order.
        std::stable_sort(entries.begin(), entries.end(), [key](const Entry& a, const Entry& b) {
            if (key == Key::PositionResolution) return std::tie(a.y, a.x, a.r) < std::tie(b.y, b.x, b.r);
            return std::tie(a.y, a.x, a.c, a.r) < std::tie(b.y, b.x, b.c, b.r);
        });
        for (const Entry& e : entries)
            for (unsigned l = 0; l < layerEnd; ++l) Place(l, e.r, e.c, e.p);
    }

    const TileLayout& tile_;
    unsigned layers_;
    std::size_t resolutions_ = 0;
    std::vector<std::vector<uint8_t>> placed_;
    std::vector<PacketId> order_;
};

}  // namespace

std::vector<PacketId> PacketOrder(const TileLayout& tile, const Params& params) {
    Sequencer s(tile, params.layers);
    for (const ProgressionChange& poc : params.progressionChanges) {
        s.Run(poc.order, poc.layerEnd, poc.resolutionStart, poc.resolutionEnd, poc.componentStart, poc.componentEnd);
    }
    // Without progression changes this run alone yields the whole list.
    s.Run(params.progression, params.layers, 0, params.levels + 1u, 0, static_cast<unsigned>(tile.components.size()));
    return s.Take();
}

}  // namespace j2k::enc::detail
