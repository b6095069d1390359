/*
 * Supplies the tests with synthetic images, with reference results from the OpenJPEG command line
 * tools and with the library's own decoded output, the last two brought to integer sample planes
 * that can be compared. The tools run through the shell and exchange files in a temporary
 * directory; when one fails, a test failure is recorded and an empty result returned, so the
 * calling test carries on. Another group of helpers works on codestream bytes: a stuffing bit
 * writer, big-endian output, and functions that take a main header apart into marker segments and
 * put it together again.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace j2ktest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "j2k-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern; the resulting name is read back from the same buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty vector, which callers see as missing data rather
// than as an exception.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a test picture from smooth waves, hard edges, a fine checker and noise; the noise
// generator is seeded, so the same arguments repeat the same picture within one build. An empty
// steps list means no subsampling, otherwise it needs one (dx, dy) pair per component.
Image makeImage(std::uint32_t width, std::uint32_t height, std::uint32_t comps, std::uint32_t bits, std::uint32_t seed,
                std::vector<std::pair<std::uint32_t, std::uint32_t>> steps) {
    Image img;
    img.width = width;
    img.height = height;
    img.bits = bits;
    img.steps = steps;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.025);
    const double top = std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
    for (std::uint32_t c = 0; c < comps; ++c) {
        const std::uint32_t dx = steps.empty() ? 1 : steps[c].first, dy = steps.empty() ? 1 : steps[c].second;
        // Rounds up, so that a partly covered last column or row still gets a sample: width 5 with
        // dx 2 gives 3.
        const std::uint32_t w = (width + dx - 1) / dx, h = (height + dy - 1) / dy;
        std::vector<std::int32_t> plane(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                double v =
                    0.5 + 0.25 * std::sin(x * 0.045 + c) * std::cos(y * 0.031) + 0.1 * std::sin((x + 2.0 * y) * 0.7);
                if (((x / 11) + (y / 7) + c) % 13 == 0) v = 0.92;                          // hard-edged patches
                // Comes after the patches and so overrides them. x and y count the component's own
                // samples but are compared with the full image size, so a component with dx of 2
                // or more never reaches this region.
                if (x * 3 > width * 2 && y * 4 < height) v = 0.05 + 0.02 * ((x ^ y) & 1);  // fine checker
                v += noise(rng);
                // Noise can push a value outside 0 to 1, so it is clamped before scaling; with 8
                // bits, 0.5 becomes 127.5 + 0.5, stored as 128.
                v = std::clamp(v, 0.0, 1.0);
                plane[std::size_t{y} * w + x] = static_cast<std::int32_t>(v * top + 0.5);
            }
        }
        img.planes.push_back(std::move(plane));
    }
    return img;
}

// Both tools have to be found on the shell's path, as the compressing and decompressing helpers
// each depend on one of them.
bool haveOpenJpegTools() {
    return std::system("command -v opj_compress >/dev/null 2>&1 && command -v opj_decompress >/dev/null 2>&1") == 0;
}

namespace {

// Silences the command's output and reports success only for a zero exit status, so a command that
// is not found counts as a failure too.
bool run(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc == 0;
}

// Stores the planes one after another, low byte first, with one byte per sample up to 8 bits and
// two above. Negative samples keep the low bits of their two's complement form.
void writeRaw(const std::filesystem::path& p, const std::vector<std::vector<std::int32_t>>& planes,
              std::uint32_t bits) {
    std::vector<std::uint8_t> out;
    for (const auto& plane : planes) {
        for (std::int32_t v : plane) {
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            if (bits > 8) out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    writeFile(p, out);
}

}  // namespace

// Encodes the image with opj_compress and returns the codestream, or an empty vector after
// recording a test failure. The args text goes into the shell command unquoted, so it can hold
// several options.
std::vector<std::uint8_t> opjCompress(const Image& image, const std::string& args, const TempDir& dir, bool isSigned) {
    const auto raw = dir / "in.rawl";
    const auto out = dir / "out.j2k";
    writeRaw(raw, image.planes, image.bits);
    // Without this, output left in the directory by an earlier call could be taken for the result
    // of this one.
    std::filesystem::remove(out);
    std::string format = std::to_string(image.width) + "," + std::to_string(image.height) + "," +
                         std::to_string(image.planes.size()) + "," + std::to_string(image.bits) +
                         (isSigned ? ",s" : ",u");
    // Appends the subsampling of each component: a 64 by 48 image with halved chroma ends up as
    // 64,48,3,8,u@1x1:2x2:2x2.
    for (std::size_t c = 0; c < image.steps.size(); ++c) {
        format +=
            (c == 0 ? "@" : ":") + std::to_string(image.steps[c].first) + "x" + std::to_string(image.steps[c].second);
    }
    const std::string cmd =
        "opj_compress -i " + raw.string() + " -o " + out.string() + " -F " + format + " -mct 0 " + args;
    if (!run(cmd)) {
        ADD_FAILURE() << "opj_compress failed: " << cmd;
        return {};
    }
    return readFile(out);
}

namespace {

// One component written by opj_decompress as PGX: "PG ML|LM +|- depth width height\n" then the
// samples (two bytes each above 8 bits, most significant first for ML).
std::vector<std::int32_t> readPgx(const std::filesystem::path& p, const j2k::Rect& size) {
    const std::vector<std::uint8_t> d = readFile(p);
    const auto eol = std::find(d.begin(), d.end(), static_cast<std::uint8_t>('\n'));
    if (eol == d.end()) {
        ADD_FAILURE() << "bad PGX file " << p;
        return {};
    }
    const std::string header(d.begin(), eol);
    const bool msbFirst = header.find(" ML ") != std::string::npos;
    unsigned depth = 0, w = 0, h = 0;
    char sign = '+';
    // Offset 6 skips the magic, the byte order and the blanks around it, as in "PG ML ", and lands
    // on the sign.
    std::sscanf(header.c_str() + 6, " %c %u %u %u", &sign, &depth, &w, &h);
    if (w != size.width() || h != size.height()) {
        ADD_FAILURE() << "PGX " << p << " is " << w << " x " << h;
        return {};
    }
    const std::size_t bytes = depth > 8 ? 2 : 1;
    std::vector<std::int32_t> plane(std::size_t{w} * h);
    // The samples start right after the newline; the size check below has to come before the loop,
    // which reads without further tests.
    std::size_t at = static_cast<std::size_t>(eol - d.begin()) + 1;
    if (d.size() < at + plane.size() * bytes) {
        ADD_FAILURE() << "PGX " << p << " is too short";
        return {};
    }
    for (auto& v : plane) {
        v = bytes == 1 ? d[at] : (msbFirst ? (d[at] << 8) | d[at + 1] : d[at] | (d[at + 1] << 8));
        at += bytes;
    }
    return plane;
}

}  // namespace

// Decodes a codestream with opj_decompress as the reference. sizes and bits describe the expected
// components after reduction, in order, and layers = 0 leaves the layer option out. A failed
// command yields an empty result.
std::vector<std::vector<std::int32_t>> opjDecompress(const std::vector<std::uint8_t>& codestream, std::uint32_t reduce,
                                                     std::uint32_t layers, const std::vector<j2k::Rect>& sizes,
                                                     const std::vector<std::uint32_t>& bits, const TempDir& dir) {
    bool sameSizes = true;
    for (const j2k::Rect& r : sizes) {
        sameSizes = sameSizes && r.width() == sizes[0].width() && r.height() == sizes[0].height();
    }
    const auto in = dir / "ref.j2k";
    // Raw output has no header to tell components apart, so it is used only when all have the same
    // size; otherwise PGX is asked for, which is read as one file per component carrying its own
    // size and depth.
    const auto out = dir / (sameSizes ? "ref.raw" : "ref.pgx");
    writeFile(in, codestream);
    std::filesystem::remove(out);
    std::string cmd = "opj_decompress -i " + in.string() + " -o " + out.string() + " -r " + std::to_string(reduce);
    if (layers > 0) cmd += " -l " + std::to_string(layers);
    if (!run(cmd)) {
        ADD_FAILURE() << "opj_decompress failed: " << cmd;
        return {};
    }
    std::vector<std::vector<std::int32_t>> planes;
    if (!sameSizes) {
        for (std::size_t c = 0; c < sizes.size(); ++c) {
            planes.push_back(readPgx(dir / ("ref_" + std::to_string(c) + ".pgx"), sizes[c]));
        }
        return planes;
    }
    const std::vector<std::uint8_t> raw = readFile(out);
    std::size_t at = 0;
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        const std::size_t n = std::size_t{sizes[c].width()} * sizes[c].height();
        const std::size_t bytes = bits[c] > 8 ? 2 : 1;
        // Checked for each component before reading it, since the sample loop indexes the bytes
        // directly.
        if (raw.size() < at + n * bytes) {
            ADD_FAILURE() << "opj_decompress wrote " << raw.size() << " bytes, fewer than expected";
            return {};
        }
        std::vector<std::int32_t> plane(n);
        for (std::size_t i = 0; i < n; ++i) {
            plane[i] = bytes == 2 ? (raw[at] | (raw[at + 1] << 8)) : raw[at];
            at += bytes;
        }
        planes.push_back(std::move(plane));
    }
    // Surplus bytes point to a size or depth other than the expected one; they are recorded as a
    // failure, but the planes are still returned.
    if (at != raw.size()) ADD_FAILURE() << "opj_decompress wrote " << raw.size() << " bytes, expected " << at;
    return planes;
}

// Decodes with the library, tile by tile, and assembles whole components both as floats and as
// integers. Results are indexed from 0, while the library calls take absolute component numbers,
// hence first + i throughout.
Decoded decode(const std::vector<std::uint8_t>& codestream, const j2k::Restriction& restriction,
               j2k::SampleFormat format, j2k::ThreadGroup* group) {
    j2k::Codestream cs;
    cs.open(codestream.data(), codestream.size());
    cs.restrict(restriction);
    // Read back after restrict, so the loops follow the range the codestream reports rather than
    // the one requested.
    const std::uint32_t first = cs.restriction().firstComponent;
    const std::uint32_t count = cs.restriction().componentCount;
    Decoded d;
    for (std::uint32_t i = 0; i < count; ++i) {
        d.rects.push_back(cs.componentRect(first + i));
        d.bits.push_back(cs.bitDepth(first + i));
        d.values.emplace_back(std::size_t{d.rects[i].width()} * d.rects[i].height(), 0.0f);
    }
    // Tile positions are absolute too: the counters run over the valid range and are offset by its
    // first tile.
    const j2k::TileRange tiles = cs.validTiles();
    for (std::uint32_t ty = 0; ty < tiles.down; ++ty) {
        for (std::uint32_t tx = 0; tx < tiles.across; ++tx) {
            j2k::TileDecoder tile(cs, {tiles.first.x + tx, tiles.first.y + ty}, format, group);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t c = first + i;
                const j2k::Rect r = tile.rect(c);
                EXPECT_EQ(r, cs.tileRect({tiles.first.x + tx, tiles.first.y + ty}, c));
                for (std::uint32_t y = r.y0; y < r.y1; ++y) {
                    // Rows arrive in order from the tile's top, so y must rise by one per call.
                    // The tile's origin is taken relative to the component's rectangle to find its
                    // place in the assembled plane.
                    float* dst = d.values[i].data() + std::size_t{y - d.rects[i].y0} * d.rects[i].width() +
                                 (r.x0 - d.rects[i].x0);
                    if (format == j2k::SampleFormat::float32) {
                        std::memcpy(dst, tile.nextRowFloat(c), r.width() * sizeof(float));
                    } else {
                        const std::int16_t* row = tile.nextRowFixed16(c);
                        // In the fixed-point format 8192 stands for 1.0, so 4096 becomes 0.5 and
                        // both formats end up on the same scale.
                        for (std::uint32_t x = 0; x < r.width(); ++x) dst[x] = static_cast<float>(row[x]) / 8192.0f;
                    }
                }
                // Confirms that the tile holds exactly as many rows as its rectangle promised.
                EXPECT_EQ(tile.rowsLeft(c), 0u);
            }
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const int bits = static_cast<int>(d.bits[i]);
        const bool isSigned = cs.isSigned(first + i);
        const double lo = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
        const double hi = isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
        std::vector<std::int32_t> plane;
        plane.reserve(d.values[i].size());
        for (float f : d.values[i]) {
            // Scales by 2^bits and, for unsigned components, moves the zero level to mid-range.
            // With 8 unsigned bits 0 becomes 128, -0.5 becomes 0, and 0.5 becomes 256, which the
            // clamp brings to 255; signed components skip the shift and span -128 to 127.
            double v = std::nearbyint(static_cast<double>(f) * std::ldexp(1.0, bits));
            if (!isSigned) v += std::ldexp(1.0, bits - 1);
            plane.push_back(static_cast<std::int32_t>(std::clamp(v, lo, hi)));
        }
        d.planes.push_back(std::move(plane));
    }
    return d;
}

// Largest absolute sample difference, where 0 means identical planes and -1 that the plane counts
// or sizes differ. Subtracting in 64 bits keeps extreme 32-bit values from overflowing.
std::int64_t maxDifference(const std::vector<std::vector<std::int32_t>>& a,
                           const std::vector<std::vector<std::int32_t>>& b) {
    if (a.size() != b.size()) return -1;
    std::int64_t m = 0;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return -1;
        for (std::size_t i = 0; i < a[c].size(); ++i)
            m = std::max<std::int64_t>(m, std::abs(std::int64_t{a[c][i]} - b[c][i]));
    }
    return m;
}

void BitWriter::bit(std::uint32_t b) {
    if (room_ == 0) {
        out_.push_back(0);
        // After a 0xFF byte the new one offers only seven bits and its top bit stays 0. Eight ones
        // followed by another one therefore give 0xFF 0x40.
        room_ = (out_.size() > 1 && out_[out_.size() - 2] == 0xFF) ? 7 : 8;
    }
    --room_;
    out_.back() = static_cast<std::uint8_t>(out_.back() | ((b & 1) << room_));
}

// Writes the low n bits of v, most significant first. Positions from 32 up are written as zeros,
// because shifting a 32-bit value that far is undefined.
void BitWriter::bits(std::uint32_t v, int n) {
    while (n-- > 0) bit(n < 32 ? (v >> n) & 1 : 0);
}

// The last byte keeps zeros in its unused bits. If it is 0xFF, a zero byte has to follow, the one
// that a reader of packet headers steps over.
std::vector<std::uint8_t> BitWriter::finish() {
    if (!out_.empty() && out_.back() == 0xFF) out_.push_back(0);
    return out_;
}

// High byte first, as marker segments require; bits above the low 16 are dropped, which putU32
// relies on by passing its two halves separately.
void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

// Takes the main header apart, starting after the two SOC bytes and stopping at the first SOT,
// from which everything goes to rest unparsed. Input without an SOT is read as segments until
// fewer than four bytes remain.
SplitCodestream split(const std::vector<std::uint8_t>& cs) {
    SplitCodestream s;
    std::size_t pos = 2;
    while (pos + 4 <= cs.size()) {
        const std::uint16_t m = static_cast<std::uint16_t>((cs[pos] << 8) | cs[pos + 1]);
        if (m == 0xFF90) break;
        const std::size_t len = static_cast<std::size_t>((cs[pos + 2] << 8) | cs[pos + 3]);
        // The length counts its own two bytes, so a length of 11 gives a body of 9 bytes, from pos
        // + 4 to pos + 13.
        s.header.push_back({m, std::vector<std::uint8_t>(cs.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                                         cs.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len))});
        pos += 2 + len;
    }
    s.rest.assign(cs.begin() + static_cast<std::ptrdiff_t>(pos), cs.end());
    return s;
}

// Inverse of split: puts SOC back and derives each length from the current body, so a body may be
// resized in between.
std::vector<std::uint8_t> join(const SplitCodestream& parts) {
    std::vector<std::uint8_t> out = {0xFF, 0x4F};
    for (const MarkerSegment& m : parts.header) {
        putU16(out, m.marker);
        putU16(out, static_cast<std::uint32_t>(m.body.size() + 2));
        out.insert(out.end(), m.body.begin(), m.body.end());
    }
    out.insert(out.end(), parts.rest.begin(), parts.rest.end());
    return out;
}

// Returns the first segment with this marker, or null when there is none. The pointer goes into
// parts.header and is no longer valid once segments are added there.
MarkerSegment* find(SplitCodestream& parts, std::uint16_t marker) {
    for (MarkerSegment& m : parts.header) {
        if (m.marker == marker) return &m;
    }
    return nullptr;
}

}  // namespace j2ktest
