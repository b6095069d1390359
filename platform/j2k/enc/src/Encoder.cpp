/*
 * Encodes an image into JPEG 2000 packets, tile by tile, and joins them into a codestream on
 * request. A run checks the input, lays out the tiles, transforms each tile-component, codes each
 * code-block on its own, and then chooses how many coding passes of each block go into each layer.
 * The blocks of the whole image share one running number, and the arrays of coded blocks, weights,
 * zero planes and layer passes are all indexed by it. Coding must come before the guard bits are
 * settled, and these before packets are written, because packet headers signal the bit-planes a
 * block lacks against its band.
 */
#include "j2kenc/Encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "BlockCoder.h"
#include "Layout.h"
#include "Markers.h"
#include "PacketOrder.h"
#include "PacketWriter.h"
#include "Parallel.h"
#include "Quantizer.h"
#include "RateAllocator.h"
#include "Wavelet.h"

namespace j2k::enc {

using namespace detail;

namespace {

// A ceiling only: index planes and fraction bits share 31 bits, so a band of 28 planes keeps 3.
constexpr unsigned kMaxFractionBits = 6;  // bits kept below the quantisation index of irreversible coefficients

void Require(bool ok, const std::string& what) {
    if (!ok) throw EncodeError(what);
}

void ValidateImage(const Image& image) {
    Require(image.width > 0 && image.height > 0, "image has no samples");
    Require(!image.components.empty() && image.components.size() <= 16384, "image needs 1 to 16384 components");
    Require(image.bitDepth >= 1 && image.bitDepth <= 16, "bit depth must be 1 to 16");
    for (const Plane& p : image.components) {
        Require(p.samples != nullptr, "component without samples");
        // The stride counts samples, not bytes, as it is added to a uint16_t pointer. The signed
        // comparison also turns down negative strides.
        Require(p.stride >= static_cast<std::ptrdiff_t>(image.width), "component stride below the width");
    }
}

void ValidateParams(const Params& p, const Image& image) {
    Require(p.levels <= 16, "decomposition levels must be 0 to 16");
    // A sum of 12 means at most 4096 samples in a block: 64 by 64 passes (6 + 6), 128 by 64 does
    // not (7 + 6).
    Require(p.codeBlockWidthExp >= 2 && p.codeBlockWidthExp <= 10 && p.codeBlockHeightExp >= 2 &&
                p.codeBlockHeightExp <= 10 && p.codeBlockWidthExp + p.codeBlockHeightExp <= 12,
            "code-block exponents must be 2 to 10 with a sum of at most 12");
    Require((p.codeBlockStyle & ~CodeBlockStyle::All) == 0, "code-block style may only use bits 0x02, 0x04, 0x08");
    Require(p.layers >= 1, "at least one layer");
    Require(static_cast<unsigned>(p.progression) <= 4, "unknown progression order");
    // Above resolution 0 the layout takes 1 off the precinct exponents to get the precinct's size
    // in a subband, so 0 would go below zero there. Without a precinct list there is nothing to
    // check.
    for (unsigned r = 1; r <= p.levels && !p.precincts.empty(); ++r) {
        const uint8_t b = PrecinctByte(p, r);
        Require((b & 0x0F) >= 1 && (b >> 4) >= 1, "precinct exponents above resolution 0 must be at least 1");
    }
    for (const ProgressionChange& c : p.progressionChanges) {
        Require(static_cast<unsigned>(c.order) <= 4, "unknown progression order in a progression change");
        Require(c.resolutionStart < c.resolutionEnd && c.componentStart < c.componentEnd && c.layerEnd >= 1,
                "empty progression change");
        Require(c.resolutionEnd <= 33, "progression change resolution end above 33");
    }
    Require(p.progressionChanges.size() <= 255, "at most 255 progression changes");
    const uint64_t tw = p.tileWidth ? p.tileWidth : image.width;
    const uint64_t th = p.tileHeight ? p.tileHeight : image.height;
    // Rounded up in 64 bits: a width of 1000 with tiles of 300 gives 1299 / 300 = 4 columns. The
    // limit of 65535 keeps tile numbers within the uint16_t used for tile-parts.
    const uint64_t tiles = ((image.width + tw - 1) / tw) * ((image.height + th - 1) / th);
    Require(tiles <= 65535, "at most 65535 tiles");
    Require(p.componentQuantization.empty() || p.componentQuantization.size() == image.components.size(),
            "componentQuantization needs one entry per component");
    Require(p.layerBytes.empty() || p.layerBytes.size() == p.layers, "layerBytes needs one entry per layer");
    // The sizes are cumulative, so they must grow strictly. Zero means no limit and may only come
    // last: 1000, 5000, 0 passes, while 1000, 0, 5000 fails at the zero.
    for (std::size_t l = 0; l + 1 < p.layerBytes.size(); ++l) {
        Require(p.layerBytes[l] > 0 && (p.layerBytes[l + 1] == 0 || p.layerBytes[l] < p.layerBytes[l + 1]),
                "layerBytes must increase (the last entry may be 0)");
    }
    // Codestream() stores the index and count of tile-parts in uint8_t.
    Require(p.tileParts != TileParts::OnePerComponent || image.components.size() <= 255,
            "one tile-part per component needs at most 255 components");
}

}  // namespace

// State of one encoding run. Image and parameters are held by reference and must outlive it. Jobs,
// tiles and the clamp count are added to without a reset, so an object serves for a single Run().
class EncoderCore {
public:
    EncoderCore(const Image& image, const Params& params) : image_(image), params_(params) {}

    Encoded Run() {
        ValidateImage(image_);
        ValidateParams(params_, image_);
        components_ = static_cast<unsigned>(image_.components.size());
        ResolveQuantizations();
        BuildLayouts();
        TransformAndCode();
        FixGuardBits();
        Allocate();
        Encoded result;
        // Written after FixGuardBits(), which may have raised the guard bits in quantization_.
        result.mainHeader_ = WriteMainHeader(params_, Facts(), quantization_);
        result.quantization_ = quantization_;
        result.components_ = static_cast<uint16_t>(components_);
        result.tileParts_ = params_.tileParts;
        result.tlm_ = params_.tlm;
        result.clamped_ = clamped_;
        result.tiles_.resize(tiles_.size());
        for (std::size_t t = 0; t < tiles_.size(); ++t) {
            result.tiles_[t].data = std::move(packets_[t].data);
            result.tiles_[t].packets = std::move(packets_[t].packets);
        }
        return result;
    }

private:
    // Only one of the two vectors is filled, depending on the transform. After the transform it
    // holds all subbands of the tile-component, each at its bufferX and bufferY.
    struct TileComponentBuffer {
        std::vector<int32_t> ints;
        std::vector<float> floats;
        std::size_t stride = 0;
    };
    // One code-block to be coded. Its bounds are half-open and already cut to the band, so blocks
    // at a band's edge can be smaller than the nominal size.
    struct BlockJob {
        uint32_t tile;
        uint16_t component;
        uint8_t resolution;
        uint8_t band;
        int64_t x0, y0, x1, y1;  // band coordinates
    };

    HeaderFacts Facts() const {
        return HeaderFacts{image_.width, image_.height, static_cast<uint16_t>(components_), image_.bitDepth};
    }

    bool Reversible() const { return params_.transform == Transform::Reversible53; }

    void ResolveQuantizations() {
        quantization_.resize(components_);
        for (unsigned c = 0; c < components_; ++c) {
            const Quantization& q =
                params_.componentQuantization.empty() ? params_.quantization : params_.componentQuantization[c];
            quantization_[c] = ResolveQuantization(q, params_.transform, params_.levels, image_.bitDepth);
        }
    }

    // Computed at each call, not cached, so that calls after FixGuardBits() see the raised guard
    // bits.
    SubbandQuant BandQuant(unsigned component, const BandLayout& band) const {
        return SubbandQuantization(quantization_[component], band.orientation, band.level, params_.levels,
                                   image_.bitDepth);
    }

    // Numbers the blocks of the image by tile, component, resolution, band, row and column, the
    // order in which the layout counts firstBlock. That lets a block be found from its base, its
    // band and its position.
    void BuildLayouts() {
        const uint64_t tw = params_.tileWidth ? params_.tileWidth : image_.width;
        const uint64_t th = params_.tileHeight ? params_.tileHeight : image_.height;
        const uint32_t count = static_cast<uint32_t>(((image_.width + tw - 1) / tw) * ((image_.height + th - 1) / th));
        tiles_.reserve(count);
        for (uint32_t t = 0; t < count; ++t) {
            tiles_.push_back(BuildTileLayout(params_, image_.width, image_.height, t, components_));
        }
        orders_.resize(count);
        blockBase_.resize(count);
        uint32_t total = 0;
        for (uint32_t t = 0; t < count; ++t) {
            orders_[t] = PacketOrder(tiles_[t], params_);
            // Checked here so that an unsuitable progression fails before the costly transform and
            // coding.
            if (params_.tileParts == TileParts::OnePerComponent) CheckComponentsContiguous(orders_[t]);
            blockBase_[t].resize(components_);
            for (unsigned c = 0; c < components_; ++c) {
                // With 10 blocks in each of two components and equal tiles, component 1 of tile 1
                // starts at 30.
                blockBase_[t][c] = total;
                const TileComponentLayout& tc = tiles_[t].components[c];
                total += tc.blockCount;
                for (uint8_t r = 0; r < tc.resolutions.size(); ++r) {
                    const ResolutionLayout& res = tc.resolutions[r];
                    for (uint8_t b = 0; b < res.bands.size(); ++b) {
                        const BandLayout& band = res.bands[b];
                        for (uint32_t row = 0; row < band.blockRows; ++row) {
                            for (uint32_t col = 0; col < band.blockCols; ++col) {
                                // The block grid is anchored at coordinate 0, not at the band's
                                // corner. In a band from 50 to 150 with blocks 64 wide, the first
                                // block is cut to 50..64 and the third to 128..150.
                                const int64_t bx = (band.blockX0 + col) << band.blockWidthExp;
                                const int64_t by = (band.blockY0 + row) << band.blockHeightExp;
                                jobs_.push_back(BlockJob{t, static_cast<uint16_t>(c), r, b, std::max(bx, band.x0),
                                                         std::max(by, band.y0),
                                                         std::min(bx + (int64_t{1} << band.blockWidthExp), band.x1),
                                                         std::min(by + (int64_t{1} << band.blockHeightExp), band.y1)});
                            }
                        }
                    }
                }
            }
        }
        blocks_.resize(total);
        weights_.resize(total);
        zeroPlanes_.resize(total);
    }

    // A component counts as finished once a packet of another one follows it, and meeting it again
    // throws. The component sequence 0, 0, 1, 1 passes; 0, 1, 0 fails at its third packet.
    void CheckComponentsContiguous(const std::vector<PacketId>& order) const {
        std::vector<uint8_t> finished(components_, 0);
        int current = -1;
        for (const PacketId& id : order) {
            if (id.component == current) continue;
            Require(
                !finished[id.component],
                "one tile-part per component needs each component's packets together (CPRL or a POC per component)");
            if (current >= 0) finished[static_cast<unsigned>(current)] = 1;
            current = id.component;
        }
    }

    void LoadAndTransform(uint32_t t, unsigned c, TileComponentBuffer& buffer) const {
        const Region& region = tiles_[t].components[c].region;
        const std::size_t w = static_cast<std::size_t>(region.x1 - region.x0);
        const std::size_t h = static_cast<std::size_t>(region.y1 - region.y0);
        buffer.stride = w;
        const Plane& plane = image_.components[c];
        // Samples above the bit depth are cut to its maximum before the shift centres the range on
        // 0. With 8 bits, 300 becomes 255 and then 127, and 0 becomes -128.
        const uint32_t maxValue = (1u << image_.bitDepth) - 1u;
        const int32_t shift = 1 << (image_.bitDepth - 1);
        if (Reversible()) {
            buffer.ints.resize(w * h);
            for (std::size_t y = 0; y < h; ++y) {
                const uint16_t* src = plane.samples + (region.y0 + static_cast<int64_t>(y)) * plane.stride + region.x0;
                int32_t* dst = buffer.ints.data() + y * w;
                for (std::size_t x = 0; x < w; ++x)
                    dst[x] = static_cast<int32_t>(std::min<uint32_t>(src[x], maxValue)) - shift;
            }
            // Works in place. The region is passed, not just a size, because the parity of its
            // start decides which samples are low-pass.
            ForwardReversible53(buffer.ints.data(), w, region, params_.levels);
        } else {
            buffer.floats.resize(w * h);
            for (std::size_t y = 0; y < h; ++y) {
                const uint16_t* src = plane.samples + (region.y0 + static_cast<int64_t>(y)) * plane.stride + region.x0;
                float* dst = buffer.floats.data() + y * w;
                for (std::size_t x = 0; x < w; ++x) {
                    dst[x] = static_cast<float>(static_cast<int32_t>(std::min<uint32_t>(src[x], maxValue)) - shift);
                }
            }
            ForwardIrreversible(buffer.floats.data(), w, region, params_.levels,
                                params_.transform == Transform::Irreversible97 ? Kernel97() : Kernel53());
        }
    }

    // Working memory of one worker, reused from block to block. The clamp count lives here so that
    // workers need no lock.
    struct Scratch {
        std::vector<uint32_t> magnitude;
        std::vector<uint8_t> negative;
        BlockCoder coder;
        uint64_t clamped = 0;
    };

    // Cuts a block out of the transformed buffer, splits it into magnitudes and signs, codes it
    // and sets its weight. It writes only to the block's own entries and the worker's scratch, so
    // blocks can be coded in any order and at the same time.
    void CodeBlock(std::size_t jobIndex, Scratch& scratch) {
        const BlockJob& job = jobs_[jobIndex];
        const TileComponentLayout& tc = tiles_[job.tile].components[job.component];
        const BandLayout& band = tc.resolutions[job.resolution].bands[job.band];
        const TileComponentBuffer& buffer = buffers_[job.tile * components_ + job.component];
        const uint32_t w = static_cast<uint32_t>(job.x1 - job.x0), h = static_cast<uint32_t>(job.y1 - job.y0);
        const std::size_t n = static_cast<std::size_t>(w) * h;
        scratch.magnitude.resize(n);
        scratch.negative.resize(n);
        // Moves from band to buffer coordinates: a block at 64 in a band that starts at 50 and
        // lies at bufferX 100 begins in column 114.
        const std::size_t originX = band.bufferX + static_cast<std::size_t>(job.x0 - band.x0);
        const std::size_t originY = band.bufferY + static_cast<std::size_t>(job.y0 - band.y0);
        const SubbandQuant q = BandQuant(job.component, band);
        unsigned fraction = 0;
        if (Reversible()) {
            for (uint32_t y = 0; y < h; ++y) {
                const int32_t* src = buffer.ints.data() + (originY + y) * buffer.stride + originX;
                uint32_t* m = scratch.magnitude.data() + static_cast<std::size_t>(y) * w;
                uint8_t* s = scratch.negative.data() + static_cast<std::size_t>(y) * w;
                for (uint32_t x = 0; x < w; ++x) {
                    const int32_t v = src[x];
                    // Negated in 64 bits, since the smallest int32_t has no positive counterpart
                    // in 32 bits.
                    m[x] = v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v);
                    s[x] = v < 0 ? 1 : 0;
                }
            }
        } else {
            const unsigned planes = std::min(q.bitplanes, 31u);
            fraction = std::min(kMaxFractionBits, 31u - planes);
            // Dividing by the step gives the index, and the power of two keeps fraction bits below
            // it. With step 0.5 and 6 bits the scale is 128, so 3.3 becomes 422: index 6 with a
            // remainder of 38.
            const float scale = std::ldexp(1.0f, static_cast<int>(fraction)) / q.step;
            const uint32_t maxIndex = planes == 0 ? 0u : (planes >= 31 ? 0x7FFFFFFFu : (1u << planes) - 1u);
            // The largest index with all fraction bits set: 10 planes and 6 fraction bits give
            // 1023 and thus 65535.
            const uint32_t maxMagnitude = (maxIndex << fraction) | ((1u << fraction) - 1u);
            const float limit = static_cast<float>(maxMagnitude);
            for (uint32_t y = 0; y < h; ++y) {
                const float* src = buffer.floats.data() + (originY + y) * buffer.stride + originX;
                uint32_t* m = scratch.magnitude.data() + static_cast<std::size_t>(y) * w;
                uint8_t* s = scratch.negative.data() + static_cast<std::size_t>(y) * w;
                for (uint32_t x = 0; x < w; ++x) {
                    const float v = std::fabs(src[x]) * scale;
                    // Tested before the cast, because converting a float too large for uint32_t is
                    // undefined.
                    if (v >= limit) {
                        m[x] = maxMagnitude;
                        // Counts only samples whose index itself is out of range. With maxIndex
                        // 1023 and 6 fraction bits, 65535.5 still has index 1023 and is not
                        // counted; 65536 would be index 1024 and is.
                        if ((v / static_cast<float>(1u << fraction)) >= static_cast<float>(maxIndex) + 1.0f)
                            ++scratch.clamped;
                    } else {
                        m[x] = static_cast<uint32_t>(v);
                    }
                    s[x] = src[x] < 0.0f ? 1 : 0;
                }
            }
        }
        const std::size_t index = blockBase_[job.tile][job.component] + BlockIndexInComponent(job, band);
        scratch.coder.Encode(BlockSamples{scratch.magnitude.data(), scratch.negative.data(), w, h, fraction},
                             band.orientation, params_.codeBlockStyle, blocks_[index]);
        // Turns squared error in units of the scaled magnitudes into squared error in the image,
        // so that blocks of different bands can be compared. Fraction bits make a unit smaller by
        // 2 to their number, hence the division by its square: 4096 for 6 bits.
        const double energy = SynthesisEnergy(params_.transform, band.orientation, band.level);
        weights_[index] =
            static_cast<double>(q.step) * q.step * energy / std::ldexp(1.0, 2 * static_cast<int>(fraction));
    }

    // Recovers the block's place from its clipped corner. The shift rounds down to the grid, so
    // with blocks 64 wide a start cut to 50 still gives column 0, and 64 gives column 1.
    static uint32_t BlockIndexInComponent(const BlockJob& job, const BandLayout& band) {
        const uint32_t col = static_cast<uint32_t>((job.x0 >> band.blockWidthExp) - band.blockX0);
        const uint32_t row = static_cast<uint32_t>((job.y0 >> band.blockHeightExp) - band.blockY0);
        return band.firstBlock + row * band.blockCols + col;
    }

    // Two parallel stages. The first must be complete before the second starts, as a block may
    // need any part of its transformed tile-component.
    void TransformAndCode() {
        buffers_.resize(tiles_.size() * components_);
        ParallelFor(buffers_.size(), params_.threads, [&](std::size_t i, unsigned) {
            // The same numbering that CodeBlock() uses to find its buffer: with 3 components,
            // buffer 7 is component 1 of tile 2.
            LoadAndTransform(static_cast<uint32_t>(i / components_), static_cast<unsigned>(i % components_),
                             buffers_[i]);
        });
        const unsigned workers = Workers(params_.threads, jobs_.size());
        // Sized from the same thread setting and job count as the loop below, whose worker number
        // picks the entry.
        std::vector<Scratch> scratch(workers);
        ParallelFor(jobs_.size(), params_.threads,
                    [&](std::size_t i, unsigned worker) { CodeBlock(i, scratch[worker]); });
        for (const Scratch& s : scratch) clamped_ += s.clamped;
        // Coefficients are not read after coding, so their memory is given up before the packets
        // are built.
        buffers_.clear();
        buffers_.shrink_to_fit();
    }

    // Reversible coefficients may need more guard bits than asked for; the irreversible ones were clamped.
    void FixGuardBits() {
        if (Reversible()) {
            std::vector<unsigned> need(components_, 0);
            for (const BlockJob& job : jobs_) {
                const BandLayout& band =
                    tiles_[job.tile].components[job.component].resolutions[job.resolution].bands[job.band];
                const std::size_t index = blockBase_[job.tile][job.component] + BlockIndexInComponent(job, band);
                const SubbandQuant q = BandQuant(job.component, band);
                // A band has exponent + guard bits - 1 bit-planes, so this is the number of guard
                // bits the block needs: 11 planes with exponent 10 need 2. Blocks with few planes
                // give a negative number, which counts as 0.
                const int guard = static_cast<int>(blocks_[index].bitplanes) - q.exponent + 1;
                need[job.component] =
                    std::max<unsigned>(need[job.component], guard > 0 ? static_cast<unsigned>(guard) : 0u);
            }
            for (unsigned c = 0; c < components_; ++c) {
                // The quantisation marker has 3 bits for the guard bits, so 7 is the most it can
                // state.
                Require(need[c] <= 7, "coefficients too large for the reversible transform");
                // Guard bits asked for are a lower bound: they are raised where needed and never
                // lowered.
                quantization_[c].guardBits =
                    std::max<uint8_t>(quantization_[c].guardBits, static_cast<uint8_t>(need[c]));
            }
        }
        // A second loop, because the plane count of a band is final only when all its component's
        // blocks have been seen. A block of 8 planes in a band of 11 has 3 zero planes. The check
        // comes before the subtraction, which is unsigned and would wrap.
        for (const BlockJob& job : jobs_) {
            const BandLayout& band =
                tiles_[job.tile].components[job.component].resolutions[job.resolution].bands[job.band];
            const std::size_t index = blockBase_[job.tile][job.component] + BlockIndexInComponent(job, band);
            const SubbandQuant q = BandQuant(job.component, band);
            Require(blocks_[index].bitplanes <= q.bitplanes, "internal: code-block with more bit-planes than its band");
            zeroPlanes_[index] = q.bitplanes - blocks_[index].bitplanes;
        }
    }

    uint64_t FixedBytes() const {
        const std::size_t header = WriteMainHeader(params_, Facts(), quantization_).size();
        const uint64_t parts = tiles_.size() * (params_.tileParts == TileParts::OnePerComponent ? components_ : 1u);
        uint64_t tlm = 0;
        if (params_.tlm) {
            // An entry holds a 4-byte length and a tile number of one or two bytes. The threshold
            // must match the flag that Codestream() passes to WriteTlm().
            const uint64_t entry = tiles_.size() > 256 ? 6 : 5;
            const uint64_t perSegment = (65535 - 4) / entry;
            tlm = parts * entry + 4 * ((parts + perSegment - 1) / perSegment);
        }
        // Each tile-part has 14 bytes of SOT segment and SOD marker; the last 2 bytes are the end
        // marker.
        return header + tlm + 14 * parts + 2;
    }

    // Builds the packets from layerPasses_ as it stands, so it has to be called again after each
    // change there. Each task handles one tile and fills that tile's entry of packets_.
    void WritePackets(PacketHeaders form) {
        packets_.resize(tiles_.size());
        ParallelFor(tiles_.size(), params_.threads, [&](std::size_t t, unsigned) {
            std::vector<std::vector<BlockView>> views(components_);
            for (unsigned c = 0; c < components_; ++c) {
                const uint32_t count = tiles_[t].components[c].blockCount;
                views[c].resize(count);
                for (uint32_t i = 0; i < count; ++i) {
                    const std::size_t g = blockBase_[t][c] + i;
                    // The views point into the member arrays, which must not be resized meanwhile.
                    // The layers of a block lie side by side: with 3 layers, block 5 has entries
                    // 15 to 17.
                    views[c][i] = BlockView{&blocks_[g], zeroPlanes_[g], &layerPasses_[g * params_.layers]};
                }
            }
            WriteTilePackets(tiles_[t], orders_[t], views, params_.layers, form, packets_[t]);
        });
    }

    // Cumulative bytes of the codestream after each layer, as written.
    std::vector<uint64_t> MeasureLayers(uint64_t fixed) const {
        std::vector<uint64_t> bytes(params_.layers, 0);
        for (const TilePackets& tp : packets_) {
            for (const PacketInfo& p : tp.packets) bytes[p.layer] += p.headerBytes + p.bodyBytes;
        }
        // With 100 fixed bytes and layers of 40 and 60 bytes the result is 140 and 200.
        uint64_t sum = fixed;
        for (uint64_t& b : bytes) {
            sum += b;
            b = sum;
        }
        return bytes;
    }

    // Chooses the passes by trial. The allocator is given a budget for block data, but the targets
    // include packet headers, so each round writes the packets, measures them and shifts the
    // budget by the error found. There are at most six rounds.
    void Allocate() {
        const unsigned layers = params_.layers;
        std::vector<const CodedBlock*> pointers(blocks_.size());
        for (std::size_t i = 0; i < blocks_.size(); ++i) pointers[i] = &blocks_[i];
        RateAllocator allocator(pointers, weights_);
        const uint64_t fixed = FixedBytes();

        // Targets per layer (total codestream bytes); 0 keeps every pass.
        std::vector<uint64_t> targets(layers, 0);
        if (!params_.layerBytes.empty()) {
            targets = params_.layerBytes;
        } else {
            // Layer l of L gets 1 / 2^(L-1-l) of the packet data of the last layer.
            const uint64_t final = params_.targetBytes;
            // Without a target size the full data is what gets split. A target below the fixed
            // bytes leaves no data at all.
            const uint64_t data = final ? (final > fixed ? final - fixed : 0) : allocator.FullBytes();
            for (unsigned l = 0; l + 1 < layers; ++l) {
                // With 3 layers, 200 fixed bytes and 8000 bytes of data, the first two targets are
                // 2200 and 4200. The shift stops at 63, as shifting a 64-bit value by 64 or more
                // is undefined.
                targets[l] = fixed + std::max<uint64_t>(1, data >> std::min(63u, layers - 1 - l));
            }
            targets[layers - 1] = final;
        }

        layerPasses_.assign(blocks_.size() * layers, 0);
        std::vector<int64_t> correction(layers, 0);  // header bytes observed beyond the data budget
        std::vector<std::vector<uint16_t>> passes(layers);
        std::vector<uint16_t> all;
        allocator.KeepAll(all);
        const int rounds = 6;
        for (int round = 0; round < rounds; ++round) {
            for (unsigned l = 0; l < layers; ++l) {
                if (targets[l] == 0) {
                    passes[l] = all;
                } else {
                    // Signed, because fixed bytes and correction can exceed the target; the budget
                    // is then 0. A target of 5000 with 200 fixed bytes and a correction of 150
                    // leaves 4650.
                    const int64_t budget =
                        static_cast<int64_t>(targets[l]) - static_cast<int64_t>(fixed) - correction[l];
                    allocator.Truncate(budget > 0 ? static_cast<uint64_t>(budget) : 0u, passes[l]);
                }
                for (std::size_t i = 0; i < blocks_.size(); ++i) {
                    uint16_t v = passes[l][i];
                    // Counts are cumulative and a later layer cannot take back passes, so 7
                    // followed by 5 is stored as 7 and 7. This needs the layers in rising order.
                    if (l > 0) v = std::max(v, layerPasses_[i * layers + l - 1]);
                    layerPasses_[i * layers + l] = v;
                }
            }
            // Sizes are measured with legacy headers, so that both forms get the same code-block data.
            WritePackets(PacketHeaders::Legacy);
            const std::vector<uint64_t> measured = MeasureLayers(fixed);
            bool again = false;
            for (unsigned l = 0; l < layers; ++l) {
                if (targets[l] == 0) continue;
                const int64_t error = static_cast<int64_t>(measured[l]) - static_cast<int64_t>(targets[l]);
                // When all passes are in, nothing is left to fill a shortfall, so being under the
                // target is then accepted.
                const bool everything = std::equal(passes[l].begin(), passes[l].end(), all.begin());
                const bool over = error > 0;
                // One byte too many calls for another round, but up to 1% too few is accepted: for
                // a target of 5000, 4950 will do and 4949 will not.
                const bool under = !everything && -error > static_cast<int64_t>(targets[l] / 100);
                if (over || under) {
                    // Errors add up, because the budget is derived from the unchanged target each
                    // time: 120 over and then 20 under leave a correction of 100.
                    correction[l] += error;
                    again = true;
                }
            }
            if (!again) break;
        }
        if (params_.packetHeaders != PacketHeaders::Legacy) WritePackets(params_.packetHeaders);
    }

    const Image& image_;
    const Params& params_;
    unsigned components_ = 0;
    std::vector<Quantization> quantization_;
    std::vector<TileLayout> tiles_;
    std::vector<std::vector<PacketId>> orders_;
    // [tile][component]: number of the component's first block in the image-wide arrays.
    std::vector<std::vector<uint32_t>> blockBase_;
    std::vector<BlockJob> jobs_;
    std::vector<CodedBlock> blocks_;
    std::vector<double> weights_;
    std::vector<uint32_t> zeroPlanes_;
    std::vector<TileComponentBuffer> buffers_;
    // [block * layers + layer]: passes of the block up to and including that layer.
    std::vector<uint16_t> layerPasses_;
    std::vector<TilePackets> packets_;
    uint64_t clamped_ = 0;
};

Encoded Encode(const Image& image, const Params& params) { return EncoderCore(image, params).Run(); }

// Lists the tile-parts first, because the TLM segments stand before them and need their lengths.
std::vector<uint8_t> Encoded::Codestream() const {
    struct Part {
        uint16_t tile;
        uint64_t from, to;
        uint8_t index, count;
    };
    std::vector<Part> parts;
    for (std::size_t t = 0; t < tiles_.size(); ++t) {
        const Tile& tile = tiles_[t];
        if (tileParts_ == TileParts::OnePerTile) {
            parts.push_back(Part{static_cast<uint16_t>(t), 0, tile.data.size(), 0, 1});
            continue;
        }
        uint64_t position = 0;
        for (uint16_t c = 0; c < components_; ++c) {
            uint64_t end = position;
            // The part runs to the end of the component's last packet and the next part starts
            // there. A component without packets gets an empty part.
            for (const PacketInfo& p : tile.packets) {
                if (p.component == c) end = std::max(end, p.offset + p.headerBytes + p.bodyBytes);
            }
            parts.push_back(Part{static_cast<uint16_t>(t), position, end, static_cast<uint8_t>(c),
                                 static_cast<uint8_t>(components_)});
            position = end;
        }
    }
    std::vector<uint8_t> out(mainHeader_.begin(), mainHeader_.end());
    if (tlm_) {
        std::vector<TilePartEntry> entries;
        for (const Part& p : parts) {
            // The length field has 32 bits and covers the 14 header bytes as well.
            Require(p.to - p.from + 14 <= UINT32_MAX, "tile-part too long");
            entries.push_back(TilePartEntry{p.tile, static_cast<uint32_t>(p.to - p.from + 14)});
        }
        WriteTlm(out, entries, tiles_.size() > 256);
    }
    for (const Part& p : parts) {
        Require(p.to - p.from + 14 <= UINT32_MAX, "tile-part too long");
        WriteTilePartHeader(out, p.tile, static_cast<uint32_t>(p.to - p.from + 14), p.index, p.count);
        const std::vector<uint8_t>& data = tiles_[p.tile].data;
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p.from),
                   data.begin() + static_cast<std::ptrdiff_t>(p.to));
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// Joins the component's packets in the order written, behind reservedBytes zero bytes which the
// caller can fill. A component without packets yields just those zeros; an unknown tile throws
// std::out_of_range.
std::vector<uint8_t> Encoded::TileComponentData(uint32_t tile, uint16_t component, std::size_t reservedBytes) const {
    const Tile& t = tiles_.at(tile);
    std::vector<uint8_t> out(reservedBytes, 0);
    for (const PacketInfo& p : t.packets) {
        if (p.component != component) continue;
        const auto begin = t.data.begin() + static_cast<std::ptrdiff_t>(p.offset);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(p.headerBytes + p.bodyBytes));
    }
    return out;
}

// Equals the size of TileComponentData() without the reserved bytes.
uint64_t Encoded::PacketBytes(uint32_t tile, uint16_t component) const {
    uint64_t sum = 0;
    for (const PacketInfo& p : tiles_.at(tile).packets) {
        if (p.component == component) sum += p.headerBytes + p.bodyBytes;
    }
    return sum;
}

uint64_t Encoded::PacketBytes(uint32_t tile, uint16_t component, uint8_t resolution) const {
    uint64_t sum = 0;
    for (const PacketInfo& p : tiles_.at(tile).packets) {
        if (p.component == component && p.resolution == resolution) sum += p.headerBytes + p.bodyBytes;
    }
    return sum;
}

std::vector<uint8_t> Encoded::QuantizationBody(uint16_t component) const {
    // The qualifier is needed, since the member of the same name hides the free function.
    return detail::QuantizationBody(quantization_.at(component));
}

}  // namespace j2k::enc
