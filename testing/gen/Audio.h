#pragma once
// Audio of a generated clip: 48 kHz tones, one block per video frame.
//
// Every sample is a 32-bit word per channel, channels interleaved: the 16- or 24-bit value in the word's top
// bits, the rest 0, stored big-endian (or little-endian when the version-5 header's sample-format byte is 0xA0,
// the byte-order flag). Channel c plays a sine of 250 x (c + 1) Hz at a quarter of full scale, so channels
// differ and blocks join without a step. Block k holds the samples of frame k: ceil((k + 1) r) - ceil(k r)
// with r = 48000 x denominator / numerator, so a clip of F frames holds exactly the count the readers expect.

#include <cstdint>

#include "ByteWriter.h"

namespace v3atest::gen {

inline constexpr uint32_t kAudioRate = 48000;

struct AudioSpec {
    uint8_t channels = 0;       // 0 (no audio) to 8
    uint8_t bits = 24;          // 16 or 24
    uint8_t blockVersion = 3;   // files of versions 3 and 4: block version 3 or 4 (version-5 files use 5)
    bool littleEndian = false;  // version 5 only: words stored little-endian, flagged in the header
};

// The stored word of a channel's sample n (as a big-endian reader takes it), before any byte swap.
uint32_t AudioWord(const AudioSpec& spec, uint32_t channel, uint64_t n);
// The signed sample value of that word (its top `bits` bits).
int32_t AudioSampleValue(const AudioSpec& spec, uint32_t channel, uint64_t n);

// Samples of the audio block that goes with frame `frame` (0-based) and where it starts.
uint64_t AudioBlockStart(uint32_t frame, uint32_t rateNumerator, uint32_t rateDenominator);
uint32_t AudioBlockSamples(uint32_t frame, uint32_t rateNumerator, uint32_t rateDenominator);

// The interleaved sample bytes of samples [first, first + count).
Bytes AudioSampleBytes(const AudioSpec& spec, uint64_t first, uint32_t count);

// Channel masks: bit per channel (versions 3/4), nibble per channel (version 5).
uint8_t AudioChannelBits(uint8_t channels);
uint32_t AudioChannelNibbles(uint8_t channels);

// A whole "DOZA" item: block `block` (1-based) holding samples [first, first + count).
Bytes AudioBlockItem(const AudioSpec& spec, bool version5, uint32_t block, uint64_t first, uint32_t count);

}  // namespace v3atest::gen
