/*
 * Decodes one tile of a JPEG 2000 codestream into rows of output samples. The TileDecoder
 * constructor does the whole job through State::decode: it builds the geometry of the components,
 * reads the packets, decodes the code-blocks into one buffer per delivered component, and runs the
 * wavelet synthesis and the output conversion in place in those buffers. The row methods then
 * merely hand out pointers into them. Parallel spreads the steps over a thread group, and its run
 * acts as a barrier between one step and the next. The storage belongs to a workspace of the
 * codestream, so a codestream has at most one open tile and its row pointers end with the decoder.
 */
#include "j2k/TileDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "BlockDecoder.h"
#include "Convert.h"
#include "CodestreamState.h"
#include "common/Markers.h"
#include "Math.h"
#include "Report.h"
#include "common/T1Tables.h"
#include "Tier2.h"
#include "TileModel.h"
#include "Wavelet.h"

namespace j2k::detail {

// Defined where TileWorkspace is a complete type, so that delete runs its destructor.
void WorkspaceDeleter::operator()(TileWorkspace* w) const noexcept { delete w; }

namespace {

// Runs tasks 0..count-1 on the workers of a group and on the calling thread. The first exception
// a task throws is rethrown on the calling thread once every job has ended.
class Parallel final : public JobHandler {
public:
    // threads_ includes the calling thread. Without a group, or with a group that has no threads,
    // queue_ stays null and run works through the tasks itself.
    explicit Parallel(ThreadGroup* group) {
        if (group && group->threadCount() > 0) {
            threads_ = group->threadCount() + 1;
            queue_ = std::make_unique<JobQueue>(*group, *this, "j2k tile");
        }
    }

    // True when jobs run on several threads.
    bool concurrent() const { return queue_ != nullptr; }

    // `spread` false keeps small work on the calling thread (waking workers costs more).
    template <class F>
    void run(std::size_t count, F& fn, bool spread = true) {
        if (count == 0) return;
        // On this path an exception leaves directly, and the tasks after it are not run.
        if (!queue_ || count == 1 || !spread) {
            for (std::size_t i = 0; i < count; ++i) fn(i);
            return;
        }
        // The virtual runJob cannot be a template, so the callable is kept as an untyped pointer
        // with a small function that restores its type. It points at the caller's object, which
        // has to live until wait returns. These fields must be set before the jobs are added.
        context_ = &fn;
        call_ = [](void* c, std::size_t i) { (*static_cast<F*>(c))(i); };
        next_.store(0, std::memory_order_relaxed);
        count_ = count;
        error_ = nullptr;
        // The calling thread takes one share itself: 3 tasks with threads_ at 9 add 2 jobs. count
        // is at least 2 here, so the result is not 0.
        queue_->addJobs(static_cast<std::uint32_t>(std::min<std::size_t>(count, threads_)) - 1);
        runJob(0);
        // Always reached, because runJob lets no exception out. Leaving earlier would let workers
        // use fn and the fields of the next run.
        queue_->wait();
        if (error_) std::rethrow_exception(error_);
    }

    // The job number is ignored. Jobs draw task indices from the shared counter until none is
    // left, so a thread with short tasks simply does more of them.
    void runJob(std::uint64_t) override {
        try {
            for (;;) {
                // fetch_add gives each index to one thread. The counter may run past count_, once
                // for each job that finds no work.
                const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
                if (i >= count_) break;
                call_(context_, i);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex_);
            if (!error_) error_ = std::current_exception();
            // Moves the counter to the end so that no further task starts. Tasks already running
            // still finish, and later exceptions are dropped.
            next_.store(count_, std::memory_order_relaxed);
        }
    }

private:
    std::unique_ptr<JobQueue> queue_;
    std::size_t threads_ = 1;
    void* context_ = nullptr;
    void (*call_)(void*, std::size_t) = nullptr;
    std::atomic<std::size_t> next_{0};
    std::size_t count_ = 0;
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

// Bytes allocated past the last sample of a buffer.
constexpr std::size_t kSampleSlack = 64;

// Synthesis levels smaller than this run on the calling thread alone.
constexpr std::uint64_t kSpreadSamples = 64 * 1024;

// Base-2 logarithm of the subband's nominal gain: 0 for LL, 1 for a band that is high-pass in one
// direction, 2 for HH.
int bandGain(int orientation) { return orientation == t1::kOrientLL ? 0 : (orientation == t1::kOrientHH ? 2 : 1); }

// Buffers of one thread, reused from block to block so that most tasks allocate nothing once they
// have grown.
struct ThreadScratch {
    BlockDecoder block;
    std::vector<BlockSegment> segments;
    std::vector<std::int32_t> words;
};

ThreadScratch& scratch() {
    thread_local ThreadScratch s;
    return s;
}

// The words keep whatever the last use left in them. A later call on the same thread may move the
// array, so a pointer must not be used across a second call.
std::int32_t* wordScratch(std::size_t n) {
    std::vector<std::int32_t>& w = scratch().words;
    if (w.size() < n) w.resize(n);
    return w.data();
}

}  // namespace
}  // namespace j2k::detail

namespace j2k {

using namespace detail;

struct TileDecoder::State {
    Codestream::State& cs;
    TileWorkspace& ws;
    TileIndex tile;
    std::uint32_t tileIndex = 0;
    SampleFormat format;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // Tile bounds on the reference grid, clipped to the image; the upper ones are exclusive.
    std::int64_t tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
    std::vector<Rect> rects;             // per restricted component
    std::vector<const void*> rowBase;    // first output row
    std::vector<std::size_t> rowStride;  // in output samples
    // Number of rows handed out so far by the nextRow methods.
    std::vector<std::uint32_t> rowsTaken;
    // Per restricted component: synthesised already (by the thread that finished its code-blocks),
    // and without any coded data (all samples 0).
    std::vector<std::uint8_t> synthesised;
    std::vector<std::uint8_t> empty;
    // Per restricted component, the code-block tasks not yet finished. The thread that takes the
    // count to 0 may synthesise the component.
    std::unique_ptr<std::atomic<std::uint32_t>[]> blocksLeft;
    // Per restricted component, the first of its flags in `stripLoaded`: one per column strip of the
    // last synthesis level (see ColumnOutput).
    std::vector<std::size_t> stripBase;
    std::unique_ptr<std::atomic<std::uint8_t>[]> stripLoaded;
    Parallel parallel;

    State(Codestream::State& c, TileWorkspace& w, TileIndex t, SampleFormat f, ThreadGroup* g)
        : cs(c), ws(w), tile(t), format(f), parallel(g) {}

    void decode();
    void buildComponent(std::uint32_t c, std::uint64_t& precincts);
    void gatherData(PacketSource& src);
    bool hasCodedData(std::uint32_t c) const;
    void decodeBlocks();
    void synthesise();
    void synthesiseAlone(std::uint32_t c);
    void synthesiseRowsOf(std::uint32_t c, std::uint32_t r, std::uint32_t y0, std::uint32_t y1);
    void synthesiseColumnsOf(std::uint32_t c, std::uint32_t r, std::uint32_t x0, std::uint32_t x1);
    void convertRowsOf(std::uint32_t c, std::uint32_t y0, std::uint32_t y1);
    OutputFormat outputFormat(std::uint32_t c) const {
        return {format == SampleFormat::fixed16, cs.siz.comps[c].depth};
    }
};

// Fills in the geometry, coding style and subbands of component c. It runs for unneeded components
// as well, since their packets lie between the wanted ones and have to be parsed. The running
// total in precincts gives each resolution its own range of slots.
void TileDecoder::State::buildComponent(std::uint32_t c, std::uint64_t& precincts) {
    const ComponentSiz& siz = cs.siz.comps[c];
    ComponentModel& comp = ws.components[c];
    // Component samples lie at multiples of the subsampling step, so both edges round up: a tile
    // starting at 5 with dx 2 starts at sample 3.
    comp.x0 = ceilDiv(tx0, siz.dx);
    comp.y0 = ceilDiv(ty0, siz.dy);
    comp.x1 = ceilDiv(tx1, siz.dx);
    comp.y1 = ceilDiv(ty1, siz.dy);
    const CodingStyle& style = cs.style(tileIndex, c);
    const Quant& quant = cs.quant(tileIndex, c);
    comp.levels = style.levels;
    comp.blockStyle = style.blockStyle;
    comp.roiShift = cs.roiShift(tileIndex, c);
    comp.reversible = style.transform == 1;
    comp.needed = c >= first && c < first + count;
    const std::uint32_t discard = cs.restriction.discardLevels;
    if (comp.needed) {
        if (discard > comp.levels)
            raise(detail::format("tile %u component %u has fewer levels than discarded", tileIndex, c));
        // Highest resolution to be rebuilt: 5 levels with 2 discarded stop at resolution 3.
        comp.decodedRes = comp.levels - discard;
        if (!comp.reversible) {
            // The index is taken before the push and thus names the entry about to be added.
            // Reversible components get no kernel, and the integer synthesis does not ask for one.
            comp.kernel = static_cast<std::uint32_t>(ws.kernels.size());
            if (style.transform == 0) {
                ws.kernels.push_back(SynthesisKernel::irreversible97());
            } else {
                const Kernel* k = cs.kernel(tileIndex, style.transform);
                if (!k) raise(detail::format("transformation kernel %u is not defined", style.transform));
                ws.kernels.push_back(SynthesisKernel::fromAtk(*k));
            }
        }
    }
    comp.resBase = ws.grow(ws.resolutions, comp.levels + 1);
    for (std::uint32_t r = 0; r <= comp.levels; ++r) {
        ResolutionModel& res = ws.resolutions[comp.resBase + r];
        // Resolution r is the component halved this many times, rounding up. A width of 101 with 2
        // levels gives 26, 51 and 101.
        const unsigned down = comp.levels - r;
        res.x0 = ceilShift(comp.x0, down);
        res.y0 = ceilShift(comp.y0, down);
        res.x1 = ceilShift(comp.x1, down);
        res.y1 = ceilShift(comp.y1, down);
        res.ppx = style.ppx[r];
        res.ppy = style.ppy[r];
        // A code-block may not be larger than its precinct measured in the subband, which is half
        // the size above resolution 0. A style of cbw 6 with ppx 5 is thus cut to 4 there and to 5
        // at resolution 0.
        res.cbw = static_cast<std::uint8_t>(std::min<int>(style.cbw, r == 0 ? res.ppx : res.ppx - 1));
        res.cbh = static_cast<std::uint8_t>(std::min<int>(style.cbh, r == 0 ? res.ppy : res.ppy - 1));
        if (res.x1 > res.x0 && res.y1 > res.y0) {
            // The precinct grid is anchored at 0, so the first precinct may begin before the
            // resolution does. Columns 100 to 300 with ppx 7 touch precincts 0 to 2, which makes
            // 3.
            res.px0 = floorShift(res.x0, res.ppx);
            res.py0 = floorShift(res.y0, res.ppy);
            const std::int64_t npx = ceilShift(res.x1, res.ppx) - res.px0;
            const std::int64_t npy = ceilShift(res.y1, res.ppy) - res.py0;
            // Checked in 64 bits before the counts are narrowed, so that npx * npy also fits in 32
            // bits later.
            if (npx * npy > 0x7FFFFFFF) raise("a resolution has too many precincts");
            res.npx = static_cast<std::uint32_t>(npx);
            res.npy = static_cast<std::uint32_t>(npy);
        }
        // The total before adding is the index of this resolution's first slot. The check after
        // the addition keeps slot indices within 31 bits.
        res.precinctBase = static_cast<std::uint32_t>(precincts);
        precincts += res.precinctCount();
        if (precincts > 0x7FFFFFFF) raise("the tile has too many precincts");

        res.bandCount = r == 0 ? 1 : 3;
        for (int b = 0; b < res.bandCount; ++b) {
            BandModel& band = res.bands[b];
            std::uint32_t bandIndex;
            if (r == 0) {
                band.orientation = t1::kOrientLL;
                band.x0 = res.x0;
                band.y0 = res.y0;
                band.x1 = res.x1;
                band.y1 = res.y1;
                bandIndex = 0;
            } else {
                // 1 is HL, 2 is LH and 3 is HH. Bit 0 means high-pass horizontally and bit 1
                // high-pass vertically, which the offsets below rely on.
                band.orientation = b + 1;
                const unsigned nb = comp.levels - r + 1;
                const std::int64_t xo = (band.orientation & 1) ? std::int64_t{1} << (nb - 1) : 0;
                const std::int64_t yo = (band.orientation & 2) ? std::int64_t{1} << (nb - 1) : 0;
                // A high-pass band holds the samples at odd positions, hence the shift by half a
                // period before dividing. Width 101 from 0 at nb 1 gives ceil(-1/2) = 0 to
                // ceil(100/2) = 50, which with the 51 low-pass samples makes 101 again. The
                // numerator can be negative, so ceilShift has to round those up as well.
                band.x0 = ceilShift(comp.x0 - xo, nb);
                band.y0 = ceilShift(comp.y0 - yo, nb);
                band.x1 = ceilShift(comp.x1 - xo, nb);
                band.y1 = ceilShift(comp.y1 - yo, nb);
                // Position of the band's step size: 0 is LL, 1 to 3 belong to resolution 1, 4 to 6
                // to resolution 2.
                bandIndex = 1 + 3 * (r - 1) + static_cast<std::uint32_t>(b);
            }
            const StepSize step = stepSize(quant, bandIndex, comp.levels);
            // Magnitude bit-planes a block of this band can have: 2 guard bits and exponent 8 give
            // 9, and a region-of-interest shift adds its own planes. readPacket measures missing
            // planes and pass counts against this number.
            const int mb = static_cast<int>(quant.guard) + static_cast<int>(step.exponent) - 1 + comp.roiShift;
            if (mb > kMaxMagnitudeBits)
                raise(detail::format("a subband has %d magnitude bit-planes (at most %d)", mb, kMaxMagnitudeBits));
            band.magnitudeBits = std::max(mb, 0);
            double delta = 1.0;
            if (quant.style != 0) {
                const int range = siz.depth + bandGain(band.orientation);
                // Step size scaled by the nominal range of the band. Depth 8 in an HL band has
                // range 9; with exponent 9 and mantissa 1024 the step is 1.5, so halfStep is 0.75.
                // Without quantisation the step stays 1.
                delta = std::ldexp(1.0 + step.mantissa / 2048.0, range - static_cast<int>(step.exponent));
            }
            band.halfStep = static_cast<float>(delta * 0.5);
        }
    }
    if (comp.needed) {
        // Subband placement in the buffer of the decoded resolution: each level's low-pass part
        // first, then its high-pass part, horizontally and vertically.
        for (std::uint32_t r = 1; r <= comp.decodedRes; ++r) {
            const ResolutionModel& prev = ws.resolutions[comp.resBase + r - 1];
            ResolutionModel& res = ws.resolutions[comp.resBase + r];
            const std::uint32_t wl = static_cast<std::uint32_t>(prev.x1 - prev.x0);
            const std::uint32_t hl = static_cast<std::uint32_t>(prev.y1 - prev.y0);
            // The previous resolution fills the corner at the origin, HL goes to its right, LH
            // below it and HH diagonally. At width 101 the low part takes columns 0 to 50 and the
            // high part starts at 51. Synthesis then replaces this area with resolution r, which
            // is the low part of the next level.
            res.bands[0].bufX = wl;
            res.bands[1].bufY = hl;
            res.bands[2].bufX = wl;
            res.bands[2].bufY = hl;
        }
        const ResolutionModel& top = ws.resolutions[comp.resBase + comp.decodedRes];
        comp.width = static_cast<std::uint32_t>(top.x1 - top.x0);
        comp.height = static_cast<std::uint32_t>(top.y1 - top.y0);
        // Rows are padded to a multiple of 16 samples, so a width of 101 gives a stride of 112.
        comp.stride = (std::size_t{comp.width} + 15) & ~std::size_t{15};
    }
}

// Sets the byte ranges the packet reader works on. One tile-part is used where it lies; several
// are joined in the workspace, because a packet's cursor runs straight through the whole range.
void TileDecoder::State::gatherData(PacketSource& src) {
    const TileRecord& tile = cs.tiles[tileIndex];
    if (tile.parts.size() == 1) {
        src.data = tile.parts[0].data;
    } else if (tile.parts.size() > 1) {
        std::uint64_t total = 0;
        for (const TilePart& p : tile.parts) total += p.data.size;
        ws.charge(total);
        ws.tileData.resize(static_cast<std::size_t>(total));
        std::size_t at = 0;
        for (const TilePart& p : tile.parts) {
            // The test keeps a null pointer of an empty part away from memcpy.
            if (p.data.size) std::memcpy(ws.tileData.data() + at, p.data.data, p.data.size);
            at += p.data.size;
        }
        src.data = {ws.tileData.data(), ws.tileData.size()};
    }
    bool separate = cs.usesPpm;
    // One part with PPT headers is enough to make the whole tile read its headers from the
    // separate stream.
    for (const TilePart& p : tile.parts) separate = separate || !p.ppt.empty();
    if (separate) {
        for (const TilePart& p : tile.parts) {
            if (cs.usesPpm) {
                ws.headerBytes.insert(ws.headerBytes.end(), p.ppm.data, p.ppm.data + p.ppm.size);
            } else {
                for (const ByteRange& r : p.ppt) ws.headerBytes.insert(ws.headerBytes.end(), r.data, r.data + r.size);
            }
        }
        ws.charge(ws.headerBytes.size());
        static const std::uint8_t none = 0;
        // The packet reader recognises separate headers by a non-null pointer. Without the dummy
        // byte an empty header stream would look like headers inside the data, and the body would
        // be parsed as headers.
        src.headers = {ws.headerBytes.empty() ? &none : ws.headerBytes.data(), ws.headerBytes.size()};
    }
}

// Looks just at the resolutions that will be decoded. The passes field grows only when a piece is
// kept, so blocks whose data was dropped by the layer limit count as uncoded.
bool TileDecoder::State::hasCodedData(std::uint32_t c) const {
    const ComponentModel& comp = ws.components[c];
    for (std::uint32_t r = 0; r <= comp.decodedRes; ++r) {
        const ResolutionModel& res = ws.resolutions[comp.resBase + r];
        for (std::uint32_t p = 0; p < res.precinctCount(); ++p) {
            const PrecinctSlot& slot = ws.slots[res.precinctBase + p];
            if (slot.state == kNone) continue;
            for (int b = 0; b < res.bandCount; ++b) {
                const PrecinctBand& pb = ws.precincts[slot.state].bands[b];
                for (std::uint32_t k = 0; k < pb.ncbx * pb.ncby; ++k) {
                    if (ws.blocks[pb.firstBlock + k].passes) return true;
                }
            }
        }
    }
    return false;
}

void TileDecoder::State::decodeBlocks() {
    std::vector<BlockTask>& tasks = ws.blockTasks;
    // A component without any coded data decodes to zeros: no code-block, no synthesis.
    empty.assign(count, 0);
    for (std::uint32_t c = first; c < first + count; ++c) empty[c - first] = !hasCodedData(c);
    for (std::uint32_t c = first; c < first + count; ++c) {
        const ComponentModel& comp = ws.components[c];
        if (empty[c - first]) continue;
        for (std::uint32_t r = 0; r <= comp.decodedRes; ++r) {
            const ResolutionModel& res = ws.resolutions[comp.resBase + r];
            for (std::uint32_t p = 0; p < res.precinctCount(); ++p) {
                const PrecinctSlot& slot = ws.slots[res.precinctBase + p];
                const std::int64_t px = res.px0 + p % res.npx;
                const std::int64_t py = res.py0 + p / res.npx;
                const unsigned pbx = r == 0 ? res.ppx : res.ppx - 1u;
                const unsigned pby = r == 0 ? res.ppy : res.ppy - 1u;
                for (int b = 0; b < res.bandCount; ++b) {
                    const BandModel& band = res.bands[b];
                    // No packet of this precinct was read, so it has no code-blocks. Its part of
                    // the band still needs a task that writes zeros, as the buffer is not cleared
                    // elsewhere. The bounds are worked out as in createPrecinct.
                    if (slot.state == kNone) {
                        const std::int64_t x0 = std::max(band.x0, px << pbx), x1 = std::min(band.x1, (px + 1) << pbx);
                        const std::int64_t y0 = std::max(band.y0, py << pby), y1 = std::min(band.y1, (py + 1) << pby);
                        if (x0 < x1 && y0 < y1) {
                            tasks.push_back({c, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(b), kNone,
                                             static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                             static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1), 0});
                        }
                        continue;
                    }
                    const PrecinctBand& pb = ws.precincts[slot.state].bands[b];
                    for (std::uint32_t k = 0; k < pb.ncbx * pb.ncby; ++k) {
                        const CodeBlockState& cb = ws.blocks[pb.firstBlock + k];
                        // Blocks without passes become zero-filling tasks too, so that the tasks
                        // together cover the band.
                        tasks.push_back({c, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(b),
                                         cb.passes ? pb.firstBlock + k : kNone, cb.x0, cb.y0, cb.x1, cb.y1, cb.bytes});
                    }
                }
            }
        }
    }
    // Component by component, the largest code-blocks first. The thread that decodes the last
    // code-block of a component synthesises that component at once, while the others go on with the
    // next components' code-blocks; the last component is synthesised by all threads afterwards.
    std::stable_sort(tasks.begin(), tasks.end(), [](const BlockTask& a, const BlockTask& b) {
        return a.comp != b.comp ? a.comp < b.comp : a.bytes > b.bytes;
    });
    // Components without data start out as done. The synthesis loops then pass over them and the
    // final step clears their rows.
    synthesised.assign(empty.begin(), empty.end());
    blocksLeft = std::make_unique<std::atomic<std::uint32_t>[]>(count);
    for (std::uint32_t i = 0; i < count; ++i) blocksLeft[i].store(0, std::memory_order_relaxed);
    for (const BlockTask& t : tasks) blocksLeft[t.comp - first].fetch_add(1, std::memory_order_relaxed);
    // Synthesising early pays only when other threads have further components to go on with.
    const bool overlap = parallel.concurrent() && count > 1;

    auto decodeBlock = [this](std::size_t i) {
        const BlockTask& t = ws.blockTasks[i];
        const ComponentModel& comp = ws.components[t.comp];
        const BandModel& band = ws.resolutions[comp.resBase + t.res].bands[t.band];
        const std::size_t stride = comp.stride;
        // Buffer position of the band plus the position of the block inside the band. With bufX at
        // 200, a block 64 columns into the band starts at column 264.
        const std::size_t offset = (band.bufY + (t.y0 - band.y0)) * stride + band.bufX + (t.x0 - band.x0);
        void* base = ws.buffers[comp.buffer].get();
        const std::uint32_t w = t.x1 - t.x0, h = t.y1 - t.y0;
        if (t.block == kNone) {
            std::uint32_t* out = static_cast<std::uint32_t*>(base) + offset;
            // Integer and float samples both take 4 bytes and have all bits clear for 0, so one
            // path serves both.
            for (std::uint32_t y = 0; y < h; ++y) std::memset(out + y * stride, 0, w * sizeof(std::uint32_t));
            return;
        }
        const CodeBlockState& cb = ws.blocks[t.block];
        ThreadScratch& s = scratch();
        // Each segment's bytes, followed by the padding the MQ decoder expects.
        std::vector<std::uint8_t>& bytes = s.block.segmentBytes();
        s.segments.clear();
        // Room for the bytes of the block plus padding after each segment; the buffer only grows,
        // as it is shared by the thread's later blocks.
        std::size_t need = cb.bytes;
        for (std::uint32_t k = cb.firstSegment; k != kNone; k = ws.segments[k].next)
            need += BlockDecoder::kSegmentPadding;
        if (bytes.size() < need) bytes.resize(need);
        std::uint32_t chunk = cb.firstChunk;
        std::uint32_t chunkOffset = 0;
        std::size_t at = 0;
        // Segments and chunks are walked side by side, and the position in the current chunk
        // carries over to the next segment. Segments of 10 and 6 bytes over chunks of 12 and 4
        // copy 10, then 2 and 4. The lengths in both lists add up to cb.bytes, so the chunks last
        // as long as the segments.
        for (std::uint32_t k = cb.firstSegment; k != kNone; k = ws.segments[k].next) {
            const SegmentRecord& seg = ws.segments[k];
            // An offset rather than a pointer, counted with the padding of the segments before it.
            s.segments.push_back({static_cast<std::uint32_t>(at), seg.length, seg.passes});
            std::uint32_t left = seg.length;
            while (left > 0) {
                const Chunk& ch = ws.chunks[chunk];
                const std::uint32_t n = std::min(left, ch.length - chunkOffset);
                std::memcpy(bytes.data() + at, ch.data + chunkOffset, n);
                at += n;
                left -= n;
                chunkOffset += n;
                if (chunkOffset == ch.length) {
                    chunk = ch.next;
                    chunkOffset = 0;
                }
            }
            // In the MQ decoder 0xFF followed by a byte above 0x8F reads as a marker, which ends
            // the input of this segment and keeps it from running into the next. The two bytes
            // have to fit in kSegmentPadding.
            bytes[at++] = 0xFF;
            bytes[at++] = 0xFF;
        }
        BlockParams params;
        params.width = w;
        params.height = h;
        params.orientation = band.orientation;
        params.style = comp.blockStyle;
        params.magnitudeBits = band.magnitudeBits;
        params.zeroPlanes = cb.zeroPlanes;
        params.roiShift = comp.roiShift;
        s.block.decode(params, s.segments.data(), s.segments.size());
        // Reversible components are synthesised as integers, the others as floats. The buffer type
        // chosen here has to match the one used in the synthesis and conversion methods.
        if (comp.reversible) {
            s.block.storeIntegers(static_cast<std::int32_t*>(base) + offset, static_cast<std::ptrdiff_t>(stride));
        } else {
            s.block.storeFloats(static_cast<float*>(base) + offset, static_cast<std::ptrdiff_t>(stride), band.halfStep);
        }
    };
    auto work = [&](std::size_t i) {
        decodeBlock(i);
        const std::uint32_t c = ws.blockTasks[i].comp;
        // The decrement must come first in the condition, because it has to happen for every task.
        // Its acquire-release order lets the thread that takes the count from 1 to 0 see the
        // samples the others wrote. The last component is left out, since no later blocks would
        // keep the other threads busy.
        if (blocksLeft[c - first].fetch_sub(1, std::memory_order_acq_rel) == 1 && overlap && c + 1 < first + count) {
            synthesiseAlone(c);
            // Written by one thread to its own byte, and read again only after run has returned.
            synthesised[c - first] = 1;
        }
    };
    parallel.run(tasks.size(), work);
}

// Horizontal synthesis of rows y0 to y1 of resolution r, in place. Calls on separate row ranges
// touch separate memory and can run side by side.
void TileDecoder::State::synthesiseRowsOf(std::uint32_t c, std::uint32_t r, std::uint32_t y0, std::uint32_t y1) {
    const ComponentModel& comp = ws.components[c];
    const ResolutionModel& res = ws.resolutions[comp.resBase + r];
    // Both coordinates are passed, not just the length, because in JPEG 2000 the parity of the
    // first decides whether a line begins with a low-pass or a high-pass sample.
    const LineShape shape = LineShape::of(res.x0, res.x1);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(comp.stride);
    std::int32_t* scratchWords = wordScratch(rowScratchWords(shape.n));
    void* base = ws.buffers[comp.buffer].get();
    if (comp.reversible) {
        synthesiseRows(static_cast<std::int32_t*>(base) + y0 * stride, stride, y1 - y0, shape, scratchWords);
    } else {
        synthesiseRows(static_cast<float*>(base) + y0 * stride, stride, y1 - y0, shape, ws.kernels[comp.kernel],
                       reinterpret_cast<float*>(scratchWords));
    }
}

// Vertical synthesis of columns x0 to x1 of resolution r. It needs the rows of that resolution
// finished first, because it reads whole columns of their results.
void TileDecoder::State::synthesiseColumnsOf(std::uint32_t c, std::uint32_t r, std::uint32_t x0, std::uint32_t x1) {
    const ComponentModel& comp = ws.components[c];
    const ResolutionModel& res = ws.resolutions[comp.resBase + r];
    const LineShape shape = LineShape::of(res.y0, res.y1);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(comp.stride);
    void* base = ws.buffers[comp.buffer].get();
    // The last level writes the output samples in place.
    ColumnOutput output;
    output.format = outputFormat(c);
    output.loaded = stripLoaded.get() + stripBase[c - first];
    // Earlier levels get a null output and leave plain samples, as the next level still has to
    // read them.
    const ColumnOutput* out = r == comp.decodedRes ? &output : nullptr;
    std::int32_t* scratchWords = nullptr;
    try {
        scratchWords = wordScratch(columnScratchWords(shape.n));
    } catch (...) {
        // Strips waiting for this one must not wait for ever.
        if (out) {
            // Both callers step x by kStripWidth, so this division gives the index of the strip.
            // The flag is stored before the notification, so a woken waiter finds it set.
            std::atomic<std::uint8_t>& flag = output.loaded[x0 / kStripWidth];
            flag.store(1, std::memory_order_release);
            flag.notify_all();
        }
        throw;
    }
    if (comp.reversible) {
        synthesiseColumns(static_cast<std::int32_t*>(base), stride, x0, x1, shape, scratchWords, out);
    } else {
        synthesiseColumns(static_cast<float*>(base), stride, x0, x1, shape, ws.kernels[comp.kernel],
                          reinterpret_cast<float*>(scratchWords), out);
    }
}

void TileDecoder::State::convertRowsOf(std::uint32_t c, std::uint32_t y0, std::uint32_t y1) {
    // Only for components without synthesis (no decomposition level left); the others are written
    // by their last synthesis level. In place: each row is copied out and converted back.
    const ComponentModel& comp = ws.components[c];
    const OutputFormat f = outputFormat(c);
    char* base = static_cast<char*>(ws.buffers[comp.buffer].get());
    std::int32_t* row = wordScratch(comp.width);
    for (std::uint32_t y = y0; y < y1; ++y) {
        // Rows stay stride * 4 bytes apart whatever the output format, so a row of 16-bit samples
        // leaves the rest of its space unused. decode derives rowStride from the same pitch.
        char* at = base + y * comp.stride * 4;
        std::memcpy(row, at, std::size_t{comp.width} * 4);
        if (comp.reversible) {
            convertRow(row, at, comp.width, f);
        } else {
            convertRow(reinterpret_cast<const float*>(row), at, comp.width, f);
        }
    }
}

// Does the whole synthesis of one component on the current thread. It is called from within a
// task, where Parallel is already busy and could not take another run.
void TileDecoder::State::synthesiseAlone(std::uint32_t c) {
    const ComponentModel& comp = ws.components[c];
    // With no level to undo, no column pass would write the output format, so the rows are
    // converted directly.
    if (comp.decodedRes == 0) {
        convertRowsOf(c, 0, comp.height);
        return;
    }
    // Levels go from the smallest up, rows before columns, since the result of a level is the
    // low-pass part of the next one.
    for (std::uint32_t r = 1; r <= comp.decodedRes; ++r) {
        const ResolutionModel& res = ws.resolutions[comp.resBase + r];
        synthesiseRowsOf(c, r, 0, static_cast<std::uint32_t>(res.y1 - res.y0));
        const std::uint32_t width = static_cast<std::uint32_t>(res.x1 - res.x0);
        for (std::uint32_t x = 0; x < width; x += kStripWidth)
            synthesiseColumnsOf(c, r, x, std::min(width, x + kStripWidth));
    }
}

void TileDecoder::State::synthesise() {
    // False for components finished during block decoding and for those without data.
    auto pending = [this](std::uint32_t c) { return !synthesised[c - first]; };
    std::uint32_t levels = 0;
    for (std::uint32_t c = first; c < first + count; ++c) {
        // The deepest pending component sets the number of rounds; the others drop out once r
        // passes their decodedRes.
        if (pending(c)) levels = std::max(levels, ws.components[c].decodedRes);
    }
    std::vector<RangeTask>& tasks = ws.rangeTasks;
    for (std::uint32_t r = 1; r <= levels; ++r) {
        std::uint64_t samples = 0;
        for (std::uint32_t c = first; c < first + count; ++c) {
            const ComponentModel& comp = ws.components[c];
            if (!pending(c) || r > comp.decodedRes) continue;
            const ResolutionModel& res = ws.resolutions[comp.resBase + r];
            samples += static_cast<std::uint64_t>(res.x1 - res.x0) * static_cast<std::uint64_t>(res.y1 - res.y0);
        }
        // Decided by the samples of the level over the pending components. An area of 256 by 256
        // just reaches the limit, so the small first levels stay on one thread.
        const bool spread = samples >= kSpreadSamples;
        tasks.clear();
        for (std::uint32_t c = first; c < first + count; ++c) {
            const ComponentModel& comp = ws.components[c];
            if (!pending(c) || r > comp.decodedRes) continue;
            const ResolutionModel& res = ws.resolutions[comp.resBase + r];
            const std::uint32_t height = static_cast<std::uint32_t>(res.y1 - res.y0);
            // Tasks of 16 rows: a height of 40 gives 0-16, 16-32 and 32-40.
            for (std::uint32_t y = 0; y < height; y += 16) tasks.push_back({c, y, std::min(height, y + 16)});
        }
        auto rows = [this, r](std::size_t i) {
            const RangeTask& t = ws.rangeTasks[i];
            synthesiseRowsOf(t.comp, r, t.a, t.b);
        };
        // Returns when the last row task is done, which the column tasks below depend on. The
        // lambda reads the same task list, so the list may be refilled only after that.
        parallel.run(tasks.size(), rows, spread);
        tasks.clear();
        for (std::uint32_t c = first; c < first + count; ++c) {
            const ComponentModel& comp = ws.components[c];
            if (!pending(c) || r > comp.decodedRes) continue;
            const ResolutionModel& res = ws.resolutions[comp.resBase + r];
            const std::uint32_t width = static_cast<std::uint32_t>(res.x1 - res.x0);
            for (std::uint32_t x = 0; x < width; x += kStripWidth)
                tasks.push_back({c, x, std::min(width, x + kStripWidth)});
        }
        auto columns = [this, r](std::size_t i) {
            const RangeTask& t = ws.rangeTasks[i];
            synthesiseColumnsOf(t.comp, r, t.a, t.b);
        };
        parallel.run(tasks.size(), columns, spread);
    }
    // Components without any level left to synthesise, and those without coded data.
    tasks.clear();
    for (std::uint32_t c = first; c < first + count; ++c) {
        const ComponentModel& comp = ws.components[c];
        const bool zero = empty[c - first] != 0;
        // Empty components are tested first, because they are marked as synthesised and pending
        // alone would skip them. Components with levels were already written in the output format
        // by their last column pass.
        if (!zero && (!pending(c) || comp.decodedRes > 0)) continue;
        for (std::uint32_t y = 0; y < comp.height; y += 16) tasks.push_back({c, y, std::min(comp.height, y + 16)});
    }
    auto convert = [this](std::size_t i) {
        const RangeTask& t = ws.rangeTasks[i];
        if (empty[t.comp - first]) {
            const ComponentModel& comp = ws.components[t.comp];
            const std::size_t bytes = outputFormat(t.comp).sampleBytes();
            char* out = static_cast<char*>(ws.buffers[comp.buffer].get());
            // Only the visible width is cleared, in output sample size, while rows keep the pitch
            // of 4 bytes per sample.
            for (std::uint32_t y = t.a; y < t.b; ++y) std::memset(out + y * comp.stride * 4, 0, comp.width * bytes);
            return;
        }
        convertRowsOf(t.comp, t.a, t.b);
    };
    parallel.run(tasks.size(), convert);
}

// Runs the steps in their required order: geometry, slots, packets, buffers, code-blocks,
// synthesis. A failure in a step throws and leaves the clean-up to the constructor.
void TileDecoder::State::decode() {
    const Siz& s = cs.siz;
    // The tile's cell in the tile grid, clipped to the image. With tw 512, tile 1 of an image
    // ending at 800 covers 512 to 800. The sums are made in 64 bits because the cell's far edge
    // can exceed 32.
    tx0 = std::max<std::int64_t>(std::int64_t{s.tx0} + std::int64_t{tile.x} * s.tw, s.x0);
    ty0 = std::max<std::int64_t>(std::int64_t{s.ty0} + std::int64_t{tile.y} * s.th, s.y0);
    tx1 = std::min<std::int64_t>(std::int64_t{s.tx0} + (std::int64_t{tile.x} + 1) * s.tw, s.x1);
    ty1 = std::min<std::int64_t>(std::int64_t{s.ty0} + (std::int64_t{tile.y} + 1) * s.th, s.y1);
    const std::uint32_t comps = static_cast<std::uint32_t>(s.comps.size());

    ws.grow(ws.components, comps);
    std::uint64_t precincts = 0;
    for (std::uint32_t c = 0; c < comps; ++c) buildComponent(c, precincts);
    // Possible only now, as the number of slots is the sum over the resolutions of all components.
    ws.grow(ws.slots, precincts);

    // Sample buffers of the components to deliver.
    std::uint32_t buffer = 0;
    for (std::uint32_t c = first; c < first + count; ++c) {
        ComponentModel& comp = ws.components[c];
        comp.buffer = buffer++;
        // Bounds stride * height by 2^60, so that the multiplication by 4 below cannot wrap.
        if (comp.height != 0 && comp.stride > (std::uint64_t{1} << 60) / comp.height) {
            raise(detail::format("tile %u component %u is too large to decode", tileIndex, c));
        }
        // Charged before the packets are read, while the memory itself is reserved after them. A
        // malformed tile thus fails before its sample buffers are reserved.
        ws.charge(std::uint64_t{comp.stride} * comp.height * 4 + kSampleSlack);
    }
    if (ws.buffers.size() < buffer) ws.buffers.resize(buffer);

    PacketSource src;
    const Cod& cod = cs.cod(tileIndex);
    src.layers = cod.layers;
    const std::uint32_t maxLayers = cs.restriction.maxLayers;
    // A limit of 0 means all layers, and a limit above the tile's own count has no effect.
    src.keepLayers = maxLayers == 0 ? cod.layers : std::min<std::uint32_t>(maxLayers, cod.layers);
    src.defaultOrder = cod.order;
    src.changes = &cs.progression(tileIndex);
    src.tx0 = tx0;
    src.ty0 = ty0;
    src.comps = &s.comps;
    gatherData(src);
    // Gives the reader a real address with size 0 when the tile has no data, so its pointer
    // arithmetic does not start from null.
    if (src.data.data == nullptr) {
        static const std::uint8_t none = 0;
        src.data = {&none, 0};
    }
    readPackets(ws, src);

    for (std::uint32_t c = first; c < first + count; ++c) {
        const ComponentModel& comp = ws.components[c];
        ws.buffers[comp.buffer].reserve(comp.stride * comp.height * 4 + kSampleSlack);
    }
    std::size_t strips = 0;
    for (std::uint32_t c = first; c < first + count; ++c) {
        stripBase.push_back(strips);
        // Number of column strips of the final width, rounded up, so a narrower last strip has its
        // own flag too.
        strips += (std::size_t{ws.components[c].width} + kStripWidth - 1) / kStripWidth;
    }
    stripLoaded = std::make_unique<std::atomic<std::uint8_t>[]>(strips);
    // The flags have to be clear before decodeBlocks, as a component can already be synthesised
    // during that step.
    for (std::size_t i = 0; i < strips; ++i) stripLoaded[i].store(0, std::memory_order_relaxed);
    decodeBlocks();
    synthesise();

    for (std::uint32_t c = first; c < first + count; ++c) {
        const ComponentModel& comp = ws.components[c];
        // Rounding up by the discarded levels gives the same bounds as the decoded resolution, so
        // the rectangle agrees with the width and height of the buffer.
        rects.push_back({static_cast<std::uint32_t>(ceilShift(comp.x0, cs.restriction.discardLevels)),
                         static_cast<std::uint32_t>(ceilShift(comp.y0, cs.restriction.discardLevels)),
                         static_cast<std::uint32_t>(ceilShift(comp.x1, cs.restriction.discardLevels)),
                         static_cast<std::uint32_t>(ceilShift(comp.y1, cs.restriction.discardLevels))});
        rowBase.push_back(ws.buffers[comp.buffer].get());
        // The row pitch in units of the output type: a stride of 112 gives 224 for 16-bit samples
        // and 112 for floats.
        rowStride.push_back(comp.stride * 4 / outputFormat(c).sampleBytes());
        rowsTaken.push_back(0);
    }
}

TileDecoder::TileDecoder(Codestream& codestream, TileIndex tile, SampleFormat format, ThreadGroup* group) {
    Codestream::State& cs = *codestream.state_;
    cs.requireOpen();
    if (cs.tileOpen) raise("another tile of this codestream is open");
    if (tile.x >= cs.siz.tilesX || tile.y >= cs.siz.tilesY)
        raise(detail::format("tile (%u, %u) does not exist", tile.x, tile.y));
    // The workspace stays with the codestream, so later tiles use the same object again after a
    // reset.
    if (!cs.workspace) cs.workspace.reset(new TileWorkspace());
    TileWorkspace& ws = *cs.workspace;
    ws.reset(cs.memoryLimit);
    state_ = std::make_unique<State>(cs, ws, tile, format, group);
    State& st = *state_;
    // Tiles are numbered row by row: with 4 tiles across, tile (1, 2) has index 9.
    st.tileIndex = tile.y * cs.siz.tilesX + tile.x;
    st.first = cs.restriction.firstComponent;
    st.count = cs.restriction.componentCount;
    cs.tileOpen = true;
    // The destructor does not run when a constructor throws, so a failed decode has to give the
    // codestream back here. Otherwise it would refuse to open another tile.
    auto release = [&] {
        cs.tileOpen = false;
        ws.reset(cs.memoryLimit);
        state_.reset();
    };
    try {
        st.decode();
    } catch (const std::bad_alloc&) {
        // Releasing first frees the tile's state before the new exception is built. From here on
        // st refers to a destroyed object.
        release();
        raise("out of memory while decoding a tile");
    } catch (...) {
        release();
        throw;
    }
}

TileDecoder::~TileDecoder() {
    if (state_) {
        state_->cs.tileOpen = false;
        // The row pointers handed out refer to this workspace and must not be used from here on.
        state_->ws.reset(state_->cs.memoryLimit);
    }
}

SampleFormat TileDecoder::format() const noexcept { return state_->format; }
TileIndex TileDecoder::tile() const noexcept { return state_->tile; }
std::uint32_t TileDecoder::firstComponent() const noexcept { return state_->first; }
std::uint32_t TileDecoder::componentCount() const noexcept { return state_->count; }

// c is the component number in the codestream, not an index into the restriction: with first 2 and
// count 3, components 2 to 4 are accepted.
Rect TileDecoder::rect(std::uint32_t c) const {
    const State& st = *state_;
    if (c < st.first || c >= st.first + st.count) raise(detail::format("component %u is outside the restriction", c));
    return st.rects[c - st.first];
}

std::uint32_t TileDecoder::rowsLeft(std::uint32_t c) const {
    // rect also checks c, so callers may subtract first from it afterwards.
    const Rect r = rect(c);
    return r.height() - state_->rowsTaken[c - state_->first];
}

// Hands out the rows of a component from top to bottom, with a separate counter for each
// component. The counter is a plain integer, so two threads must not take rows of the same
// component at once. The pointer leads into the tile's buffer and no samples are copied.
const std::int16_t* TileDecoder::nextRowFixed16(std::uint32_t c) {
    State& st = *state_;
    if (st.format != SampleFormat::fixed16) raise("the tile was opened for float samples");
    if (rowsLeft(c) == 0) raise(detail::format("every row of component %u was taken", c));
    const std::size_t i = c - st.first;
    const std::int16_t* row = static_cast<const std::int16_t*>(st.rowBase[i]) + st.rowsTaken[i] * st.rowStride[i];
    ++st.rowsTaken[i];
    return row;
}

const float* TileDecoder::nextRowFloat(std::uint32_t c) {
    State& st = *state_;
    if (st.format != SampleFormat::float32) raise("the tile was opened for fixed-point samples");
    // Has to come before the index is computed, since this call also rejects a component outside
    // the restriction.
    if (rowsLeft(c) == 0) raise(detail::format("every row of component %u was taken", c));
    const std::size_t i = c - st.first;
    const float* row = static_cast<const float*>(st.rowBase[i]) + st.rowsTaken[i] * st.rowStride[i];
    ++st.rowsTaken[i];
    return row;
}

// Gives direct access to row y, counted from the top of the component's rectangle. It does not
// touch rowsTaken, so it can be mixed with nextRowFixed16.
const std::int16_t* TileDecoder::rowFixed16(std::uint32_t c, std::uint32_t y) const {
    const State& st = *state_;
    if (st.format != SampleFormat::fixed16) raise("the tile was opened for float samples");
    if (y >= rect(c).height()) raise(detail::format("row %u of component %u does not exist", y, c));
    const std::size_t i = c - st.first;
    return static_cast<const std::int16_t*>(st.rowBase[i]) + std::size_t{y} * st.rowStride[i];
}

const float* TileDecoder::rowFloat(std::uint32_t c, std::uint32_t y) const {
    const State& st = *state_;
    if (st.format != SampleFormat::float32) raise("the tile was opened for fixed-point samples");
    // y is relative to the rectangle, so a component whose rectangle starts at row 100 still has
    // its first row at 0.
    if (y >= rect(c).height()) raise(detail::format("row %u of component %u does not exist", y, c));
    const std::size_t i = c - st.first;
    return static_cast<const float*>(st.rowBase[i]) + std::size_t{y} * st.rowStride[i];
}

}  // namespace j2k
