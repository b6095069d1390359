#pragma once
// One channel of the SDK's interleaved 32-bit audio words as floats.

#include <cstdint>

namespace TrevixServer {

// Frame f of the channel is the big-endian word (f * channels + channel) divided by 2^31.
void ChannelAsFloats(const uint8_t* interleaved, uint32_t channels, uint32_t channel, uint64_t frames, float* out);

}  // namespace TrevixServer
