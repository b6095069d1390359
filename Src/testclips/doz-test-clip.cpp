// doz-test-clip FOLDER [KEY=VALUE]...: writes one small generated clip for the importer's tests into
// FOLDER and prints the path of its first file. Keys: version (3.1, 4.1, 5.0, 5.9 ...), size (WxH),
// frames, per-file (frames per numbered file), tracks (1 or 2), audio (CHANNELS[:BITS[:BLOCK VERSION]]),
// timecode (the camera's preference, 0 or 1), reel, camera, clip, flip (none, h, v, hv), fps (N[/D]), name,
// scene (flat: mid-grey everywhere).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "gen/ClipGenerator.h"

namespace {

using v3atest::gen::ClipSpec;

// The whole text must be a decimal number that fits 32 bits. std::stoul stops quietly at the first
// other character, so "12a" leaves used at 2 for a length of 3 and throws. Empty text makes
// std::stoul throw by itself.
uint32_t Number(const std::string& text) {
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 10);
    if (used != text.size() || value > 0xFFFFFFFFul) throw std::invalid_argument("not a number: " + text);
    return static_cast<uint32_t>(value);
}

// Cuts at the first separator only, so the rest can be split again: "2:24:3" gives "2" and "24:3".
// Without a separator the second part is empty, which callers take as "not given".
std::pair<std::string, std::string> Split(const std::string& text, char at) {
    const size_t i = text.find(at);
    return i == std::string::npos ? std::make_pair(text, std::string())
                                  : std::make_pair(text.substr(0, i), text.substr(i + 1));
}

void Apply(ClipSpec& spec, const std::string& key, const std::string& value) {
    if (key == "version") {
        const auto [major, minor] = Split(value, '.');
        // Major in the high byte, minor in the low one: "5.9" gives 0x0509, and "5" counts as 5.0,
        // 0x0500.
        spec.fileVersion = static_cast<uint16_t>((Number(major) << 8) | Number(minor.empty() ? "0" : minor));
    } else if (key == "size") {
        // Both sides are required: "256" without an x leaves h empty, and Number throws on it.
        const auto [w, h] = Split(value, 'x');
        spec.width = Number(w);
        spec.height = Number(h);
    } else if (key == "frames") {
        spec.frames = Number(value);
    } else if (key == "per-file") {
        spec.framesPerFile = Number(value);
    } else if (key == "tracks") {
        // Only 2 turns the second track on; another number turns it off.
        spec.hdrx = Number(value) == 2;
    } else if (key == "audio") {
        const auto [channels, rest] = Split(value, ':');
        const auto [bits, block] = Split(rest, ':');
        spec.audio.channels = static_cast<uint8_t>(Number(channels));
        // An omitted part keeps the value the spec already has, so "audio=1" changes nothing but
        // the channels.
        if (!bits.empty()) spec.audio.bits = static_cast<uint8_t>(Number(bits));
        if (!block.empty()) spec.audio.blockVersion = static_cast<uint8_t>(Number(block));
    } else if (key == "timecode") {
        spec.camera.timecodePreference = static_cast<uint8_t>(Number(value));
    } else if (key == "reel") {
        spec.camera.reelId = value;
    } else if (key == "camera") {
        spec.camera.cameraId = value;
    } else if (key == "clip") {
        spec.camera.clipId = value;
    } else if (key == "flip") {
        // Looks for the letters anywhere in the value: "hv" sets both flags, and "none" holds
        // neither letter, so it clears both.
        spec.camera.flipHorizontal = value.find('h') != std::string::npos;
        spec.camera.flipVertical = value.find('v') != std::string::npos;
    } else if (key == "fps") {
        const auto [n, d] = Split(value, '/');
        spec.rateNumerator = Number(n);
        // "24000/1001" sets both parts; "25" alone means 25/1.
        spec.rateDenominator = d.empty() ? 1 : Number(d);
    } else if (key == "name") {
        spec.name = value;
    } else if (key == "scene") {
        if (value != "flat") throw std::invalid_argument("unknown scene " + value);
        spec.scene.kind = v3atest::gen::SceneKind::Flat;  // mid-grey everywhere
    } else {
        throw std::invalid_argument("unknown key " + key);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: doz-test-clip FOLDER [KEY=VALUE]...\n");
        return 2;
    }
    try {
        ClipSpec spec = v3atest::gen::TestClipSpec();
        spec.width = 256;
        spec.height = 144;
        spec.frames = 3;
        spec.audio = {2, 24, 3, false};
        for (int i = 2; i < argc; ++i) {
            // Arguments apply in order over the defaults above, so a repeated key ends with its
            // last value. An argument without "=" arrives with an empty value, which the numeric
            // keys refuse.
            const auto [key, value] = Split(argv[i], '=');
            Apply(spec, key, value);
        }
        const auto clip = v3atest::gen::ClipGenerator(spec).Write(argv[1]);
        // The path is the only thing printed to standard output. Errors go to standard error, so a
        // caller reading the output sees an empty answer on failure.
        std::printf("%s\n", clip.FirstPath().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "doz-test-clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
