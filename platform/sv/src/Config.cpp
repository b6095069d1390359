/*
 * Turns configuration text into a list of board settings, reading it line by line. A `boards` line
 * creates the list from DefaultBoard, a `board` line selects which boards the following lines
 * change, and the setting lines are applied to that selection. The small parsers at the top return
 * false on bad input; ParseConfig turns that into a message with the line number and gives up the
 * whole text. ModeRowBytes stands apart from the parsing: it gives the row size by which the
 * renderer lays out its output.
 */
#include "Config.h"

#include "sv/sv.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace sv::soft {

namespace {

// Base 0 lets strtoll choose the base from the prefix: 0x10 reads as 16 and 010 as 8. errno is
// cleared first because strtoll does not clear it, and an older error would look like an overflow.
// The whole text must be used up, so 12x fails, and value is written only on success.
bool ParseNumber(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    value = v;
    return true;
}

// Going through int64_t means a minus sign is caught as a negative number instead of wrapping to a
// huge one. max is inclusive: with 255, the text 255 passes and 256 fails.
bool ParseUnsigned(const std::string& text, uint64_t& value, uint64_t max) {
    int64_t v = 0;
    if (!ParseNumber(text, v) || v < 0 || uint64_t(v) > max) return false;
    value = uint64_t(v);
    return true;
}

bool ParseBytes(std::string text, uint64_t& value) {
    uint64_t scale = 1;
    if (!text.empty()) {
        const char last = char(std::toupper(static_cast<unsigned char>(text.back())));
        if (last == 'K' || last == 'M' || last == 'G') {
            // Powers of 1024, in either letter case: 64M and 64m both become 64 * 1048576 =
            // 67108864. The suffix is cut off before the number is parsed, so a lone K leaves
            // empty text, which ParseNumber rejects.
            scale = last == 'K' ? 1024 : (last == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024);
            text.pop_back();
        }
    }
    uint64_t v = 0;
    if (!ParseUnsigned(text, v, (uint64_t(1) << 50))) return false;
    value = v * scale;
    return true;
}

// Parts go into out as they are read, so 1.2.x has already changed two bytes when it fails.
// ParseConfig drops all its boards on failure, so a half-written version does not get out.
bool ParseVersion(const std::string& text, uint8_t out[4]) {
    std::istringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '.')) {
        uint64_t v = 0;
        // Testing n first stops a fifth part before it is written past the end of out.
        if (n == 4 || !ParseUnsigned(part, v, 255)) return false;
        out[n++] = uint8_t(v);
    }
    return n == 4;
}

bool ParseYesNo(const std::string& text, bool& value) {
    if (text == "yes" || text == "1" || text == "true") {
        value = true;
        return true;
    }
    if (text == "no" || text == "0" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

// For example, 1,3-5 inserts 1, 3, 4 and 5, and duplicates collapse in the set. Zero is refused
// because Library::Plan counts attempts from 1. A `*` sets the flag and leaves the set empty.
bool ParseAttempts(const std::string& text, Attempts& attempts) {
    if (text == "*") {
        attempts.every = true;
        return true;
    }
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t dash = item.find('-');
        uint64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseUnsigned(item, first, 1u << 30) || first == 0) return false;
            last = first;
        } else if (!ParseUnsigned(item.substr(0, dash), first, 1u << 30) ||
                   !ParseUnsigned(item.substr(dash + 1), last, 1u << 30) || first == 0 || last < first ||
                   last - first > 100000) {
            return false;
        }
        // Each number of a range is stored by itself, which is why the check above limits one item
        // to 100001 of them.
        for (uint64_t a = first; a <= last; ++a) attempts.numbers.insert(a);
    }
    return !attempts.numbers.empty();
}

// Only the prefix and a nonempty rest are checked, so a misspelt call name is accepted here.
bool IsCallName(const std::string& name) { return name.rfind("sv_", 0) == 0 && name.size() > 3; }

}  // namespace

// In the 12-bit mode two pixels share 9 bytes: a width of 1920 gives 8640, and an odd width loses
// its last pixel. IsRenderMode relies on the 0 for other modes.
uint64_t ModeRowBytes(uint32_t mode, uint64_t width) {
    switch (mode) {
    case SV_MODE_BGRA8:
    case SV_MODE_DPX10:
    case SV_MODE_BGRA8_FLIPPED: return 4 * width;
    case SV_MODE_BGR8: return 3 * width;
    case SV_MODE_RGB16: return 6 * width;
    case SV_MODE_RGB12: return 9 * (width / 2);
    }
    return 0;
}

BoardConfig DefaultBoard() {
    BoardConfig b;
    // Board facts: 128, 127, 141, 126, then the scaled values.
    const std::pair<std::pair<int32_t, int32_t>, int32_t> facts[] = {
        {{128, 0}, 2},         {{127, 0}, 1},     {{141, 0}, 1},     {{126, 0}, 0},
        {{87, 0}, 65536 * 40}, {{87, 1}, 32768},  {{180, 0}, 65535}, {{121, 0}, 65535},
        {{122, 0}, 65535},     {{123, 0}, 65535}, {{124, 0}, 65535}, {{125, 0}, 65535},
    };
    // A later `query` line with the same code and index replaces the default set here.
    for (const auto& [key, value] : facts) b.queries[key] = value;
    b.storage[SV_MODE_BGRA8] = {4, 64, 1};
    b.storage[SV_MODE_BGR8] = {3, 64, 1};
    b.storage[SV_MODE_RGB16] = {6, 64, 1};
    b.storage[SV_MODE_DPX10] = {4, 64, 1};
    b.storage[SV_MODE_BGRA8_FLIPPED] = {4, 64, 1};
    // Pairs of pixels in 9 bytes: a width w' has rows of 9 w'/2 bytes, a multiple of 64 when 9 w' is one of 128.
    b.storage[SV_MODE_RGB12] = {9, 128, 2};
    return b;
}

std::optional<std::vector<BoardConfig>> ParseConfig(const std::string& text, std::string& error) {
    std::vector<BoardConfig> boards;
    std::vector<std::vector<std::string>> deferred;  // board lines before "boards"
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    int64_t current = -2;  // -2: none yet, -1: every board
    // lineNumber is captured by reference, so the message names the line being read at that
    // moment. Returning nullopt lets a failing check be written as `return fail(...)`, and the
    // boards built so far are discarded with it.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        // Cuts at the first # anywhere in the line, so no value can contain one. Blank and comment
        // lines have already been counted, which keeps the line numbers in messages true to the
        // text.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) continue;
        const std::string& key = words[0];
        const size_t n = words.size();
        if (key == "boards") {
            uint64_t count = 0;
            if (n != 2 || !ParseUnsigned(words[1], count, 64)) return fail("boards takes a count of 0 to 64");
            if (!boards.empty()) return fail("boards given twice");
            // Each board starts as its own copy of the defaults, so later lines need to name only
            // what differs.
            boards.assign(count, DefaultBoard());
            continue;
        }
        if (key == "board") {
            if (n != 2) return fail("board takes a number or *");
            if (words[1] == "*") {
                current = -1;
            } else {
                uint64_t index = 0;
                // Boards are numbered from 0: after `boards 2`, only 0 and 1 are accepted.
                if (!ParseUnsigned(words[1], index, 63) || index >= boards.size()) {
                    return fail("no board " + words[1] + " (give boards N first)");
                }
                current = int64_t(index);
            }
            continue;
        }
        if (current == -2) return fail("'" + key + "' before any board line");
        std::vector<BoardConfig*> targets;
        // The pointers are collected anew for each setting line, so none is kept across a `boards`
        // line that fills the vector.
        if (current == -1) {
            for (BoardConfig& b : boards) targets.push_back(&b);
        } else {
            targets.push_back(&boards[size_t(current)]);
        }
        for (BoardConfig* b : targets) {
            if (key == "driver" || key == "firmware") {
                if (n != 2 || !ParseVersion(words[1], key == "driver" ? b->driver : b->firmware)) {
                    return fail(key + " takes a version a.b.c.d");
                }
            } else if (key == "bus") {
                int64_t v = 0;
                if (n != 2 || !ParseNumber(words[1], v) || v < INT32_MIN || v > INT32_MAX) {
                    return fail("bus takes a number");
                }
                b->bus = int32_t(v);
            } else if (key == "alignment") {
                uint64_t v = 0;
                if (n != 2 || !ParseUnsigned(words[1], v, UINT32_MAX)) return fail("alignment takes bytes");
                b->alignment = uint32_t(v);
            } else if (key == "in-use") {
                if (n != 2 || !ParseYesNo(words[1], b->inUse)) return fail("in-use takes yes or no");
            } else if (key == "pattern") {
                if (n != 2 || !ParseYesNo(words[1], b->pattern)) return fail("pattern takes yes or no");
            } else if (key == "memory") {
                if (n != 2 || !ParseBytes(words[1], b->memory)) return fail("memory takes bytes");
            } else if (key == "query") {
                int64_t code = 0, index = 0, value = 0;
                // With three words the index stays 0; with four, the middle word is the index.
                const bool ok = (n == 3 && ParseNumber(words[1], code) && ParseNumber(words[2], value)) ||
                                (n == 4 && ParseNumber(words[1], code) && ParseNumber(words[2], index) &&
                                 ParseNumber(words[3], value));
                if (!ok || value < INT32_MIN || value > UINT32_MAX || code < 0 || code > INT32_MAX || index < 0 ||
                    index > INT32_MAX) {
                    return fail("query takes CODE [INDEX] VALUE");
                }
                // The accepted range covers signed and unsigned 32-bit values, and both are kept
                // as the same bits: 4294967295 is stored as -1.
                b->queries[{int32_t(code), int32_t(index)}] = int32_t(uint32_t(value));
            } else if (key == "storage") {
                uint64_t mode = 0;
                int64_t v[3] = {0, 0, 0};
                if (n != 5 || !ParseUnsigned(words[1], mode, UINT32_MAX) || !ParseNumber(words[2], v[0]) ||
                    !ParseNumber(words[3], v[1]) || !ParseNumber(words[4], v[2])) {
                    return fail("storage takes MODE B L P");
                }
                for (int64_t x : v) {
                    if (x < INT32_MIN || x > INT32_MAX) return fail("storage values must fit 32 bits");
                }
                b->storage[uint32_t(mode)] = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2])};
            } else if (key == "delay") {
                uint64_t ms = 0;
                if (n != 3 || !IsCallName(words[1]) || !ParseUnsigned(words[2], ms, 600000)) {
                    return fail("delay takes CALL MS");
                }
                b->delays[words[1]] = uint32_t(ms);
            } else if (key == "answer") {
                Injection injection;
                if (n != 4 || !IsCallName(words[1]) || !ParseNumber(words[2], injection.answer) ||
                    !ParseAttempts(words[3], injection.attempts)) {
                    return fail("answer takes CALL CODE ATTEMPTS");
                }
                // Answers pile up in text order, while a second `delay` or `storage` line replaces
                // the first for its key. Library::Plan lets the last matching answer win.
                b->answers[words[1]].push_back(injection);
            } else if (key == "hold") {
                Hold hold;
                // Starting from the default of 30000 ms keeps that value when the fourth word is
                // left out.
                uint64_t ms = hold.timeoutMs;
                if ((n != 3 && n != 4) || !IsCallName(words[1]) || !ParseUnsigned(words[2], hold.attempt, 1u << 30) ||
                    hold.attempt == 0 || (n == 4 && !ParseUnsigned(words[3], ms, 600000))) {
                    return fail("hold takes CALL ATTEMPT [MS]");
                }
                hold.timeoutMs = uint32_t(ms);
                b->holds[words[1]].push_back(hold);
            } else {
                return fail("unknown setting '" + key + "'");
            }
        }
    }
    return boards;
}

}  // namespace sv::soft
