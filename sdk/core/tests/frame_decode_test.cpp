// Frames made from encoded planes convert into codestreams that the project's decoder decodes to the source
// planes within the quantisation error, in every form: version-5 stripes at full and half size, version-4
// frames for the software decoder and for the boards (whose standard packet headers OpenJPEG reads too when
// the frame uses the 9/7 transform), and version-3 codestreams.

#include "core/ByteOrder.h"
#include "core/DozFileVideoProcessor.h"
#include "core/V4ScrambleKey.h"

#include "FrameCodestreams.h"
#include "FrameConversion.h"
#include "TempFiles.h"
#include "V3AItems.h"

#include <j2k/j2k.h>
#include <j2kenc/Encoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using testsupport::Convert;
using testsupport::ConvertOptions;
using v3atest::Bytes;
namespace enc = j2k::enc;

// Four 12-bit component planes of a synthetic scene: ramps, an edge pattern and a little noise.
struct Planes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One row-major vector of width * height samples for each component. The comparison helpers
    // loop over exactly four.
    std::vector<std::vector<std::uint16_t>> data;

    // Nothing checks the coordinates, so an x past the width silently reads from the next row.
    // Callers must keep a compared region inside the scene.
    std::uint16_t At(std::size_t c, std::uint32_t x, std::uint32_t y) const {
        return data[c][std::size_t{y} * width + x];
    }
};

// One generator runs through all four planes, so each gets different noise. The seed repeats the
// picture on one standard library, but the values uniform_real_distribution makes from it may
// differ between libraries, so tests should use error bounds, not stored samples.
Planes Scene(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Planes p{width, height, {}};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    for (int c = 0; c < 4; ++c) {
        std::vector<std::uint16_t> plane(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const double u = static_cast<double>(x) / width;
                const double v = static_cast<double>(y) / height;
                // A checkerboard with cells 24 samples wide and 16 high gives sharp steps in both
                // directions, which a smooth ramp alone would not.
                const double edge = ((x / 24 + y / 16) % 2 == 0) ? 0.15 : 0.0;
                // The value stays between 0.09 and 0.85 (0.1 + 0.5 + 0.15 + 0.09 + 0.01 at most),
                // so the clamp does not act with these constants. At x = 0, y = 0, c = 0 it is
                // 0.25 before noise, which becomes 1024 on the 12-bit scale.
                const double value =
                    std::clamp(0.1 + 0.5 * u * (1.0 - 0.5 * v) + edge + 0.03 * c + noise(rng), 0.0, 1.0);
                plane[std::size_t{y} * width + x] = static_cast<std::uint16_t>(std::lround(value * 4095.0));
            }
        }
        p.data.push_back(std::move(plane));
    }
    return p;
}

// A region of the planes as encoder input.
enc::Image Region(const Planes& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    // The component entries point into p and use its full width as the stride, so a narrow region
    // steps over the rest of each row. The planes must outlive the image, and the region must lie
    // inside them.
    enc::Image image{w, h, 12, {}};
    for (const auto& plane : p.data) {
        image.components.push_back(
            {plane.data() + std::size_t{y0} * p.width + x0, static_cast<std::ptrdiff_t>(p.width)});
    }
    return image;
}

// The fields count only when ok is true; after a failure, error gives the reason and the rest may
// be partly filled. DecodeWithOpenJpeg leaves raw empty, so its results can be compared through
// values only.
struct Decoded {
    bool ok = false;
    std::string error;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<float>> raw;            // decoder scale
    std::vector<std::vector<std::int32_t>> values;  // back to 12-bit values, rounded and clamped
};

// Decodes tile by tile and copies each tile into full-picture planes. A std::exception from the
// decoder becomes an error text, so a test can report it with its own trace.
Decoded DecodeWithOurs(const Bytes& codestream, unsigned discard = 0) {
    Decoded out;
    try {
        j2k::Codestream cs;
        cs.open(codestream.data(), codestream.size());
        // The restriction comes before the size queries, so the width, height and buffers below
        // are those of the reduced picture when levels are discarded.
        cs.restrict({.discardLevels = discard});
        const std::uint32_t n = cs.componentCount();
        // Component 0 sets the size for all components, so they must share one sampling grid. The
        // encoder input here meets that, as every plane has the same size.
        const j2k::Rect image = cs.componentRect(0);
        out.width = image.width();
        out.height = image.height();
        for (std::uint32_t c = 0; c < n; ++c) {
            out.raw.emplace_back(std::size_t{out.width} * out.height, 0.0f);
            out.values.emplace_back(std::size_t{out.width} * out.height, 0);
        }
        const j2k::TileRange tiles = cs.validTiles();
        for (std::uint32_t ty = 0; ty < tiles.down; ++ty) {
            for (std::uint32_t tx = 0; tx < tiles.across; ++tx) {
                j2k::TileDecoder tile(cs, {tiles.first.x + tx, tiles.first.y + ty}, j2k::SampleFormat::float32);
                for (std::uint32_t c = 0; c < n; ++c) {
                    const j2k::Rect r = tile.rect(c);
                    for (std::uint32_t y = r.y0; y < r.y1; ++y) {
                        // The call takes no row number: each one hands out the component's next
                        // row, so the y loop must take them in order and skip none.
                        const float* row = tile.nextRowFloat(c);
                        for (std::uint32_t x = r.x0; x < r.x1; ++x) {
                            // Tile rectangles are in picture coordinates, while row starts at the
                            // tile's left edge. For a tile starting at x = 1120 in a picture
                            // starting at 0, row[0] goes to column 1120.
                            const std::size_t i = std::size_t{y - image.y0} * out.width + (x - image.x0);
                            out.raw[c][i] = row[x - r.x0];
                            // The decoder's scale is centred on zero: -0.5 becomes 0, 0 becomes
                            // 2048 and 0.25 becomes 3072. A sample of 0.5 gives 4096, which the
                            // clamp brings down to 4095.
                            const double v = std::round(row[x - r.x0] * 4096.0 + 2048.0);
                            out.values[c][i] = static_cast<std::int32_t>(std::clamp(v, 0.0, 4095.0));
                        }
                    }
                }
            }
        }
        // Set last, so an exception at any earlier step leaves it false.
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

// OpenJPEG's command-line decoder, writing raw little-endian samples, components one after another.
Decoded DecodeWithOpenJpeg(const Bytes& codestream, std::uint32_t width, std::uint32_t height) {
    Decoded out;
    v3atest::TempDir dir;
    const std::string in = dir.Write("frame.j2k", codestream);
    const std::string raw = dir.File("frame.rawl");
    // The tool must be on the PATH of the shell. If it is missing, the shell returns a non-zero
    // status, so the test fails just as it does for a stream that cannot be decoded.
    const std::string command = "opj_decompress -quiet -i '" + in + "' -o '" + raw + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        out.error = "opj_decompress failed";
        return out;
    }
    const Bytes bytes = v3atest::ReadFile(raw);
    const std::size_t plane = std::size_t{width} * height;
    // Four components at two bytes a sample. For planes of 512 x 256 that is 4 * 131072 * 2 =
    // 1048576 bytes. The check also keeps the indexing below within the file.
    if (bytes.size() != 4 * plane * 2) {
        out.error = "unexpected raw size " + std::to_string(bytes.size());
        return out;
    }
    out.width = width;
    out.height = height;
    for (std::size_t c = 0; c < 4; ++c) {
        std::vector<std::int32_t> values(plane);
        for (std::size_t i = 0; i < plane; ++i) {
            // The low byte comes first, so the bytes 0x34 0x02 give 0x0234 = 564. Component c
            // starts after c whole planes.
            values[i] = bytes[2 * (c * plane + i)] | (bytes[2 * (c * plane + i) + 1] << 8);
        }
        out.values.push_back(std::move(values));
    }
    out.ok = true;
    return out;
}

struct ErrorStats {
    std::int64_t maxAbs = 0;
    double psnr = 0.0;
};

// Decoded samples against the source region at (x0, y0).
ErrorStats Compare(const Planes& source, std::uint32_t x0, std::uint32_t y0, const Decoded& d) {
    // The decoded picture sets the area compared, so its size has to be checked separately: a
    // picture that is too small is measured only over what it has.
    ErrorStats s;
    double squared = 0.0;
    std::size_t count = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::uint32_t y = 0; y < d.height; ++y) {
            for (std::uint32_t x = 0; x < d.width; ++x) {
                // The source sample is promoted to int before the subtraction, so a decoded value
                // below the source gives a true negative error.
                const std::int64_t e = d.values[c][std::size_t{y} * d.width + x] - source.At(c, x0 + x, y0 + y);
                s.maxAbs = std::max<std::int64_t>(s.maxAbs, std::llabs(e));
                squared += static_cast<double>(e * e);
                ++count;
            }
        }
    }
    const double mse = squared / static_cast<double>(std::max<std::size_t>(count, 1));
    // An exact match would divide by zero, so 200 stands for it. An error of 1 in every sample
    // gives about 72 dB; 50 dB means a root mean square error of about 13 steps, and 40 dB about
    // 41.
    s.psnr = mse == 0.0 ? 200.0 : 10.0 * std::log10(4095.0 * 4095.0 / mse);
    return s;
}

// The sizes come from a alone, so b must have at least as many samples in each component.
std::int64_t MaxDifference(const Decoded& a, const Decoded& b) {
    std::int64_t worst = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < a.values[c].size(); ++i) {
            worst = std::max<std::int64_t>(worst, std::llabs(std::int64_t{a.values[c][i]} - b.values[c][i]));
        }
    }
    return worst;
}

// The codestreams of a wavelet frame payload in stripe-table form.
std::vector<Bytes> Stripes(const Bytes& payload) {
    std::vector<Bytes> out;
    const std::size_t n = payload.at(0);
    // The table has 6 leading bytes and 10 bytes per stripe, with the stripe's length 2 bytes into
    // its entry. With two stripes the lengths are read at 8 and 18 and the first codestream starts
    // at 26.
    std::size_t at = 6 + 10 * n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t length = LoadBE32(payload.data() + 8 + 10 * i);
        out.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                         payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    // The lengths must use up the payload exactly; bytes left over after the last stripe count as
    // an error.
    EXPECT_EQ(at, payload.size());
    return out;
}

// ---- version 5 -------------------------------------------------------------------------------------

struct V5Stripe {
    // Positions and widths are in sensor pixels, twice the plane columns, so every use for the
    // planes halves them.
    std::uint16_t position;
    std::uint16_t width;
    std::uint8_t left;
    std::uint8_t right;
};

TEST(FrameDecodeV5, StripesDecodeAtFullAndHalfSize) {
    // 512 x 256 sensor pixels in two stripes of 264 coded columns, 4 margin rows above and below.
    constexpr std::uint32_t kWidth = 512;
    constexpr std::uint32_t kHeight = 256;
    constexpr std::uint8_t kMargin = 4;
    constexpr std::uint8_t kLevels = 5;
    constexpr std::uint8_t kLayers = 2;
    // The stripes overlap: the first covers columns 0 to 263 and the second 248 to 511. Without
    // their 8 extra columns they meet at 256 and fill the 512 columns once.
    const V5Stripe stripes[2] = {{0, 264, 0, 8}, {248, 264, 8, 0}};
    // A plane row stands for two sensor rows, so 4 margin rows above and 4 below add 4 plane rows:
    // 128 + 4 = 132.
    const Planes source = Scene(kWidth / 2, kHeight / 2 + kMargin, 11);

    for (std::uint8_t headerVersion : {std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(testing::Message() << "header version " << int{headerVersion});
        // The guard bits given to the encoder and the nibble written to the frame change together.
        // The codestream header has to describe the data as it was coded, or the decoder misreads
        // the bit planes.
        const std::uint8_t guardBits = headerVersion == 2 ? 2 : 1;
        const std::vector<std::uint16_t> steps = enc::ExpoundedSteps(enc::Transform::AtkFloat53, kLevels, 12, 2.0f);
        v3atest::CompressedV5 frame;
        frame.headerVersion = headerVersion;
        frame.sqcdNibble = headerVersion == 2 ? 1 : 0;
        frame.levels = kLevels;
        frame.layers = kLayers;
        frame.blackLevel = 256;
        // The same steps go to the encoder and into the frame, since the decoder scales the
        // coefficients by what the converted header says.
        std::copy(steps.begin(), steps.end(), frame.quantisation.begin());
        frame.tiles.resize(2);
        for (std::size_t s = 0; s < 2; ++s) {
            const V5Stripe& st = stripes[s];
            frame.tiles[s] = {st.position, st.width, kMargin, kMargin, st.left, st.right, {}};
            enc::Params p;
            p.transform = enc::Transform::AtkFloat53;
            p.levels = kLevels;
            p.layers = kLayers;
            p.codeBlockWidthExp = 6;
            p.codeBlockHeightExp = 4;
            p.codeBlockStyle = enc::CodeBlockStyle::All;
            p.precincts = {0x88, 0x99};
            p.progression = enc::Progression::RPCL;
            p.quantization.style = enc::QuantizationStyle::ScalarExpounded;
            p.quantization.guardBits = guardBits;
            p.quantization.steps = steps;
            for (std::uint16_t c = 0; c < 4; ++c) {
                // Each entry covers one component, all kLevels + 1 = 6 resolutions and both
                // layers, the end bounds being exclusive. The packets of one component thus lie
                // together and can be cut out as one block.
                p.progressionChanges.push_back({0, c, std::uint16_t(kLayers + 1), std::uint8_t(kLevels + 1),
                                                std::uint16_t(c + 1), enc::Progression::RPCL});
            }
            const enc::Encoded encoded =
                enc::Encode(Region(source, st.position / 2u, 0, st.width / 2u, kHeight / 2 + kMargin), p);
            for (std::uint16_t c = 0; c < 4; ++c) {
                Bytes data = encoded.TileComponentData(0, c, 14);
                // Components 0 to 2 get two extra bytes for the conversion to drop. The last gets
                // none, because its bytes are kept and an addition would stay in the stream.
                if (c < 3) {
                    data.push_back(0xFF);  // two bytes that only the last component keeps
                    data.push_back(0xD9);
                }
                v3atest::AddComponentData(frame, s, c, data);
                frame.tiles[s].components[c].words[6] = static_cast<std::uint32_t>(encoded.PacketBytes(0, c, kLevels));
            }
        }
        v3atest::FrameV5 item;
        item.width = kWidth;
        item.height = kHeight;
        item.compressed = frame.Serialise();

        auto full = Convert(item.Payload());
        ASSERT_TRUE(full->ok);
        auto half = Convert(item.Payload(), {.style = CsStyleBoardHalf});
        ASSERT_TRUE(half->ok);
        const std::vector<Bytes> fullStreams = Stripes(full->Payload());
        const std::vector<Bytes> halfStreams = Stripes(half->Payload());
        // These stop the test on a wrong count, because the loop below indexes two stripes in each
        // list.
        ASSERT_EQ(fullStreams.size(), 2u);
        ASSERT_EQ(halfStreams.size(), 2u);
        for (std::size_t s = 0; s < 2; ++s) {
            SCOPED_TRACE(testing::Message() << "stripe " << s);
            const Decoded d = DecodeWithOurs(fullStreams[s]);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.width, stripes[s].width / 2u);
            EXPECT_EQ(d.height, kHeight / 2 + kMargin);
            // Stripe 1 is compared from plane column 248 / 2 = 124, over its whole coded width, so
            // the overlap and the margin rows are checked too.
            const ErrorStats e = Compare(source, stripes[s].position / 2u, 0, d);
            EXPECT_LE(e.maxAbs, 24);
            EXPECT_GT(e.psnr, 50.0);

            // The half-size form at full size is the full form with one level discarded.
            const Decoded h = DecodeWithOurs(halfStreams[s]);
            const Decoded reduced = DecodeWithOurs(fullStreams[s], 1);
            ASSERT_TRUE(h.ok) << h.error;
            ASSERT_TRUE(reduced.ok) << reduced.error;
            EXPECT_EQ(h.width, reduced.width);
            EXPECT_EQ(h.height, reduced.height);
            // The floats must match exactly, with no tolerance: both paths have to reconstruct
            // from the same coefficients with the same steps.
            EXPECT_EQ(h.raw, reduced.raw);
        }
    }
}

// ---- version 4 -------------------------------------------------------------------------------------

struct V4Case {
    const char* name;
    std::uint32_t width, height;
    enc::Transform transform;
    bool poc;
    bool sideBySide;
};

// The source planes travel with the payload so that a test can measure the decoded picture against
// them.
struct V4Frame {
    Bytes payload;
    Planes source;
};

// Packs the choices into one byte: packets from bit 5, tiling in bits 3 and 4, transform in bits 1
// and 2, and bit 0 set. The small 9/7 case gives 64 + 16 + 2 + 1 = 83.
std::uint8_t V4Flags(const V4Case& c) {
    const unsigned packets = c.poc ? 1 : 2;
    const unsigned tiling = c.sideBySide ? 3 : 2;
    const unsigned transform = c.transform == enc::Transform::AtkFloat53 ? 2 : 1;
    return static_cast<std::uint8_t>(packets << 5 | tiling << 3 | transform << 1 | 1);
}

V4Frame MakeV4Frame(const V4Case& c, std::uint8_t layers = 2) {
    constexpr std::uint8_t kLevels = 5;
    V4Frame f{{}, Scene(c.width / 2, c.height / 2, 23)};
    // Reaching either limit is enough for two tiles, so a 3840 x 256 frame is large in spite of
    // its height.
    const bool large = c.width >= 3840 || c.height >= 1876;
    enc::Params p;
    p.transform = c.transform;
    p.levels = kLevels;
    p.layers = layers;
    p.codeBlockWidthExp = 7;
    p.codeBlockHeightExp = 5;
    p.progression = enc::Progression::CPRL;
    // Both orders keep a component's packets together: CPRL has the component outermost, and the
    // progression changes confine LRCP to one component at a time. The tile parts below depend on
    // that.
    if (c.poc) {
        p.progression = enc::Progression::LRCP;
        for (std::uint16_t k = 0; k < 4; ++k) {
            p.progressionChanges.push_back({0, k, std::uint16_t(layers + 1), std::uint8_t(kLevels + 1),
                                            std::uint16_t(k + 1), enc::Progression::LRCP});
        }
    }
    p.packetHeaders = enc::PacketHeaders::Legacy;
    p.quantization.style = enc::QuantizationStyle::ScalarExpounded;
    p.quantization.steps = enc::ExpoundedSteps(c.transform, kLevels, 12, 2.0f);
    // One tenth of the size of the raw 12-bit frame; 1024 x 512 gives 78643 bytes.
    p.targetBytes = std::uint64_t{c.width} * c.height * 12 / 8 / 10;
    if (large) {
        (c.sideBySide ? p.tileWidth : p.tileHeight) = c.sideBySide ? c.width / 4 : c.height / 4;
    }
    const enc::Encoded encoded = enc::Encode(Region(f.source, 0, 0, c.width / 2, c.height / 2), p);
    EXPECT_EQ(encoded.TileCount(), large ? 2u : 1u);

    v3atest::CompressedV4 frame;
    frame.levels = kLevels;
    frame.layers = layers;
    frame.flags = V4Flags(c);
    frame.blackLevel = 256;
    // One style byte and a two-byte step for each of the 3 * 5 + 1 = 16 subbands make 33 bytes.
    // Another number of levels changes this size and the copies below.
    const Bytes q0 = encoded.QuantizationBody(0);
    EXPECT_EQ(q0.size(), 33u);
    std::copy_n(q0.begin(), 33, frame.qcd.begin());
    // Component 0 goes into the default entry, so components 1 to 3 fill qcc[0] to qcc[2].
    for (std::uint16_t k = 1; k < 4; ++k) {
        const Bytes q = encoded.QuantizationBody(k);
        std::copy_n(q.begin(), 33, frame.qcc[k - 1].begin());
    }
    // The parts run tile by tile with the components in order inside each tile: four parts for a
    // small frame, eight for a large one.
    for (std::uint32_t t = 0; t < encoded.TileCount(); ++t) {
        for (std::uint16_t k = 0; k < 4; ++k) {
            v3atest::TilePartV4 part;
            part.hdr = k == 1 ? 40 : 14;
            const Bytes data = encoded.TileComponentData(t, k, 0);
            part.packets = data;
            frame.parts.push_back(part);
        }
    }
    v3atest::FrameV4 item;
    item.width = c.width;
    item.height = c.height;
    item.compressed = frame.Serialise(kV4ScrambleKeyStart);
    f.payload = item.Payload();
    return f;
}

class FrameDecodeV4 : public testing::TestWithParam<V4Case> {};

TEST_P(FrameDecodeV4, SoftwareAndBoardFormsDecodeAlike) {
    const V4Case c = GetParam();
    const V4Frame f = MakeV4Frame(c);
    auto software = Convert(f.payload, {.outputSize = std::nullopt});
    auto board = Convert(f.payload, {.style = CsStyleBoard, .outputSize = std::nullopt});
    ASSERT_TRUE(software->ok);
    ASSERT_TRUE(board->ok);
    const Decoded s = DecodeWithOurs(software->Payload());
    const Decoded b = DecodeWithOurs(board->Payload());
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(s.width, c.width / 2);
    EXPECT_EQ(s.height, c.height / 2);
    const ErrorStats e = Compare(f.source, 0, 0, s);
    EXPECT_GT(e.psnr, 40.0);
    // Only the software form is measured against the source; this exact match carries the result
    // over to the board form.
    EXPECT_EQ(s.raw, b.raw);
    // With the 9/7 transform the board form is plain ISO/IEC 15444-1.
    if (c.transform == enc::Transform::Irreversible97) {
        const Decoded o = DecodeWithOpenJpeg(board->Payload(), c.width / 2, c.height / 2);
        ASSERT_TRUE(o.ok) << o.error;
        // Two independent decoders may round a sample near one half differently, so a difference
        // of one step is accepted.
        EXPECT_LE(MaxDifference(o, s), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameDecodeV4,
    testing::Values(V4Case{"small_97", 1024, 512, enc::Transform::Irreversible97, false, false},
                    V4Case{"small_atk_poc", 1024, 512, enc::Transform::AtkFloat53, true, false},
                    V4Case{"large_97_stacked", 3840, 256, enc::Transform::Irreversible97, false, false},
                    V4Case{"large_97_side_by_side_poc", 3840, 256, enc::Transform::Irreversible97, true, true},
                    V4Case{"large_atk_side_by_side", 3840, 256, enc::Transform::AtkFloat53, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A side-by-side frame of exactly 4480 x 1876: the board form re-codes the second tile's packet headers as
// if the tile started at x = 0, while the codestream places it at 1120. Where the two code-block partitions
// differ (with 5 levels, at level 4: the second tile's bands there start inside a code-block column), the
// legacy headers are read against the wrong grid, and the board form does not decode like the software form.
TEST(FrameDecodeV4Quirk, SideBySide4480x1876) {
    // The second tile covers plane columns 1120 to 2239. At level 4 its bands run from 70 to 140
    // and cross the code-block edge at 128, giving two columns of blocks. Counted from x = 0 they
    // run from 0 to 70 and have only one.
    const V4Case c{"4480x1876", 4480, 1876, enc::Transform::Irreversible97, false, true};
    const V4Frame f = MakeV4Frame(c, 1);
    auto software = Convert(f.payload, {.outputSize = std::nullopt});
    ASSERT_TRUE(software->ok);
    const Decoded s = DecodeWithOurs(software->Payload());
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_GT(Compare(f.source, 0, 0, s).psnr, 40.0);

    // With these planes the wrong grid goes unnoticed: the board form converts and decodes, its first tile
    // exactly like the software form, its second tile not.
    auto board = Convert(f.payload, {.style = CsStyleBoard, .outputSize = std::nullopt});
    ASSERT_TRUE(board->ok);
    const Decoded b = DecodeWithOurs(board->Payload());
    ASSERT_TRUE(b.ok) << b.error;
    // Both flags start true and one differing sample clears its flag for good. The split at 1120
    // is the tile width, 4480 / 4.
    bool firstTileAlike = true;
    bool secondTileAlike = true;
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::uint32_t y = 0; y < s.height; ++y) {
            for (std::uint32_t x = 0; x < s.width; ++x) {
                const std::size_t i = std::size_t{y} * s.width + x;
                (x < 1120 ? firstTileAlike : secondTileAlike) &= b.raw[k][i] == s.raw[k][i];
            }
        }
    }
    EXPECT_TRUE(firstTileAlike);
    // This and the next check record the present behaviour, so a change that makes the board form
    // decode alike at this size will fail here. The limit of 30 dB is an average over both tiles,
    // including the matching first one.
    EXPECT_FALSE(secondTileAlike);
    EXPECT_LT(Compare(f.source, 0, 0, b).psnr, 30.0);

    // The same frame one row taller re-codes the second tile at its true place and decodes alike.
    const V4Case taller{"4480x1878", 4480, 1878, enc::Transform::Irreversible97, false, true};
    const V4Frame g = MakeV4Frame(taller, 1);
    auto gs = Convert(g.payload, {.outputSize = std::nullopt});
    auto gb = Convert(g.payload, {.style = CsStyleBoard, .outputSize = std::nullopt});
    ASSERT_TRUE(gs->ok);
    ASSERT_TRUE(gb->ok);
    const Decoded ds = DecodeWithOurs(gs->Payload());
    const Decoded db = DecodeWithOurs(gb->Payload());
    ASSERT_TRUE(ds.ok) << ds.error;
    ASSERT_TRUE(db.ok) << db.error;
    EXPECT_EQ(ds.raw, db.raw);
}

// ---- version 3 -------------------------------------------------------------------------------------

TEST(FrameDecodeV3, OwnCodestreamPassesThrough) {
    const Planes source = Scene(300, 200, 5);
    enc::Params p;
    p.transform = enc::Transform::Reversible53;
    p.levels = 4;
    const Bytes codestream = enc::Encode(Region(source, 0, 0, 300, 200), p).Codestream();
    v3atest::FrameV3 frame;
    frame.boxes = v3atest::Box(v3atest::Code("jp2c"), codestream);
    auto r = Convert(frame.Payload());
    ASSERT_TRUE(r->ok);
    // Version 3 carries a finished codestream in its box, so the conversion must return it byte
    // for byte.
    EXPECT_EQ(r->Payload(), codestream);
    EXPECT_EQ(r->frame.imageWidth, 600u);
    const Decoded d = DecodeWithOurs(r->Payload());
    ASSERT_TRUE(d.ok) << d.error;
    // The reversible transform is used with no byte target, so not even one step of error is
    // allowed.
    EXPECT_EQ(Compare(source, 0, 0, d).maxAbs, 0);
}

}  // namespace
}  // namespace DUROVAV
