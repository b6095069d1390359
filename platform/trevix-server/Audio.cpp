/*
 * Extracts one channel from interleaved samples, assembling each word byte by byte so that the
 * result does not depend on the host's byte order.
 */
#include "Audio.h"

namespace TrevixServer {

void ChannelAsFloats(const uint8_t* interleaved, uint32_t channels, uint32_t channel, uint64_t frames, float* out) {
    for (uint64_t f = 0; f < frames; ++f) {
        const uint8_t* b = interleaved + (f * channels + channel) * 4;
        const uint32_t word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
        // The lowest word, 0x80000000, gives exactly -1.0; 0x7FFFFFFF rounds up to 2^31 as a float
        // and gives 1.0.
        out[f] = static_cast<float>(static_cast<int32_t>(word)) / 2147483648.0f;
    }
}

}  // namespace TrevixServer
