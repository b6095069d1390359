/*
 * Rewrites JPEG 2000 packet headers from one code-block length state to another, copying the bits
 * unchanged except for a longer Lblock increment at a block's first inclusion. setup_env computes
 * the code-block grid of each resolution and allocates one precinct for it, with two tag trees per
 * band and two state bytes per block. epk_decode_layer_packet then walks the blocks of one
 * precinct for one layer. Trees and state bytes carry over between calls, so a precinct's layers
 * must come in order from 0, which resets them.
 */
#include "core/PacketHeader.h"

#include "core/PacketBits.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <limits>
#include <new>

namespace D3UZIR {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kGridLimit = u64{1} << 32;

// Divides by 2^shift and rounds up: 5 with shift 2 gives (5 + 3) >> 2 = 2.
u64 CeilShift(u64 value, u32 shift) { return (value + ((u64{1} << shift) - 1)) >> shift; }

// Half-open interval along one axis.
struct Interval {
    u64 start = 0;
    u64 end = 0;
    bool Empty() const { return end <= start; }
};

// A subband's interval at decomposition level `level` (0: the tile-component itself) of the
// tile-component interval c; `high` selects the high-pass side: ceil((c - 2^(level-1) * high) / 2^level).
Interval BandInterval(Interval c, u32 level, bool high) {
    if (level == 0) {
        return c;
    }
    const u64 shift = high ? (u64{1} << (level - 1)) : 0;
    // The guard keeps the unsigned subtraction from wrapping; for such v the exact quotient lies
    // between -1/2 and 0, so its ceiling is 0. An interval [0, 5) at level 1 splits into low [0,
    // 3) and high [0, 2), five samples in all.
    auto map = [&](u64 v) { return v <= shift ? u64{0} : CeilShift(v - shift, level); };
    return {map(c.start), map(c.end)};
}

// Code-blocks of 2^exponent samples anchored at multiples of 2^exponent; an empty band has none.
u64 BlockCount(Interval band, u32 exponent) {
    if (band.Empty()) {
        return 0;
    }
    // The start rounds down and the end rounds up, so partly covered blocks count. With exponent
    // 6, [60, 130) gives 3 - 0 = 3 blocks.
    return CeilShift(band.end, exponent) - (band.start >> exponent);
}

// The precinct grid is anchored at 0, so even a short interval fails when it crosses a multiple of
// the precinct size.
bool HasOnePrecinct(Interval resolution) {
    return !resolution.Empty() && BlockCount(resolution, kPrecinctExponent) == 1;
}

// Counts the halvings until one root node covers the grid: a side of 5 needs 3, a side of 0 or 1
// needs none.
u32 TreeLevels(u32 width, u32 height) {
    const u32 side = std::max(width, height);
    u32 levels = 0;
    while ((u32{1} << levels) < side) {
        ++levels;
    }
    return levels;
}

// Decodes whether the leaf (x, y) of the tree has a value below the threshold, as a standard
// decoder does, and copies every bit read to the sink. False when the source fails.
bool DecodeTag(TAGTREE& tree, u32 x, u32 y, u32 threshold, bit_source& in, bitsink& out, bool* below) {
    u32 low = 0;
    // Walks from the root to the leaf, carrying the lower bound down because a child is never
    // below its parent. A 0 bit raises the bound by one and a 1 bit settles the value. With
    // threshold 3 and two levels, bits 0, 1 settle the root at 1; the leaf then starts at 1, and
    // 0, 0 lift it to 3, so the answer is "not below".
    for (u32 level = tree.levels + 1; level-- > 0;) {
        const u64 width = CeilShift(tree.width, level);
        TAGNODE& node = tree.nodes[level][(y >> level) * width + (x >> level)];
        // The parent may have risen through another leaf since this node was last visited.
        if (!node.known && node.low < low) {
            node.low = low;
        }
        low = node.low;
        while (low < threshold && !node.known) {
            const u32 bit = in.ReadBit();
            // Checked before the copy because a failed source keeps returning 0, which would be
            // written out and, with a huge threshold, keep the loop running.
            if (in.Failed()) {
                return false;
            }
            out.WriteBit(bit);
            if (bit != 0) {
                node.known = true;
            } else {
                ++low;
            }
        }
        // Kept so that a later call with a higher threshold resumes here and reads only new bits.
        node.low = low;
    }
    const TAGNODE& leaf = tree.nodes[0][static_cast<u64>(y) * tree.width + x];
    *below = leaf.known && leaf.low < threshold;
    return true;
}

u32 CopyBits(bit_source& in, bitsink& out, u32 count) {
    const u32 value = in.ReadBits(count);
    out.WriteBits(value, count);
    return value;
}

// Number of coding passes: codewords of 1, 2, 4, 9 or 16 bits, copied unchanged.
u32 CopyPassCount(bit_source& in, bitsink& out) {
    if (CopyBits(in, out, 1) == 0) {
        return 1;
    }
    if (CopyBits(in, out, 1) == 0) {
        return 2;
    }
    // A field of all ones leads on to the next, wider field: two bits give 3 to 5, five bits 6 to
    // 36 and seven bits 37 to 164. So 1111 00010 means 6 + 2 = 8 passes.
    u32 v = CopyBits(in, out, 2);
    if (v != 3) {
        return 3 + v;
    }
    v = CopyBits(in, out, 5);
    if (v != 31) {
        return 6 + v;
    }
    return 37 + CopyBits(in, out, 7);
}

// One code-block's contribution to the packet; false on any breach.
bool ConvertCodeBlock(PRBAND& band, PRDESC& p, u32 index, u32 layer, bit_source& in, bitsink& out, u64* body) {
    const u32 x = index % band.width;
    const u32 y = index / band.width;
    std::uint8_t& lblock = p.Lblock()[band.first + index];
    std::uint8_t& includedBefore = p.Included()[band.first + index];

    bool included = false;
    // A block included in an earlier layer spends a single bit. Before that, the inclusion tree
    // holds the first layer that includes the block, so "below layer + 1" means included by now.
    if (includedBefore != 0) {
        included = CopyBits(in, out, 1) != 0;
    } else if (!DecodeTag(*band.inclusion, x, y, layer + 1, in, out, &included)) {
        return false;
    }
    if (in.Failed() || !included) {
        // A block left out of this layer is a valid outcome and adds nothing to the body.
        return !in.Failed();
    }

    const bool first = includedBefore == 0;
    if (first) {
        bool known = false;
        // The largest threshold makes the walk go on until the leaf's value is settled. The value
        // itself is not used; decoding it finds where its bits end so that they can be copied.
        if (!DecodeTag(*band.zero_planes, x, y, std::numeric_limits<u32>::max(), in, out, &known) || !known) {
            return false;
        }
        // This is a reference into the precinct's storage, so later layers take the one-bit path.
        includedBefore = 1;
    }

    const u32 passes = CopyPassCount(in, out);

    // Lblock increment: k one bits and a zero. The standard state starts one lower, so a first
    // inclusion carries one more one bit; afterwards both states are equal.
    u32 k = 0;
    // These bits are read without being copied, because the run is written anew below. A failed
    // source reads as 0 and ends the loop, hence the check after it.
    while (in.ReadBit() != 0) {
        ++k;
        if (lblock + k > kMaxLengthBits) {
            return false;
        }
    }
    if (in.Failed()) {
        return false;
    }
    // With k = 2 the source holds 110; a first inclusion writes 1110 and a later one writes 110.
    out.WriteBits(0xFFFFFFFFu, first ? k + 1 : k);
    out.WriteBit(0);
    lblock = static_cast<std::uint8_t>(lblock + k);

    // The length field widens by the whole part of log2(passes): 5 passes with an lblock of 4 take
    // 4 + 3 - 1 = 6 bits.
    const u32 lengthBits = lblock + static_cast<u32>(std::bit_width(passes)) - 1;
    if (lengthBits > kMaxLengthBits) {
        return false;
    }
    *body += CopyBits(in, out, lengthBits);
    return !in.Failed() && !out.Failed();
}

}  // namespace

PacketHeaderEnv::~PacketHeaderEnv() { teardown_env(this); }

// resolutions is 0 after a teardown or a failed setup, so every index then gives null.
PRDESC* PacketHeaderEnv::Precinct(std::uint32_t r) { return r < resolutions ? &ImgPrecinct[r] : nullptr; }

std::unique_ptr<TAGTREE> tgt_alloc(std::uint32_t width, std::uint32_t height) {
    if (width > kMaxGridSide || height > kMaxGridSide) {
        return nullptr;
    }
    try {
        auto tree = std::make_unique<TAGTREE>();
        tree->capacity_width = width;
        tree->capacity_height = height;
        if (width != 0 && height != 0) {
            const u32 levels = TreeLevels(width, height);
            for (u32 level = 0; level <= levels; ++level) {
                // Each level halves both sides, rounding up: a 5 by 3 grid takes 15 + 6 + 2 + 1 =
                // 24 nodes. A grid with a zero side gets none.
                tree->nodes[level].resize(CeilShift(width, level) * CeilShift(height, level));
            }
        }
        tgt_map_2(tree.get(), nullptr, width, height);
        return tree;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Both trees are checked before either is changed, so a refusal leaves the pair as it was. Nodes
// are not cleared, and a new width changes where each one is found, so tgd_init_2 has to follow
// when a used tree is resized.
bool tgt_map_2(TAGTREE* a, TAGTREE* b, std::uint32_t width, std::uint32_t height) {
    for (TAGTREE* tree : {a, b}) {
        if (tree != nullptr && (width > tree->capacity_width || height > tree->capacity_height)) {
            return false;
        }
    }
    for (TAGTREE* tree : {a, b}) {
        if (tree != nullptr) {
            tree->width = width;
            tree->height = height;
            tree->levels = (width == 0 || height == 0) ? 0 : TreeLevels(width, height);
        }
    }
    return true;
}

void tgd_init_2(TAGTREE* a, TAGTREE* b) {
    for (TAGTREE* tree : {a, b}) {
        if (tree != nullptr) {
            // Covers the full allocated capacity, not just the part mapped at present.
            for (auto& level : tree->nodes) {
                std::fill(level.begin(), level.end(), TAGNODE{});
            }
        }
    }
}

void tgt_free(std::unique_ptr<TAGTREE>& tree) { tree.reset(); }

void ptb_free_precinct(PRDESC* p) {
    if (p == nullptr) {
        return;
    }
    for (PRBAND& band : p->bands) {
        tgt_free(band.inclusion);
        tgt_free(band.zero_planes);
        band = PRBAND{};
    }
    p->storage.clear();
    // clear() alone would keep the memory.
    p->storage.shrink_to_fit();
    p->band_count = 0;
    p->block_count = 0;
}

bool ptb_allocate_precinct(PRDESC* p, std::uint32_t band_count, const std::uint16_t widths[],
                           const std::uint16_t heights[]) {
    if (p == nullptr) {
        return false;
    }
    // The old contents go before the arguments are checked, so a refused call loses them too.
    ptb_free_precinct(p);
    if ((band_count != 1 && band_count != 3) || widths == nullptr || heights == nullptr) {
        return false;
    }
    u32 total = 0;
    for (u32 b = 0; b < band_count; ++b) {
        if (widths[b] > kMaxGridSide || heights[b] > kMaxGridSide) {
            return false;
        }
        PRBAND& band = p->bands[b];
        band.width = static_cast<std::uint8_t>(widths[b]);
        band.height = static_cast<std::uint8_t>(heights[b]);
        band.count = static_cast<std::uint16_t>(widths[b] * heights[b]);
        // The bands share one run of block indexes: three bands of 2 by 2 blocks start at 0, 4 and
        // 8.
        band.first = static_cast<std::uint16_t>(total);
        band.inclusion = tgt_alloc(widths[b], heights[b]);
        band.zero_planes = tgt_alloc(widths[b], heights[b]);
        if (!band.inclusion || !band.zero_planes) {
            ptb_free_precinct(p);
            return false;
        }
        total += band.count;
    }
    try {
        // One byte per block for Lblock and one for the included flag.
        p->storage.assign(2 * static_cast<std::size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        ptb_free_precinct(p);
        return false;
    }
    p->block_count = static_cast<std::uint16_t>(total);
    p->band_count = static_cast<std::uint8_t>(band_count);
    // Runs last because it reads the counts set just above.
    ptb_dec_initialize(p);
    return true;
}

// Returns the precinct to its state before layer 0: trees unread, no block included, lengths at
// their starting width. The allocation is kept.
void ptb_dec_initialize(PRDESC* p) {
    if (p == nullptr || !p->Allocated()) {
        return;
    }
    for (u32 b = 0; b < p->band_count; ++b) {
        PRBAND& band = p->bands[b];
        tgt_map_2(band.inclusion.get(), band.zero_planes.get(), band.width, band.height);
        tgd_init_2(band.inclusion.get(), band.zero_planes.get());
    }
    std::fill(p->Lblock(), p->Lblock() + p->block_count, static_cast<std::uint8_t>(kLegacyLblock));
    std::fill(p->Included(), p->Included() + p->block_count, std::uint8_t{0});
}

void teardown_env(PacketHeaderEnv* env) {
    if (env == nullptr) {
        return;
    }
    for (PRDESC& p : env->ImgPrecinct) {
        ptb_free_precinct(&p);
    }
    env->resolutions = 0;
}

bool setup_env(PacketHeaderEnv* env, const J2KPAR* par) {
    if (env == nullptr) {
        return false;
    }
    teardown_env(env);
    if (par == nullptr || par->levels > kMaxLevels) {
        return false;
    }
    // Added in 64 bits, so an oversized offset plus width meets the limit check below instead of
    // wrapping round.
    const Interval tileX{par->x_offset, u64{par->x_offset} + par->width};
    const Interval tileY{par->y_offset, u64{par->y_offset} + par->height};
    if (tileX.end >= kGridLimit || tileY.end >= kGridLimit) {
        return false;
    }
    const u32 levels = par->levels;
    for (u32 r = 0; r <= levels; ++r) {
        // Resolution r is the low-pass band after levels - r decompositions; it has to be
        // non-empty and lie in one precinct on both axes.
        if (!HasOnePrecinct(BandInterval(tileX, levels - r, false)) ||
            !HasOnePrecinct(BandInterval(tileY, levels - r, false))) {
            teardown_env(env);
            return false;
        }
        // Resolution 0 is the lowest band; resolution r adds HL, LH and HH of level levels + 1 - r.
        const u32 level = r == 0 ? levels : levels + 1 - r;
        // With 5 levels, resolutions 0 and 1 both take their bands from level 5, and resolution 5
        // takes them from level 1.
        const bool bandHighX[3] = {true, false, true};
        const bool bandHighY[3] = {false, true, true};
        const u32 bandCount = r == 0 ? 1 : 3;
        std::uint16_t widths[3] = {};
        std::uint16_t heights[3] = {};
        for (u32 b = 0; b < bandCount; ++b) {
            const bool highX = r != 0 && bandHighX[b];
            const bool highY = r != 0 && bandHighY[b];
            const u64 columns = BlockCount(BandInterval(tileX, level, highX), kCodeBlockWidthExponent);
            const u64 rows = BlockCount(BandInterval(tileY, level, highY), kCodeBlockHeightExponent);
            // Tested on the 64-bit counts, before the casts below could cut them down. Zero is
            // allowed: a band may be empty.
            if (columns > kMaxGridSide || rows > kMaxGridSide) {
                teardown_env(env);
                return false;
            }
            widths[b] = static_cast<std::uint16_t>(columns);
            heights[b] = static_cast<std::uint16_t>(rows);
        }
        if (!ptb_allocate_precinct(&env->ImgPrecinct[r], bandCount, widths, heights)) {
            teardown_env(env);
            return false;
        }
    }
    // Set only once every precinct is allocated, since Precinct() hands them out by this count.
    env->resolutions = levels + 1;
    return true;
}

bool epk_decode_layer_packet(PRDESC* p, std::uint32_t* consumed, std::uint32_t* written,
                             std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                             std::uint32_t layer, std::uint32_t* body) {
    // The results are zeroed first and set only on success, so a failed call leaves 0 in each one
    // supplied.
    if (consumed != nullptr) {
        *consumed = 0;
    }
    if (written != nullptr) {
        *written = 0;
    }
    if (body != nullptr) {
        *body = 0;
    }
    if (p == nullptr || consumed == nullptr || written == nullptr || body == nullptr || !p->Allocated() ||
        layer > kMaxLayer) {
        return false;
    }
    constexpr std::size_t kMaxSpan = std::numeric_limits<u32>::max();
    // The results are 32-bit, so longer spans are clipped to what these can express.
    source = source.first(std::min(source.size(), kMaxSpan));
    destination = destination.first(std::min(destination.size(), kMaxSpan));

    if (layer == 0) {
        ptb_dec_initialize(p);
    }
    bit_source in(source);
    bitsink out(destination);
    // Summed in 64 bits so that many long blocks cannot wrap the total before it is compared with
    // the space left.
    u64 bodyLength = 0;

    // A 0 bit marks an empty packet: its header is one byte on each side and its body is 0.
    const u32 nonEmpty = CopyBits(in, out, 1);
    if (nonEmpty != 0) {
        for (u32 b = 0; b < p->band_count; ++b) {
            PRBAND& band = p->bands[b];
            for (u32 i = 0; i < band.count; ++i) {
                if (!ConvertCodeBlock(band, *p, i, layer, in, out, &bodyLength)) {
                    // Trees and state bytes already advanced stay so; repeating the layer would
                    // start from altered state.
                    return false;
                }
            }
        }
    }
    // Both calls may add a byte to the counts, so they come before the counts are read.
    in.Finish();
    out.Flush();
    if (in.Failed() || out.Failed()) {
        return false;
    }
    const u64 headerIn = in.BytesConsumed();
    const u64 headerOut = out.bsn_tell();
    // The body is not copied here, only checked to fit after the header on both sides. The output
    // header can be longer than the input one, so the two offsets differ.
    if (bodyLength > source.size() - headerIn || bodyLength > destination.size() - headerOut) {
        return false;
    }
    *consumed = static_cast<u32>(headerIn);
    *written = static_cast<u32>(headerOut);
    *body = static_cast<u32>(bodyLength);
    return true;
}

}  // namespace D3UZIR
