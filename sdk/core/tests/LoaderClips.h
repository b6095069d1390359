#pragma once
// Clips for the clip loader tests: small byte-built items whose frames the converter takes (a version-3
// codestream box, a version-5 tile of four components), audio blocks with known samples, and an opened loader
// with its record and metadata.

#include "core/ClipLoader.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

#include "TempFiles.h"
#include "V3AFile.h"
#include "V3AItems.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace DUROVAV::loadertest {

using v3atest::Bytes;
using v3atest::ByteWriter;
using v3atest::MetadataItems;

// Enough of a codestream for the version-3 form: SOC, SIZ with the sizes, then a pattern.
inline Bytes FakeCodestream(std::uint32_t width, std::uint32_t height, std::size_t n, std::uint8_t seed) {
    ByteWriter w;
    w.U16(0xFF4F).U16(0xFF51).U16(41).U16(0).U32(width).U32(height);
    return w.Raw(v3atest::Pattern(n - w.Size(), seed)).Take();
}

// A version-3 frame item: a metadata box (when there are items), then the codestream box. The box carries
// an item the mapper ignores as well, so that it is never too short to count as metadata.
inline Bytes V3Frame(const MetadataItems& metadata, std::size_t codestreamBytes = 400, std::uint8_t seed = 1) {
    v3atest::FrameV3 f;
    ByteWriter boxes;
    if (metadata.size() != 0) {
        MetadataItems items = metadata;
        items.Add(0x0B, Bytes(12));
        boxes.Raw(v3atest::MetadataBox(items));
    }
    boxes.Raw(v3atest::Box(v3atest::Code("jp2c"), FakeCodestream(64, 32, codestreamBytes, seed)));
    f.boxes = boxes.Take();
    return f.Item();
}

// A version-5 frame item of one tile whose four components hold `componentBytes` bytes each.
inline Bytes V5Frame(const MetadataItems& metadata, std::size_t componentBytes = 64, std::uint8_t seed = 1,
                     std::uint8_t trackFlags = 0x01, std::uint8_t track = 1, std::uint8_t cameraType = 2) {
    v3atest::CompressedV5 c;
    v3atest::TileV5 tile;
    tile.width = 256;
    c.tiles = {tile};
    for (std::uint32_t k = 0; k < 4; ++k) {
        Bytes data = v3atest::Pattern(componentBytes, static_cast<std::uint8_t>(seed + k));
        std::fill(data.begin(), data.begin() + 14, 0xEE);
        c.tiles[0].components[k].offset = static_cast<std::uint32_t>(c.data.size());
        c.tiles[0].components[k].words[0] = static_cast<std::uint32_t>(componentBytes);
        c.data.insert(c.data.end(), data.begin(), data.end());
    }
    v3atest::FrameV5 f;
    f.cameraType = cameraType;
    f.track = track;
    f.trackFlags = trackFlags;
    f.width = 256;
    f.height = 128;
    f.metadata = metadata.bytes();
    f.compressed = c.Serialise();
    return f.Item();
}

// Interleaved 32-bit sample words, a pattern that differs per block.
inline Bytes SampleWords(std::uint8_t channels, std::uint32_t samples, std::uint8_t seed) {
    return v3atest::Pattern(std::size_t{4} * channels * samples, seed);
}

inline Bytes V3Audio(const Bytes& words) {
    v3atest::AudioBlockV34 a;
    a.sampleSize = 24;
    a.thirdWord = static_cast<std::uint32_t>(words.size() / 4);
    a.samples = words;
    return a.Item();
}

inline Bytes V5Audio(const Bytes& words) {
    v3atest::AudioBlockV5 a;
    a.samples = words;
    return a.Item();
}

// The header of a version-5 file with one video track and, when channels is not 0, one audio record.
inline v3atest::HeaderV5 V5Header(std::uint32_t width, std::uint32_t height, std::uint32_t numerator,
                                  std::uint16_t denominator, std::uint8_t channels, std::uint16_t privateWord = 1,
                                  std::uint8_t cameraType = 2) {
    v3atest::HeaderV5 h;
    h.minor = 1;
    h.cameraType = cameraType;
    h.privateWord = privateWord;
    h.tracks[0].width = width;
    h.tracks[0].height = height;
    h.tracks[0].rateNumerator = numerator;
    h.tracks[0].rateDenominator = denominator;
    if (channels != 0) {
        v3atest::AudioRecord a;
        a.channelMask = 0;
        for (std::uint8_t c = 0; c < channels; ++c) {
            a.channelMask |= 1u << (4 * c);
        }
        h.audio = {a};
    }
    return h;
}

inline v3atest::HeaderV34 V3Header(std::uint32_t width, std::uint32_t height, std::uint32_t numerator,
                                   std::uint16_t denominator, std::uint8_t channels, std::uint32_t privateWord = 1) {
    v3atest::HeaderV34 h;
    h.width = width;
    h.height = height;
    h.rateNumerator = numerator;
    h.rateDenominator = denominator;
    h.audioChannels = channels;
    h.privateWord = privateWord;
    return h;
}

// A loader with the record and metadata it fills.
struct OpenedClip {
    explicit OpenedClip(const std::string& path) { result = loader.OpenClip(path.c_str(), &record, &metadata); }
    ClipLoader loader;
    MetadataStore record;
    MutableMetastore metadata;
    std::uint32_t result = 99;
};

}  // namespace DUROVAV::loadertest
