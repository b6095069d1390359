#include "decode/WaveletDecoder.h"

#include "color/NumericConvert.h"
#include "core/Buffer.h"
#include "core/PAL.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/StripeGeometry.h"

#include "j2k/Codestream.h"
#include "j2k/ThreadGroup.h"
#include "j2k/TileDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace DUROVAV {

ImageDecoder::~ImageDecoder() = default;

// What every tile of one stripe shares.
struct WaveletDecoder::TileContext {
    std::uint32_t components = 0;
    bool floatSamples = false;
    std::uint32_t margins = 0;   // packed, at the decoded resolution
    std::uint64_t position = 0;  // plane column of the codestream's first column
    j2k::Rect component;         // component 0 at the decoded resolution
    j2k::TileRange tiles;
    std::uint32_t stripeIndex = 0;
    std::uint32_t stripeCount = 0;
    const std::int16_t** lines = nullptr;  // one slot per component
};

namespace {

constexpr std::uint32_t kMinBitDepth = 9;
constexpr std::uint32_t kMaxBitDepth = 13;
constexpr std::size_t kTableHeaderBytes = 6;
constexpr std::size_t kTableEntryBytes = 10;

// Working memory one tile decode may claim: ample for the job's planes, bounded for crafted codestreams.
constexpr std::uint64_t kTileBytesPerSample = 64;
constexpr std::uint64_t kTileBytesFloor = std::uint64_t{64} << 20;
constexpr std::uint64_t kTileBytesCeiling = std::uint64_t{2} << 30;

std::size_t TileMemoryLimit(const ImageProcessingJob& job) {
    const std::uint64_t planeSamples = std::uint64_t{job.planeWidth} * job.planeHeight;
    const std::uint64_t perPlane = kTileBytesPerSample * job.componentCount;
    if (perPlane != 0 && planeSamples > (kTileBytesCeiling - kTileBytesFloor) / perPlane) {
        return static_cast<std::size_t>(kTileBytesCeiling);
    }
    return static_cast<std::size_t>(kTileBytesFloor + planeSamples * perPlane);
}

std::uint32_t ReadU16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The payload's stripes in table order with their codestreams; false when the payload is malformed.
bool ReadStripes(const std::uint8_t* data, std::size_t size, StripeEntry* stripes, std::uint32_t& count,
                 std::uint32_t& frameWidth, std::uint32_t& frameHeight) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x4F) {
        if (size > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        stripes[0] = StripeEntry{};
        stripes[0].length = static_cast<std::uint32_t>(size);
        stripes[0].data = data;
        count = 1;
        frameWidth = frameHeight = 0;
        return true;
    }
    if (size < kTableHeaderBytes) {
        return false;
    }
    count = data[0];
    if (count < 1 || count > WaveletDecoder::kMaxStripes || data[1] != 0) {
        return false;
    }
    frameWidth = ReadU16(data + 2);
    frameHeight = ReadU16(data + 4);
    const std::size_t tableBytes = kTableHeaderBytes + kTableEntryBytes * count;
    if (tableBytes > size) {
        return false;
    }
    std::uint64_t offset = tableBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + kTableHeaderBytes + kTableEntryBytes * i;
        StripeEntry& s = stripes[i];
        s.position = ReadU16(entry) >> 1;
        s.length = ReadU32(entry + 2);
        s.top = entry[6] >> 1;
        s.bottom = entry[7] >> 1;
        s.left = entry[8] >> 1;
        s.right = entry[9] >> 1;
        if (s.length > size - offset) {
            return false;
        }
        s.data = data + offset;
        offset += s.length;
    }
    return true;
}

// Rows of a tile handed out in bands on the worker group: tiles of at least this many rows, bands of at least
// kMinBandRows rows, up to kBandsPerThread bands per thread so that threads that start late even out.
constexpr std::uint32_t kMinConcurrentRows = 64;
constexpr std::uint32_t kMinBandRows = 16;
constexpr std::uint32_t kBandsPerThread = 4;

// What every line of a tile passes to the line processor besides its samples and row.
struct RowPlace {
    std::uint32_t width;
    std::uint32_t firstRow;
    std::uint32_t margins;
    std::uint32_t position;
    std::uint32_t part;
    std::uint32_t parts;
};

// Rows begin .. end - 1 of the tile through the line processor, top to bottom, in `lines` (one per component);
// false when a row is missing, the processor declines, or `stop` is set (another band failed).
bool ProcessRows(const j2k::TileDecoder& decoder, bool floatSamples, std::uint32_t components, const RowPlace& place,
                 std::uint32_t begin, std::uint32_t end, const std::int16_t** lines, LineProcessor& lp,
                 const std::atomic<bool>* stop) {
    for (std::uint32_t y = begin; y < end; ++y) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return false;  // the tile fails anyway
        }
        for (std::uint32_t c = 0; c < components; ++c) {
            const std::int16_t* line =
                floatSamples ? reinterpret_cast<const std::int16_t*>(decoder.rowFloat(c, y)) : decoder.rowFixed16(c, y);
            if (line == nullptr) {
                return false;
            }
            lines[c] = line;
        }
        if (!lp.ProcessLine(lines, place.width, place.firstRow + y, place.margins, place.position, place.part,
                            place.parts)) {
            return false;
        }
    }
    return true;
}

// Band k of n takes rows [k rows / n, (k + 1) rows / n) of the tile, top to bottom, with its own lines.
class TileBands final : public j2k::JobHandler {
public:
    TileBands(const j2k::TileDecoder& decoder, bool floatSamples, std::uint32_t components, const RowPlace& place,
              std::uint32_t rows, std::uint32_t bands, LineProcessor& lp)
        : decoder_(decoder),
          floatSamples_(floatSamples),
          components_(components),
          place_(place),
          rows_(rows),
          bands_(bands),
          lp_(lp) {}

    void runJob(std::uint64_t index) override {
        try {
            if (!RunBand(static_cast<std::uint32_t>(index % bands_))) {
                failed_.store(true, std::memory_order_relaxed);
            }
        } catch (...) {
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    bool Failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    bool RunBand(std::uint32_t band) {
        const std::uint32_t begin = static_cast<std::uint32_t>(std::uint64_t{rows_} * band / bands_);
        const std::uint32_t end = static_cast<std::uint32_t>(std::uint64_t{rows_} * (band + 1) / bands_);
        std::vector<const std::int16_t*> lines(components_, nullptr);
        return ProcessRows(decoder_, floatSamples_, components_, place_, begin, end, lines.data(), lp_, &failed_);
    }

    const j2k::TileDecoder& decoder_;
    const bool floatSamples_;
    const std::uint32_t components_;
    const RowPlace place_;
    const std::uint32_t rows_;
    const std::uint32_t bands_;
    LineProcessor& lp_;
    std::atomic<bool> failed_{false};
};

// Every row of the tile through the line processor in bands on the group's workers and the calling thread; false
// when any band's processor declined or anything threw, once every band has finished.
bool HandOutBands(j2k::ThreadGroup& group, const j2k::TileDecoder& decoder, const WaveletDecoder::TileContext& context,
                  const RowPlace& place, std::uint32_t rows, LineProcessor& lp) {
    const std::uint32_t threads = group.threadCount() + 1;
    const std::uint32_t bands = std::max<std::uint32_t>(1, std::min(rows / kMinBandRows, threads * kBandsPerThread));
    TileBands handler(decoder, context.floatSamples, context.components, place, rows, bands, lp);
    bool finished = false;
    {
        j2k::JobQueue queue(group, handler, "tile rows");
        queue.addJobs(bands);
        finished = queue.wait();
    }  // detached here, after every band
    return finished && !handler.Failed();
}

}  // namespace

WaveletDecoder& WaveletDecoder::Instance() {
    static WaveletDecoder decoder(PAL::GetNumberOfProcessors());
    return decoder;
}

WaveletDecoder::WaveletDecoder(std::uint32_t processors) {
    if (processors >= 2) {
        group_ = std::make_unique<j2k::ThreadGroup>(std::min(processors, kMaxThreads) - 1);
    }
}

WaveletDecoder::~WaveletDecoder() {
    DropCodestream();
    if (group_ != nullptr) {
        group_->terminate();
        group_.reset();
    }
}

std::uint32_t WaveletDecoder::WorkerThreads() const { return group_ != nullptr ? group_->threadCount() : 0; }

void WaveletDecoder::DropCodestream() noexcept {
    codestream_.reset();
    live_ = false;
}

bool WaveletDecoder::ValidateInput(LineProcessor& lp, std::uint32_t& layers) {
    if (!live_ || codestream_ == nullptr) {
        return false;
    }
    const std::uint32_t depth = codestream_->bitDepth(0);
    if (depth < kMinBitDepth || depth > kMaxBitDepth) {
        return false;
    }
    if (!lp.ValidateInput(codestream_->componentCount(), depth)) {
        return false;
    }
    layers = codestream_->layerCount();
    return true;
}

bool WaveletDecoder::Decode(const Buffer& payload, LineProcessor& lp, const ImageProcessingJob& job) {
    const std::uint8_t* const data = payload.GetDataPointer();
    const std::size_t size = payload.GetBufferSize();
    if (job.componentCount == 0 || data == nullptr || size == 0) {
        return false;
    }

    StripeEntry stripes[kMaxStripes];
    std::uint32_t count = 0;
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    if (!ReadStripes(data, size, stripes, count, frameWidth, frameHeight)) {
        return false;
    }
    std::stable_sort(stripes, stripes + count,
                     [](const StripeEntry& a, const StripeEntry& b) { return a.position < b.position; });
    // Exactly one stripe lies at position 0, and it is the leftmost.
    if (stripes[0].position != 0 || (count > 1 && stripes[1].position == 0)) {
        return false;
    }

    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!DecodeStripe(stripes, i, count, frameWidth / 2, frameHeight / 2, lp, job)) {
                return false;
            }
        }
    } catch (...) {
        DropCodestream();
        throw;
    }
    return true;
}

bool WaveletDecoder::DecodeStripe(const StripeEntry* stripes, std::uint32_t index, std::uint32_t count,
                                  std::int64_t frameWidth, std::int64_t frameHeight, LineProcessor& lp,
                                  const ImageProcessingJob& job) {
    const StripeEntry& stripe = stripes[index];
    if (codestream_ == nullptr) {
        codestream_ = std::make_unique<j2k::Codestream>();
    }
    // Closed after the stripe whatever happens; the bytes belong to the caller.
    struct CloseAfterStripe {
        WaveletDecoder& decoder;
        ~CloseAfterStripe() {
            if (decoder.codestream_ != nullptr) {
                decoder.codestream_->close();
            }
            decoder.live_ = false;
        }
    } closer{*this};
    codestream_->open(stripe.data, stripe.length);
    live_ = true;
    j2k::Codestream& cs = *codestream_;

    std::uint32_t layers = 0;
    if (!ValidateInput(lp, layers)) {
        return false;
    }
    // Every line the processor receives must exist and have component 0's size.
    const std::uint32_t components = job.componentCount;
    if (components > cs.componentCount()) {
        return false;
    }
    for (std::uint32_t c = 1; c < components; ++c) {
        if (cs.xStep(c) != cs.xStep(0) || cs.yStep(c) != cs.yStep(0)) {
            return false;
        }
    }

    StripeInputs inputs;
    inputs.frameWidth = frameWidth;
    inputs.frameHeight = frameHeight;
    inputs.minLevels = cs.minDecompositionLevels();
    inputs.layers = layers;
    inputs.planeWidth = job.planeWidth;
    inputs.planeHeight = job.planeHeight;
    inputs.layerMode = job.layerMode;
    cs.restrict({0, components, 0, layers});
    inputs.codestreamWidth = cs.componentRect(0).width();
    inputs.codestreamHeight = cs.componentRect(0).height();
    const std::optional<StripePlan> plan = PlanStripe(stripes, index, count, inputs);
    if (!plan) {
        return false;
    }
    cs.restrict({0, components, plan->discard, plan->layers});
    cs.setMemoryLimit(TileMemoryLimit(job));

    std::vector<const std::int16_t*> lines(components, nullptr);
    TileContext context;
    context.components = components;
    context.floatSamples = UsesFloatSamples(job);
    context.margins = PackMargins(plan->top, plan->bottom, plan->left, plan->right);
    context.position = plan->position;
    context.component = cs.componentRect(0);
    context.tiles = cs.validTiles();
    context.stripeIndex = index;
    context.stripeCount = count;
    context.lines = lines.data();

    // The stripes to the left are complete: every column before this stripe's first.
    if (index > 0 && plan->position > 0) {
        lp.ColumnsDelivered(static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{plan->position} + plan->left, std::numeric_limits<std::uint32_t>::max())));
    }

    const j2k::TileRange& tiles = context.tiles;
    for (std::uint32_t ty = tiles.first.y; ty - tiles.first.y < tiles.down; ++ty) {
        for (std::uint32_t tx = tiles.first.x; tx - tiles.first.x < tiles.across; ++tx) {
            if (!DecodeTile(context, {tx, ty}, lp)) {
                return false;
            }
        }
    }
    return true;
}

bool WaveletDecoder::DecodeTile(const TileContext& context, j2k::TileIndex tile, LineProcessor& lp) {
    const j2k::SampleFormat format = context.floatSamples ? j2k::SampleFormat::float32 : j2k::SampleFormat::fixed16;
    j2k::TileDecoder decoder(*codestream_, tile, format, group_.get());
    if (decoder.format() != format) {
        return false;
    }

    // Every component of the tile must yield lines of component 0's size.
    const j2k::Rect area = decoder.rect(0);
    for (std::uint32_t c = 1; c < context.components; ++c) {
        const j2k::Rect other = decoder.rect(c);
        if (other.width() != area.width() || other.height() != area.height()) {
            return false;
        }
    }
    const std::uint32_t width = area.width();
    const std::uint32_t rows = area.height();
    if (width == 0 || rows == 0) {
        return true;  // nothing of this tile at the decoded resolution
    }

    // The tile's place in the stripe, from its own dimensions.
    const std::uint64_t firstRow = std::uint64_t{area.y0} - context.component.y0;
    const std::uint64_t position = context.position + (std::uint64_t{area.x0} - context.component.x0);
    const std::uint64_t parts = std::uint64_t{context.tiles.across} * context.stripeCount;
    const std::uint64_t part =
        std::uint64_t{context.tiles.across} * context.stripeIndex + (tile.x - context.tiles.first.x) + 1;
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (area.x0 < context.component.x0 || area.y0 < context.component.y0 || position > kMax32 || parts > kMax32 ||
        firstRow + rows - 1 > kMax32) {
        return false;
    }

    const RowPlace place{width,
                         static_cast<std::uint32_t>(firstRow),
                         context.margins,
                         static_cast<std::uint32_t>(position),
                         static_cast<std::uint32_t>(part),
                         static_cast<std::uint32_t>(parts)};
    if (group_ != nullptr && group_->threadCount() > 0 && rows >= kMinConcurrentRows && lp.ConcurrentLines()) {
        return HandOutBands(*group_, decoder, context, place, rows, lp);
    }
    return ProcessRows(decoder, context.floatSamples, context.components, place, 0, rows, context.lines, lp, nullptr);
}

}  // namespace DUROVAV
