// libFuzzer target: opens the input as a codestream (after one control byte) and decodes every
// tile under a restriction chosen by the control byte, with a small memory limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "j2k/j2k.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;
    static j2k::ThreadGroup group(2);
    j2k::Codestream cs;
    cs.setMemoryLimit(std::size_t{48} << 20);
    try {
        cs.open(data, size);
        j2k::Restriction r;
        r.discardLevels = std::min<std::uint32_t>(control & 3, cs.minDecompositionLevels());
        r.maxLayers = (control >> 2) & 3;
        r.firstComponent = ((control >> 4) & 1) && cs.componentCount() > 1 ? 1 : 0;
        r.componentCount = std::min<std::uint32_t>(3, cs.componentCount() - r.firstComponent);
        // Large images with little data are valid but slow; keep each run short by decoding them at a
        // reduced resolution (and by taking at most 4096 rows of each tile-component below).
        auto samples = [&] {
            std::uint64_t n = 0;
            for (std::uint32_t c = r.firstComponent; c < r.firstComponent + r.componentCount; ++c) {
                cs.restrict(r);
                const j2k::Rect rect = cs.componentRect(c);
                n += (std::uint64_t{rect.width()} + 1) * (std::uint64_t{rect.height()} + 1);  // rows cost too
            }
            return n;
        };
        while (samples() > (std::uint64_t{1} << 21) && r.discardLevels < cs.minDecompositionLevels()) ++r.discardLevels;
        if (samples() > (std::uint64_t{1} << 21)) return 0;
        cs.restrict(r);
        const auto format = (control & 0x40) ? j2k::SampleFormat::float32 : j2k::SampleFormat::fixed16;
        const j2k::TileRange tiles = cs.validTiles();
        std::uint32_t budget = 16;
        for (std::uint32_t ty = 0; ty < tiles.down && budget > 0; ++ty) {
            for (std::uint32_t tx = 0; tx < tiles.across && budget > 0; ++tx, --budget) {
                j2k::TileDecoder tile(cs, {tx, ty}, format, (control & 0x80) ? &group : nullptr);
                for (std::uint32_t c = r.firstComponent; c < r.firstComponent + r.componentCount; ++c) {
                    volatile std::int64_t sink = 0;
                    for (std::uint32_t rows = 0; tile.rowsLeft(c) > 0 && rows < 4096; ++rows) {
                        if (format == j2k::SampleFormat::float32) {
                            sink = sink + static_cast<std::int64_t>(tile.nextRowFloat(c)[0] * 1000.0f);
                        } else {
                            sink = sink + tile.nextRowFixed16(c)[0];
                        }
                    }
                }
            }
        }
    } catch (const j2k::Error&) {
    }
    return 0;
}
