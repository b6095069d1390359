#pragma once
// v3a-render's command line: the options, their values checked, and the frame list.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "D3UZIRSDK.h"

namespace v3arender {

extern const char* const kUsage;

// A command line that cannot be run: the message, then the usage.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A run that failed: the message alone.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;  // --help: nothing else was read
    std::string clip;
    std::string frames;
    std::vector<uint32_t> modes{D3UZIR::DECODE_HALF_RES_PREMIUM};
    std::vector<uint32_t> types{D3UZIR::PixelType_8Bit_BGRA};
    std::string out = ".";
    uint64_t track = 0;
    bool hdrx = false;
    uint32_t blend = D3UZIR::HDRx_SIMPLE_BLEND;
    float bias = 0.0f;
    std::string look = "open";
    std::map<std::string, std::string> lookOptions;  // applied over the starting look
    std::string audio;
    bool metadata = true;
    bool quiet = false;
    bool board = false;
    unsigned long boardNumber = 0;
    bool compare = false;
};

// Throws Usage.
Options ParseOptions(int argc, const char* const* argv);

// Option values; throw Usage naming the option.
uint64_t Unsigned(const std::string& option, const std::string& text);
double Real(const std::string& option, const std::string& text);
// Letters and digits only, lower case: "Rec.709" and "rec709" name the same curve.
std::string Folded(const std::string& s);

// The --frames list of a clip of frameCount frames; throws Usage.
std::vector<uint64_t> ParseFrames(const std::string& text, uint64_t frameCount);

}  // namespace v3arender
