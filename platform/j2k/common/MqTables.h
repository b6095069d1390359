// The MQ arithmetic coder's probability estimation table (ISO/IEC 15444-1 Table C.2).
// Shared by the decoder and the encoder.
#pragma once

#include <array>
#include <cstdint>

namespace j2k::mq {

struct StateEntry {
    std::uint16_t qe;
    std::uint8_t nextMps;
    std::uint8_t nextLps;
    std::uint8_t switchMps;
};

inline constexpr int kStateCount = 47;

inline constexpr std::array<StateEntry, kStateCount> kStates = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

// A context is held as (state index << 1) | MPS symbol. For each such value: Qe and the context
// value after an MPS or an LPS decision (with the MPS switch already applied).
struct Transition {
    std::uint32_t qe;
    std::uint8_t afterMps;
    std::uint8_t afterLps;
};

inline constexpr std::array<Transition, 2 * kStateCount> kTransitions = [] {
    std::array<Transition, 2 * kStateCount> t{};
    for (int s = 0; s < kStateCount; ++s) {
        for (int mps = 0; mps < 2; ++mps) {
            const StateEntry& e = kStates[static_cast<std::size_t>(s)];
            const int lpsMps = e.switchMps ? 1 - mps : mps;
            t[static_cast<std::size_t>(2 * s + mps)] = {e.qe, static_cast<std::uint8_t>(2 * e.nextMps + mps),
                                                        static_cast<std::uint8_t>(2 * e.nextLps + lpsMps)};
        }
    }
    return t;
}();

}  // namespace j2k::mq
