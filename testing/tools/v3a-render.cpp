// v3a-render: opens a V3A clip through the SDK's public interface, prints its facts, writes chosen frames
// as PNG pictures and the clip's audio as a WAV file.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "D3UZIRSDK.h"
#include "MediaFiles.h"
#include "PictureDifferences.h"

using namespace D3UZIR;

namespace {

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

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------------------
// Names of the interface's codes.

struct Named {
    const char* name;
    uint32_t code;
    const char* alias;
};

const Named kModes[] = {
    {"DFRP", DECODE_FULL_RES_PREMIUM, "full"},       {"DHRP", DECODE_HALF_RES_PREMIUM, "half-premium"},
    {"DHRG", DECODE_HALF_RES_GOOD, "half"},          {"DQRG", DECODE_QUARTER_RES_GOOD, "quarter"},
    {"DERG", DECODE_EIGHTH_RES_GOOD, "eighth"},      {"DSRG", DECODE_SIXTEENTH_RES_GOOD, "sixteenth"},
};

const Named kTypes[] = {
    {"RB6P", PixelType_16Bit_RGB_Planar, ""},   {"RB6I", PixelType_16Bit_RGB_Interleaved, ""},
    {"RBHF", PixelType_HalfFloat_RGB_Interleaved, ""}, {"BRFB", PixelType_32Bit_Float_BGRA, ""},
    {"DP0B", PixelType_10Bit_DPX_RGB, ""},      {"BGR8", PixelType_8Bit_BGR, ""},
    {"BRA8", PixelType_8Bit_BGRA, ""},          {"BR8B", PixelType_8Bit_BGRA_Board, ""},
    {"BR12", PixelType_12Bit_RGB_Packed, ""},
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Letters and digits only, lower case: "Rec.709" and "rec709" name the same curve.
std::string Folded(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string CodeName(uint32_t code) {
    for (const Named& n : kModes) {
        if (n.code == code) return n.name;
    }
    for (const Named& n : kTypes) {
        if (n.code == code) return n.name;
    }
    return std::to_string(code);
}

std::string ResultText(DecodeResult r) {
    switch (r) {
        case DSDecodeOK: return "done (0)";
        case DSOutputBufferInvalid: return "output buffer unusable (1)";
        case DSInvalidRowBytes: return "row bytes too small (2)";
        case DSOutOfRange: return "out of range (3)";
        case DSRequestInvalid: return "request not allowed (4)";
        case DSDecodeFailed: return "the decode or read failed (6)";
        case DSOutOfMemory: return "out of memory (7)";
        case DSNoClipOpen: return "no clip open, or the tracks cannot be blended (9)";
        case DSNotAnHDRxClip: return "needs an HDRx clip (12)";
    }
    return "code " + std::to_string(uint32_t(r));
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        out.push_back(text.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<uint32_t> ParseCodes(const std::string& option, const std::string& text, const Named* table,
                                 size_t count) {
    std::vector<uint32_t> codes;
    for (const std::string& item : SplitList(text)) {
        if (Lower(item) == "all") {
            for (size_t i = 0; i < count; ++i) codes.push_back(table[i].code);
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < count && !found; ++i) {
            if (Lower(item) == Lower(table[i].name) || (table[i].alias[0] && Lower(item) == table[i].alias)) {
                codes.push_back(table[i].code);
                found = true;
            }
        }
        if (!found) throw Usage(option + ": unknown value '" + item + "'");
    }
    return codes;
}

uint64_t Unsigned(const std::string& option, const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw Usage(option + " needs a whole number, not '" + text + "'");
    }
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
    if (used != text.size() || !std::isfinite(v)) throw Usage(option + " needs a number, not '" + text + "'");
    return v;
}

// A gamma curve or colour space by its label in the SDK's lists or by its code.
int32_t LookCode(const std::string& option, const std::string& text, const int32_t* map, const char* const* labels,
                 int32_t count, int32_t maxCode, const std::map<std::string, int32_t>& extra) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const uint64_t v = Unsigned(option, text);
        if (v > uint64_t(maxCode)) throw Usage(option + ": code " + text + " is past " + std::to_string(maxCode));
        return int32_t(v);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (Folded(labels[i]) == Folded(text)) return map[i];
    }
    const auto it = extra.find(Folded(text));
    if (it != extra.end()) return it->second;
    std::string known;
    for (int32_t i = 0; i < count; ++i) known += std::string(i ? ", " : "") + labels[i];
    for (const auto& [name, code] : extra) known += ", " + name;
    throw Usage(option + ": unknown value '" + text + "' (one of " + known + ", or a code 0.." +
                std::to_string(maxCode) + ")");
}

std::vector<uint64_t> ParseFrames(const std::string& text, uint64_t frameCount) {
    std::vector<uint64_t> frames;
    for (const std::string& item : SplitList(text)) {
        if (Lower(item) == "all") {
            for (uint64_t f = 0; f < frameCount; ++f) frames.push_back(f);
            continue;
        }
        if (Lower(item) == "last") {
            frames.push_back(frameCount - 1);
            continue;
        }
        const size_t dash = item.find('-');
        uint64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            first = last = Unsigned("--frames", item);
        } else {
            first = Unsigned("--frames", item.substr(0, dash));
            last = Unsigned("--frames", item.substr(dash + 1));
            if (last < first) throw Usage("--frames: range '" + item + "' runs backwards");
        }
        if (last >= frameCount) {
            throw Usage("--frames: frame " + std::to_string(last) + " is past the clip's last frame (" +
                        std::to_string(frameCount - 1) + ")");
        }
        for (uint64_t f = first; f <= last; ++f) frames.push_back(f);
    }
    return frames;
}

// ---------------------------------------------------------------------------------------------------------
// Options.

struct Options {
    std::string clip;
    std::string frames;
    std::vector<uint32_t> modes{DECODE_HALF_RES_PREMIUM};
    std::vector<uint32_t> types{PixelType_8Bit_BGRA};
    std::string out = ".";
    uint64_t track = 0;
    bool hdrx = false;
    uint32_t blend = HDRx_SIMPLE_BLEND;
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

Options ParseOptions(int argc, char** argv) {
    Options o;
    const char* valueOptions[] = {"--frames", "--mode",     "--type",       "--out",   "--track",
                                  "--hdrx",   "--bias",     "--look",       "--kelvin", "--tint",
                                  "--iso",    "--exposure", "--gamma",      "--colorspace",
                                  "--color-version",        "--audio",    "--board"};
    bool biasGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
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
        if (arg.rfind("--", 0) != 0) {
            if (!o.clip.empty()) throw Usage("more than one clip given ('" + o.clip + "' and '" + arg + "')");
            o.clip = arg;
            continue;
        }
        bool known = false;
        for (const char* v : valueOptions) known = known || arg == v;
        if (!known) throw Usage("unknown option '" + arg + "'");
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) throw Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--frames") {
            o.frames = value;
        } else if (arg == "--mode") {
            o.modes = ParseCodes(arg, value, kModes, std::size(kModes));
        } else if (arg == "--type") {
            o.types = ParseCodes(arg, value, kTypes, std::size(kTypes));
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
            if (value != "open" && value != "camera" && value != "default") {
                throw Usage("--look must be open, camera or default");
            }
            o.look = value;
        } else if (arg == "--audio") {
            o.audio = value;
        } else if (arg == "--board") {
            const uint64_t n = Unsigned(arg, value);
            if (n > 63) throw Usage("--board: no board " + value);
            o.board = true;
            o.boardNumber = static_cast<unsigned long>(n);
        } else {
            o.lookOptions[arg] = value;
        }
    }
    if (o.clip.empty()) throw Usage("no clip given");
    if (biasGiven && !o.hdrx) throw Usage("--bias needs --hdrx");
    if (o.hdrx && o.track != 0) throw Usage("--hdrx blends both tracks; it takes no --track");
    if (o.compare && !o.board) throw Usage("--compare needs --board");
    if (o.board) {
        for (uint32_t type : o.types) {
            if (type == PixelType_16Bit_RGB_Planar || type == PixelType_32Bit_Float_BGRA) {
                throw Usage("--board: the boards do not deliver " + CodeName(type));
            }
        }
    }
    return o;
}

ImageProcessingSettings MakeLook(Clip& clip, const Options& o) {
    ImageProcessingSettings look;
    if (o.look == "camera") {
        clip.GetClipImageProcessingSettings(look);
    } else if (o.look == "default") {
        clip.GetDefaultImageProcessingSettings(look);
    } else {
        clip.GetCachedImageProcessingSettings(look);
    }
    const std::map<std::string, int32_t> extraGamma = {{"pdlog", ImageGammaCustomPDlog}};
    const std::map<std::string, int32_t> noExtra;
    for (const auto& [option, value] : o.lookOptions) {
        if (option == "--kelvin") {
            const double k = Real(option, value);
            if (k < ImageProcessingLimits::KelvinMin || k > ImageProcessingLimits::KelvinMax) {
                throw Usage("--kelvin must lie in 1700 .. 100000");
            }
            look.Kelvin = float(k);
        } else if (option == "--tint") {
            const double t = Real(option, value);
            if (t < ImageProcessingLimits::TintMin || t > ImageProcessingLimits::TintMax) {
                throw Usage("--tint must lie in -100 .. 100");
            }
            look.Tint = float(t);
        } else if (option == "--exposure") {
            const double e = Real(option, value);
            if (e < ImageProcessingLimits::ExposureMin || e > ImageProcessingLimits::ExposureMax) {
                throw Usage("--exposure must lie in -7 .. 7");
            }
            look.ExposureCompensation = float(e);
        } else if (option == "--iso") {
            const uint64_t iso = Unsigned(option, value);
            if (iso == 0 || iso > 100000) throw Usage("--iso must lie in 1 .. 100000");
            look.ISO = int32_t(iso);
        } else if (option == "--gamma") {
            look.GammaCurve = ImageGammaCurve(LookCode(option, value, ImageProcessingLimits::GammaCurveMap,
                                                       ImageProcessingLimits::GammaCurveLabels,
                                                       ImageProcessingLimits::GammaCurveCount, 10, extraGamma));
        } else if (option == "--colorspace") {
            look.ColorSpace = ImageColorSpace(LookCode(option, value, ImageProcessingLimits::ColorSpaceMap,
                                                       ImageProcessingLimits::ColorSpaceLabels,
                                                       ImageProcessingLimits::ColorSpaceCount, 6, noExtra));
        } else if (option == "--color-version") {
            const uint64_t v = Unsigned(option, value);
            if (v != 1 && v != 2) throw Usage("--color-version must be 1 or 2");
            look.ColorVersion = ColorVersion(v);
        }
    }
    return look;
}

// ---------------------------------------------------------------------------------------------------------
// Facts.

const char* GammaLabel(int32_t code) {
    for (int32_t i = 0; i < ImageProcessingLimits::GammaCurveCount; ++i) {
        if (ImageProcessingLimits::GammaCurveMap[i] == code) return ImageProcessingLimits::GammaCurveLabels[i];
    }
    return code == ImageGammaCustomPDlog ? "custom PDlog" : "?";
}

const char* ColourLabel(int32_t code) {
    for (int32_t i = 0; i < ImageProcessingLimits::ColorSpaceCount; ++i) {
        if (ImageProcessingLimits::ColorSpaceMap[i] == code) return ImageProcessingLimits::ColorSpaceLabels[i];
    }
    return "?";
}

void PrintLook(const char* title, const ImageProcessingSettings& l) {
    std::printf("%-10s Kelvin %.0f, tint %.2f, ISO %d, exposure %.2f, gamma %s (%d), colour space %s (%d), "
                "colour version %d, saturation %.2f\n",
                title, double(l.Kelvin), double(l.Tint), int(l.ISO), double(l.ExposureCompensation),
                GammaLabel(l.GammaCurve), int(l.GammaCurve), ColourLabel(l.ColorSpace), int(l.ColorSpace),
                int(l.ColorVersion), double(l.Saturation));
}

void PrintFacts(Clip& clip, const Options& o) {
    const uint32_t frames = clip.VideoFrameCount();
    std::printf("clip       %s\n", o.clip.c_str());
    std::printf("size       %u x %u\n", clip.Width(), clip.Height());
    std::printf("rate       %.3f frames/s (timecode %.3f)\n", clip.VideoAudioFramerate(), clip.TimecodeFramerate());
    std::printf("frames     %u\n", frames);
    std::printf("tracks     %u%s\n", clip.VideoTrackCount(), clip.VideoTrackCount() == 2 ? " (HDRx)" : "");
    if (frames > 0) {
        std::printf("timecode   %s .. %s (absolute %s .. %s, edge %s .. %s)\n", clip.Timecode(0).c_str(),
                    clip.Timecode(frames - 1).c_str(), clip.AbsoluteTimecode(0).c_str(),
                    clip.AbsoluteTimecode(frames - 1).c_str(), clip.EdgeTimecode(0).c_str(),
                    clip.EdgeTimecode(frames - 1).c_str());
    }
    uint64_t blockSize = 0;
    const uint32_t blocks = clip.AudioBlockCountAndSize(&blockSize);
    if (clip.AudioChannelCount() > 0) {
        std::printf("audio      %u channel(s), %llu samples per channel, %u block(s) of up to %llu bytes\n",
                    clip.AudioChannelCount(), static_cast<unsigned long long>(clip.AudioSampleCount()), blocks,
                    static_cast<unsigned long long>(blockSize));
    } else {
        std::printf("audio      none\n");
    }
    uint8_t uuid[16] = {};
    if (clip.Uuid(uuid)) {
        std::printf("uuid       ");
        for (int i = 0; i < 16; ++i) std::printf("%02x%s", uuid[i], i == 3 || i == 5 || i == 7 || i == 9 ? "-" : "");
        std::printf("\n");
    }
    std::printf("colour     minimum colour version %d\n", int(clip.MinimumColorVersion()));
    ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);
    PrintLook("camera", look);
    clip.GetCachedImageProcessingSettings(look);
    PrintLook("open look", look);
    if (!o.metadata) return;
    const uint32_t count = clip.MetadataCount();
    std::printf("metadata   %u item(s)\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = clip.MetadataItemKey(i);
        switch (clip.MetadataItemType(i)) {
            case 1: std::printf("  %-32s %d\n", key.c_str(), int(clip.MetadataItemAsInt(i))); break;
            case 3: std::printf("  %-32s %g\n", key.c_str(), double(clip.MetadataItemAsFloat(i))); break;
            default: std::printf("  %-32s \"%s\"\n", key.c_str(), clip.MetadataItemAsString(i).c_str()); break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pictures.

// Memory aligned for the decoders (16 bytes asked for; a page is kinder to the packers).
struct AlignedMemory {
    explicit AlignedMemory(uint64_t bytes) : size(bytes) {
        if (bytes == 0 || bytes > (uint64_t(1) << 40)) throw Failure("picture too large");
        data = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
        if (data == nullptr) throw Failure("out of memory for a picture of " + std::to_string(bytes) + " bytes");
    }
    ~AlignedMemory() { std::free(data); }
    AlignedMemory(const AlignedMemory&) = delete;
    AlignedMemory& operator=(const AlignedMemory&) = delete;
    uint8_t* data = nullptr;
    uint64_t size = 0;
};

uint64_t RowBytesOf(uint32_t type, uint32_t width) {
    switch (type) {
        case PixelType_16Bit_RGB_Planar: return 2ull * width;
        case PixelType_16Bit_RGB_Interleaved:
        case PixelType_HalfFloat_RGB_Interleaved: return 6ull * width;
        case PixelType_32Bit_Float_BGRA: return 16ull * width;
        case PixelType_8Bit_BGR: return 3ull * width;
        case PixelType_12Bit_RGB_Packed: return 9ull * (width / 2);
        default: return 4ull * width;
    }
}

bool Is16BitType(uint32_t type) {
    return type == PixelType_16Bit_RGB_Planar || type == PixelType_16Bit_RGB_Interleaved ||
           type == PixelType_HalfFloat_RGB_Interleaved;
}

uint16_t Native16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float NativeFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v;
    if (exponent == 0) {
        v = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        v = mantissa ? NAN : INFINITY;
    } else {
        v = std::ldexp(float(mantissa + 1024), int(exponent) - 25);
    }
    return sign ? -v : v;
}

// Linear light to the sRGB curve, for viewing the linear half floats.
float ViewCurve(float linear) {
    if (!(linear > 0.0f)) return 0.0f;
    if (linear >= 1.0f) return 1.0f;
    return linear <= 0.0031308f ? 12.92f * linear
                                : float(1.055 * std::pow(double(linear), 1.0 / 2.4) - 0.055);
}

uint16_t Quantise(float v, float scale) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return uint16_t(scale);
    return uint16_t(v * scale + 0.5f);
}

// One decoded picture as interleaved RGB samples of 8 or 16 bits, top row first.
using mediafiles::RgbPicture;

RgbPicture ToRgb(uint32_t type, const uint8_t* data, uint32_t width, uint32_t height, uint64_t rowBytes) {
    RgbPicture pic;
    pic.width = width;
    pic.height = height;
    pic.bits = Is16BitType(type) ? 16 : 8;
    pic.samples.assign(uint64_t(width) * height * 3, 0);
    const bool bottomUp = type == PixelType_8Bit_BGRA_Board || type == PixelType_32Bit_Float_BGRA;
    const uint64_t plane = rowBytes * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + uint64_t(bottomUp ? height - 1 - y : y) * rowBytes;
        uint16_t* out = pic.samples.data() + uint64_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            switch (type) {
                case PixelType_16Bit_RGB_Planar:
                    for (int c = 0; c < 3; ++c) out[c] = Native16(row + c * plane + 2ull * x);
                    break;
                case PixelType_16Bit_RGB_Interleaved:
                    for (int c = 0; c < 3; ++c) out[c] = Native16(row + 6ull * x + 2 * c);
                    break;
                case PixelType_HalfFloat_RGB_Interleaved:
                    for (int c = 0; c < 3; ++c) {
                        out[c] = Quantise(ViewCurve(HalfToFloat(Native16(row + 6ull * x + 2 * c))), 65535.0f);
                    }
                    break;
                case PixelType_32Bit_Float_BGRA:
                    for (int c = 0; c < 3; ++c) out[c] = Quantise(NativeFloat(row + 16ull * x + 4 * (2 - c)), 255.0f);
                    break;
                case PixelType_10Bit_DPX_RGB: {
                    const uint8_t* p = row + 4ull * x;
                    const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                    out[0] = Quantise(((w >> 22) & 1023) / 1023.0f, 255.0f);
                    out[1] = Quantise(((w >> 12) & 1023) / 1023.0f, 255.0f);
                    out[2] = Quantise(((w >> 2) & 1023) / 1023.0f, 255.0f);
                    break;
                }
                case PixelType_8Bit_BGR:
                    for (int c = 0; c < 3; ++c) out[c] = row[3ull * x + 2 - c];
                    break;
                case PixelType_8Bit_BGRA:
                case PixelType_8Bit_BGRA_Board:
                    for (int c = 0; c < 3; ++c) out[c] = row[4ull * x + 2 - c];
                    break;
                case PixelType_12Bit_RGB_Packed: {
                    // Pairs of pixels in 9 bytes, 12-bit B, G, R of the first, then of the second; a last
                    // odd pixel is not packed and repeats its left neighbour.
                    const uint32_t pairX = x / 2;
                    if (uint64_t(pairX) * 2 + 1 >= width) {
                        for (int c = 0; c < 3; ++c) out[c] = x > 0 ? out[c - 3] : 0;
                        break;
                    }
                    const uint8_t* p = row + 9ull * pairX;
                    uint32_t v[6];
                    for (int k = 0; k < 3; ++k) {
                        v[2 * k] = (uint32_t(p[3 * k]) << 4) | (p[3 * k + 1] >> 4);
                        v[2 * k + 1] = (uint32_t(p[3 * k + 1] & 15) << 8) | p[3 * k + 2];
                    }
                    const uint32_t* px = v + (x % 2) * 3;  // B, G, R
                    for (int c = 0; c < 3; ++c) out[c] = Quantise(px[2 - c] / 4095.0f, 255.0f);
                    break;
                }
                default:
                    throw Failure("pixel type " + CodeName(type) + " cannot be shown");
            }
        }
    }
    return pic;
}

void SavePng(const std::string& path, const RgbPicture& pic) {
    try {
        mediafiles::WritePng(path, pic);
    } catch (const mediafiles::WriteError& e) {
        throw Failure(e.what());
    }
}

std::string BaseName(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    return name.empty() ? "clip" : name;
}

std::string FrameNumber(uint64_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(frame));
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Board decodes.

std::string BoardStatusText(DozRuvozaStatus s) {
    static const char* const names[] = {"success", "no such board", "board in use", "board not open",
                                        "failure", "out of memory", "invalid parameter", "clip not open",
                                        "output buffer invalid", "invalid pixel type or mode",
                                        "not supported", "frame cannot be read", "driver or firmware too old",
                                        "dropped frame", "custom output width not aligned", "not an HDRx clip"};
    const auto i = static_cast<uint32_t>(s);
    return (i < std::size(names) ? std::string(names[i]) : std::string("status")) + " (" + std::to_string(i) + ")";
}

// Waits for one job's callback.
struct BoardCompletion {
    std::mutex mutex;
    std::condition_variable done;
    bool arrived = false;
    DozRuvozaStatus status = DozRuvozaStatus_OtherFailure;

    static void Callback(RuvozaDecodeJob* job, DozRuvozaStatus status) {
        auto* self = static_cast<BoardCompletion*>(job->PrivateData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->status = status;
        self->arrived = true;
        self->done.notify_all();
    }
    DozRuvozaStatus Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::minutes(2), [this] { return arrived; })) {
            throw Failure("the board did not complete the frame");
        }
        return status;
    }
};

// Decodes one frame on the board into memory; answers the row bytes of the rows it delivered.
uint64_t DecodeOnBoard(DozRuvoza& board, Clip& clip, const Options& o, ImageProcessingSettings& look,
                       HdrProcessingSettings& hdr, uint64_t frame, uint32_t mode, uint32_t type, uint32_t width,
                       uint32_t height, std::unique_ptr<AlignedMemory>& memory) {
    unsigned long aligned = width, aligned16 = width;
    DozRuvozaStatus s = board.AlignOutputWidth(&aligned, VideoPixelType(type));
    if (s == DozRuvozaStatus_Success) s = board.AlignOutputWidth(&aligned16, PixelType_16Bit_RGB_Interleaved);
    if (s != DozRuvozaStatus_Success) throw Failure("board width for " + CodeName(type) + ": " + BoardStatusText(s));
    // Room for the board's rows, and for HDRx frames the 16-bit rows of both tracks it makes from the size.
    const uint64_t rows = std::max<uint64_t>(RowBytesOf(type, uint32_t(aligned)), o.hdrx ? 12ull * aligned16 : 0ull);
    const uint64_t bytes = (rows * height + 511) / 512 * 512;
    if (bytes > UINT32_MAX) throw Failure("picture too large for one board decode");
    memory = std::make_unique<AlignedMemory>(bytes);
    BoardCompletion completion;
    RuvozaDecodeJob job;
    job.ClipHandle = &clip;
    job.Track = uint32_t(o.track);
    job.Frame = uint32_t(frame);
    job.Callback = &BoardCompletion::Callback;
    job.PrivateData = &completion;
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = memory->data;
    job.RowBytes = uint32_t(RowBytesOf(type, width));
    job.OutputBufferSize = uint32_t(bytes);
    job.ImageProcessing = &look;
    job.HdrProcessing = o.hdrx ? &hdr : nullptr;
    s = board.Decode(&job, 1);
    if (s == DozRuvozaStatus_Success) s = completion.Wait();
    if (s != DozRuvozaStatus_Success) {
        throw Failure("frame " + std::to_string(frame) + " at " + CodeName(mode) + " into " + CodeName(type) +
                      " on board " + std::to_string(o.boardNumber) + ": " + BoardStatusText(s));
    }
    // Single frames arrive in rows of the aligned width, HDRx frames as the blend packs them.
    return o.hdrx ? RowBytesOf(type, width) : RowBytesOf(type, uint32_t(aligned));
}

// Decodes and writes one picture; answers the path written.
std::string RenderFrame(Clip& clip, DozRuvoza* board, const Options& o, const ImageProcessingSettings& baseLook,
                        uint64_t frame, uint32_t mode, uint32_t type) {
    uint32_t shift = 0;
    switch (mode) {
        case DECODE_HALF_RES_PREMIUM:
        case DECODE_HALF_RES_GOOD: shift = 1; break;
        case DECODE_QUARTER_RES_GOOD: shift = 2; break;
        case DECODE_EIGHTH_RES_GOOD: shift = 3; break;
        case DECODE_SIXTEENTH_RES_GOOD: shift = 4; break;
        default: break;
    }
    const uint32_t width = clip.Width() >> shift, height = clip.Height() >> shift;
    if (width == 0 || height == 0) throw Failure(CodeName(mode) + " leaves no picture of this clip");
    const uint64_t rowBytes = RowBytesOf(type, width);
    const uint64_t bytes = rowBytes * height * (type == PixelType_16Bit_RGB_Planar ? 3 : 1);
    if (rowBytes > UINT32_MAX || bytes > UINT32_MAX) throw Failure("picture too large for one decode");

    ImageProcessingSettings look = baseLook;  // the decode clamps the look in place
    HdrProcessingSettings hdr;
    hdr.BlendType = o.blend;
    hdr.Bias = o.bias;
    std::unique_ptr<AlignedMemory> boardMemory;
    uint64_t boardRowBytes = 0;
    if (board != nullptr) {
        boardRowBytes = DecodeOnBoard(*board, clip, o, look, hdr, frame, mode, type, width, height, boardMemory);
        if (!o.compare) {
            const std::string path = (std::filesystem::path(o.out) /
                                      (BaseName(o.clip) + "_" + FrameNumber(frame) + "_" + CodeName(mode) + "_" +
                                       CodeName(type) + (o.hdrx ? (o.blend == HDRx_MAGIC_MOTION ? "_hdrx-tables"
                                                                                                : "_hdrx-simple")
                                                                : "") +
                                       (o.track == 1 ? "_trackX" : "") + "_board" + std::to_string(o.boardNumber) +
                                       ".png"))
                                         .string();
            SavePng(path, ToRgb(type, boardMemory->data, width, height, boardRowBytes));
            return path;
        }
        look = baseLook;
        hdr.Bias = o.bias;
    }
    AlignedMemory memory(bytes);
    VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = memory.data;
    job.RowBytes = uint32_t(rowBytes);
    job.OutputBufferSize = uint32_t(bytes);
    job.ImageProcessing = &look;
    job.HdrProcessing = o.hdrx ? &hdr : nullptr;
    const DecodeResult result = o.hdrx ? clip.DecodeHDRxVideoFrame(frame, job)
                                       : clip.VideoTrackDecodeFrame(o.track, frame, job);
    if (result != DSDecodeOK) {
        throw Failure("frame " + std::to_string(frame) + " at " + CodeName(mode) + " into " + CodeName(type) + ": " +
                      ResultText(result));
    }
    std::string name = BaseName(o.clip) + "_" + FrameNumber(frame) + "_" + CodeName(mode) + "_" + CodeName(type);
    if (o.hdrx) name += o.blend == HDRx_MAGIC_MOTION ? "_hdrx-tables" : "_hdrx-simple";
    if (o.track == 1) name += "_trackX";
    if (board != nullptr) name += "_board" + std::to_string(o.boardNumber);
    const std::string path = (std::filesystem::path(o.out) / (name + ".png")).string();
    if (board != nullptr) {
        const RgbPicture onBoard = ToRgb(type, boardMemory->data, width, height, boardRowBytes);
        SavePng(path, onBoard);
        std::printf("%s at %s into %s:\n", path.c_str(), CodeName(mode).c_str(), CodeName(type).c_str());
        mediafiles::PrintDifferences(stdout, "board against software, mean difference R G B in 8-bit codes (largest):",
                                     onBoard, ToRgb(type, memory.data, width, height, rowBytes));
        return path;
    }
    SavePng(path, ToRgb(type, memory.data, width, height, rowBytes));
    return path;
}

// ---------------------------------------------------------------------------------------------------------
// Audio.

// The clip's audio as 32-bit PCM: the SDK's words hold each sample in their top bits, most significant
// byte first.
void WriteWav(Clip& clip, const std::string& path) {
    const uint32_t channels = clip.AudioChannelCount();
    const uint64_t samples = clip.AudioSampleCount();
    if (channels == 0 || samples == 0) throw Failure("the clip has no audio");
    const uint64_t frameBytes = uint64_t(channels) * 4;
    // The clip's sample rate; the cameras record 48 kHz.
    const int32_t recorded = clip.MetadataItemAsInt("samplerate");
    const uint32_t rate = recorded > 0 && recorded <= 384000 ? uint32_t(recorded) : 48000;
    try {
        mediafiles::WavWriter wav(path, uint16_t(channels), rate, mediafiles::WavSamples::Pcm32);
        const uint64_t chunkSamples = 8192;
        const uint64_t bufferBytes = (chunkSamples * frameBytes + 511) / 512 * 512;
        AlignedMemory buffer(bufferBytes);
        std::vector<uint8_t> pcm;
        uint64_t first = 0;
        while (first < samples) {
            uint64_t count = std::min(chunkSamples, samples - first);
            const DecodeResult r = clip.DecodeAudio(first, &count, buffer.data, bufferBytes);
            if (r != DSDecodeOK) throw Failure("audio from sample " + std::to_string(first) + ": " + ResultText(r));
            if (count == 0) throw Failure("audio read stopped at sample " + std::to_string(first));
            pcm.clear();
            for (uint64_t i = 0; i < count * channels; ++i) {
                const uint8_t* w = buffer.data + 4 * i;
                pcm.insert(pcm.end(), {w[3], w[2], w[1], w[0]});
            }
            wav.Append(pcm.data(), count);
            first += count;
        }
        wav.Commit();
    } catch (const mediafiles::WriteError& e) {
        throw Failure(e.what());
    }
}

int Run(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    std::error_code ec;
    const auto status = std::filesystem::status(o.clip, ec);
    if (!std::filesystem::exists(status)) throw Failure(o.clip + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw Failure(o.clip + ": not a file");

    Clip clip(o.clip.c_str());
    if (clip.Status() != CLIP_LOADED) {
        throw Failure(o.clip + ": not a V3A clip that can be opened (damaged, or no video frames); status " +
                      std::to_string(uint32_t(clip.Status())));
    }
    if (!o.quiet) PrintFacts(clip, o);
    if (o.hdrx && clip.VideoTrackCount() != 2) throw Failure("--hdrx needs a two-track (HDRx) clip");
    if (o.track == 1 && clip.VideoTrackCount() != 2) throw Failure("--track 1 needs a two-track (HDRx) clip");

    const ImageProcessingSettings look = MakeLook(clip, o);
    std::unique_ptr<DozRuvoza> board;
    if (o.board) {
        board = std::make_unique<DozRuvoza>();
        RuvozaInfo info;
        const DozRuvozaStatus s = board->Open(o.boardNumber, &info);
        if (s != DozRuvozaStatus_Success) {
            throw Failure("board " + std::to_string(o.boardNumber) + " of " +
                          std::to_string(DozRuvoza::RuvozasAvailable()) + " (SV_SOFTBOARDS names them): " +
                          BoardStatusText(s));
        }
        if (!o.quiet) {
            std::printf("board      %lu: driver %d.%d.%d.%d, firmware %d.%d.%d.%d%s\n", o.boardNumber,
                        info.DriverVersion[0], info.DriverVersion[1], info.DriverVersion[2], info.DriverVersion[3],
                        info.FirmwareVersion[0], info.FirmwareVersion[1], info.FirmwareVersion[2],
                        info.FirmwareVersion[3], info.FullSpeed ? ", full speed" : "");
        }
    }
    const std::vector<uint64_t> frames = o.frames.empty() ? std::vector<uint64_t>{}
                                                          : ParseFrames(o.frames, clip.VideoFrameCount());
    if (!frames.empty() || !o.audio.empty()) {
        if (!frames.empty()) {
            std::filesystem::create_directories(o.out, ec);
            if (!std::filesystem::is_directory(o.out)) throw Failure("cannot make the folder " + o.out);
            if (!o.quiet) PrintLook("rendering", look);
        }
    }
    for (uint64_t frame : frames) {
        for (uint32_t mode : o.modes) {
            for (uint32_t type : o.types) {
                const auto start = std::chrono::steady_clock::now();
                const std::string path = RenderFrame(clip, board.get(), o, look, frame, mode, type);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (o.quiet) {
                    std::printf("%s\n", path.c_str());
                } else {
                    std::printf("wrote %s (%.2f s)\n", path.c_str(), seconds);
                }
            }
        }
    }
    if (!o.audio.empty()) {
        WriteWav(clip, o.audio);
        std::printf(o.quiet ? "%s\n" : "wrote %s\n", o.audio.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Usage& e) {
        std::fprintf(stderr, "v3a-render: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "v3a-render: %s\n", e.what());
        return 1;
    }
}
