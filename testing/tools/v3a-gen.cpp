// v3a-gen: writes a generated V3A clip (test data) from a preset and a few options.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "gen/ClipGenerator.h"

using namespace v3atest::gen;

namespace {

// Turns a command line into a ClipSpec and has ClipGenerator write the clip it describes. main
// gathers the arguments into a map, starts from a preset, then takes known options out one by one,
// each changing its part of the spec; whatever is left in the map is refused. Number, Real and
// Version read the values and end the program through Fail when the text is malformed. Nothing
// goes to disk until the whole line has been accepted. The exit code is 0 for success or help, 2
// for a refused line and 1 for an error while generating.
const char* const kUsage =
    "usage: v3a-gen [options]\n"
    "  --preset test|demo4k   start from a preset (default test: 512x288, 6 frames, 5.1;\n"
    "                         demo4k: 4096x2160, 48 frames at 23.976, 5.1, stereo audio)\n"
    "  --out DIR              folder to write into (default: the current folder; created if missing)\n"
    "  --name NAME            clip name; files are NAME_001.V3A, NAME_002.V3A ...\n"
    "  --size WxH             frame size in sensor pixels\n"
    "  --frames N             frame count\n"
    "  --fps N[/D]            frame rate (e.g. 24000/1001, 25)\n"
    "  --version M.m          file version: 3.x, 4.x or 5.x (frames of that version)\n"
    "  --tracks 1|2           two tracks: an HDRx pair (version 5)\n"
    "  --stops S              stops between the HDRx tracks (default 3)\n"
    "  --audio CH[:BITS]      audio channels (0 to 8) and bits (16 or 24); 0 for none\n"
    "  --ratio R              compression ratio (0 keeps every coding pass)\n"
    "  --stripes N            version 5: stripes per frame (1 to 4)\n"
    "  --levels N             decomposition levels\n"
    "  --poc                  version 4: per-component LRCP with a POC segment\n"
    "  --atk                  version 4: the ATK kernel instead of 9/7\n"
    "  --side-by-side         version 4: large frames' tiles side by side instead of stacked\n"
    "  --frames-per-file N    split the clip into numbered files of N frames\n"
    "  --seed S               seed of the scene, the noise and the identities\n"
    "  --noise RMS            read noise: RMS in linear levels on the 12-bit scale\n"
    "  --black N              black level: the linear level of no light on the 12-bit scale, 0 to 4094\n"
    "                         (default 50, as the cameras record it; stored as code sqrt(N x 4095))\n"
    "  --kelvin K --tint T    the light the clip was shot under (and the metadata's white balance); the\n"
    "                         sensor records it through the calibration of the camera the metadata declare\n"
    "  --iso N                ISO of the metadata\n"
    "  --quiet                print nothing but errors\n";

// Does not return, so callers need no fallback value after it. It is meant for mistakes in the
// command line; errors while generating are reported in main without the usage text.
[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "v3a-gen: " << what << "\n\n" << kUsage;
    std::exit(2);
}

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" is octal and
// gives 8. Empty text makes stoull throw and ends in Fail.
uint64_t Number(const std::string& option, const std::string& text) {
    size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        Fail(option + " needs a number, not '" + text + "'");
    }
    // stoull stops quietly at the first character it cannot use, so "12abc" would pass as 12;
    // comparing the count of characters used with the length catches it.
    if (used != text.size()) Fail(option + " needs a number, not '" + text + "'");
    return v;
}

// The same whole-text rule as Number, for values with a fraction: "3.5" passes, "3.5x" and empty
// text do not.
double Real(const std::string& option, const std::string& text) {
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        Fail(option + " needs a number, not '" + text + "'");
    }
    if (used != text.size()) Fail(option + " needs a number, not '" + text + "'");
    return v;
}

// Cuts at the first separator only and drops it. Without one the second part is empty, which
// callers with an optional part read as "not given". "5.1.2" cut at '.' gives "5" and "1.2", and
// Number then refuses the "1.2".
std::pair<std::string, std::string> Split(const std::string& text, char at) {
    const size_t i = text.find(at);
    if (i == std::string::npos) return {text, ""};
    return {text.substr(0, i), text.substr(i + 1)};
}

// Packs the major number into the high byte and the minor into the low one: "4.20" becomes 0x0414,
// and a bare "5" becomes 0x0500. The limit of 255 keeps the minor from spilling into the major.
uint16_t Version(const std::string& text) {
    const auto [major, minor] = Split(text, '.');
    const uint64_t a = Number("--version", major);
    const uint64_t b = minor.empty() ? 0 : Number("--version", minor);
    if (a < 3 || a > 5 || b > 255) Fail("--version must be 3.x, 4.x or 5.x");
    return uint16_t(a << 8 | b);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    // Options listed here stand alone. Any other option takes the next argument as its value, so a
    // new flag must be added here or it would swallow the word after it.
    const char* flags[] = {"--poc", "--atk", "--side-by-side", "--quiet", "--help"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool flag = false;
        for (const char* f : flags) flag = flag || arg == f;
        if (flag) {
            // The stored text only has to be non-empty, since take answers "" for an option that
            // is absent. If an option is repeated, the last one counts.
            options.insert_or_assign(arg, std::string(1, '1'));
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            options[arg] = argv[++i];
        } else {
            // Reached by a word without leading dashes, and by an option that needs a value but
            // ends the line.
            Fail("unknown or incomplete option '" + arg + "'");
        }
    }
    // Checked before values are read, so --help works next to a bad number, though not next to a
    // word the loop above refuses.
    if (options.count("--help")) {
        std::cout << kUsage;
        return 0;
    }
    // Removes the option as it reads it, which is what lets the check for leftovers work: an
    // option must be taken before that check or it is reported as unknown. An option given with
    // empty text counts as absent.
    auto take = [&](const std::string& key) -> std::string {
        const auto it = options.find(key);
        if (it == options.end()) return "";
        std::string v = it->second;
        options.erase(it);
        return v;
    };

    // The preset replaces the whole spec, so it has to come before the options that adjust single
    // fields.
    const std::string preset = take("--preset");
    ClipSpec spec;
    if (preset.empty() || preset == "test") {
        spec = TestClipSpec();
    } else if (preset == "demo4k") {
        spec = Demo4KSpec();
    } else {
        Fail("unknown preset '" + preset + "'");
    }
    const std::string outOption = take("--out");
    const std::filesystem::path out = outOption.empty() ? std::filesystem::path(".") : std::filesystem::path(outOption);
    if (const std::string v = take("--name"); !v.empty()) spec.name = v;
    if (const std::string v = take("--size"); !v.empty()) {
        // "512x288" gives 512 and 288. With either side missing, Number gets empty text and
        // refuses it.
        const auto [w, h] = Split(v, 'x');
        spec.width = uint32_t(Number("--size", w));
        spec.height = uint32_t(Number("--size", h));
    }
    if (const std::string v = take("--frames"); !v.empty()) spec.frames = uint32_t(Number("--frames", v));
    if (const std::string v = take("--fps"); !v.empty()) {
        // "24000/1001" sets both parts; "25" has no second part and becomes 25/1, replacing the
        // preset's denominator as well.
        const auto [n, d] = Split(v, '/');
        spec.rateNumerator = uint32_t(Number("--fps", n));
        spec.rateDenominator = d.empty() ? 1 : uint32_t(Number("--fps", d));
    }
    if (const std::string v = take("--version"); !v.empty()) spec.fileVersion = Version(v);
    if (const std::string v = take("--tracks"); !v.empty()) {
        const uint64_t t = Number("--tracks", v);
        if (t != 1 && t != 2) Fail("--tracks must be 1 or 2");
        spec.hdrx = t == 2;
    }
    if (const std::string v = take("--stops"); !v.empty()) spec.hdrxStops = float(Real("--stops", v));
    if (const std::string v = take("--audio"); !v.empty()) {
        // "2:24" sets both fields, while "2" alone keeps the bits of the preset.
        const auto [ch, bits] = Split(v, ':');
        spec.audio.channels = uint8_t(Number("--audio", ch));
        if (!bits.empty()) spec.audio.bits = uint8_t(Number("--audio", bits));
    }
    // Keeps the audio blocks in step with the file version, so it must run after --version is
    // applied. Files from 0x500 up get block version 5; an older file whose spec still says 5 gets
    // 3, and other block versions stay as they are.
    if (spec.fileVersion >= 0x500)
        spec.audio.blockVersion = 5;
    else if (spec.audio.blockVersion == 5)
        spec.audio.blockVersion = 3;
    if (const std::string v = take("--ratio"); !v.empty()) spec.coding.compressionRatio = Real("--ratio", v);
    if (const std::string v = take("--stripes"); !v.empty()) spec.coding.v5.stripes = uint8_t(Number("--stripes", v));
    if (const std::string v = take("--levels"); !v.empty()) {
        // One number goes to the settings of all three versions, so it holds whichever file
        // version was chosen.
        const uint8_t l = uint8_t(Number("--levels", v));
        spec.coding.v3.levels = spec.coding.v4.levels = spec.coding.v5.levels = l;
    }
    if (!take("--poc").empty()) spec.coding.v4.poc = true;
    if (!take("--atk").empty()) spec.coding.v4.kernel = V4Kernel::Atk;
    if (!take("--side-by-side").empty()) spec.coding.v4.tiles = V4Tiles::SideBySide;
    if (const std::string v = take("--frames-per-file"); !v.empty())
        spec.framesPerFile = uint32_t(Number("--frames-per-file", v));
    if (const std::string v = take("--seed"); !v.empty()) spec.seed = Number("--seed", v);
    if (const std::string v = take("--noise"); !v.empty()) spec.sensor.readNoise = float(Real("--noise", v));
    if (const std::string v = take("--black"); !v.empty()) {
        // Compared at full width before narrowing: cast to 16 bits first, 65586 would turn into 50
        // and pass.
        const uint64_t black = Number("--black", v);
        if (black > kMaxCode - 1) Fail("--black must lie in 0 .. 4094");
        spec.sensor.blackLevel = uint16_t(black);
    }
    if (const std::string v = take("--kelvin"); !v.empty()) spec.camera.kelvin = float(Real("--kelvin", v));
    if (const std::string v = take("--tint"); !v.empty()) spec.camera.tint = float(Real("--tint", v));
    if (const std::string v = take("--iso"); !v.empty()) spec.camera.iso = uint16_t(Number("--iso", v));
    const bool quiet = !take("--quiet").empty();
    // Every known option has been taken by now. Of several unknown ones, the message names the
    // first in the map's sorted order.
    if (!options.empty()) Fail("unknown option '" + options.begin()->first + "'");

    try {
        std::filesystem::create_directories(out);
        // The time covers both building the generator and writing the files.
        const auto start = std::chrono::steady_clock::now();
        const ClipGenerator generator(spec);
        const GeneratedClip clip = generator.Write(out.string());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!quiet) {
            uint64_t bytes = 0;
            for (const GeneratedFile& f : clip.files) {
                std::printf("%s  %u frames  %llu bytes\n", f.path.c_str(), unsigned(f.frames),
                            static_cast<unsigned long long>(f.bytes));
                bytes += f.bytes;
            }
            std::printf(
                "%ux%u, %u frames at %u/%u, version %u.%u, %u track(s), %u audio channel(s); "
                "%llu bytes in %.2f s\n",
                unsigned(spec.width), unsigned(spec.height), unsigned(spec.frames), unsigned(spec.rateNumerator),
                unsigned(spec.rateDenominator), unsigned(spec.fileVersion >> 8), unsigned(spec.fileVersion & 0xFF),
                unsigned(generator.TrackCount()), unsigned(spec.audio.channels), static_cast<unsigned long long>(bytes),
                seconds);
        }
    } catch (const std::exception& e) {
        std::cerr << "v3a-gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
