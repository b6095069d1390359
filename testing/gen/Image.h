#pragma once
// Image containers of the generator: linear RGB scenes and u16 planes with an explicit stride.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace v3atest::gen {

// Linear-light, scene-referred RGB (Rec. 709 / sRGB primaries, D65 white), three floats per pixel, rows top to
// bottom without padding.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgb;

    RgbImage() = default;
    RgbImage(int32_t w, int32_t h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0.0f) {}

    float* Pixel(int32_t x, int32_t y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    const float* Pixel(int32_t x, int32_t y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// A read-only look at a u16 plane: `stride` samples from one row to the next.
struct PlaneView {
    const uint16_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::ptrdiff_t stride = 0;

    const uint16_t* Row(int32_t y) const { return data + std::ptrdiff_t(y) * stride; }
    uint16_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

// An owned u16 plane; the stride defaults to the width.
struct Plane {
    int32_t width = 0;
    int32_t height = 0;
    std::ptrdiff_t stride = 0;
    std::vector<uint16_t> samples;

    Plane() = default;
    Plane(int32_t w, int32_t h, std::ptrdiff_t rowStride = 0)
        : width(w), height(h), stride(rowStride > 0 ? rowStride : w), samples(size_t(stride) * size_t(h), 0) {}

    uint16_t* Row(int32_t y) { return samples.data() + std::ptrdiff_t(y) * stride; }
    const uint16_t* Row(int32_t y) const { return samples.data() + std::ptrdiff_t(y) * stride; }
    uint16_t& At(int32_t x, int32_t y) { return Row(y)[x]; }
    uint16_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
    PlaneView View() const { return PlaneView{samples.data(), width, height, stride}; }
};

}  // namespace v3atest::gen
