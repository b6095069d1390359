#pragma once
// Small V3A files made by the byte builder for the parser and container tests.

#include "V3AFile.h"
#include "V3AItems.h"

#include <cstdint>

namespace DUROVAV::testsupport {

// A version-3 frame item whose payload (600 bytes and more) is a pattern.
inline v3atest::Bytes V3FrameItem(std::uint8_t seed, std::size_t boxBytes = 600) {
    v3atest::FrameV3 f;
    f.secondWord = seed;
    f.boxes = v3atest::Pattern(boxBytes, seed);
    return f.Item();
}

inline v3atest::Bytes V5FrameItem(std::uint8_t seed, std::uint8_t track = 1, std::size_t dataBytes = 300) {
    v3atest::FrameV5 f;
    f.track = track;
    f.secondWord = seed;
    f.metadata = v3atest::MetadataItems().U32(0x3B, 800).bytes();
    f.compressed = v3atest::Pattern(dataBytes, seed);
    return f.Item();
}

// A version-3/4 audio block with `dataBytes` bytes of 24-bit samples (4 bytes each) on the given channels.
inline v3atest::Bytes V3AudioItem(std::uint8_t seed, std::size_t dataBytes, std::uint8_t blockVersion = 3) {
    v3atest::AudioBlockV34 a;
    a.blockVersion = blockVersion;
    a.sampleSize = 24;
    a.thirdWord = static_cast<std::uint32_t>(dataBytes / 4);
    a.samples = v3atest::Pattern(dataBytes, seed);
    return a.Item();
}

inline v3atest::Bytes V5AudioItem(std::uint8_t seed, std::size_t dataBytes) {
    v3atest::AudioBlockV5 a;
    a.samples = v3atest::Pattern(dataBytes, seed);
    return a.Item();
}

inline v3atest::HeaderV5 TwoTrackHeader(std::uint8_t secondFlags = 0x03) {
    v3atest::HeaderV5 h;
    v3atest::VideoTrackRecord first;
    first.flags = 0x03;
    v3atest::VideoTrackRecord second;
    second.flags = secondFlags;
    h.tracks = {first, second};
    h.minor = 9;
    return h;
}

}  // namespace DUROVAV::testsupport
