/*
 * Turns the command line into a checked Options value and supplies the parsers for option values
 * that the look code also uses. ParseOptions walks the arguments once and tests combinations after
 * the loop, so the order of options does not matter there. Frame lists and look values stay text
 * at first: ParseFrames needs the clip's frame count, and MakeLook checks the look values later.
 * Bad input is reported by throwing Usage.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "Codes.h"
#include "FrameLists.h"

namespace v3arender {

using namespace D3UZIR;

const char* const kUsage =
    "usage: v3a-render CLIP [options]\n"
    "Prints the clip's facts; with --frames writes those frames as PNG, with --audio its audio as WAV.\n"
    "  --frames LIST        0-based frames: 0,12,40-47 or all (default: none)\n"
    "  --mode M[,M...]      decode modes: DFRP full, DHRP half premium, DHRG half, DQRG quarter,\n"
    "                       DERG eighth, DSRG sixteenth, or all (default DHRP)\n"
    "  --type T[,T...]      pixel types: RB6P RB6I RBHF BRFB DP0B BGR8 BRA8 BR8B BR12, or all\n"
    "                       (default BRA8). The 16-bit types give 16-bit PNGs, the others 8-bit;\n"
    "                       the planar type is interleaved and the linear half floats get the sRGB curve\n"
    "  --out DIR            folder for the pictures (default: the current folder; created if missing)\n"
    "  --track 0|1          track of an HDRx clip (default 0)\n"
    "  --hdrx simple|tables blend both tracks of an HDRx clip (types RB6I RBHF BRA8 BGR8 DP0B BR12)\n"
    "  --bias B             weight of the blend, -1 (track X) to 1 (track A); default 0\n"
    "  --look open|camera|default   look to start from: the look the clip opened with (its sidecar\n"
    "                       file over the camera's), the camera's, or the sidecar file's now (default open)\n"
    "  --kelvin K --tint T --iso N --exposure E    white balance, ISO and exposure (stops)\n"
    "  --gamma NAME|CODE    gamma curve, e.g. Rec.709, sRGB, DEDerove2, Linear, or 0..10\n"
    "  --colorspace NAME|CODE   colour space, e.g. Rec.709, sRGB, ZERidoza2, CameraRGB, or 0..6\n"
    "  --color-version 1|2  colour science: 1 legacy, 2 current\n"
    "  --audio FILE.wav     write the clip's audio (32-bit PCM at the clip's sample rate)\n"
    "  --board N            decode on accelerator board N (the software boards of the file that\n"
    "                       SV_SOFTBOARDS names); types RB6I RBHF DP0B BGR8 BRA8 BR8B BR12\n"
    "  --compare            with --board: also decode in software and print the differences of a\n"
    "                       4 x 4 grid of patches and of the whole frame\n"
    "  --no-metadata        do not list the metadata items\n"
    "  --quiet              print only the files written and errors\n";

namespace {

std::string Lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which
    // bytes past 127 become where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= keeps the empty item after a trailing comma: "a," gives "a" and an empty string.
    // Empty items are not dropped here; ParseCodes refuses them as unknown.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        out.push_back(text.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

template <size_t N>
std::vector<uint32_t> ParseCodes(const std::string& option, const std::string& text, const Named (&table)[N]) {
    // Codes keep the order given and repeats stay in: "half,all" for the modes gives seven codes,
    // with DHRG twice.
    std::vector<uint32_t> codes;
    for (const std::string& item : SplitList(text)) {
        if (Lower(item) == "all") {
            for (const Named& n : table) codes.push_back(n.code);
            continue;
        }
        const auto found = std::find_if(std::begin(table), std::end(table), [&](const Named& n) {
            // The alias[0] test passes over entries without an alias, which an empty item would
            // otherwise match.
            return Lower(item) == Lower(n.name) || (n.alias[0] && Lower(item) == n.alias);
        });
        if (found == std::end(table)) throw Usage(option + ": unknown value '" + item + "'");
        codes.push_back(found->code);
    }
    return codes;
}

}  // namespace

std::string Folded(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

uint64_t Unsigned(const std::string& option, const std::string& text) {
    // The digit test comes first because strtoull accepts leading spaces and signs, and would turn
    // "-1" into 18446744073709551615.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw Usage(option + " needs a whole number, not '" + text + "'");
    }
    // strtoull leaves errno alone on success, so an ERANGE from an earlier call must be cleared or
    // a good number would be refused.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) throw Usage(option + ": '" + text + "' is too large");
    return v;
}

double Real(const std::string& option, const std::string& text) {
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        throw Usage(option + " needs a number, not '" + text + "'");
    }
    // stod stops at the first character it cannot use: "5600K" gives 5600 with used at 4 of 5
    // characters, and is refused. It also accepts "inf" and "nan", which isfinite turns away.
    if (used != text.size() || !std::isfinite(v)) throw Usage(option + " needs a number, not '" + text + "'");
    return v;
}

std::vector<uint64_t> ParseFrames(const std::string& text, uint64_t frameCount) {
    try {
        // The parser's invalid_argument becomes Usage, so a bad list is reported like the other
        // command-line errors.
        return mediafiles::ParseFrameList(text, frameCount);
    } catch (const std::invalid_argument& e) {
        throw Usage(std::string("--frames: ") + e.what());
    }
}

Options ParseOptions(int argc, const char* const* argv) {
    Options o;
    // Options that take a value. One added here also needs a branch in the chain below, or it
    // lands in lookOptions, where MakeLook passes over names it does not know.
    const char* valueOptions[] = {"--frames", "--mode",       "--type",          "--out",   "--track", "--hdrx",
                                  "--bias",   "--look",       "--kelvin",        "--tint",  "--iso",   "--exposure",
                                  "--gamma",  "--colorspace", "--color-version", "--audio", "--board"};
    // Zero is both the default bias and a valid one, so a flag has to record whether the option
    // was given.
    bool biasGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help returns a fresh Options at once, dropping what was read so far and skipping the
        // checks after the loop, so it needs no clip. A bad argument in front of it still throws
        // first.
        if (arg == "--help" || arg == "-h") {
            Options help;
            help.help = true;
            return help;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg == "--no-metadata") {
            o.metadata = false;
            continue;
        }
        if (arg == "--compare") {
            o.compare = true;
            continue;
        }
        // Only two dashes mark an option; a word such as "-x" is taken as the clip.
        if (arg.rfind("--", 0) != 0) {
            if (!o.clip.empty()) throw Usage("more than one clip given ('" + o.clip + "' and '" + arg + "')");
            o.clip = arg;
            continue;
        }
        bool known = false;
        for (const char* v : valueOptions) known = known || arg == v;
        if (!known) throw Usage("unknown option '" + arg + "'");
        // A following word that starts with two dashes counts as the next option and not as a
        // value. A single dash passes, so "--tint -5" works.
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) throw Usage(arg + " needs a value");
        // Stepping i here keeps the loop from reading the value again as a clip name.
        const std::string value = argv[++i];
        if (arg == "--frames") {
            o.frames = value;
        } else if (arg == "--mode") {
            o.modes = ParseCodes(arg, value, kModes);
        } else if (arg == "--type") {
            o.types = ParseCodes(arg, value, kTypes);
        } else if (arg == "--out") {
            o.out = value;
        } else if (arg == "--track") {
            o.track = Unsigned(arg, value);
            if (o.track > 1) throw Usage("--track must be 0 or 1");
        } else if (arg == "--hdrx") {
            o.hdrx = true;
            if (Lower(value) == "simple") {
                o.blend = HDRx_SIMPLE_BLEND;
            } else if (Lower(value) == "tables") {
                o.blend = HDRx_MAGIC_MOTION;
            } else {
                throw Usage("--hdrx must be simple or tables");
            }
        } else if (arg == "--bias") {
            o.bias = float(Real(arg, value));
            if (o.bias < -1.0f || o.bias > 1.0f) throw Usage("--bias must lie in -1 .. 1");
            biasGiven = true;
        } else if (arg == "--look") {
            // Compared exactly as typed, unlike the --hdrx names, so "Camera" is refused.
            if (value != "open" && value != "camera" && value != "default") {
                throw Usage("--look must be open, camera or default");
            }
            o.look = value;
        } else if (arg == "--audio") {
            o.audio = value;
        } else if (arg == "--board") {
            const uint64_t n = Unsigned(arg, value);
            // Tested before the cast, since unsigned long has only 32 bits on some platforms.
            if (n > 63) throw Usage("--board: no board " + value);
            o.board = true;
            o.boardNumber = static_cast<unsigned long>(n);
        } else {
            // What remains are the look options. They are stored unparsed, and a repeated option
            // keeps its last value.
            o.lookOptions[arg] = value;
        }
    }
    if (o.clip.empty()) throw Usage("no clip given");
    if (biasGiven && !o.hdrx) throw Usage("--bias needs --hdrx");
    // Only the value is tested, so an explicit "--track 0" is accepted beside --hdrx.
    if (o.hdrx && o.track != 0) throw Usage("--hdrx blends both tracks; it takes no --track");
    if (o.compare && !o.board) throw Usage("--compare needs --board");
    if (o.board) {
        // With "--type all" the list holds both refused types, so it cannot be combined with
        // --board; the message names the first one met, RB6P.
        for (uint32_t type : o.types) {
            if (type == PixelType_16Bit_RGB_Planar || type == PixelType_32Bit_Float_BGRA) {
                throw Usage("--board: the boards do not deliver " + CodeName(type));
            }
        }
    }
    return o;
}

}  // namespace v3arender
