#pragma once
// Packet-header converter: re-codes the legacy packet headers of version-4 frames, whose code-block
// Lblock state starts at 4, into standard JPEG 2000 packet headers, whose Lblock state starts at 3.
//
// Geometry: one precinct per resolution, code-blocks of 128 x 32 samples, partitioned as a standard
// decoder partitions them. All state lives in a PacketHeaderEnv owned by the caller, so several
// conversions may run at once on different environments. Nothing trusts the legacy header: every
// read and write is bounded and any breach refuses the packet.
//
// Use: setup_env per tile; then, per packet in the tile's order (layer 0 of a precinct before its
// other layers), epk_decode_layer_packet with the precinct of the packet's resolution; the packet
// body of the answered length follows the header on both sides and is copied by the caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace D3UZIR {

// Tile geometry of the converter.
struct J2KPAR {
    std::uint32_t width = 0;     // tile width in component samples
    std::uint32_t height = 0;    // tile height in component samples
    std::uint32_t x_offset = 0;  // tile position on the component grid
    std::uint32_t y_offset = 0;
    std::uint32_t levels = 0;      // decomposition levels, at most kMaxLevels
    std::uint32_t order_flag = 0;  // 1: packets resolution by resolution, 0: layer by layer (caller only)
    std::uint32_t layers = 0;      // quality layers (caller only)
};

constexpr std::uint32_t kMaxLevels = 5;
constexpr std::uint32_t kCodeBlockWidthExponent = 7;   // 128 samples (COD width field 5)
constexpr std::uint32_t kCodeBlockHeightExponent = 5;  // 32 samples (COD height field 3)
constexpr std::uint32_t kPrecinctExponent = 15;        // default precincts: no precinct sizes in COD
constexpr std::uint32_t kMaxGridSide = 64;             // code-blocks on a band side a tag tree holds
constexpr std::uint32_t kMaxTagTreeLevels = 6;
constexpr std::uint32_t kMaxLayer = 65534;  // highest layer index (16-bit layer count)
constexpr std::uint32_t kLegacyLblock = 4;
constexpr std::uint32_t kMaxLengthBits = 32;

// A tag tree node: `low` is the current lower bound of its value, and its value once `known`.
struct TAGNODE {
    std::uint32_t low = 0;
    bool known = false;
};

// A tag tree over a band's code-block grid: level 0 holds the leaves, level `levels` the root.
struct TAGTREE {
    std::uint32_t levels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t capacity_width = 0;  // grid the node arrays were sized for
    std::uint32_t capacity_height = 0;
    std::array<std::vector<TAGNODE>, kMaxTagTreeLevels + 1> nodes;
};

// One band of a precinct.
struct PRBAND {
    std::uint8_t width = 0;  // in code-blocks
    std::uint8_t height = 0;
    std::uint16_t count = 0;
    std::unique_ptr<TAGTREE> inclusion;
    std::unique_ptr<TAGTREE> zero_planes;
    std::uint16_t first = 0;  // index of its first code-block in the precinct's per-block state
};

// One resolution's precinct: its bands and the per-code-block state carried from layer to layer.
struct PRDESC {
    std::uint8_t band_count = 0;
    std::uint16_t block_count = 0;
    std::array<PRBAND, 3> bands;
    // Storage: block_count Lblock bytes, then block_count included-before flags.
    std::vector<std::uint8_t> storage;

    bool Allocated() const { return band_count != 0; }
    std::uint8_t* Lblock() { return storage.data(); }
    std::uint8_t* Included() { return storage.data() + block_count; }
};

// The descriptors of one tile, indexed by resolution 0 to levels.
class PacketHeaderEnv {
public:
    PacketHeaderEnv() = default;
    PacketHeaderEnv(const PacketHeaderEnv&) = delete;
    PacketHeaderEnv& operator=(const PacketHeaderEnv&) = delete;
    ~PacketHeaderEnv();

    // The precinct of resolution r; null when r is past the levels set up.
    PRDESC* Precinct(std::uint32_t r);

    std::array<PRDESC, kMaxLevels + 1> ImgPrecinct;
    std::uint32_t resolutions = 0;  // resolutions set up (levels + 1), 0 when torn down
};

// Describes every resolution's precinct of the tile. False, with everything released, when the tile
// has more than kMaxLevels levels, a resolution is empty or spans more than one precinct, the tile
// leaves the 32-bit grid, a band has more than kMaxGridSide code-blocks on a side, or memory runs out.
bool setup_env(PacketHeaderEnv* env, const J2KPAR* par);
void teardown_env(PacketHeaderEnv* env);

// Converts one packet header of `layer` of p's precinct. On true: `consumed` and `written` are the
// header lengths on each side and `body` the packet body length, which fits in what is left of both
// the source and the destination after the headers. False on any malformed or unbounded header
// (the outputs are then 0); the frame must then be refused.
bool epk_decode_layer_packet(PRDESC* p, std::uint32_t* consumed, std::uint32_t* written,
                             std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                             std::uint32_t layer, std::uint32_t* body);

// Precinct storage. band_count is 1 or 3; sides at most kMaxGridSide. False leaves p released.
bool ptb_allocate_precinct(PRDESC* p, std::uint32_t band_count, const std::uint16_t widths[],
                           const std::uint16_t heights[]);
void ptb_free_precinct(PRDESC* p);
// Layer-0 reset: both tag trees of every band cleared, every Lblock 4, no code-block included.
void ptb_dec_initialize(PRDESC* p);

// Tag trees.
std::unique_ptr<TAGTREE> tgt_alloc(std::uint32_t width, std::uint32_t height);
bool tgt_map_2(TAGTREE* a, TAGTREE* b, std::uint32_t width, std::uint32_t height);
void tgd_init_2(TAGTREE* a, TAGTREE* b);
void tgt_free(std::unique_ptr<TAGTREE>& tree);

}  // namespace D3UZIR
