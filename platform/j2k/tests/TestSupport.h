// Helpers shared by the decoder tests: synthetic images, OpenJPEG as an independent encoder and
// reference decoder (run as command-line tools in a temporary folder), and decoding through the
// library to unsigned samples the way opj_decompress writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "j2k/j2k.h"

namespace j2ktest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

// Unsigned samples, one plane per component. Component c is sub-sampled by steps[c] (none when
// steps is empty): its plane is ceil(width / dx) x ceil(height / dy).
struct Image {
    std::uint32_t width = 0, height = 0, bits = 8;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    std::vector<std::vector<std::int32_t>> planes;
};

// A natural-looking scene: smooth gradients, edges, fine texture and noise; deterministic.
Image makeImage(std::uint32_t width, std::uint32_t height, std::uint32_t comps, std::uint32_t bits,
                std::uint32_t seed = 1, std::vector<std::pair<std::uint32_t, std::uint32_t>> steps = {});

bool haveOpenJpegTools();

// Encodes the image with opj_compress (extra arguments appended; -mct 0 is always passed) and
// returns the codestream. Fails the current test and returns {} when the encoder fails.
std::vector<std::uint8_t> opjCompress(const Image& image, const std::string& args, const TempDir& dir,
                                      bool isSigned = false);

// Decodes with opj_decompress (-r reduce, -l layers when layers > 0) and returns the samples of
// each component, of the sizes given (through a .raw file, or per-component .pgx files when the
// sizes differ).
std::vector<std::vector<std::int32_t>> opjDecompress(const std::vector<std::uint8_t>& codestream, std::uint32_t reduce,
                                                     std::uint32_t layers, const std::vector<j2k::Rect>& sizes,
                                                     const std::vector<std::uint32_t>& bits, const TempDir& dir);

struct Decoded {
    std::vector<j2k::Rect> rects;
    std::vector<std::uint32_t> bits;
    std::vector<std::vector<std::int32_t>> planes;  // level shift added back, rounded, clamped
    std::vector<std::vector<float>> values;         // the decoder's float samples (float32 only)
};

// Decodes every tile through the library and assembles whole components.
Decoded decode(const std::vector<std::uint8_t>& codestream, const j2k::Restriction& restriction = {},
               j2k::SampleFormat format = j2k::SampleFormat::float32, j2k::ThreadGroup* group = nullptr);

// Largest absolute difference between two sets of planes (planes of different sizes: -1).
std::int64_t maxDifference(const std::vector<std::vector<std::int32_t>>& a,
                           const std::vector<std::vector<std::int32_t>>& b);

// Main-header surgery on a codestream whose main header is followed by one or more tile-parts.
struct MarkerSegment {
    std::uint16_t marker;
    std::vector<std::uint8_t> body;  // without marker and length
};
struct SplitCodestream {
    std::vector<MarkerSegment> header;  // after SOC, up to the first SOT (SIZ first)
    std::vector<std::uint8_t> rest;     // from the first SOT to the end
};
SplitCodestream split(const std::vector<std::uint8_t>& codestream);
std::vector<std::uint8_t> join(const SplitCodestream& parts);
MarkerSegment* find(SplitCodestream& parts, std::uint16_t marker);

// Packet-header bits, MSB first, with the bit stuffing after 0xFF bytes.
class BitWriter {
public:
    void bit(std::uint32_t b);
    void bits(std::uint32_t v, int n);
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> out_;
    int room_ = 0;
};

void putU16(std::vector<std::uint8_t>& out, std::uint32_t v);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);

}  // namespace j2ktest
