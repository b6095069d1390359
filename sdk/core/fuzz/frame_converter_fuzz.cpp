// Arbitrary frames through the frame converter in all three forms. The first byte chooses the form, whether
// a metadata record is attached, how the frame is framed and how large the caller's output buffer is; the
// converter must stay inside the frame and the output buffer, and report a length within the buffer.
//
// Framings, so that the fuzzer reaches the layouts without first finding their headers:
//   0: the bytes are a whole frame payload;
//   1: a version-3 frame whose boxes are the bytes;
//   2: a version-4 frame: width and height from the first 4 bytes, the next 189 bytes an unscrambled
//      compact header (scrambled here), the rest the tile-parts;
//   3: a version-5 frame: width, height and sub-version from the first 5 bytes, the rest compressed data.
// With the top bit of the second byte set, framings 2 and 3 instead start from a valid frame (version 4 with
// re-codable packets, or version 5 with two tiles) and the rest of the bytes are patches: a big-endian u16
// offset and a byte XORed in there (the version-4 compact header is patched before it is scrambled).

#include "core/Buffer.h"
#include "core/DozFileVideoFrame.h"
#include "core/DozFileVideoProcessor.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"
#include "core/V4ScrambleKey.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBE32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

void PutBE16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A valid version-4 frame of 512 x 128: one level, two layers, every band one 128 x 32 code-block; in each
// tile-part the LL code-block is included in both layers.
Bytes V4Template(Bytes& compact) {
    compact.assign(189, 0x11);
    compact[33] = 0x12;   // one level, two layers
    compact[39] = 0x52;   // no POC, stacked, 9/7
    compact[134] = 0x35;  // 128 x 32 code-blocks
    const Bytes packets = {0xE2, 0x80, 1, 2, 3, 4, 5, 0xC3, 6, 7, 8, 0x00, 0x00};
    const std::size_t hdrAt[4] = {136, 82, 188, 100};
    for (std::size_t t = 0; t < 4; ++t) {
        const std::uint32_t size = 14 + static_cast<std::uint32_t>(packets.size());
        compact[40 + t] = 0;
        compact[83 + t] = static_cast<std::uint8_t>(size >> 8);
        compact[178 + t] = static_cast<std::uint8_t>(size);
        compact[hdrAt[t]] = 14;
    }
    Bytes parts;
    for (int t = 0; t < 4; ++t) {
        parts.insert(parts.end(), 14, 0);
        parts.insert(parts.end(), packets.begin(), packets.end());
    }
    return parts;
}

// Compressed data of a valid version-5 frame of 4096 sensor pixels: two tiles, five levels, two layers.
Bytes V5Template() {
    Bytes c = {2, 20, 0x12, 0x52, 0, 0, 0, 200};
    c.resize(24, 0);
    const std::uint16_t positions[2] = {0, 2048};
    const std::uint8_t lefts[2] = {0, 12};
    const std::uint8_t rights[2] = {12, 0};
    std::uint32_t offset = 0;
    for (int t = 0; t < 2; ++t) {
        PutBE16(c, positions[t]);
        PutBE16(c, 2060);
        c.insert(c.end(), {4, 6, lefts[t], rights[t]});
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t n = 40 + 8 * static_cast<std::uint32_t>(k);
            PutBE32(c, offset);
            PutBE32(c, n);
            for (int w = 1; w < 9; ++w) {
                PutBE32(c, w == 6 ? 20 : 0);
            }
            offset += n;
        }
    }
    for (int q = 0; q < 88; ++q) {
        c.push_back(static_cast<std::uint8_t>(q));
        c.push_back(0x40);
    }
    c.resize((c.size() + 31) / 32 * 32, 0);
    for (std::uint32_t i = 0; i < offset; ++i) {
        c.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return c;
}

void Patch(Bytes& bytes, const std::uint8_t* patches, std::size_t size) {
    for (std::size_t i = 0; i + 3 <= size && !bytes.empty(); i += 3) {
        const std::size_t at = (std::size_t{patches[i]} << 8 | patches[i + 1]) % bytes.size();
        bytes[at] ^= patches[i + 2];
    }
}

Bytes Scramble(const Bytes& compact) {
    Bytes out;
    std::uint8_t previous = 0;
    std::uint8_t key = DUROVAV::kV4ScrambleKeyStart;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const std::uint8_t scrambled = i == 0 ? compact[0] : static_cast<std::uint8_t>(compact[i] ^ previous ^ key);
        if (i != 0) {
            key = std::rotl(key, 1);
        }
        out.push_back(scrambled);
        previous = scrambled;
    }
    return out;
}

Bytes V4Frame(std::uint32_t width, std::uint32_t height, const Bytes& compressed) {
    Bytes p = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(p, width);
    PutBE32(p, height);
    PutBE32(p, 0);  // no metadata
    p.insert(p.end(), compressed.begin(), compressed.end());
    return p;
}

Bytes V5Frame(std::uint32_t width, std::uint32_t height, std::uint8_t subVersion, const Bytes& compressed) {
    Bytes p = {5, subVersion, 'R', '2', 2, 0, 12, 0};
    p.resize(56, 0);
    for (int i = 0; i < 5; ++i) {
        PutBE32(p, 0);
    }
    PutBE32(p, width);
    PutBE32(p, height);
    PutBE16(p, 0);
    PutBE16(p, 0);  // no metadata
    p.insert(p.end(), compressed.begin(), compressed.end());
    return p;
}

Bytes Templated(unsigned framing, const std::uint8_t* data, std::size_t size) {
    if (framing == 2) {
        Bytes compact;
        Bytes parts = V4Template(compact);
        Bytes all = compact;
        all.insert(all.end(), parts.begin(), parts.end());
        Patch(all, data, size);
        Bytes scrambled = Scramble(Bytes(all.begin(), all.begin() + 189));
        scrambled.insert(scrambled.end(), all.begin() + 189, all.end());
        return V4Frame(512, 128, scrambled);
    }
    Bytes compressed = V5Template();
    Patch(compressed, data, size);
    return V5Frame(4096, 2160, size % 2 == 0 ? 1 : 0, compressed);
}

Bytes Frame(unsigned framing, const std::uint8_t* data, std::size_t size) {
    if (framing >= 2 && size >= 1 && (data[0] & 0x80) != 0) {
        return Templated(framing, data + 1, size - 1);
    }
    Bytes p;
    switch (framing) {
    case 0: p.assign(data, data + size); break;
    case 1:
        p = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
        p.insert(p.end(), data, data + size);
        break;
    case 2: {
        if (size < 4) {
            return {};
        }
        p = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
        PutBE32(p, std::uint32_t{data[0]} << 6 | std::uint32_t{data[1] & 3u} << 14);
        PutBE32(p, std::uint32_t{data[2]} << 5 | std::uint32_t{data[3] & 3u} << 13);
        PutBE32(p, 0);  // no metadata
        data += 4;
        size -= 4;
        const std::size_t compact = size < 189 ? size : 189;
        std::uint8_t previous = 0;
        std::uint8_t key = DUROVAV::kV4ScrambleKeyStart;
        for (std::size_t i = 0; i < compact; ++i) {
            const std::uint8_t scrambled = i == 0 ? data[0] : static_cast<std::uint8_t>(data[i] ^ previous ^ key);
            if (i != 0) {
                key = std::rotl(key, 1);
            }
            p.push_back(scrambled);
            previous = scrambled;
        }
        p.insert(p.end(), data + compact, data + size);
        break;
    }
    case 3: {
        if (size < 5) {
            return {};
        }
        p = {5, static_cast<std::uint8_t>(data[4] & 1u), 'R', '2', 2, 0, 12, 0};
        p.resize(56, 0);
        PutBE32(p, 0);
        PutBE32(p, 0);
        PutBE32(p, 0);
        PutBE32(p, 0);
        PutBE32(p, 0);
        PutBE32(p, std::uint32_t{data[0]} << 8 | data[1]);
        PutBE32(p, std::uint32_t{data[2]} << 8 | data[3]);
        PutBE16(p, 0);
        PutBE16(p, 0);  // no metadata
        p.insert(p.end(), data + 5, data + size);
        break;
    }
    default: break;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const auto style = static_cast<DUROVAV::CsStyle>(control % 3);
    const bool withRecord = (control & 0x04) != 0;
    const unsigned framing = (control >> 3) & 3u;
    const unsigned outputChoice = control >> 5;  // 0: the converter makes one; else a caller buffer

    Bytes payload = Frame(framing, data + 1, size - 1);
    if (payload.empty()) {
        return 0;
    }
    DUROVAV::Buffer in(payload.data(), static_cast<std::uint32_t>(payload.size()));
    DUROVAV::DozFileVideoFrame frame;
    try {
        if (!frame.Parse(&in)) {
            return 0;
        }
    } catch (int) {
        return 0;
    }

    const std::size_t outputSize = outputChoice == 0 ? 0 : payload.size() * outputChoice / 2 + 64 * outputChoice;
    Bytes output(outputSize);
    DUROVAV::Buffer out(output.data(), static_cast<std::uint32_t>(output.size()));
    if (outputChoice != 0) {
        frame.output = &out;
    }
    DUROVAV::MetadataStore record;
    DUROVAV::MutableMetastore store;
    DUROVAV::DozFileVideoProcessor processor(withRecord ? &record : nullptr, withRecord ? &store : nullptr);
    processor.SetStyle(style);
    bool ok = false;
    try {
        ok = frame.Accept(processor);
    } catch (int) {
        // The metadata mapper's overrun on a short tagged item.
        return 0;
    }
    std::unique_ptr<DUROVAV::Buffer> made = processor.TakeOutput();
    const std::uint32_t limit = made != nullptr ? made->GetBufferSize() : out.GetBufferSize();
    if (ok && frame.outputLength > limit) {
        std::abort();
    }
    if (!ok && frame.outputLength != 0) {
        std::abort();
    }
    frame.output = nullptr;
    return 0;
}
