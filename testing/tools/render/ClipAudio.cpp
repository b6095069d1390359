/*
 * Copies a clip's audio into a WAV file chunk by chunk, so its own buffers stay small however long
 * the clip is. Each pass decodes into an aligned buffer, reverses the bytes of each sample and
 * appends the result to the writer. Commit comes last, once the whole track has been read. SDK
 * errors and writer errors both reach the caller as Failure.
 */
#include "ClipAudio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Codes.h"
#include "MediaFiles.h"
#include "Options.h"
#include "Pixels.h"

namespace v3arender {

using namespace D3UZIR;

// The clip's audio as 32-bit PCM: the SDK's words hold each sample in their top bits, most significant
// byte first.
void WriteClipWav(Clip& clip, const std::string& path) {
    const uint32_t channels = clip.AudioChannelCount();
    const uint64_t samples = clip.AudioSampleCount();
    if (channels == 0 || samples == 0) throw Failure("the clip has no audio");
    const uint64_t frameBytes = uint64_t(channels) * 4;
    // The clip's sample rate; the cameras record 48 kHz.
    const int32_t recorded = clip.MetadataItemAsInt("samplerate");
    const uint32_t rate = recorded > 0 && recorded <= 384000 ? uint32_t(recorded) : 48000;
    try {
        mediafiles::WavWriter wav(path, uint16_t(channels), rate, mediafiles::WavSamples::Pcm32);
        const uint64_t chunkSamples = 8192;
        // Rounded up to a multiple of 512 bytes; two channels give 8192 * 8 = 65536, which already
        // is one.
        const uint64_t bufferBytes = (chunkSamples * frameBytes + 511) / 512 * 512;
        AlignedMemory buffer(bufferBytes);
        std::vector<uint8_t> pcm;
        uint64_t first = 0;
        while (first < samples) {
            // count goes in as the samples wanted per channel and comes back as the number read,
            // so the position advances by the returned value.
            uint64_t count = std::min(chunkSamples, samples - first);
            const DecodeResult r = clip.DecodeAudio(first, &count, buffer.data, bufferBytes);
            if (r != DSDecodeOK) throw Failure("audio from sample " + std::to_string(first) + ": " + ResultText(r));
            // An OK result with no samples would leave first unchanged and repeat the loop
            // forever.
            if (count == 0) throw Failure("audio read stopped at sample " + std::to_string(first));
            pcm.clear();
            for (uint64_t i = 0; i < count * channels; ++i) {
                const uint8_t* w = buffer.data + 4 * i;
                // WAV stores the low byte first: 12 34 56 00 becomes 00 56 34 12.
                pcm.insert(pcm.end(), {w[3], w[2], w[1], w[0]});
            }
            wav.Append(pcm.data(), count);
            first += count;
        }
        wav.Commit();
    } catch (const mediafiles::WriteError& e) {
        throw Failure(e.what());
    }
}

}  // namespace v3arender
