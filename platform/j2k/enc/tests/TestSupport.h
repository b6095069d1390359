// Shared helpers of the encoder tests: synthetic scenes and an in-process OpenJPEG decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "j2kenc/Encoder.h"

namespace j2kenc_test {

enum class Scene { Flat, Ramp, Edges, Noise, Mixed };
const char* SceneName(Scene scene);

struct Planes {
    uint32_t width = 0, height = 0;
    uint8_t bits = 12;
    std::vector<std::vector<uint16_t>> data;  // one plane per component, width * height samples

    j2k::enc::Image View() const;
    std::size_t RawBytes() const { return data.size() * width * height * ((bits + 7) / 8); }
};

// A deterministic scene; components differ a little from each other.
Planes MakeScene(Scene scene, uint32_t width, uint32_t height, uint8_t bits, unsigned components, uint32_t seed = 1);

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<uint32_t> widths, heights;
    std::vector<std::vector<int32_t>> components;
};

// Decodes a codestream with libopenjp2 (reduce: discarded resolution levels; layers: 0 for all).
Decoded DecodeWithOpenJpeg(std::span<const uint8_t> codestream, unsigned reduce = 0, unsigned layers = 0);

// Largest absolute difference and PSNR (peak 2^bits - 1) between the source and a full-size decode.
int64_t MaxAbsError(const Planes& source, const Decoded& decoded);
double Psnr(const Planes& source, const Decoded& decoded);

// Marker segments of a main header: (marker, bytes of the whole segment including marker and length).
struct Segment {
    uint16_t marker;
    std::vector<uint8_t> bytes;
};
std::vector<Segment> MainHeaderSegments(std::span<const uint8_t> header);

}  // namespace j2kenc_test
