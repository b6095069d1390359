// Frame lists of the command-line tools: what a list names, and the lists refused.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FrameLists.h"

namespace {

using mediafiles::ParseFrameList;

// Order and repeats are kept, so "2,ALL" over three frames names frame 2 twice. "all" of an empty
// clip is an empty list, not an error.
TEST(FrameList, WhatAListNames) {
    const struct {
        const char* text;
        uint64_t count;
        std::vector<uint64_t> frames;
    } cases[] = {
        {"0", 1, {0}},    {"4,1,2-4", 5, {4, 1, 2, 3, 4}}, {"all", 3, {0, 1, 2}}, {"2,ALL", 3, {2, 0, 1, 2}},
        {"last", 7, {6}}, {"Last,0", 1, {0, 0}},           {"all", 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseFrameList(c.text, c.count), c.frames) << c.text;
}

// Frames count from 0, so "5" of five frames is already out of range. The twenty-digit number does
// not fit in 64 bits, and "last" has nothing to name when the count is 0.
TEST(FrameList, RefusedLists) {
    const struct {
        const char* text;
        uint64_t count;
    } cases[] = {
        {"", 5},   {"1,", 5}, {"5", 5},  {"3-1", 5},   {"2-9", 5},  {"x", 5}, {"-1", 5},
        {" 1", 5}, {"+1", 5}, {"1-", 5}, {"1-2-3", 5}, {"last", 0}, {"0", 0}, {"99999999999999999999", 5},
    };
    for (const auto& c : cases) EXPECT_THROW(ParseFrameList(c.text, c.count), std::invalid_argument) << c.text;
}

}  // namespace
