// The software boards' configuration and its text form (see SoftBoards.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sv::soft {

struct Storage {
    int32_t bytesPerPixel = 4;  // B
    int32_t lineMultiple = 64;  // L
    int32_t pixelMultiple = 1;  // P
};

// Attempts of a call kind: a set of numbers, or every attempt.
struct Attempts {
    bool every = false;
    std::set<uint64_t> numbers;
    bool Contains(uint64_t attempt) const { return every || numbers.count(attempt) != 0; }
};

struct Injection {
    Attempts attempts;
    int64_t answer = 0;
};

struct Hold {
    uint64_t attempt = 0;
    uint32_t timeoutMs = 30000;
};

struct BoardConfig {
    uint8_t driver[4] = {1, 4, 19, 0};
    uint8_t firmware[4] = {1, 1, 16, 5};
    int32_t bus = 8;
    uint32_t alignment = 4096;
    bool inUse = false;
    uint64_t memory = uint64_t(1) << 30;
    bool pattern = false;
    // (code, index) -> value
    std::map<std::pair<int32_t, int32_t>, int32_t> queries;
    std::map<uint32_t, Storage> storage;                    // by board mode
    std::map<std::string, uint32_t> delays;                 // by call, milliseconds
    std::map<std::string, std::vector<Injection>> answers;  // by call
    std::map<std::string, std::vector<Hold>> holds;         // by call
};

// Defaults for every board: the board-facts queries and the storage records of the board modes.
BoardConfig DefaultBoard();

// Boards of the text, or nullopt with a message.
std::optional<std::vector<BoardConfig>> ParseConfig(const std::string& text, std::string& error);

// Bytes of one rendered row of `width` pixels in a board mode; 0 for a mode the boards do not render.
uint64_t ModeRowBytes(uint32_t mode, uint64_t width);

}  // namespace sv::soft
