#pragma once
// What the server tells the client about an open clip: the clip record, the default options, the limits
// block and the frame rate as an exact rational.

#include <cstdint>

#include "D3UZIRClip.h"
#include "TrevixClient.h"

namespace TrevixServer {

struct Rate {
    uint32_t timeScale;      // units per second
    uint32_t frameDuration;  // units per frame
};

// n/1 and n x 1000/1001 exactly, any other rate in thousandths; 0/0 for a rate that is not positive.
Rate RationalRate(double framesPerSecond);

// Fills the server's fields of the record; the fields the importer keeps (file id, stream index, options
// copy, ticks per frame, read position) stay as they are.
void FillClipRecord(const D3UZIR::Clip& clip, TrevixClient::VelsR3FileClient& record);

// Version 17 with the clip's look ("As Shot") and everything else zero.
TrevixClient::ImportOptions_V10 DefaultOptions(const D3UZIR::Clip& clip);

void FillLimits(TrevixClient::LimitsBlock& limits);

// Copies text into a zero-terminated field of `size` bytes, cut to fit.
void CopyText(char* field, size_t size, const std::string& text);

}  // namespace TrevixServer
