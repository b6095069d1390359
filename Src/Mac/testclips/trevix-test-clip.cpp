// trevix-test-clip FOLDER KIND: writes one small generated clip for the clip-server tests into FOLDER and
// prints the path of its first file. Kinds: v3, v4, v50, v5, hdrx, flipped.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "gen/ClipGenerator.h"

using v3atest::gen::ClipSpec;

namespace {

bool SpecFor(const std::string& kind, ClipSpec& spec) {
    spec = v3atest::gen::TestClipSpec();
    spec.width = 256;
    spec.height = 144;
    spec.frames = 3;
    spec.audio = {2, 24, 3, false};
    if (kind == "v3") {
        spec.fileVersion = 0x301;
    } else if (kind == "v4") {
        spec.fileVersion = 0x401;
        spec.audio.blockVersion = 4;
    } else if (kind == "v50") {
        spec.fileVersion = 0x500;
    } else if (kind == "v5") {
        spec.fileVersion = 0x501;
    } else if (kind == "hdrx") {
        spec.fileVersion = 0x509;
        spec.hdrx = true;
    } else if (kind == "flipped") {
        spec.fileVersion = 0x501;
        spec.camera.flipHorizontal = true;
        spec.camera.flipVertical = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ClipSpec spec;
    if (argc != 3 || !SpecFor(argv[2], spec)) {
        std::fprintf(stderr, "usage: trevix-test-clip FOLDER v3|v4|v50|v5|hdrx|flipped\n");
        return 2;
    }
    try {
        const auto clip = v3atest::gen::ClipGenerator(spec).Write(argv[1]);
        std::printf("%s\n", clip.FirstPath().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trevix-test-clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
