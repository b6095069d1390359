/*
 * Builds synthetic test images, decodes codestreams with OpenJPEG and measures how far the result
 * is from the source. MakeScene fills the planes and View exposes them as an encoder image.
 * DecodeWithOpenJpeg reads the codestream from memory through callbacks that share one
 * MemoryStream and returns the decoded components, which MaxAbsError and Psnr compare with the
 * source. MainHeaderSegments stands apart and splits a header into its marker segments.
 */
#include "TestSupport.h"

#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <random>

namespace j2kenc_test {

const char* SceneName(Scene scene) {
    switch (scene) {
    case Scene::Flat: return "flat";
    case Scene::Ramp: return "ramp";
    case Scene::Edges: return "edges";
    case Scene::Noise: return "noise";
    case Scene::Mixed: return "mixed";
    }
    return "?";
}

// The planes of the image point into this object's vectors, so it must outlive the image and its
// data must not be resized meanwhile.
j2k::enc::Image Planes::View() const {
    j2k::enc::Image image;
    image.width = width;
    image.height = height;
    image.bitDepth = bits;
    for (const auto& p : data)
        image.components.push_back(j2k::enc::Plane{p.data(), static_cast<std::ptrdiff_t>(width)});
    return image;
}

Planes MakeScene(Scene scene, uint32_t width, uint32_t height, uint8_t bits, unsigned components, uint32_t seed) {
    Planes p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    const double maxValue = std::ldexp(1.0, bits) - 1.0;
    // One generator serves all components in turn, so their noise differs, while the same seed
    // repeats the whole image.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (unsigned c = 0; c < components; ++c) {
        std::vector<uint16_t> plane(static_cast<std::size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // A single column or row uses 0, which avoids dividing by zero.
                const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
                const double v = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
                double value = 0.0;
                switch (scene) {
                case Scene::Flat: value = 0.3 + 0.05 * c; break;
                case Scene::Ramp: value = 0.1 + 0.5 * u + 0.3 * v - 0.03 * c; break;
                case Scene::Edges:
                    // A checkerboard of 7 x 5 sample cells that swaps with each component. Right
                    // of the middle the values are inverted, so 0.85 becomes 0.15 and 0.1 becomes
                    // 0.9.
                    value = (((x / 7) + (y / 5) + c) % 2) ? 0.85 : 0.1;
                    if (x > width / 2) value = 1.0 - value;
                    break;
                case Scene::Noise: value = unit(rng); break;
                case Scene::Mixed: {
                    const double detail = 0.08 * std::sin(0.9 * x + 0.3 * c) * std::cos(0.7 * y);
                    // Adds 0.25 inside a circle of radius width / 4, centred at 40% of the width
                    // and half the height.
                    const double shape =
                        ((x - width * 0.4) * (x - width * 0.4) + (y - height * 0.5) * (y - height * 0.5) <
                         (width * width) / 16.0)
                            ? 0.25
                            : 0.0;
                    value = 0.15 + 0.4 * u * (1.0 - v) + shape + detail + 0.02 * (unit(rng) - 0.5) + 0.02 * c;
                    break;
                }
                }
                // Clamping keeps the rounded sample within the bit depth; at 8 bits 0.85 becomes
                // 216.75 and is stored as 217.
                value = std::min(1.0, std::max(0.0, value));
                plane[static_cast<std::size_t>(y) * width + x] = static_cast<uint16_t>(std::lround(value * maxValue));
            }
        }
        p.data.push_back(std::move(plane));
    }
    return p;
}

namespace {

struct MemoryStream {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream; a shorter read before that is fine.
    if (s->position >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t count = std::min<std::size_t>(n, s->size - s->position);
    std::memcpy(buffer, s->data + s->position, count);
    s->position += count;
    return count;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // The return value is the distance really moved, cut at the ends of the buffer: from position
    // 3, a skip of -5 returns -3.
    if (n < 0) {
        const std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-n), s->position);
        s->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s->size - s->position);
    s->position += count;
    return static_cast<OPJ_OFF_T>(count);
}

OPJ_BOOL SeekStream(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // A seek to exactly the end is allowed; the next read then reports the end of the stream.
    if (n < 0 || static_cast<std::size_t>(n) > s->size) return OPJ_FALSE;
    s->position = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

// Appends, since one failed decode can report several messages.
void OnError(const char* message, void* user) { static_cast<std::string*>(user)->append(message); }
void OnWarning(const char*, void*) {}

}  // namespace

Decoded DecodeWithOpenJpeg(std::span<const uint8_t> codestream, unsigned reduce, unsigned layers) {
    Decoded result;
    MemoryStream ms{codestream.data(), codestream.size(), 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    // No free function is given because ms is a local; it only has to live until the stream is
    // destroyed below.
    opj_stream_set_user_data(stream, &ms, nullptr);
    opj_stream_set_user_data_length(stream, codestream.size());
    opj_stream_set_read_function(stream, ReadStream);
    opj_stream_set_skip_function(stream, SkipStream);
    opj_stream_set_seek_function(stream, SeekStream);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_set_error_handler(codec, OnError, &result.error);
    opj_set_warning_handler(codec, OnWarning, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // OpenJPEG discards this many of the highest resolution levels, so the components come out
    // smaller; a layer count of 0 decodes all layers.
    params.cp_reduce = reduce;
    params.cp_layer = layers;
    opj_image_t* image = nullptr;
    // The chain stops at the first step that fails. The image may exist by then, so it is released
    // below whether or not decoding succeeded.
    bool ok = opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image) &&
              opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    if (ok && image) {
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            result.widths.push_back(comp.w);
            result.heights.push_back(comp.h);
            // Copies the samples out, as the image that owns them is destroyed before returning.
            result.components.emplace_back(comp.data, comp.data + static_cast<std::size_t>(comp.w) * comp.h);
        }
    }
    result.ok = ok && image != nullptr;
    if (image) opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return result;
}

int64_t MaxAbsError(const Planes& source, const Decoded& decoded) {
    int64_t worst = 0;
    for (std::size_t c = 0; c < source.data.size(); ++c) {
        // A missing component or a different size, as after a reduced decode, counts as the
        // largest possible error, so a comparison with a limit fails.
        if (c >= decoded.components.size() || decoded.components[c].size() != source.data[c].size()) return INT64_MAX;
        for (std::size_t i = 0; i < source.data[c].size(); ++i) {
            worst = std::max<int64_t>(worst,
                                      std::llabs(static_cast<int64_t>(source.data[c][i]) - decoded.components[c][i]));
        }
    }
    return worst;
}

double Psnr(const Planes& source, const Decoded& decoded) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t c = 0; c < source.data.size(); ++c) {
        // A mismatch in shape gives 0 dB, the counterpart of the maximum error above.
        if (c >= decoded.components.size() || decoded.components[c].size() != source.data[c].size()) return 0.0;
        for (std::size_t i = 0; i < source.data[c].size(); ++i) {
            const double d = static_cast<double>(source.data[c][i]) - decoded.components[c][i];
            sum += d * d;
            ++count;
        }
    }
    // Stands in for the infinite ratio of identical images, and avoids dividing by zero.
    if (sum == 0.0) return 200.0;
    const double peak = std::ldexp(1.0, source.bits) - 1.0;
    // The mean is taken over all components together; at 8 bits a mean squared error of 1 gives
    // about 48.1 dB.
    return 10.0 * std::log10(peak * peak * count / sum);
}

std::vector<Segment> MainHeaderSegments(std::span<const uint8_t> header) {
    std::vector<Segment> out;
    std::size_t i = 2;  // after SOC
    while (i + 4 <= header.size()) {
        const uint16_t marker = static_cast<uint16_t>(header[i] << 8 | header[i + 1]);
        const std::size_t length = static_cast<std::size_t>(header[i + 2] << 8 | header[i + 3]);
        // The length field counts its own two bytes but not the marker, so a length of 12 means 14
        // bytes in all. A segment that runs past the end stops the scan and is left out.
        if (i + 2 + length > header.size()) break;
        // The stored bytes include the marker and the length field, so payload offsets start at 4.
        out.push_back(Segment{marker, std::vector<uint8_t>(header.begin() + i, header.begin() + i + 2 + length)});
        i += 2 + length;
    }
    return out;
}

}  // namespace j2kenc_test
