/*
 * Computes interleaved sine tones as pure functions of channel and sample number, then wraps a run
 * of them into a block item. A sample value becomes a 32-bit word, words become bytes, and the
 * block builder puts them behind the header fields of either layout. No state is kept, so blocks
 * can be made in any order and still join.
 */
#include "gen/Audio.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "V3AItems.h"

namespace v3atest::gen {

namespace {

void Check(const AudioSpec& spec) {
    if (spec.channels > 8) throw std::invalid_argument("audio: at most 8 channels");
    if (spec.bits != 16 && spec.bits != 24) throw std::invalid_argument("audio: 16 or 24 bits");
}

// The readers' data length per count field: 4 bytes per sample at 24 bits, else bits / 8.
uint32_t BytesPerCountedSample(uint8_t bits) { return bits == 24 ? 4 : bits / 8u; }

}  // namespace

int32_t AudioSampleValue(const AudioSpec& spec, uint32_t channel, uint64_t n) {
    Check(spec);
    // Whole-hertz tones repeat after kAudioRate samples, so reducing n first changes nothing and
    // keeps the product small and exact. Channel 0 at n = 48 gives phase 12000, a quarter turn; at
    // 24 bits that is 0.25 x 8388607, rounded to 2097152.
    const uint64_t frequency = 250ull * (channel + 1);
    const uint64_t phase = (frequency * (n % kAudioRate)) % kAudioRate;
    const double full = double((1u << (spec.bits - 1)) - 1);
    const double v = 0.25 * std::sin(2.0 * std::numbers::pi * double(phase) / double(kAudioRate)) * full;
    return int32_t(std::lround(v));
}

uint32_t AudioWord(const AudioSpec& spec, uint32_t channel, uint64_t n) {
    return uint32_t(AudioSampleValue(spec, channel, n)) << (32 - spec.bits);
}

uint64_t AudioBlockStart(uint32_t frame, uint32_t rateNumerator, uint32_t rateDenominator) {
    if (rateNumerator == 0) throw std::invalid_argument("audio: frame rate 0");
    const uint64_t scaled = uint64_t(frame) * kAudioRate * rateDenominator;
    // Rounds up. At 30000/1001, frames 1, 2 and 3 start at 1602, 3204 and 4805, so the first
    // blocks hold 1602, 1602 and 1601 samples with no gap or overlap.
    return (scaled + rateNumerator - 1) / rateNumerator;
}

uint32_t AudioBlockSamples(uint32_t frame, uint32_t rateNumerator, uint32_t rateDenominator) {
    return uint32_t(AudioBlockStart(frame + 1, rateNumerator, rateDenominator) -
                    AudioBlockStart(frame, rateNumerator, rateDenominator));
}

Bytes AudioSampleBytes(const AudioSpec& spec, uint64_t first, uint32_t count) {
    Check(spec);
    ByteWriter w;
    for (uint64_t n = first; n < first + count; ++n) {
        for (uint32_t c = 0; c < spec.channels; ++c) {
            const uint32_t word = AudioWord(spec, c, n);
            if (spec.littleEndian) {
                w.U32LE(word);
            } else {
                w.U32(word);
            }
        }
    }
    return w.Take();
}

uint8_t AudioChannelBits(uint8_t channels) { return uint8_t((1u << channels) - 1); }

uint32_t AudioChannelNibbles(uint8_t channels) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < channels; ++c) mask |= 1u << (4 * c);
    return mask;
}

Bytes AudioBlockItem(const AudioSpec& spec, bool version5, uint32_t block, uint64_t first, uint32_t count) {
    Check(spec);
    if (spec.channels == 0) throw std::invalid_argument("audio: no channels");
    Bytes samples = AudioSampleBytes(spec, first, count);
    // A stored sample takes 4 bytes at either depth, but readers multiply this count by 2 at 16
    // bits. 2002 samples of 2 channels are 16016 bytes, counted as 4004 at 24 bits and 8008 at 16.
    const uint32_t counted = uint32_t(samples.size() / BytesPerCountedSample(spec.bits));
    if (version5) {
        AudioBlockV5 b;
        b.firstWord = block;
        b.fourthWord = uint32_t(first);
        b.nibbleMask = AudioChannelNibbles(spec.channels);
        b.sampleRate = kAudioRate;
        b.sampleSize = spec.bits;
        b.thirdWord = counted;
        b.samples = std::move(samples);
        return b.Item();
    }
    // Checked only on this path because a version-5 block ignores the spec's blockVersion.
    if (spec.blockVersion != 3 && spec.blockVersion != 4) throw std::invalid_argument("audio: block version 3 or 4");
    if (spec.littleEndian) throw std::invalid_argument("audio: the byte-order flag needs a version-5 file");
    AudioBlockV34 b;
    b.firstWord = block;
    b.sampleRate = kAudioRate;
    b.thirdWord = counted;
    b.fourthWord = uint32_t(first);
    b.channelMask = AudioChannelBits(spec.channels);
    b.sampleSize = spec.bits;
    b.blockVersion = spec.blockVersion;
    b.samples = std::move(samples);
    return b.Item();
}

}  // namespace v3atest::gen
