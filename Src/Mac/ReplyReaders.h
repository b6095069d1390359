#pragma once
// The only way to read a server's reply: each reader copies what a command answers and makes it safe to
// use (texts terminated, counts within their lists, sample counts cut to what was asked). A reply reaches
// a reader only after SendCommandToServer found it sound for its command.

#include <cstdint>

#include "TrevixClient.h"

namespace ClientIPC {

uint32_t ReplyStatus(const TrevixClient::DataReturnStruct& reply);

// Command 3 (and 4): the clip record, the last byte of every text field zero.
TrevixClient::VelsR3FileClient ReadClipRecord(const TrevixClient::DataReturnStruct& reply);
// Command 4: the default options; command 10: the options with the picked look.
TrevixClient::ImportOptions_V10 ReadOptions(const TrevixClient::DataReturnStruct& reply);
// Command 7: counts at most 26 ISO values and 25 names and codes per list, every name terminated.
TrevixClient::LimitsBlock ReadLimits(const TrevixClient::DataReturnStruct& reply);
// Command 8: at most 255 bytes of text and a zero, into a buffer of 256 bytes.
void ReadTimecodeText(const TrevixClient::DataReturnStruct& reply, char* text);

// Command 1: where the rows begin and what the server asks to flip.
struct FramePixels {
    const uint8_t* first;
    uint32_t rowBytes;
    bool flipHorizontal;
    bool flipVertical;
};
FramePixels ReadFramePixels(const TrevixClient::DataReturnStruct& reply);

// Command 6: the samples (32-bit floats, maybe unaligned) and their count, at most `wanted`.
struct AudioSamples {
    const uint8_t* first;
    uint32_t frames;
};
AudioSamples ReadAudioSamples(const TrevixClient::DataReturnStruct& reply, uint32_t wanted);

}  // namespace ClientIPC
