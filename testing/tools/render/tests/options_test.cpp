// v3a-render's command line: what a line sets, and the lines it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3UZIRSDK.h"
#include "Options.h"

namespace {

using namespace D3UZIR;
using namespace v3arender;

// Checks how a command line becomes an Options value, without opening a clip or decoding anything.
// Parse puts the program name in front, so each test lists just the arguments after it, and hands
// the array to ParseOptions. One test compares the fields that accepted lines set; the other
// expects a Usage exception for each line in its table.
Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "v3a-render");
    return ParseOptions(int(args.size()), args.data());
}

TEST(ParseOptions, WhatALineSets) {
    // A line with just a clip must still give one mode and one type, because rendering loops over
    // both lists.
    const Options plain = Parse({"a.V3A"});
    EXPECT_EQ(plain.clip, "a.V3A");
    EXPECT_EQ(plain.modes, std::vector<uint32_t>{DECODE_HALF_RES_PREMIUM});
    EXPECT_EQ(plain.types, std::vector<uint32_t>{PixelType_8Bit_BGRA});
    EXPECT_FALSE(plain.hdrx || plain.board || plain.help);

    // The clip stands between options, codes mix upper and lower case, and -0.5 starts with a dash
    // yet must be read as a value. Both lists keep the order given.
    const Options o = Parse({"--mode", "quarter,DFRP", "--type", "rb6i,BR12", "a.V3A", "--hdrx", "tables", "--bias",
                             "-0.5", "--kelvin", "3200", "--board", "2", "--compare", "--frames", "0-3,last"});
    EXPECT_EQ(o.modes, (std::vector<uint32_t>{DECODE_QUARTER_RES_GOOD, DECODE_FULL_RES_PREMIUM}));
    EXPECT_EQ(o.types, (std::vector<uint32_t>{PixelType_16Bit_RGB_Interleaved, PixelType_12Bit_RGB_Packed}));
    EXPECT_TRUE(o.hdrx);
    EXPECT_EQ(o.blend, uint32_t(HDRx_MAGIC_MOTION));
    EXPECT_EQ(o.bias, -0.5f);
    EXPECT_EQ(o.lookOptions.at("--kelvin"), "3200");
    EXPECT_TRUE(o.board && o.compare);
    EXPECT_EQ(o.boardNumber, 2ul);
    EXPECT_EQ(o.frames, "0-3,last");
    EXPECT_EQ(Parse({"--mode", "all", "a"}).modes.size(), 6u);
    EXPECT_EQ(Parse({"--type", "ALL", "a"}).types.size(), 9u);
    // --help stops reading: what follows is not checked.
    EXPECT_TRUE(Parse({"a", "--help", "--mode", "XYZ"}).help);
}

TEST(ParseOptions, RefusedLines) {
    // Here --bias 0.5 and --compare come without --hdrx and --board, which accompany them in the
    // accepted line above.
    const std::vector<std::vector<const char*>> lines = {
        {},
        {"a", "b"},
        {"a", "--mode", "XYZ"},
        {"a", "--type", "BRA8,"},
        {"a", "--frames"},
        {"a", "--frames", "--quiet"},
        {"a", "--loud"},
        {"a", "--track", "2"},
        {"a", "--hdrx", "fast"},
        {"a", "--bias", "0.5"},
        {"a", "--hdrx", "simple", "--bias", "1.5"},
        {"a", "--hdrx", "simple", "--bias", "nan"},
        {"a", "--hdrx", "simple", "--track", "1"},
        {"a", "--look", "mine"},
        {"a", "--compare"},
        {"a", "--board", "64"},
        {"a", "--board", "-1"},
        {"a", "--board", "0", "--type", "BRA8,RB6P"},
        {"a", "--board", "0", "--type", "BRFB"},
    };
    for (const auto& line : lines) {
        std::string text;
        for (const char* a : line) text += std::string(a) + " ";
        EXPECT_THROW(Parse(line), Usage) << text;
    }
}

}  // namespace
