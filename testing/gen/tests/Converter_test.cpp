// Generated frames of every version and form pass through the project's frame converter, and the payload it
// makes decodes with the project's decoder to the planes the generator encoded: the software form of every
// version, the board form of version 4 (standard packet headers) and the half-size form of version 5.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GenTestSupport.h"
#include "core/Buffer.h"
#include "core/DozFileVideoFrame.h"
#include "core/DozFileVideoProcessor.h"
#include "gen/ClipGenerator.h"

using namespace v3atest;
using namespace v3atest::gen;
using namespace gentest;

namespace {

// The converter's payload for a frame item, or nothing when it refuses the frame.
std::optional<Bytes> Convert(const Bytes& item, DUROVAV::CsStyle style) {
    Bytes input(item.begin() + 8, item.end());
    DUROVAV::Buffer in(input.data(), uint32_t(input.size()));
    std::unique_ptr<DUROVAV::DozFileVideoFrame> frame = DUROVAV::DozFileVideoFrame::ConstructFrom(&in);
    if (frame == nullptr) return std::nullopt;
    // The payload can come out longer than the input, because headers are written out in full;
    // 4096 bytes are allowed for that growth.
    Bytes out(input.size() + 4096);
    DUROVAV::Buffer output(out.data(), uint32_t(out.size()));
    // The processor writes through this pointer during Accept, so it is set before, and out must
    // keep its size until Accept has returned.
    frame->output = &output;
    DUROVAV::DozFileVideoProcessor processor(nullptr, nullptr);
    processor.SetStyle(style);
    if (!frame->Accept(processor)) return std::nullopt;
    // Without the cut, the unused tail would count as payload and fail the size check in Stripes.
    out.resize(frame->outputLength);
    return out;
}

// One codestream and its place in the frame. position is its first column, margins included; the
// four others are the margins that lie outside the visible part. All are in sensor units, two to a
// plane sample.
struct PayloadStripe {
    uint32_t position, top, bottom, left, right;
    Bytes codestream;
};

// Form 1 (one codestream) or form 2 (stripe table and codestreams).
std::vector<PayloadStripe> Stripes(const Bytes& payload, uint32_t& width, uint32_t& height) {
    // A codestream opens with the marker 0xFF4F, while a stripe table opens with a small stripe
    // count, so two bytes tell the forms apart. Form 1 carries no table, so the size stays 0 and
    // the margins are 0.
    if (ReadU16(payload, 0) == 0xFF4F) {
        width = height = 0;
        return {{0, 0, 0, 0, 0, payload}};
    }
    const uint32_t n = payload[0];
    width = ReadU16(payload, 2);
    height = ReadU16(payload, 4);
    std::vector<PayloadStripe> stripes;
    // The table has 6 bytes of header and 10 for each stripe, and the codestreams follow back to
    // back: with 3 stripes the first begins at byte 36.
    size_t at = 6 + 10 * size_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 6 + 10 * size_t(i);
        const uint32_t length = ReadU32(payload, e + 2);
        stripes.push_back({ReadU16(payload, e), payload[e + 6], payload[e + 7], payload[e + 8], payload[e + 9],
                           Bytes(payload.begin() + std::ptrdiff_t(at), payload.begin() + std::ptrdiff_t(at + length))});
        at += length;
    }
    EXPECT_EQ(at, payload.size());
    return stripes;
}

// Decodes every stripe and checks its visible part against the planes (positions in sensor units).
PlaneError CheckAgainst(const Bytes& payload, const ComponentPlanes& planes) {
    uint32_t width = 0, height = 0;
    PlaneError worst;
    uint32_t visible = 0;
    for (const PayloadStripe& s : Stripes(payload, width, height)) {
        const ComponentPlanes decoded = Decode(s.codestream);
        const Region inside{int32_t(s.left / 2), int32_t(s.top / 2), decoded.Width() - int32_t(s.right / 2),
                            decoded.Height() - int32_t(s.bottom / 2)};
        visible += uint32_t(inside.x1 - inside.x0);
        for (size_t c = 0; c < 4; ++c) {
            // Decoded column x stands for plane column x + position / 2, and decoded row y for
            // plane row y - top / 2. With a top margin of 8, decoded row 4 is compared with plane
            // row 0.
            const PlaneError e =
                Compare(decoded.planes[c], planes.planes[c], inside, int32_t(s.position / 2), -int32_t(s.top / 2));
            worst.maxAbs = std::max(worst.maxAbs, e.maxAbs);
            worst.rms = std::max(worst.rms, e.rms);
        }
    }
    // The visible widths must add up to the plane's width; a gap or an overlap between stripes
    // would change the sum.
    EXPECT_EQ(visible, uint32_t(planes.Width()));
    return worst;
}

ClipSpec Frames(uint16_t version, uint32_t width, uint32_t height) {
    ClipSpec s;
    s.width = width;
    s.height = height;
    s.frames = 2;
    s.fileVersion = version;
    // A ratio of 0 keeps every coding pass, so the bounds in Forms measure the transform and its
    // rounding and not a loss from compression.
    s.coding.compressionRatio = 0.0;
    s.sensor.readNoise = 2.0f;
    return s;
}

}  // namespace

struct FormCase {
    const char* name;
    ClipSpec spec;
    double maxAbs;
};

std::vector<FormCase> Forms() {
    std::vector<FormCase> cases;
    auto add = [&](const char* name, ClipSpec s, double maxAbs) { cases.push_back({name, std::move(s), maxAbs}); };
    {
        ClipSpec s = Frames(0x300, 200, 100);
        // The reversible transform works in integers, so this is the one case whose bound is 0.
        s.coding.v3.transform = j2k::enc::Transform::Reversible53;
        add("3.0 reversible", s, 0.0);
    }
    // 201 x 101 rounds up to planes of 101 x 51.
    add("3.1 9/7, odd size", Frames(0x301, 201, 101), 3.0);
    add("4.0 9/7 CPRL", Frames(0x400, 256, 128), 4.0);
    {
        ClipSpec s = Frames(0x401, 256, 128);
        s.coding.v4.poc = true;
        s.coding.v4.kernel = V4Kernel::Atk;
        s.coding.v4.layers = 3;
        add("4.1 ATK, POC, 3 layers", s, 4.0);
    }
    {
        // 3840 columns make this a large frame, with a tile arrangement of its own; in the next
        // large case it is the 1880 rows that do so.
        ClipSpec s = Frames(0x402, 3840, 32);
        s.coding.v4.tiles = V4Tiles::SideBySide;
        s.coding.v4.levels = 4;
        add("4.2 large, side by side", s, 4.0);
    }
    {
        ClipSpec s = Frames(0x400, 128, 1880);
        s.coding.v4.poc = true;
        add("4.0 large, stacked, POC", s, 4.0);
    }
    {
        ClipSpec s = Frames(0x500, 512, 128);
        s.coding.v5.stripes = 1;
        add("5.0 one stripe", s, 3.0);
    }
    {
        ClipSpec s = Frames(0x502, 768, 128);
        s.coding.v5.stripes = 3;
        s.coding.v5.headerVersion = 2;
        s.coding.v5.guardBits = 2;
        s.coding.v5.levels = 4;
        add("5.2 three stripes, 2 guard bits, 4 levels", s, 3.0);
    }
    {
        ClipSpec s = Frames(0x509, 1024, 96);
        s.coding.v5.stripes = 4;
        s.coding.v5.margin = 24;
        s.coding.v5.topMargin = 8;
        s.coding.v5.bottomMargin = 4;
        s.coding.v5.layers = 2;
        add("5.9 four stripes, top and bottom margins, 2 layers", s, 3.0);
    }
    return cases;
}

TEST(GenConverter, EveryFormConvertsAndDecodesToThePlanes) {
    for (const FormCase& c : Forms()) {
        SCOPED_TRACE(c.name);
        const ClipGenerator gen(c.spec);
        const ComponentPlanes planes = gen.Planes(1);
        // The planes are handed in so that the encoder and the comparison below use the same
        // samples.
        const Bytes item = gen.FrameItem(1, Track::A, planes);
        const std::optional<Bytes> payload = Convert(item, DUROVAV::CsStyleProcessor);
        ASSERT_TRUE(payload.has_value());
        EXPECT_LE(CheckAgainst(*payload, planes).maxAbs, c.maxAbs);
        // Versions 3 and 4 have no half-size form.
        EXPECT_EQ(Convert(item, DUROVAV::CsStyleBoardHalf).has_value(), gen.Version() == FrameVersion::V5);
    }
}

TEST(GenConverter, Version4BoardFormDecodesAsTheSoftwareForm) {
    for (const FormCase& c : Forms()) {
        if (c.spec.fileVersion >> 8 != 4) continue;
        SCOPED_TRACE(c.name);
        const ClipGenerator gen(c.spec);
        const Bytes item = gen.FrameItem(0);
        const std::optional<Bytes> software = Convert(item, DUROVAV::CsStyleProcessor);
        const std::optional<Bytes> board = Convert(item, DUROVAV::CsStyleBoard);
        ASSERT_TRUE(software && board);
        // The payloads must differ, or the board style would have had no effect; the packet
        // headers change but the decoded samples may not.
        EXPECT_NE(*software, *board);
        EXPECT_EQ(CompareAll(Decode(*board), Decode(*software)).maxAbs, 0.0);
    }
}

TEST(GenConverter, Version5HalfSizeIsTheFullSizeWithoutItsTopLevel) {
    for (const FormCase& c : Forms()) {
        if (c.spec.fileVersion >> 8 != 5) continue;
        SCOPED_TRACE(c.name);
        const ClipGenerator gen(c.spec);
        const Bytes item = gen.FrameItem(0);
        const std::optional<Bytes> full = Convert(item, DUROVAV::CsStyleProcessor);
        const std::optional<Bytes> half = Convert(item, DUROVAV::CsStyleBoardHalf);
        ASSERT_TRUE(full && half);
        uint32_t fw = 0, fh = 0, hw = 0, hh = 0;
        const std::vector<PayloadStripe> a = Stripes(*full, fw, fh);
        const std::vector<PayloadStripe> b = Stripes(*half, hw, hh);
        EXPECT_EQ(hw, fw / 2);
        EXPECT_EQ(hh, fh / 2);
        ASSERT_EQ(a.size(), b.size());
        uint32_t visible = 0;
        for (size_t s = 0; s < a.size(); ++s) {
            const ComponentPlanes reduced = Decode(b[s].codestream);
            // The second argument drops one resolution level while decoding, which should give
            // what the half-size payload holds by itself.
            const ComponentPlanes discarded = Decode(a[s].codestream, 1);
            ASSERT_EQ(reduced.Width(), discarded.Width());
            ASSERT_EQ(reduced.Height(), discarded.Height());
            EXPECT_EQ(CompareAll(reduced, discarded).maxAbs, 0.0) << "stripe " << s;
            // The stripe table of the half form is in half-size units. For a 1024-wide frame, hw
            // is 512 and the visible plane columns add up to 256.
            visible += uint32_t(reduced.Width()) - b[s].left / 2 - b[s].right / 2;
        }
        EXPECT_EQ(visible, hw / 2);
    }
}

TEST(GenConverter, CompressedFramesStayCloseToThePlanes) {
    // The presets' coding at their compression ratios.
    for (const ClipSpec& preset : {TestClipSpec(), [] {
                                       ClipSpec s = TestClipSpec();
                                       s.fileVersion = 0x401;
                                       return s;
                                   }()}) {
        ClipSpec spec = preset;
        spec.frames = 1;
        const ClipGenerator gen(spec);
        const ComponentPlanes planes = gen.Planes(0);
        const std::optional<Bytes> payload = Convert(gen.FrameItem(0, Track::A, planes), DUROVAV::CsStyleProcessor);
        ASSERT_TRUE(payload.has_value());
        const PlaneError e = CheckAgainst(*payload, planes);
        // 4095 is the peak of a 12-bit sample. More than 36 dB means the worst rms error in a
        // stripe's component stays below about 65.
        EXPECT_GT(20.0 * std::log10(4095.0 / e.rms), 36.0) << spec.fileVersion;
    }
}
