/*
 * Writes test clips to disk, decodes their frames and turns the output bytes back into floats that
 * tests can compare. A spec goes through MakeClip to become files; DecodePicture then sizes a
 * buffer with ModeShift, PackedRowBytes and BufferBytes, and hands the decoded bytes to Unpack.
 * PackedRowBytes and Unpack must agree on the layout of each pixel type, so a change to one needs
 * the same change in the other. MeanOver and PatchMean average areas of the resulting picture. The
 * clip table inside MakeClip is the state that calls share, under a mutex.
 */
#include "ClipFixtures.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "TempFiles.h"
#include "color/HalfFloat.h"

namespace apitest {

using namespace D3UZIR;
namespace gen = v3atest::gen;

gen::ClipSpec ChartSpec() {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.scene.kind = gen::SceneKind::Chart;
    return spec;
}

// Each size needs a name of its own, since MakeClip looks clips up by name alone.
gen::ClipSpec OneFrameSpec(const std::string& name, uint32_t width, uint32_t height) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = name;
    spec.width = width;
    spec.height = height;
    spec.frames = 1;
    spec.audio.channels = 0;
    return spec;
}

// The name is the whole key: a second spec with a known name but other settings gets the first
// clip back. The lock is held while the clip is written, so two tests asking for the same name
// cannot both write it.
const TestClip& MakeClip(const gen::ClipSpec& spec) {
    static std::mutex mutex;
    static v3atest::TempDir root;
    static std::map<std::string, std::unique_ptr<TestClip>> clips;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<TestClip>& entry = clips[spec.name];
    if (!entry) {
        auto clip = std::make_unique<TestClip>();
        clip->spec = spec;
        clip->folder = root.File(spec.name + "_" + std::to_string(clips.size()));
        std::filesystem::create_directory(clip->folder);
        const gen::GeneratedClip written = gen::ClipGenerator(spec).Write(clip->folder);
        clip->path = written.FirstPath();
        for (const gen::GeneratedFile& f : written.files) clip->files.push_back(f.path);
        // Stored only once the files are written; if writing throws, the entry stays null and the
        // next call tries again.
        entry = std::move(clip);
    }
    return *entry;
}

AlignedBuffer::AlignedBuffer(uint64_t size, uint64_t alignment, uint8_t fill)
    : storage_(size + alignment, fill), size_(size) {
    const auto base = reinterpret_cast<uintptr_t>(storage_.data());
    // Skips to the next aligned address: with alignment 512 and base % 512 = 16 it skips 496
    // bytes. The outer modulo turns a skip of 512 into 0 when the base is already aligned. The
    // extra `alignment` bytes of storage leave room for the skip.
    data_ = storage_.data() + (alignment - base % alignment) % alignment;
}

uint32_t ModeShift(uint32_t mode) {
    switch (mode) {
    case DECODE_HALF_RES_PREMIUM:
    case DECODE_HALF_RES_GOOD: return 1;
    case DECODE_QUARTER_RES_GOOD: return 2;
    case DECODE_EIGHTH_RES_GOOD: return 3;
    case DECODE_SIXTEENTH_RES_GOOD: return 4;
    default: return 0;
    }
}

uint64_t PackedRowBytes(uint32_t pixelType, uint32_t width) {
    switch (pixelType) {
    case PixelType_16Bit_RGB_Planar: return 2ull * width;
    case PixelType_16Bit_RGB_Interleaved:
    case PixelType_HalfFloat_RGB_Interleaved: return 6ull * width;
    case PixelType_32Bit_Float_BGRA: return 16ull * width;
    case PixelType_8Bit_BGR: return 3ull * width;
    // Two pixels share nine bytes, so an odd last pixel has no room: width 5 gives 18 bytes.
    case PixelType_12Bit_RGB_Packed: return 9ull * (width / 2);
    default: return 4ull * width;
    }
}

uint64_t BufferBytes(uint32_t pixelType, uint64_t rowBytes, uint32_t height) {
    // The three planes follow each other, each with full rows including their padding.
    return rowBytes * height * (pixelType == PixelType_16Bit_RGB_Planar ? 3 : 1);
}

namespace {

// Copied with memcpy because a row with odd padding need not start on an aligned address.
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

Picture Unpack(uint32_t pixelType, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.rgb.assign(size_t(width) * height * 3, 0.0f);
    for (uint32_t y = 0; y < height; ++y) {
        const bool bottomUp = pixelType == PixelType_8Bit_BGRA_Board || pixelType == PixelType_32Bit_Float_BGRA;
        // Bottom-up types keep the top picture row last in memory: with height 4, y = 0 reads
        // stored row 3. The picture is top-down for every type.
        const uint8_t* row = data + (bottomUp ? height - 1 - y : y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            float* out = pic.rgb.data() + (size_t(y) * width + x) * 3;
            switch (pixelType) {
            case PixelType_16Bit_RGB_Planar: {
                const uint64_t plane = rowBytes * height;
                for (int c = 0; c < 3; ++c) out[c] = U16(row + c * plane + 2 * x) / 65535.0f;
                break;
            }
            case PixelType_16Bit_RGB_Interleaved:
                for (int c = 0; c < 3; ++c) out[c] = U16(row + 6 * x + 2 * c) / 65535.0f;
                break;
            case PixelType_HalfFloat_RGB_Interleaved:
                for (int c = 0; c < 3; ++c) out[c] = DUROVAV::HalfToFloat(U16(row + 6 * x + 2 * c));
                break;
            case PixelType_32Bit_Float_BGRA:
                // Blue comes first in memory, so red (c = 0) is read from the third float; the
                // fourth is ignored.
                for (int c = 0; c < 3; ++c) out[c] = F32(row + 16 * x + 4 * (2 - c));
                break;
            case PixelType_10Bit_DPX_RGB: {
                const uint8_t* p = row + 4 * x;
                // The word is put together with its first byte highest, whatever the host's byte
                // order. Red takes bits 31..22, green 21..12, blue 11..2, and the lowest two bits
                // are dropped.
                const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                out[0] = ((w >> 22) & 1023) / 1023.0f;
                out[1] = ((w >> 12) & 1023) / 1023.0f;
                out[2] = ((w >> 2) & 1023) / 1023.0f;
                break;
            }
            case PixelType_8Bit_BGR:
                for (int c = 0; c < 3; ++c) out[c] = row[3 * x + 2 - c] / 255.0f;
                break;
            case PixelType_8Bit_BGRA:
            case PixelType_8Bit_BGRA_Board:
                for (int c = 0; c < 3; ++c) out[c] = row[4 * x + 2 - c] / 255.0f;
                break;
            case PixelType_12Bit_RGB_Packed: {
                // An even x fills its own pixel and the next, so odd ones are skipped. The last
                // pixel of an odd width has no stored bytes and stays 0.
                if (x % 2 != 0 || x + 1 >= width) break;
                const uint8_t* p = row + 9 * (x / 2);
                uint32_t v[6];
                for (int k = 0; k < 3; ++k) {
                    // Three bytes hold two 12-bit values, high bits first: AB CD EF gives 0xABC
                    // and 0xDEF.
                    v[2 * k] = (uint32_t(p[3 * k]) << 4) | (p[3 * k + 1] >> 4);
                    v[2 * k + 1] = (uint32_t(p[3 * k + 1] & 15) << 8) | p[3 * k + 2];
                }
                // B0, G0, R0, B1, G1, R1
                float* next = out + 3;
                out[0] = v[2] / 4095.0f, out[1] = v[1] / 4095.0f, out[2] = v[0] / 4095.0f;
                next[0] = v[5] / 4095.0f, next[1] = v[4] / 4095.0f, next[2] = v[3] / 4095.0f;
                break;
            }
            default: throw std::invalid_argument("pixel type");
            }
        }
    }
    return pic;
}

DecodeOutcome DecodePicture(Clip& clip, uint64_t frame, uint32_t mode, uint32_t pixelType,
                            ImageProcessingSettings* look, HdrProcessingSettings* hdr, uint32_t padding,
                            uint64_t track) {
    const uint32_t shift = ModeShift(mode);
    const uint32_t width = clip.Width() >> shift;
    const uint32_t height = clip.Height() >> shift;
    const uint64_t rowBytes = PackedRowBytes(pixelType, width) + padding;
    AlignedBuffer buffer(BufferBytes(pixelType, rowBytes, height), 16);
    VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = pixelType;
    job.OutputBuffer = buffer.Data();
    job.RowBytes = static_cast<uint32_t>(rowBytes);
    job.OutputBufferSize = static_cast<uint32_t>(buffer.Size());
    job.ImageProcessing = look;
    job.HdrProcessing = hdr;
    DecodeOutcome outcome;
    outcome.result = clip.VideoTrackDecodeFrame(track, frame, job);
    // After a failed decode the picture stays empty, with width and height 0, so check the result
    // before using it.
    if (outcome.result == DSDecodeOK) outcome.picture = Unpack(pixelType, buffer.Data(), width, height, rowBytes);
    return outcome;
}

Mean MeanOver(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    double sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (uint32_t y = y0; y < y1 && y < picture.height; ++y) {
        for (uint32_t x = x0; x < x1 && x < picture.width; ++x) {
            const float* p = picture.At(x, y);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
        }
    }
    // A rectangle that is empty or wholly outside the picture gives zeros instead of a division by
    // zero.
    if (n == 0) return {};
    return {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)};
}

Mean PatchMean(const Picture& picture, const gen::Patch& patch, uint32_t shift) {
    // Keep away from the edges, where debayering and scaling mix in the neighbours: a fifth of the patch, and
    // at least three pixels of the picture (the reach of the wavelet synthesis at the reduced sizes).
    const int32_t reach = 3 << shift;
    // The margin is in full-size pixels. With width 100 and shift 2 it is max(2, 20, 12) = 20, so
    // a patch from 40 to 140 is averaged over x 15..29 of the reduced picture.
    const int32_t marginX = std::max({2, patch.rect.Width() / 5, reach});
    const int32_t marginY = std::max({2, patch.rect.Height() / 5, reach});
    // Negative values are clamped before the cast, which would otherwise turn them into huge
    // coordinates.
    const auto scale = [shift](int32_t v) { return uint32_t(std::max(0, v)) >> shift; };
    uint32_t x0 = scale(patch.rect.x0 + marginX), x1 = scale(patch.rect.x1 - marginX);
    uint32_t y0 = scale(patch.rect.y0 + marginY), y1 = scale(patch.rect.y1 - marginY);
    // A patch smaller than its two margins would leave nothing to average; one column, and
    // likewise one row, is kept.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    return MeanOver(picture, x0, y0, x1, y1);
}

}  // namespace apitest
