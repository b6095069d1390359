#pragma once
// Faults of the test build (trevix-server-faults): one environment variable, TREVIX_SERVER_FAULT, names the
// servers, the fault and where it strikes, e.g. "ids=1;fault=hang;at=2" or "ids=*;fault=delay;ms=500".
// The k-th command counts the hello as the first. The host's server never reads the variable.

#include <cstdint>
#include <optional>
#include <string_view>

namespace TrevixServer {

enum class Fault {
    None,
    ExitBeforePipes,       // exits before opening either pipe
    ExitAfterRequestPipe,  // opens the request pipe only, then exits
    ShortGreeting,         // greets with two bytes, then exits
    Die,                   // exits on receiving the k-th command
    Hang,                  // never answers the k-th command
    NoReplyMemory,         // answers without ever creating the reply memory
    ShortObject,           // the k-th reply's object is cut below the fixed reply size
    ShortTotal,            // the k-th reply's total passes the object's size
    TotalMax,              // total 0xFFFFFFFF
    RemapTiny,             // remap flag set with a total of 12
    DataOffsetFar,         // data offset 0xFFFFFFF0
    RowBytesZero,          // row bytes 0 (decode)
    RowBytesHuge,          // row bytes x height past 2^32 (decode)
    AudioCountLarge,       // sample frames returned 0xFFFFFFF0 (audio)
    UnterminatedTexts,     // every text of the reply filled to its end
    LimitsCountsMax,       // every count of the limits block 0xFFFFFFFF
    Delay,                 // waits `ms` before answering the k-th command
    Fails,                 // the k-th command answers a failure status
    TimeScaleZero,         // the k-th reply's clip record holds time scale 0 (open, information)
    FrameDurationZero,     // ... frame duration 0
    WidthZero,             // ... width 0
};

struct FaultPlan {
    Fault fault = Fault::None;
    uint32_t at = 2;
    uint32_t delayMs = 0;

    // What the variable asks of this server; no fault in the host's build or when the id is not listed.
    static FaultPlan FromEnvironment(int32_t serverId);
    // The plan a variable's text asks of a server; null when the text is malformed.
    static std::optional<FaultPlan> Parse(std::string_view text, int32_t serverId);

    bool Is(Fault f) const { return fault == f; }
    bool At(Fault f, uint32_t command) const { return fault == f && at == command; }
};

}  // namespace TrevixServer
