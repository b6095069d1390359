// The structure of one tile being decoded: tile-components, resolutions, subbands, precincts and
// code-blocks, with the packet data gathered for each code-block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Params.h"
#include "Report.h"
#include "Wavelet.h"

namespace j2k::detail {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct BandModel {
    int orientation = 0;  // t1::Orientation
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t bufX = 0, bufY = 0;  // where the band sits in the component buffer
    int magnitudeBits = 0;             // Mb including the ROI shift
    float halfStep = 0.5f;             // half the quantisation step (irreversible path)
};

struct ResolutionModel {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint8_t ppx = 15, ppy = 15;  // precinct exponents in resolution coordinates
    std::uint8_t cbw = 6, cbh = 6;    // code-block exponents in band coordinates
    std::int64_t px0 = 0, py0 = 0;    // absolute index of the first precinct column and row
    std::uint32_t npx = 0, npy = 0;
    std::uint32_t precinctBase = 0;  // first slot in TileModel::slots
    int bandCount = 0;
    BandModel bands[3];

    std::uint32_t precinctCount() const { return npx * npy; }
};

struct ComponentModel {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t levels = 0;
    std::uint8_t blockStyle = 0;
    std::uint8_t roiShift = 0;
    bool reversible = true;
    std::uint32_t kernel = 0;      // index into TileWorkspace::kernels (irreversible path)
    std::uint32_t resBase = 0;     // first entry in TileModel::resolutions
    bool needed = false;           // inside the restriction
    std::uint32_t decodedRes = 0;  // the resolution delivered (levels - discarded levels)
    // The decoded samples (valid for needed components after decoding).
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
    std::uint32_t buffer = 0;  // index of the workspace buffer
};

// Per precinct: the next layer the progression delivers, and its state once a packet arrived.
struct PrecinctSlot {
    std::uint32_t state = kNone;
    std::uint32_t nextLayer = 0;
};

struct PrecinctBand {
    std::uint32_t cbx0 = 0, cby0 = 0;  // first code-block (absolute grid indexes)
    std::uint32_t ncbx = 0, ncby = 0;
    std::uint32_t firstBlock = 0;
    std::uint32_t inclusionTree = 0;  // first tag-tree node
    std::uint32_t zeroPlaneTree = 0;
};

struct PrecinctState {
    PrecinctBand bands[3];
};

struct CodeBlockState {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // band coordinates
    std::uint32_t firstChunk = kNone, lastChunk = kNone;
    std::uint32_t firstSegment = kNone, lastSegment = kNone;
    std::uint32_t totalPasses = 0;  // passes signalled so far (all layers)
    std::uint32_t passes = 0;       // passes kept (layers within the limit)
    std::uint32_t bytes = 0;        // bytes kept
    std::uint8_t zeroPlanes = 0;
    std::uint8_t lblock = 3;
    bool included = false;
};

struct Chunk {
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t next;
};

struct SegmentRecord {
    std::uint32_t length;
    std::uint32_t passes;
    std::uint32_t next;
};

struct TagNode {
    std::uint32_t value;  // known value, or kNone
    std::uint32_t low;    // current lower bound
};

// One unit of tier-1 work: a code-block to decode, or (block == kNone) a band area to clear.
struct BlockTask {
    std::uint32_t comp;
    std::uint8_t res;
    std::uint8_t band;
    std::uint32_t block;
    std::uint32_t x0, y0, x1, y1;  // band coordinates
    std::uint32_t bytes;           // for ordering: largest first
};

// One unit of synthesis or conversion work: rows or columns [a, b) of a component.
struct RangeTask {
    std::uint32_t comp;
    std::uint32_t a, b;
};

// Storage for sample buffers, reused between tiles: 64-byte aligned; large buffers are mapped
// on 2 MiB boundaries and asked to be backed by huge pages, so that a fresh process takes a few
// page faults for them instead of one per 4 KiB.
class SampleBuffer {
public:
    SampleBuffer() = default;
    ~SampleBuffer() { release(); }
    SampleBuffer(SampleBuffer&& o) noexcept : data_(o.data_), bytes_(o.bytes_), map_(o.map_), mapBytes_(o.mapBytes_) {
        o.data_ = o.map_ = nullptr;
        o.bytes_ = o.mapBytes_ = 0;
    }
    SampleBuffer& operator=(SampleBuffer&&) = delete;
    SampleBuffer(const SampleBuffer&) = delete;

    void* get() const noexcept { return data_; }
    // Makes at least n bytes available; the contents are not kept.
    void reserve(std::size_t n);

private:
    void release() noexcept;
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    void* map_ = nullptr;  // the whole mapping, when mapped
    std::size_t mapBytes_ = 0;
};

// Working memory of the tile decodes of one Codestream, kept between tiles and frames.
struct TileWorkspace {
    std::vector<ComponentModel> components;
    std::vector<ResolutionModel> resolutions;
    std::vector<PrecinctSlot> slots;
    std::vector<PrecinctState> precincts;
    std::vector<CodeBlockState> blocks;
    std::vector<Chunk> chunks;
    std::vector<SegmentRecord> segments;
    std::vector<TagNode> nodes;
    std::vector<std::uint8_t> tileData;     // the tile-parts' data joined, when there are several
    std::vector<std::uint8_t> headerBytes;  // packet headers from PPM or PPT
    std::vector<SynthesisKernel> kernels;
    std::vector<BlockTask> blockTasks;
    std::vector<RangeTask> rangeTasks;
    // Decoded samples, one per needed component; the last synthesis level converts them in place
    // into the output rows.
    std::vector<SampleBuffer> buffers;
    std::size_t charged = 0;  // bytes counted against the memory limit
    std::size_t limit = 0;

    void reset(std::size_t memoryLimit) {
        components.clear();
        resolutions.clear();
        slots.clear();
        precincts.clear();
        blocks.clear();
        chunks.clear();
        segments.clear();
        nodes.clear();
        tileData.clear();
        headerBytes.clear();
        kernels.clear();
        blockTasks.clear();
        rangeTasks.clear();
        charged = 0;
        limit = memoryLimit;
    }

    // Counts `bytes` more against the limit; throws when it would be exceeded.
    void charge(std::uint64_t bytes) {
        if (bytes > limit || charged > limit - bytes) {
            raise(format("decoding the tile needs more than the memory limit of %zu bytes", limit));
        }
        charged += static_cast<std::size_t>(bytes);
    }

    template <class T>
    std::uint32_t grow(std::vector<T>& v, std::uint64_t count) {
        if (count > 0xFFFFFFF0u - v.size()) raise("tile structure is too large");
        charge(count * sizeof(T));
        const std::uint32_t first = static_cast<std::uint32_t>(v.size());
        v.resize(v.size() + static_cast<std::size_t>(count));
        return first;
    }
};

}  // namespace j2k::detail
