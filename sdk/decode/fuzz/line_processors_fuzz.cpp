// libFuzzer target over the three line processors fed crafted lines: any width, row, margins, position and
// piece numbers, and any sample values (NaN, infinities and huge floats included), then Debayer, with any row
// stride. The output buffer has exactly the size of the job's picture at its rows' distance (the stride, or a
// row of the output width when the stride is smaller), so a write past the buffer trips ASan; it is filled with
// a marker first, and a byte written in a row's padding stops the run.
// Input: a header of 5 bytes, then line records of 11 bytes.
//   0 processor (mod 3: reduced, full, half), 1 pixel type (mod 10, the nine with a packer and 12),
//   2 flags: bit 0 float samples, bits 1-3 denoise level, bits 4-5 sharpen (0, 1, 3, 5),
//   3 plane width (mod 40, plus 1), 4 plane height (mod 24, plus 1); s = 11 (byte 3 / 40) + byte 4 / 24
//   chooses the row stride: 0 none (packed rows), else the bytes of a row of the output width plus s - 9
//   (at least 0).
//   Record: width (u8), row (u8), margins (u32 big-endian), position (u32 big-endian), part (u8 high nibble)
//   and parts (low nibble); its samples follow from the record's bytes.

#include "color/RenderPayloads.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/PixelType.h"
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace DUROVAV;

const PixelType kTypes[10] = {PixelTypeBGRDegasFlipped,  PixelTypeBGRDegasFloatFlipped,
                              PixelTypeRGBDegasPlanar,   PixelTypeBGRAInterleaved,
                              PixelTypeRGBInterleaved,   PixelTypeRGBHalfFloatInterleaved,
                              PixelTypeBGRInterleaved,   PixelTypeDPXBInterleaved,
                              PixelType12BitInterleaved, PixelType(12)};

// A payload whose tables reach every entry: ramps, an identity matrix and unit clip levels.
IPPointers* Payload() {
    static IPPointers* const payload = [] {
        auto* p = new IPPointers;
        std::memset(p, 0, sizeof *p);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < kSoftwareTableEntries; ++i) p->tables[k][i] = float(i) / 65535.0f;
            p->matrix[5 * k] = 1.0f;
            p->clipLevels[k] = 1.0f;
            p->clipInverses[k] = 1.0f;
        }
        p->matrix[15] = 1.0f;
        p->redTable = p->tables[0];
        p->greenTable = p->tables[1];
        p->blueTable = p->tables[2];
        return p;
    }();
    return payload;
}

std::uint32_t Big32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

float FloatSample(std::uint32_t seed) {
    switch (seed % 9) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 3.0e9f;
    case 4: return -3.0e9f;
    default: return float(std::int32_t(seed % 2000) - 1000) / 1000.0f;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int kind = data[0] % 3;
    const PixelType type = kTypes[data[1] % 10];
    const bool floatSamples = (data[2] & 1) != 0;
    const std::uint32_t w = 1 + data[3] % 40;
    const std::uint32_t h = 1 + data[4] % 24;

    ImageProcessingJob job;
    job.planeWidth = w;
    job.planeHeight = h;
    job.componentCount = kind == 0 ? 3 : 4;
    job.colorVersion = floatSamples ? 3 : 2;
    job.denoise = (data[2] >> 1) & 7;
    const std::uint32_t sharpen[4] = {0, 1, 3, 5};
    job.sharpen = sharpen[(data[2] >> 4) & 3];
    job.pixelType = type;
    job.softwarePayload = Payload();
    const std::size_t outW = kind == 1 ? 2 * w : w;
    const std::size_t outH = kind == 1 ? 2 * h : h;
    const std::size_t ownBytes = RowBytesOf(type, outW);
    const std::int64_t strideChoice = 11 * (data[3] / 40) + data[4] / 24;
    if (strideChoice != 0) {
        job.rowStride = std::uint32_t(std::max<std::int64_t>(0, std::int64_t(ownBytes) + strideChoice - 9));
    }
    const std::size_t rowBytes = std::max<std::size_t>(job.rowStride, ownBytes);
    constexpr std::uint8_t kMarker = 0xA7;
    std::vector<std::uint8_t> out(OutputBytesOf(type, rowBytes, outH), kMarker);
    job.outputBuffer = out.empty() ? nullptr : out.data();

    std::unique_ptr<LineProcessor> lp;
    if (kind == 0) {
        lp = std::make_unique<ProcessorRCPR>(job);
    } else if (kind == 1) {
        lp = std::make_unique<ProcessorRCPRFull>(job, true);
    } else {
        lp = std::make_unique<ProcessorRCPRHalf>(job, true);
    }
    if (lp->ValidateInput(4, 12)) {
        std::vector<float> floats(4 * 256);
        std::vector<std::int16_t> fixed(4 * 256);
        for (std::size_t at = 5; at + 11 <= size; at += 11) {
            const std::uint8_t* r = data + at;
            const std::uint32_t width = r[0];
            for (std::uint32_t i = 0; i < 4 * 256; ++i) {
                const std::uint32_t seed = i * 2654435761u ^ Big32(r + 2) ^ (std::uint32_t(r[10]) << 8);
                floats[i] = FloatSample(seed);
                fixed[i] = std::int16_t(seed >> 7);
            }
            const std::int16_t* lines[4];
            for (int c = 0; c < 4; ++c) {
                lines[c] = floatSamples ? reinterpret_cast<const std::int16_t*>(floats.data() + 256 * c)
                                        : fixed.data() + 256 * c;
            }
            lp->ProcessLine(lines, width, r[1], Big32(r + 2), Big32(r + 6), r[10] >> 4, r[10] & 15);
        }
        lp->Debayer();
    }
    lp.reset();
    const std::size_t rows = rowBytes != 0 ? out.size() / rowBytes : 0;  // every plane's rows
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t i = ownBytes; i < rowBytes; ++i) {
            if (out[row * rowBytes + i] != kMarker) __builtin_trap();  // the padding is never written
        }
    }
    job.softwarePayload = nullptr;  // the fuzzer's own
    return 0;
}
