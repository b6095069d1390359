// Sidecar files of any content: the readers and writers answer without crashing, a file they
// cannot use is left as it was, and the shape check bounds what the XML parser builds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tinyxml.h>

#include "api/DmdDocument.h"
#include "api/DmdSidecar.h"

namespace {

std::string SidecarPath() {
    static const std::string path = [] {
        char folder[] = "/tmp/v3a-sidecar-fuzz-XXXXXX";
        if (!mkdtemp(folder)) abort();
        return std::string(folder) + "/clip.DMD";
    }();
    return path;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int TreeDepth(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const int d = TreeDepth(child);
        if (d > deepest) deepest = d;
    }
    return deepest + (node->ToElement() ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);

    // The parser never nests deeper than the check allows.
    DUROVAV::XmlShapeLimits limits;
    limits.maxDepth = 10;
    if (DUROVAV::XmlShapeWithin(content.c_str(), limits)) {
        TiXmlDocument document;
        document.SetTabSize(0);
        document.Parse(content.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        if (TreeDepth(&document) > 10) abort();
    }

    const std::string path = SidecarPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
    }
    TiXmlDocument probe;
    const DUROVAV::DmdLoad state = DUROVAV::LoadDmdDocument(path.c_str(), probe);

    D3UZIR::ImageProcessingSettings look;
    const bool hadLook = D3UZIR::LoadDmdImageProcessingSettings(path.c_str(), look);
    D3UZIR::HdrProcessingSettings hdr;
    D3UZIR::LoadDmdHdrProcessingSettings(path.c_str(), hdr);
    std::string xmp;
    D3UZIR::LoadDmdUserData(path.c_str(), "XMP", xmp);

    const bool saved = D3UZIR::SaveDmdImageProcessingSettings(path.c_str(), look);
    if (state == DUROVAV::DmdLoad::Unusable) {
        // Never rewritten.
        if (saved || hadLook || ReadAll(path) != content) abort();
    } else if (state == DUROVAV::DmdLoad::Partial) {
        // Read as far as it parsed, never rewritten.
        if (saved || ReadAll(path) != content) abort();
    } else if (saved) {
        // What was written reads back.
        D3UZIR::ImageProcessingSettings again;
        if (!D3UZIR::LoadDmdImageProcessingSettings(path.c_str(), again)) abort();
        if (D3UZIR::SaveDmdUserData(path.c_str(), "XMP", "fuzz") &&
            (!D3UZIR::LoadDmdUserData(path.c_str(), "XMP", xmp) || xmp != "fuzz")) {
            abort();
        }
    }
    unlink(path.c_str());
    return 0;
}
