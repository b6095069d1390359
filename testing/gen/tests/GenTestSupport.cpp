/*
 * Turns frame data back into something the tests can measure. The rebuild functions read a frame's
 * headers and write the JPEG 2000 marker segments those frames leave out, the version-3 function
 * lifts out a codestream that is already whole, and the decoder turns any such codestream into
 * four 12-bit planes for the comparisons. Values are written big-endian through ByteWriter, and
 * segment lengths are computed by hand, so a field added to a segment needs its length changed
 * too. Malformed input ends in an exception rather than a partial result.
 */
#include "GenTestSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "gen/V4CompactHeader.h"
#include "j2k/j2k.h"

namespace gentest {

using v3atest::ByteWriter;
using v3atest::ReadU16;
using v3atest::ReadU32;
using v3atest::RoundUp;

namespace {

uint32_t U32LE(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) throw std::out_of_range("u32 past the end");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t U32(const Bytes& b, size_t at, bool littleEndian) { return littleEndian ? U32LE(b, at) : ReadU32(b, at); }

// The ATK segment of the floating-point 5/3 kernel: Satk 0x4A02, K 1.0, steps 0.25 and -0.5.
void WriteAtk(ByteWriter& w) { w.U16(0xFF79).U16(19).U16(0x4A02).F32(1.0f).U8(2).U8(1).F32(0.25f).U8(1).F32(-0.5f); }

}  // namespace

// The restriction is applied before any rectangle is read, so the plane size, taken from component
// 0, is already the reduced one. Tiles are placed relative to that rectangle's origin.
ComponentPlanes Decode(const Bytes& codestream, uint32_t discard) {
    j2k::Codestream cs;
    cs.open(codestream.data(), codestream.size());
    j2k::Restriction r;
    r.discardLevels = discard;
    cs.restrict(r);
    const uint32_t components = cs.componentCount();
    if (components != 4) throw std::runtime_error("codestream without 4 components");
    ComponentPlanes out;
    const j2k::Rect image = cs.componentRect(0);
    for (auto& p : out.planes) p = Plane(int32_t(image.width()), int32_t(image.height()));
    const j2k::TileRange tiles = cs.validTiles();
    for (uint32_t ty = 0; ty < tiles.down; ++ty) {
        for (uint32_t tx = 0; tx < tiles.across; ++tx) {
            j2k::TileDecoder tile(cs, {tiles.first.x + tx, tiles.first.y + ty}, j2k::SampleFormat::float32);
            for (uint32_t c = 0; c < components; ++c) {
                const j2k::Rect rect = tile.rect(c);
                Plane& plane = out.planes[c];
                for (uint32_t y = 0; y < rect.height(); ++y) {
                    // Rows come from the decoder in sequence, so each component's rows must be
                    // taken once, top to bottom.
                    const float* row = tile.nextRowFloat(c);
                    uint16_t* dst = plane.Row(int32_t(rect.y0 - image.y0 + y)) + (rect.x0 - image.x0);
                    for (uint32_t x = 0; x < rect.width(); ++x) {
                        // Float samples are centred on zero with a span of one: 0.0 gives 2048,
                        // -0.5 gives 0, and 0.5 gives 4096, which the clamp brings down to 4095.
                        const double v = std::floor(double(row[x]) * 4096.0 + 2048.0 + 0.5);
                        dst[x] = uint16_t(std::clamp(v, 0.0, 4095.0));
                    }
                }
            }
        }
    }
    return out;
}

// The region is in decoded coordinates; the caller must choose it so that it also lies inside
// expected after the shift by dx, dy. An empty region gives zero for both errors.
PlaneError Compare(const Plane& decoded, const Plane& expected, Region region, int32_t dx, int32_t dy) {
    PlaneError e;
    double sum = 0.0;
    uint64_t n = 0;
    for (int32_t y = region.y0; y < region.y1; ++y) {
        for (int32_t x = region.x0; x < region.x1; ++x) {
            const double d = double(decoded.At(x, y)) - double(expected.At(x + dx, y + dy));
            e.maxAbs = std::max(e.maxAbs, std::abs(d));
            sum += d * d;
            ++n;
        }
    }
    e.rms = n == 0 ? 0.0 : std::sqrt(sum / double(n));
    return e;
}

PlaneError Compare(const Plane& decoded, const Plane& expected) {
    if (decoded.width != expected.width || decoded.height != expected.height)
        throw std::runtime_error("planes of different sizes");
    return Compare(decoded, expected, {0, 0, decoded.width, decoded.height});
}

// The two maxima are taken separately, so maxAbs and rms may come from different components.
PlaneError CompareAll(const ComponentPlanes& decoded, const ComponentPlanes& expected) {
    PlaneError worst;
    for (size_t c = 0; c < 4; ++c) {
        const PlaneError e = Compare(decoded.planes[c], expected.planes[c]);
        worst.maxAbs = std::max(worst.maxAbs, e.maxAbs);
        worst.rms = std::max(worst.rms, e.rms);
    }
    return worst;
}

// Both branches start with the 8-byte item header. In the second, a 16-bit length of 40 is padded
// to 64, giving 8 + 88 + 64 = 160.
size_t CompressedOffset(const Bytes& item) {
    if (ReadU32(item, 4) == v3atest::Code("DOZV")) return 8 + 28 + ReadU32(item, 8 + 24);
    return 8 + 88 + size_t(RoundUp(ReadU16(item, 8 + 86), 32));
}

Bytes V3Codestream(const Bytes& item) {
    size_t at = 8 + 12;
    while (at + 8 <= item.size()) {
        const uint32_t length = ReadU32(item, at);
        const uint32_t id = ReadU32(item, at + 4);
        // A box length counts its own 8-byte header. Stopping below 8 keeps the walk advancing,
        // and a box that runs past the item ends the search in the exception below.
        if (length < 8 || at + length > item.size()) break;
        if (id == v3atest::Code("jp2c"))
            return Bytes(item.begin() + std::ptrdiff_t(at + 8), item.begin() + std::ptrdiff_t(at + length));
        at += length;
    }
    throw std::runtime_error("no jp2c box");
}

std::vector<Stripe> RebuildV5(const Bytes& data, uint32_t frameHeight, bool littleEndianWords, bool half) {
    if (data.size() < 24 || data[1] != 20) throw std::runtime_error("not version-5 compressed data");
    const uint32_t tiles = data[2] & 0x0F;
    const bool sqcd = data[0] == 2 && (data[2] >> 4) == 1;
    const uint32_t levels = (data[3] >> 4) - (half ? 1 : 0);
    const uint32_t layers = data[3] & 0x0F;
    const size_t tableAt = 24 + 168 * size_t(tiles);
    // Each stripe record takes 168 bytes: 8 of geometry and 4 components of 40. With 2 stripes the
    // step table starts at 360, and the data at 536 rounded up to 544.
    const size_t dataStart = size_t(RoundUp(tableAt + 176, 32));
    const uint32_t height = half ? frameHeight / 2 : frameHeight;

    std::vector<Stripe> stripes;
    for (uint32_t t = 0; t < tiles; ++t) {
        const size_t r = 24 + 168 * size_t(t);
        Stripe s;
        s.position = ReadU16(data, r);
        s.width = ReadU16(data, r + 2);
        s.top = data[r + 4], s.bottom = data[r + 5], s.left = data[r + 6], s.right = data[r + 7];
        if (half) {
            s.width /= 2;
            // Halved borders are rounded down to even numbers (6 becomes 2), while the position is
            // rounded up (6 becomes 4). Even sensor units are whole samples in the half-size
            // component planes.
            s.top = s.top / 2 & ~1u, s.bottom = s.bottom / 2 & ~1u, s.left = s.left / 2 & ~1u,
            s.right = s.right / 2 & ~1u;
            s.position = (s.position / 2 + 1) & ~1u;
        }
        s.levels = levels;
        ByteWriter w;
        const uint32_t xsiz = s.width / 2;
        // A component has half the sensor's resolution, and the borders are coded with the
        // picture: height 2160 with borders of 16 and 16 gives 1080 + 8 + 8 = 1096.
        const uint32_t ysiz = height / 2 + s.top / 2 + s.bottom / 2;
        w.U16(0xFF4F).U16(0xFF51).U16(50).U16(0x8040).U32(xsiz).U32(ysiz).U32(0).U32(0).U32(xsiz).U32(ysiz);
        w.U32(0).U32(0).U16(4);
        for (int c = 0; c < 4; ++c) w.U8(0x0B).U8(1).U8(1);
        w.U16(0xFF5F).U16(30);
        // One progression per component, resolution first, matches the one tile-part per component
        // written below.
        for (uint8_t c = 0; c < 4; ++c)
            w.U8(0).U8(c).U16(uint16_t(layers + 1)).U8(uint8_t(levels + 1)).U8(uint8_t(c + 1)).U8(2);
        WriteAtk(w);
        w.U16(0xFF52).U16(uint16_t(13 + levels)).U8(1).U8(2).U16(uint16_t(layers)).U8(0).U8(uint8_t(levels));
        w.U8(4).U8(2).U8(0x0E).U8(2).U8(0x88);
        for (uint32_t l = 0; l < levels; ++l) w.U8(0x99);
        w.U16(0xFF5C).U16(uint16_t(5 + 6 * levels)).U8(sqcd ? 0x42 : 0x22);
        // Steps are stored low byte first and run from the lowest band up. Half size therefore
        // just reads three fewer: 13 for 4 levels instead of 16 for 5.
        for (uint32_t i = 0; i < 3 * levels + 1; ++i)
            w.U16(uint16_t(data[tableAt + 2 * i] | data[tableAt + 2 * i + 1] << 8));
        for (uint32_t c = 0; c < 4; ++c) {
            const size_t cr = r + 8 + 40 * c;
            const uint32_t offset = ReadU32(data, cr);
            uint32_t n = U32(data, cr + 4, littleEndianWords);
            // The highest resolution's bytes come last in a resolution-first progression, so
            // shortening the length by their size cuts off exactly that level.
            if (half) n -= U32(data, cr + 4 + 24, littleEndianWords);
            if (n <= 2) continue;
            // The first three components lose their last two bytes. The fourth keeps them, and no
            // end marker is appended after the loop, unlike in RebuildV4.
            const uint32_t copied = c == 3 ? n : n - 2;
            const size_t from = dataStart + offset;
            if (from + copied > data.size()) throw std::runtime_error("component data past the end");
            Bytes part(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(from + copied));
            ByteWriter sot;
            sot.U16(0xFF90).U16(10).U16(0).U32(copied).U8(uint8_t(c)).U8(4).U16(0xFF93);
            // SOT and SOD take 14 bytes and overwrite the start of the component's data instead of
            // preceding it, so the tile-part length equals the copied length.
            std::copy(sot.View().begin(), sot.View().end(), part.begin());
            w.Raw(part);
        }
        s.codestream = w.Take();
        stripes.push_back(std::move(s));
    }
    return stripes;
}

Bytes RebuildV4(const Bytes& compressed, uint32_t width, uint32_t height) {
    using namespace v3atest::gen;
    if (compressed.size() < kV4CompactHeaderBytes) throw std::runtime_error("no compact header");
    V4HeaderBytes scrambled;
    std::copy(compressed.begin(), compressed.begin() + kV4CompactHeaderBytes, scrambled.begin());
    const V4HeaderBytes plain = DescrambleV4Header(scrambled);
    const uint8_t flags = plain[39];
    // 0x52 has bit 0 clear and would fail the next test, so it is let through by value. Its fields
    // decode to order 2, tiling 2 and kernel 1: no POC, stacked tiles, no ATK.
    const bool r = flags == 0x52;
    if (!r && ((flags & 1) == 0 || (flags & 0x80) != 0)) throw std::runtime_error("flags refused");
    const uint32_t order = (flags >> 5) & 3, tiling = (flags >> 3) & 3, kernel = (flags >> 1) & 3;
    if (order == 0 || order == 3 || tiling < 2 || kernel == 0 || kernel == 3) throw std::runtime_error("flags refused");
    const bool poc = order == 1, side = tiling == 3, atk = kernel == 2;
    // Large frames have two tiles of four tile-parts each. At 4096x2160 the components are
    // 2048x1080, split into tiles of 1024x1080 side by side or 2048x540 stacked.
    const bool large = !(width < 3840 && height < 1876);
    const uint32_t parts = large ? 8 : 4;
    const uint32_t levels = plain[33] >> 4, layers = plain[33] & 0x0F;
    uint32_t size[8], hdr[8];
    const size_t hdrAt[8] = {136, 82, 188, 100, 135, 48, 91, 38};
    for (uint32_t t = 0; t < 8; ++t) {
        // The three bytes of each tile-part size lie in separate runs of the header, highest byte
        // first. Eight are read, but a small frame uses four.
        size[t] = uint32_t(plain[40 + t]) << 16 | uint32_t(plain[83 + t]) << 8 | plain[178 + t];
        hdr[t] = plain[hdrAt[t]];
    }
    ByteWriter w;
    w.U16(0xFF4F).U16(0xFF51).U16(50).U16(atk ? 0x8040 : 0).U32(width / 2).U32(height / 2).U32(0).U32(0);
    w.U32(large && side ? width / 4 : width / 2).U32(large && !side ? height / 4 : height / 2).U32(0).U32(0).U16(4);
    for (int c = 0; c < 4; ++c) w.U8(0x0B).U8(1).U8(1);
    if (atk) WriteAtk(w);
    w.U16(0xFF52).U16(12).U8(0).U8(4).U16(uint16_t(layers)).U8(0).U8(uint8_t(levels));
    w.U8(plain[134] & 0x0F).U8(plain[134] >> 4).U8(0x40).U8(atk ? 2 : 0);
    w.U16(0xFF5C).U16(35).Raw(plain.data(), 33);
    const size_t qcc[3] = {49, 101, 145};
    for (uint8_t c = 1; c < 4; ++c) w.U16(0xFF5D).U16(36).U8(c).Raw(plain.data() + qcc[c - 1], 33);
    if (poc) {
        w.U16(0xFF5F).U16(30);
        for (uint8_t c = 0; c < 4; ++c)
            w.U8(0).U8(c).U16(uint16_t(layers + 1)).U8(uint8_t(levels + 1)).U8(uint8_t(c + 1)).U8(0);
    }
    // Each entry is a one-byte tile index and a four-byte size, so 4 + 8 * 5 = 44 or 4 + 4 * 5 =
    // 24.
    w.U16(0xFF55).U16(uint16_t(large ? 44 : 24)).U8(0).U8(0x50);
    for (uint32_t t = 0; t < parts; ++t) w.U8(t < 4 ? 0 : 1).U32(size[t]);
    size_t at = kV4CompactHeaderBytes;
    for (uint32_t t = 0; t < parts; ++t) {
        if (at + size[t] > compressed.size() || size[t] < hdr[t]) throw std::runtime_error("tile-part past the end");
        w.U16(0xFF90).U16(10).U16(t < 4 ? 0 : 1).U32(size[t]).U8(uint8_t(t % 4)).U8(4);
        // The stored tile-part header is replaced by one of equal length, which keeps the sizes in
        // TLM and SOT true. For 30 bytes: SOT 12, a comment segment of 2 + 14, SOD 2. A 14-byte
        // header needs no filler.
        if (hdr[t] > 18) w.U16(0xFF64).U16(uint16_t(hdr[t] - 16)).Zeros(hdr[t] - 18);
        w.U16(0xFF93);
        w.Raw(compressed.data() + at + hdr[t], size[t] - hdr[t]);
        at += size[t];
    }
    w.U16(0xFFD9);
    return w.Take();
}

}  // namespace gentest
