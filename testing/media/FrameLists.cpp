/*
 * Parses comma-separated frame lists into frame numbers. ParseFrameList cuts the text into items,
 * handles the two keywords itself and sends both ends of a number or range through FrameNumber.
 * Items are appended as written, so duplicates and their order survive.
 */
#include "FrameLists.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace mediafiles {

namespace {

// Accepts digits only, which keeps out the signs and leading spaces that strtoull would take.
uint64_t FrameNumber(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("frames are whole numbers, not '" + text + "'");
    }
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) throw std::invalid_argument("frame '" + text + "' is too large");
    return v;
}

}  // namespace

std::vector<uint64_t> ParseFrameList(const std::string& text, uint64_t count) {
    std::vector<uint64_t> frames;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find gives npos and min turns it into the text's end; start
        // then passes the size and the loop stops. A trailing comma, as in "3,", leaves one last
        // empty item, which FrameNumber rejects.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        std::string word = item;
        for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Tested before the count check, so "all" on an empty clip adds nothing instead of
        // throwing.
        if (word == "all") {
            for (uint64_t f = 0; f < count; ++f) frames.push_back(f);
            continue;
        }
        if (count == 0) throw std::invalid_argument("the clip has no frames");
        if (word == "last") {
            frames.push_back(count - 1);
            continue;
        }
        const size_t dash = item.find('-');
        const uint64_t first = FrameNumber(item.substr(0, dash));
        const uint64_t last = dash == std::string::npos ? first : FrameNumber(item.substr(dash + 1));
        if (last < first) throw std::invalid_argument("range '" + item + "' runs backwards");
        if (last >= count) {
            throw std::invalid_argument("frame " + std::to_string(last) + " is past the clip's last frame (" +
                                        std::to_string(count - 1) + ")");
        }
        // last is below count here, so f can step past last without wrapping.
        for (uint64_t f = first; f <= last; ++f) frames.push_back(f);
    }
    return frames;
}

}  // namespace mediafiles
