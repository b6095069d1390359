#pragma once
// Codestreams and frame payloads made at test time with the encoder, and a line processor that records
// every call of the wavelet decoder.

#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"

#include "j2kenc/Encoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace wavelettest {

// The 12-bit sample of component c at plane column x, row y (negative for margins left of or above the
// picture). Every codestream of a test samples this one picture, so overlapping stripes agree.
inline std::uint16_t Sample(std::uint32_t c, std::int64_t x, std::int64_t y) {
    const std::int64_t v = x * 37 + y * 101 + std::int64_t{c} * 997 + ((x * y) % 13);
    return static_cast<std::uint16_t>(((v % 4096) + 4096) % 4096);
}

struct CodestreamShape {
    std::uint32_t width = 0;   // coded columns of each component
    std::uint32_t height = 0;  // coded rows
    std::int64_t originX = 0;  // plane column of coded column 0
    std::int64_t originY = 0;  // plane row of coded row 0
    std::uint32_t components = 4;
    std::uint8_t bitDepth = 12;
    std::uint8_t levels = 2;
    std::uint32_t tileWidth = 0;  // 0: one tile
    std::uint32_t tileHeight = 0;
    std::uint16_t layers = 1;
    bool frameForm = false;  // the version-5 stripe form: ATK 5/3, 64 x 16 blocks, precincts, RPCL per component
};

// A lossless (5/3) codestream of the picture, so full-resolution rows come back exactly.
inline std::vector<std::uint8_t> MakeCodestream(const CodestreamShape& shape) {
    const std::uint32_t mask = (1u << shape.bitDepth) - 1;
    std::vector<std::vector<std::uint16_t>> planes(shape.components);
    j2k::enc::Image image;
    image.width = shape.width;
    image.height = shape.height;
    image.bitDepth = shape.bitDepth;
    for (std::uint32_t c = 0; c < shape.components; ++c) {
        planes[c].resize(std::size_t{shape.width} * shape.height);
        for (std::uint32_t y = 0; y < shape.height; ++y) {
            for (std::uint32_t x = 0; x < shape.width; ++x) {
                planes[c][std::size_t{y} * shape.width + x] =
                    static_cast<std::uint16_t>(Sample(c, shape.originX + x, shape.originY + y) & mask);
            }
        }
        image.components.push_back({planes[c].data(), static_cast<std::ptrdiff_t>(shape.width)});
    }
    j2k::enc::Params params;
    params.transform = j2k::enc::Transform::Reversible53;
    params.levels = shape.levels;
    params.tileWidth = shape.tileWidth;
    params.tileHeight = shape.tileHeight;
    params.layers = shape.layers;
    params.codeBlockWidthExp = 5;
    params.codeBlockHeightExp = 5;
    if (shape.frameForm) {
        params.transform = j2k::enc::Transform::AtkFloat53;
        params.codeBlockWidthExp = 6;
        params.codeBlockHeightExp = 4;
        params.codeBlockStyle = j2k::enc::CodeBlockStyle::All;
        params.precincts = {0x88, 0x99};
        params.progression = j2k::enc::Progression::RPCL;
        for (std::uint16_t c = 0; c < shape.components; ++c) {
            params.progressionChanges.push_back({0, c, static_cast<std::uint16_t>(shape.layers + 1),
                                                 static_cast<std::uint8_t>(shape.levels + 1),
                                                 static_cast<std::uint16_t>(c + 1), j2k::enc::Progression::RPCL});
        }
        params.quantization.style = j2k::enc::QuantizationStyle::ScalarExpounded;
        params.quantization.guardBits = 2;
        params.quantization.steps = j2k::enc::ExpoundedSteps(params.transform, shape.levels, shape.bitDepth, 0.25f);
    }
    return j2k::enc::Encode(image, params).Codestream();
}

// One stripe of a frame payload; position and margins as the table stores them (sensor pixels).
struct TableStripe {
    std::uint16_t position = 0;
    std::uint8_t top = 0;
    std::uint8_t bottom = 0;
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    std::vector<std::uint8_t> codestream;
};

inline std::vector<std::uint8_t> MakePayload(std::uint16_t frameWidth, std::uint16_t frameHeight,
                                             const std::vector<TableStripe>& stripes, std::uint8_t reserved = 0) {
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    out.push_back(static_cast<std::uint8_t>(stripes.size()));
    out.push_back(reserved);
    put16(frameWidth);
    put16(frameHeight);
    for (const TableStripe& s : stripes) {
        put16(s.position);
        const std::uint32_t length = static_cast<std::uint32_t>(s.codestream.size());
        put16(length >> 16);
        put16(length & 0xFFFF);
        out.push_back(s.top);
        out.push_back(s.bottom);
        out.push_back(s.left);
        out.push_back(s.right);
    }
    for (const TableStripe& s : stripes) {
        out.insert(out.end(), s.codestream.begin(), s.codestream.end());
    }
    return out;
}

struct RecordedLine {
    std::uint32_t width = 0;
    std::uint32_t row = 0;
    std::uint32_t margins = 0;
    std::uint32_t position = 0;
    std::uint32_t part = 0;
    std::uint32_t parts = 0;
    std::vector<std::vector<float>> samples;  // per component; i16 values or f32 values

    bool SameCall(const RecordedLine& o) const {
        return width == o.width && row == o.row && margins == o.margins && position == o.position && part == o.part &&
               parts == o.parts;
    }
    bool operator==(const RecordedLine&) const = default;
};

class RecordingProcessor : public DUROVAV::LineProcessor {
public:
    RecordingProcessor(const DUROVAV::ImageProcessingJob& job)
        : floatSamples_(DUROVAV::UsesFloatSamples(job)), components_(job.componentCount) {}

    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override {
        validations.push_back({components, bitDepth});
        return acceptInput;
    }

    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row, std::uint32_t margins,
                     std::uint32_t position, std::uint32_t part, std::uint32_t parts) override {
        RecordedLine line{width, row, margins, position, part, parts, {}};
        line.samples.resize(components_);
        for (std::uint32_t c = 0; c < components_; ++c) {
            line.samples[c].resize(width);
            for (std::uint32_t i = 0; i < width; ++i) {
                if (floatSamples_) {
                    float f;
                    std::memcpy(&f, reinterpret_cast<const unsigned char*>(lines[c]) + 4 * std::size_t{i}, 4);
                    line.samples[c][i] = f;
                } else {
                    line.samples[c][i] = lines[c][i];
                }
            }
        }
        recorded.push_back(std::move(line));
        return stopAfter == 0 || recorded.size() < stopAfter;
    }

    struct Validation {
        std::uint32_t components;
        std::uint32_t bitDepth;
        bool operator==(const Validation&) const = default;
    };
    std::vector<Validation> validations;
    std::vector<RecordedLine> recorded;
    bool acceptInput = true;
    std::size_t stopAfter = 0;  // answer false at this line (0: never)

private:
    bool floatSamples_;
    std::uint32_t components_;
};

// The planes a processor builds from the recorded lines by the line contract: margins dropped, the
// leftmost stripe (position 0) at column 0, every other line's sample `left` at column position + left.
struct Stitched {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<float>> planes;  // per component
    std::vector<int> coverage;               // writes per pixel
    int outside = 0;                         // kept samples that fell outside the plane
};

inline Stitched Stitch(const std::vector<RecordedLine>& lines, std::uint32_t width, std::uint32_t height,
                       std::uint32_t components) {
    Stitched s;
    s.width = width;
    s.height = height;
    s.planes.assign(components, std::vector<float>(std::size_t{width} * height, 0.0f));
    s.coverage.assign(std::size_t{width} * height, 0);
    for (const RecordedLine& line : lines) {
        const std::int64_t top = DUROVAV::TopMargin(line.margins);
        const std::int64_t left = DUROVAV::LeftMargin(line.margins);
        const std::int64_t right = DUROVAV::RightMargin(line.margins);
        const std::int64_t y = std::int64_t{line.row} - top;
        if (y < 0 || y >= height) {
            continue;
        }
        const std::int64_t x0 = line.position == 0 ? 0 : std::int64_t{line.position} + left;
        for (std::int64_t i = left; i < std::int64_t{line.width} - right; ++i) {
            const std::int64_t x = x0 + (i - left);
            if (x < 0 || x >= width) {
                ++s.outside;
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(y * width + x);
            ++s.coverage[at];
            for (std::uint32_t c = 0; c < components; ++c) {
                s.planes[c][at] = line.samples[c][static_cast<std::size_t>(i)];
            }
        }
    }
    return s;
}

// The value the decoder delivers for a full-resolution 12-bit sample in each sample form.
inline float Delivered(std::uint16_t sample, bool floatSamples) {
    return floatSamples ? (static_cast<float>(sample) - 2048.0f) / 4096.0f
                        : static_cast<float>(2 * (static_cast<int>(sample) - 2048));
}

}  // namespace wavelettest
