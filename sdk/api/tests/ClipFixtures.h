#pragma once
// Generated clips for the clip interface tests, aligned output buffers, and decoded pictures turned
// back into RGB values of 0..1 whatever the pixel type.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "gen/ClipGenerator.h"

namespace apitest {

// A clip written into a folder of its own, kept until the end of the test program.
struct TestClip {
    v3atest::gen::ClipSpec spec;
    std::string folder;
    std::string path;  // the first file
    std::vector<std::string> files;
};

// The settings of the small standard test clip, with a chart scene.
v3atest::gen::ClipSpec ChartSpec();
// The chart clip at another size, one frame and no audio (quick to write and decode).
v3atest::gen::ClipSpec OneFrameSpec(const std::string& name, uint32_t width, uint32_t height);
// Writes the clip once per clip name; later calls with the same name answer the same clip.
const TestClip& MakeClip(const v3atest::gen::ClipSpec& spec);

// Memory with a chosen alignment, filled with a byte value.
class AlignedBuffer {
public:
    AlignedBuffer(uint64_t size, uint64_t alignment = 512, uint8_t fill = 0xA5);
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    uint64_t Size() const { return size_; }

private:
    std::vector<uint8_t> storage_;
    uint8_t* data_;
    uint64_t size_;
};

// Output size of a decode mode for a clip size.
uint32_t ModeShift(uint32_t mode);
// Bytes of one packed row of the pixel type.
uint64_t PackedRowBytes(uint32_t pixelType, uint32_t width);
uint64_t BufferBytes(uint32_t pixelType, uint64_t rowBytes, uint32_t height);

// An RGB picture of floats (0..1 for the integer types).
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;
    const float* At(uint32_t x, uint32_t y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

// The pixels of a decode output of the pixel type, rows `rowBytes` apart (planes for 'RB6P').
Picture Unpack(uint32_t pixelType, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes);

struct DecodeOutcome {
    D3UZIR::DecodeResult result = D3UZIR::DSDecodeFailed;
    Picture picture;
};

// Decodes a frame with the job's mode and type into a fresh buffer with `padding` bytes after each row.
DecodeOutcome DecodePicture(D3UZIR::Clip& clip, uint64_t frame, uint32_t mode, uint32_t pixelType,
                            D3UZIR::ImageProcessingSettings* look = nullptr,
                            D3UZIR::HdrProcessingSettings* hdr = nullptr, uint32_t padding = 0, uint64_t track = 0);

// Mean RGB over a rectangle of the picture (x0 <= x < x1, y0 <= y < y1).
struct Mean {
    float r = 0, g = 0, b = 0;
};
Mean MeanOver(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// The mean over a scene patch (full-size coordinates), shrunk by a margin, at the picture's scale.
Mean PatchMean(const Picture& picture, const v3atest::gen::Patch& patch, uint32_t shift);

}  // namespace apitest
