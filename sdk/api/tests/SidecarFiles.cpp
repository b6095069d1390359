/*
 * Reads, writes and compares the text of sidecar files for the tests. ReadText and WriteText move
 * whole files unchanged and throw when the stream fails. GoldenLook and GoldenPath give the
 * settings and the stored file that belong together, so a change to one needs the same change to
 * the other. WithGoldenUuid finds a text's own identifier through PrimaryValue and puts the fixed
 * one in its place, so that texts differing only in that identifier compare equal.
 */
#include "SidecarFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace apitest {

std::string ReadText(const std::string& path) {
    // Binary mode keeps line endings as stored, so comparisons see the exact bytes on each
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // One check covers opening and writing: a stream that did not open is already in the failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives entries in no specified order.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    return list;
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // The search resumes behind each match, so overlaps do not count: "aa" occurs twice in "aaaa".
    // The needle must not be empty, as its length moves the search on.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

D3UZIR::ImageProcessingSettings GoldenLook() {
    D3UZIR::ImageProcessingSettings s;
    // The fractions below are all multiples of 1/16, which a float holds exactly.
    s.ISO = 800;
    s.ColorSpace = D3UZIR::ImageColorZERidoza;
    s.GammaCurve = D3UZIR::ImageGammaDEDerove;
    s.OLPFCompensation = 2;
    s.Denoise = 3;
    s.CustomPDLogBlackPoint = 100;
    s.CustomPDLogWhitePoint = 700;
    s.DRX = 0.25f;
    s.FLUT = -0.5f;
    s.Shadow = 0.125f;
    s.Kelvin = 5600.0f;
    s.Tint = -12.5f;
    s.Saturation = 1.5f;
    s.Brightness = 0.75f;
    s.Contrast = -0.25f;
    s.CustomPDLogGamma = 0.5f;
    s.ExposureCompensation = 1.5f;
    s.LggRed = {0.125f, 1.25f, 0.875f};
    s.LggGreen = {-0.125f, 1.0f, 1.0f};
    s.LggBlue = {0.0f, 0.75f, 1.125f};
    s.GainRed = 1.0f;
    s.GainGreen = 1.25f;
    s.GainBlue = 0.875f;
    s.LumaCurve = {0.0f, 0.0625f, 0.25f, 0.3125f, 0.5f, 0.5f, 0.75f, 0.6875f, 1.0f, 0.9375f};
    s.RedCurve = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.625f, 0.75f, 0.75f, 1.0f, 1.0f};
    s.GreenCurve = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.375f, 0.75f, 0.75f, 1.0f, 1.0f};
    s.BlueCurve = {0.0f, 0.125f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 0.875f};
    return s;
}

// Built from this source file's own path, so the source tree must still be in place when the tests
// run.
std::string GoldenPath() { return (std::filesystem::path(__FILE__).parent_path() / "data" / "look.DMD").string(); }

std::string PrimaryValue(const std::string& text) {
    // Matched literally: another attribute order or spacing counts as no element.
    const std::string tag = "<primary type=\"guid\" value=\"";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return {};
    const size_t start = at + tag.size();
    const size_t end = text.find('"', start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

bool IsUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        // The cast matters because isxdigit is undefined for negative char values. Both letter
        // cases pass.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string WithGoldenUuid(const std::string& text) {
    const std::string uuid = PrimaryValue(text);
    // An empty identifier would match at each position of the text.
    if (uuid.empty()) return text;
    std::string out = text;
    // Going on from at + 1 ends the loop even when the identifier already is the golden one.
    for (size_t at = out.find(uuid); at != std::string::npos; at = out.find(uuid, at + 1)) {
        out.replace(at, uuid.size(), kGoldenUuid);
    }
    return out;
}

}  // namespace apitest
