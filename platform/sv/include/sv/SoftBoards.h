// Control of the software boards behind the sv_ calls: configuration (text, a file, or the file that
// SV_SOFTBOARDS names), reset, the event log, the leak report and hold points. One instance per process:
// the library is shared, so every user in the process sees the same boards.
//
// Configuration text, one setting per line, '#' starts a comment:
//   boards N                      N boards, numbered 0 .. N-1 (none without configuration)
//   board I | board *             the following lines set board I (or every board)
//   driver a.b.c.d                driver version (default 1.4.19.0)
//   firmware a.b.c.d              firmware version (default 1.1.16.5)
//   bus N                         query 181 (default 8: full speed)
//   alignment N                   query 133, bytes (default 4096)
//   in-use yes|no                 opened by another program: every open answers 161
//   memory BYTES[K|M|G]           board memory budget; an allocation beyond it answers 2 (default 1G)
//   query CODE [INDEX] VALUE      the answer of a query (the board-facts queries have defaults)
//   storage MODE B L P            storage record of a board mode (defaults match the modes' rows)
//   pattern yes|no                issue writes a known picture instead of decoding (PatternValue)
//   delay CALL MS                 every call of that kind sleeps MS milliseconds first
//   answer CALL CODE ATTEMPTS     the listed attempts (1-based per board and call kind, as "3", "2-5",
//                                 "1,4", "*") answer CODE. 0x100000 lets the call do its work and then
//                                 answers 0x100000; any other code answers before the call does anything
//   hold CALL ATTEMPT [MS]        that attempt waits until released (or MS milliseconds, default 30000)
// CALL is an sv_ function name, e.g. sv_render_malloc. Numbers may be decimal or 0x hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sv/sv.h"

namespace sv::soft {

// Replaces the configuration and resets every board (as Reset). False with a message for bad text, which
// leaves no boards.
SV_EXPORT bool Configure(const std::string& text, std::string* error = nullptr);
SV_EXPORT bool ConfigureFromFile(const std::string& path, std::string* error = nullptr);
// The file SV_SOFTBOARDS names; no boards when it is not set. The library does this by itself on its first
// call unless configured before.
SV_EXPORT bool ConfigureFromEnvironment(std::string* error = nullptr);
// No boards; every handle, session and memory is forgotten; held calls are released; the log is cleared.
SV_EXPORT void Reset();
// The number of configured boards.
SV_EXPORT uint32_t BoardCount();

struct Event {
    uint64_t start = 0;    // nanoseconds since the last configuration or reset: the call began
    uint64_t end = 0;      // and answered
    int32_t board = -1;    // -1: no board (an unknown handle)
    uint32_t thread = 0;   // small number per thread, from 1
    uint64_t session = 0;  // 0: not a session call
    std::string call;      // the sv_ function
    std::string record;    // what the call passed, decoded: "key=value key=value ..."
    int64_t answer = 0;
};

SV_EXPORT std::vector<Event> Log();
SV_EXPORT void ClearLog();
// The value of one key of an event's record; empty when absent.
SV_EXPORT std::string Field(const Event& event, const std::string& key);

// What is still held (open devices, render handles, sessions, board memory), and every close of a device
// made on a thread that held a session of it. Empty when clean.
SV_EXPORT std::vector<std::string> LeakReport();

// Waits until the given attempt of a held call has arrived at its hold point; false after the time-out.
SV_EXPORT bool WaitUntilHeld(int32_t board, const std::string& call, uint32_t attempt, uint32_t timeoutMs);
// Lets a held attempt go on (also before it has arrived).
SV_EXPORT void Release(int32_t board, const std::string& call, uint32_t attempt);
SV_EXPORT void ReleaseAll();

// The 16-bit value of channel c (0 red, 1 green, 2 blue) of pixel (x, y) in a pattern board's picture.
inline uint16_t PatternValue(uint32_t x, uint32_t y, int c) {
    switch (c) {
    case 0: return uint16_t(x * 97u + y * 13u);
    case 1: return uint16_t(y * 101u + x * 7u);
    default: return uint16_t((x ^ y) * 61u + 1000u);
    }
}

}  // namespace sv::soft
