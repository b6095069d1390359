/*
 * Renders one frame, compressed or a test pattern, into output memory in a board mode's pixel
 * layout. RenderFrame checks the output size, splits the input into stripes, decodes them into
 * component planes, and combines those into RGB at one pixel per quad or at full size. Colour,
 * area scaling and pixel packing follow in that order, each step working on the picture left by
 * the one before. The codestream object belongs to the caller and is reopened for each stripe, so
 * two frames must not share it at the same time. Bad input and exceptions from the decoder both
 * come back as SV_ERROR_RENDER.
 */
#include "Render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Config.h"

#include "sv/sv.h"
#include "j2k/Codestream.h"
#include "j2k/TileDecoder.h"
#include "sv/SoftBoards.h"

namespace sv::soft {

namespace {

constexpr uint32_t kMaxStripes = 4;
// Entries per colour. The LUT holds three such tables back to back, 12288 values in all.
constexpr uint32_t kLutEntries = 4096;
// Working memory a frame may claim for its planes: ample for any camera frame, bounded for crafted ones.
constexpr uint64_t kMaxPlaneBytes = uint64_t(512) << 20;

uint32_t BigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One codestream of the frame; position and margins in component units.
struct Stripe {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t position = 0, top = 0, bottom = 0, left = 0, right = 0;
};

struct Payload {
    std::vector<Stripe> stripes;  // by position
    uint32_t width = 0;           // component units; 0 for a single codestream
    uint32_t height = 0;
};

bool ReadPayload(const uint8_t* data, uint64_t size, Payload& payload) {
    // FF 4F is the marker that starts a JPEG 2000 codestream, so the data is a single one without
    // a header. A header cannot be mistaken for it, as its first byte is a count of 1 to 4. The
    // width stays 0, which tells RenderFrame to take the size from the codestream.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x4F) {
        if (size > std::numeric_limits<uint32_t>::max()) return false;
        payload.stripes.push_back(Stripe{data, uint32_t(size)});
        return true;
    }
    if (size < 6) return false;
    const uint32_t count = data[0];
    if (count < 1 || count > kMaxStripes || data[1] != 0) return false;
    // The header counts full-size pixels, and a component has one sample for every two of them in
    // each direction: 4096 becomes 2048. Positions and margins are halved in the same way below.
    payload.width = BigEndian16(data + 2) / 2;
    payload.height = BigEndian16(data + 4) / 2;
    // Six header bytes and ten per entry come before the codestreams, so with two stripes the
    // first one starts at byte 26.
    uint64_t offset = 6 + 10ull * count;
    if (offset > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry holds the position in bytes 0 to 1, the length in 2 to 5, and the top, bottom,
        // left and right margins in one byte each.
        const uint8_t* e = data + 6 + 10 * i;
        Stripe s;
        s.position = BigEndian16(e) / 2;
        s.length = BigEndian32(e + 2);
        s.top = e[6] / 2;
        s.bottom = e[7] / 2;
        s.left = e[8] / 2;
        s.right = e[9] / 2;
        // offset never exceeds size, so the subtraction cannot wrap. The stripe only points into
        // data, which must therefore stay in place until decoding is done.
        if (s.length > size - offset) return false;
        s.data = data + offset;
        offset += s.length;
        payload.stripes.push_back(s);
    }
    // Sorting has to wait until here because the codestreams lie in entry order, and the offsets
    // above depend on that order.
    std::stable_sort(payload.stripes.begin(), payload.stripes.end(),
                     [](const Stripe& a, const Stripe& b) { return a.position < b.position; });
    // Exactly one stripe may sit at position 0, since DecodeStripes treats position 0 as the left
    // edge of the frame. The count check above ensures that there is a first stripe to look at.
    return payload.stripes[0].position == 0 && (count == 1 || payload.stripes[1].position != 0);
}

// 16-bit code of a float sample of nominal range -0.5 .. 0.5.
uint16_t Code(float f) {
    // -0.5 gives 0, 0.0 gives 32767 and 0.5 gives 65535. The limits are tested before the cast
    // because converting an out-of-range float to an integer is undefined, and the negated
    // comparison also sends NaN to 0.
    const float v = (f + 0.5f) * 65535.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return uint16_t(v);
}

uint16_t Clamp16(int32_t v) { return uint16_t(std::clamp(v, 0, 65535)); }

// NaN and negative values give 0, and 2.7 with a limit of 255 gives 2. The comparison is made in
// double because a float cannot hold the largest uint32_t exactly.
uint32_t FloorClamped(float v, uint32_t limit) {
    const double f = std::floor(double(v));
    if (!(f > 0.0)) return 0;
    return f >= double(limit) ? limit : uint32_t(f);
}

// Component planes of the frame at a discard level: `components` planes of width x height 16-bit codes.
struct Planes {
    uint32_t width = 0, height = 0, components = 0;
    std::vector<uint16_t> samples;
    uint16_t* Plane(uint32_t c) { return samples.data() + uint64_t(c) * width * height; }
};

// Decodes every stripe at `discard` levels into the planes, each stripe's visible part in its place.
bool DecodeStripes(j2k::Codestream& cs, const Payload& payload, uint32_t frameWidth, uint32_t discard, Planes& planes) {
    // Each discarded level halves the size, so 2 levels give a scale of 0.25.
    const float scale = std::ldexp(1.0f, -int(discard));
    const uint32_t l0 = payload.stripes[0].left;
    for (const Stripe& s : payload.stripes) {
        cs.open(s.data, s.length);
        cs.restrict({0, 0, 0, 0});
        // The full width has to be read before the second restrict applies the discard levels; the
        // margin sums below need both sizes.
        const uint32_t cw = cs.componentRect(0).width();
        cs.restrict({0, planes.components, discard, 0});
        const j2k::Rect area = cs.componentRect(0);
        const uint32_t reducedWidth = cw >> discard;
        // Margins and position at the decoded level; the right margin takes up what rounding lost.
        const uint32_t top = FloorClamped(float(s.top) * scale + 0.5f, 255);
        const float leftExact = float(s.left) * scale;
        const uint32_t left = FloorClamped(leftExact, 255);
        // Example at one level with cw 1001, left 5 and right 4: the halved width loses 0.5, the
        // left margin 2.5 became 2 and lost 0.5, and the right margin is 2, so right is 3. In an
        // area 501 wide, columns 2 to 497 remain, which is 496, half of the 992 visible at full
        // size.
        const uint32_t right = FloorClamped(
            (float(cw) * scale - float(reducedWidth)) + (leftExact - float(left)) + float(s.right) * scale, 255);
        uint64_t position = 0;
        if (s.position != 0) {
            // A later stripe's position is measured from the first stripe's column 0, so that
            // stripe's left margin is taken off. With position 1000, l0 8 and one level, this
            // gives 500 - 4 = 496.
            position = FloorClamped(float(s.position) * scale - std::floor(float(l0) * scale),
                                    std::numeric_limits<uint32_t>::max());
        }
        (void)frameWidth;
        const j2k::TileRange tiles = cs.validTiles();
        for (uint32_t ty = 0; ty < tiles.down; ++ty) {
            for (uint32_t tx = 0; tx < tiles.across; ++tx) {
                j2k::TileDecoder tile(cs, {tiles.first.x + tx, tiles.first.y + ty}, j2k::SampleFormat::float32);
                const j2k::Rect r = tile.rect(0);
                for (uint32_t c = 1; c < planes.components; ++c) {
                    // The loops below take their bounds and offsets from component 0, so the other
                    // planes must have the same tile size.
                    if (tile.rect(c).width() != r.width() || tile.rect(c).height() != r.height()) return false;
                }
                for (uint32_t y = 0; y < r.height(); ++y) {
                    // Signed, so that rows within the top margin come out negative and are
                    // skipped. Rows of the bottom margin fall at or beyond the plane height and
                    // are skipped too.
                    const int64_t row = int64_t(r.y0 - area.y0) + y - int64_t(top);
                    if (row < 0 || row >= int64_t(planes.height)) continue;
                    for (uint32_t c = 0; c < planes.components; ++c) {
                        const float* line = tile.rowFloat(c, y);
                        uint16_t* out = planes.Plane(c) + uint64_t(row) * planes.width;
                        for (uint32_t i = 0; i < r.width(); ++i) {
                            const uint64_t column = uint64_t(r.x0 - area.x0) + i;
                            if (column < left || column + right >= area.width()) continue;
                            // The first stripe drops its left margin to start at 0. Later ones add
                            // the column with its margin included, because their position refers
                            // to the codestream's own column 0.
                            const uint64_t x = s.position == 0 ? column - left : position + column;
                            // Rounding at reduced levels, or a stripe wider than the frame, can
                            // reach past the last column, so the write is clipped.
                            if (x < planes.width) out[x] = Code(line[i]);
                        }
                    }
                }
            }
        }
        // The tile decoders above are scoped to the loop body, so none of them still refers to the
        // codestream when it is closed.
        cs.close();
    }
    return true;
}

// An RGB picture of 16-bit codes (or output values), three samples per pixel.
struct Rgb {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> samples;
};

// One pixel per quad: green from the first green, red and blue from their differences.
Rgb PixelPerQuad(Planes& p) {
    Rgb out{p.width, p.height, std::vector<uint16_t>(uint64_t(p.width) * p.height * 3)};
    const uint16_t* g = p.Plane(0);
    const uint16_t* bd = p.Plane(1);
    const uint16_t* rd = p.Plane(2);
    for (uint64_t i = 0; i < uint64_t(p.width) * p.height; ++i) {
        // The differences are centred on 32768 and stored at half scale, hence red = green + 2 *
        // (rd - 32768). With green 20000 and rd 30000 this is 20000 + 60000 - 65536 = 14464; an rd
        // of 32768 gives red equal to green.
        out.samples[3 * i] = Clamp16(int32_t(g[i]) + 2 * int32_t(rd[i]) - 65536);
        out.samples[3 * i + 1] = g[i];
        out.samples[3 * i + 2] = Clamp16(int32_t(g[i]) + 2 * int32_t(bd[i]) - 65536);
    }
    return out;
}

// The full mosaic (green, red on even rows; blue, green on odd rows) debayered bilinearly.
Rgb Bilinear(Planes& p) {
    const int64_t W = int64_t(p.width) * 2, H = int64_t(p.height) * 2;
    std::vector<uint16_t> mosaic(uint64_t(W * H));
    const uint16_t* g1 = p.Plane(0);
    const uint16_t* bd = p.Plane(1);
    const uint16_t* rd = p.Plane(2);
    const uint16_t* g2 = p.Plane(3);
    for (int64_t y = 0; y < int64_t(p.height); ++y) {
        for (int64_t x = 0; x < int64_t(p.width); ++x) {
            const uint64_t i = uint64_t(y) * p.width + uint64_t(x);
            // The differences are taken against the mean of both greens here. With greens 20000
            // and 20200 and rd 33000, red is 20100 + 66000 - 65536 = 20564.
            const int32_t g = (int32_t(g1[i]) + int32_t(g2[i])) / 2;
            mosaic[uint64_t((2 * y) * W + 2 * x)] = g1[i];
            mosaic[uint64_t((2 * y) * W + 2 * x + 1)] = Clamp16(g + 2 * int32_t(rd[i]) - 65536);
            mosaic[uint64_t((2 * y + 1) * W + 2 * x)] = Clamp16(g + 2 * int32_t(bd[i]) - 65536);
            mosaic[uint64_t((2 * y + 1) * W + 2 * x + 1)] = g2[i];
        }
    }
    // Reflection at the edges keeps each neighbour's colour.
    auto at = [&](int64_t x, int64_t y) -> int32_t {
        // Column -1 reads column 1, and column W reads W - 2. Both keep their parity because W is
        // even, and W and H are at least 2, so one reflection is enough for the one-pixel reach
        // used below.
        if (x < 0) x = -x;
        if (x >= W) x = 2 * W - 2 - x;
        if (y < 0) y = -y;
        if (y >= H) y = 2 * H - 2 - y;
        return mosaic[uint64_t(y * W + x)];
    };
    Rgb out{uint32_t(W), uint32_t(H), std::vector<uint16_t>(uint64_t(W * H) * 3)};
    for (int64_t y = 0; y < H; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            const int32_t m = at(x, y);
            // At a red or blue pixel, cross averages the four greens beside it and diagonal the
            // four pixels of the opposite colour. At a green pixel, across and down each average
            // the two neighbours of one colour. The added 2 or 1 rounds to nearest.
            const int32_t cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) / 4;
            const int32_t diagonal =
                (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) / 4;
            const int32_t across = (at(x - 1, y) + at(x + 1, y) + 1) / 2;
            const int32_t down = (at(x, y - 1) + at(x, y + 1) + 1) / 2;
            int32_t r, g, b;
            const bool oddX = (x & 1) != 0, oddY = (y & 1) != 0;
            if (oddX == oddY) {  // green: red beside it on even rows, above and below on odd rows
                g = m;
                r = oddY ? down : across;
                b = oddY ? across : down;
            } else if (oddX) {  // red
                r = m;
                g = cross;
                b = diagonal;
            } else {  // blue
                b = m;
                g = cross;
                r = diagonal;
            }
            uint16_t* o = out.samples.data() + uint64_t(y * W + x) * 3;
            o[0] = uint16_t(r);
            o[1] = uint16_t(g);
            o[2] = uint16_t(b);
        }
    }
    return out;
}

// Square law, matrix and 1-D LUT: codes to 16-bit output values, in place.
void Colour(Rgb& picture, const sv_matrix_record& m, const uint32_t* lut) {
    // Never destroyed: board threads left running at exit may still read it.
    static const std::array<float, 65536> square = [] {
        std::array<float, 65536> t{};
        // One entry for each possible 16-bit code, so a sample can index the table without a range
        // check. Code 32768 gives about 0.25.
        for (uint32_t i = 0; i < 65536; ++i) {
            const double v = double(i) / 65535.0;
            t[i] = float(v * v);
        }
        return t;
    }();
    // Three rows of four, with the offset as the last of each row: colour c uses k[4c] to k[4c +
    // 3].
    float k[12];
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j) k[4 * c + j] = float(m.coefficients[3 * c + j]);
        k[4 * c + 3] = float(m.offsets[c]);
    }
    const uint64_t pixels = uint64_t(picture.width) * picture.height;
    for (uint64_t i = 0; i < pixels; ++i) {
        uint16_t* p = picture.samples.data() + 3 * i;
        // All three inputs are read before the loop writes p, since the result replaces them in
        // place.
        const float r = square[p[0]], g = square[p[1]], b = square[p[2]];
        for (int c = 0; c < 3; ++c) {
            float v = k[4 * c] * r + k[4 * c + 1] * g + k[4 * c + 2] * b + k[4 * c + 3];
            // Keeps the LUT index within the table; the negated comparison turns NaN into 0.
            v = !(v > 0.0f) ? 0.0f : std::min(v, 1.0f);
            float out;
            if (lut != nullptr) {
                const uint32_t* table = lut + uint64_t(c) * kLutEntries;
                const float x = v * float(kLutEntries - 1);
                // v = 0.5 gives x = 2047.5, so the result lies halfway between entries 2047 and
                // 2048. At v = 1, j is 4095 and the last entry serves as its own neighbour.
                // Entries are 32 bits wide and are capped to the output range before mixing.
                const uint32_t j = std::min(uint32_t(x), kLutEntries - 1);
                const float a = float(std::min<uint32_t>(table[j], 65535));
                const float next = float(std::min<uint32_t>(table[std::min(j + 1, kLutEntries - 1)], 65535));
                out = a + (next - a) * (x - float(j));
            } else {
                out = v * 65535.0f;
            }
            p[c] = uint16_t(std::clamp(out, 0.0f, 65535.0f));
        }
    }
}

// Source indexes and weights of each destination sample of an area (box) resize.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<std::vector<float>> weights;
};

// Going from 3 samples to 2, step is 1.5: the first output covers 0 to 1.5 with weights 2/3 and
// 1/3 on samples 0 and 1, and the second covers 1.5 to 3 with 1/3 and 2/3 on samples 1 and 2. Each
// set of weights sums to 1 apart from rounding, so a flat area keeps its value.
Taps AreaTaps(uint32_t from, uint32_t to) {
    Taps t;
    const double step = double(from) / double(to);
    for (uint32_t i = 0; i < to; ++i) {
        const double a = i * step, b = (i + 1) * step;
        const uint32_t s0 = uint32_t(std::floor(a));
        // Limited to `from` because rounding can put the last end slightly past the final sample,
        // and ceil would then add an index outside the picture.
        const uint32_t s1 = std::min(from, uint32_t(std::ceil(b)));
        std::vector<float> w;
        for (uint32_t s = s0; s < s1; ++s) {
            w.push_back(float((std::min(b, double(s + 1)) - std::max(a, double(s))) / step));
        }
        t.first.push_back(s0);
        t.weights.push_back(std::move(w));
    }
    return t;
}

Rgb AreaScale(const Rgb& in, uint32_t width, uint32_t height) {
    if (in.width == width && in.height == height) return in;
    const Taps across = AreaTaps(in.width, width), down = AreaTaps(in.height, height);
    // Columns are resized first and rows second. The result in between stays in float so that
    // values are rounded only once, at the end.
    std::vector<float> rows(uint64_t(in.height) * width * 3);
    for (uint32_t y = 0; y < in.height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0, 0, 0};
            for (size_t k = 0; k < across.weights[x].size(); ++k) {
                const uint16_t* p = in.samples.data() + (uint64_t(y) * in.width + across.first[x] + k) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += across.weights[x][k] * float(p[c]);
            }
            for (int c = 0; c < 3; ++c) rows[(uint64_t(y) * width + x) * 3 + c] = sum[c];
        }
    }
    Rgb out{width, height, std::vector<uint16_t>(uint64_t(width) * height * 3)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0, 0, 0};
            for (size_t k = 0; k < down.weights[y].size(); ++k) {
                const float* p = rows.data() + ((uint64_t(down.first[y]) + k) * width + x) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += down.weights[y][k] * p[c];
            }
            for (int c = 0; c < 3; ++c) {
                out.samples[(uint64_t(y) * width + x) * 3 + c] = uint16_t(std::clamp(sum[c] + 0.5f, 0.0f, 65535.0f));
            }
        }
    }
    return out;
}

// Rounds down, so only 65535 reaches full: at 255, 65534 gives 254. The largest product used here,
// 65535 * 4095, fits in 32 bits.
uint32_t Scaled(uint16_t v, uint32_t full) { return uint32_t(v) * full / 65535u; }

// Writes one pixel (16-bit R, G, B) at column x of a row of the mode's layout.
void PutPixel(uint8_t* row, uint32_t mode, uint32_t x, const uint16_t rgb[3]) {
    switch (mode) {
    case SV_MODE_BGRA8:
    case SV_MODE_BGRA8_FLIPPED: {
        uint8_t* p = row + 4ull * x;
        p[0] = uint8_t(Scaled(rgb[2], 255));
        p[1] = uint8_t(Scaled(rgb[1], 255));
        p[2] = uint8_t(Scaled(rgb[0], 255));
        p[3] = 255;
        break;
    }
    case SV_MODE_BGR8: {
        uint8_t* p = row + 3ull * x;
        p[0] = uint8_t(Scaled(rgb[2], 255));
        p[1] = uint8_t(Scaled(rgb[1], 255));
        p[2] = uint8_t(Scaled(rgb[0], 255));
        break;
    }
    case SV_MODE_RGB16: std::memcpy(row + 6ull * x, rgb, 6); break;
    case SV_MODE_DPX10: {
        // Ten bits each at shifts 22, 12 and 2, leaving the lowest two bits zero. The word is
        // stored most significant byte first whatever the host order: pure full red becomes FF C0
        // 00 00.
        const uint32_t w = (Scaled(rgb[0], 1023) << 22) | (Scaled(rgb[1], 1023) << 12) | (Scaled(rgb[2], 1023) << 2);
        uint8_t* p = row + 4ull * x;
        p[0] = uint8_t(w >> 24);
        p[1] = uint8_t(w >> 16);
        p[2] = uint8_t(w >> 8);
        p[3] = uint8_t(w);
        break;
    }
    case SV_MODE_RGB12: {
        // Pairs: B0 G0 R0 B1 G1 R1 as 12-bit values, most significant bits first.
        uint8_t* p = row + 9ull * (x / 2) + ((x & 1) ? 4 : 0);
        const uint32_t b = Scaled(rgb[2], 4095), g = Scaled(rgb[1], 4095), r = Scaled(rgb[0], 4095);
        // A pixel takes 36 bits, or four and a half bytes, so both pixels of a pair share the
        // fifth byte. For x = 3, p is at 9 + 4 = 13, the shared byte of the second pair.
        if ((x & 1) == 0) {
            p[0] = uint8_t(b >> 4);
            p[1] = uint8_t(((b & 15) << 4) | (g >> 8));
            p[2] = uint8_t(g);
            p[3] = uint8_t(r >> 4);
            // Keeps the low half, which belongs to the odd pixel; the odd branch keeps the high
            // half in turn. The two can therefore be written in either order.
            p[4] = uint8_t(((r & 15) << 4) | (p[4] & 15));
        } else {
            p[0] = uint8_t((p[0] & 0xF0) | (b >> 8));
            p[1] = uint8_t(b);
            p[2] = uint8_t(g >> 4);
            p[3] = uint8_t(((g & 15) << 4) | (r >> 8));
            p[4] = uint8_t(r);
        }
        break;
    }
    }
}

void RenderInto(const RenderChain& chain, const Rgb* picture) {
    const uint64_t rowBytes = ModeRowBytes(chain.mode, chain.outputWidth);
    // Rows in this mode hold whole pairs only, so an odd last column would land beyond the row
    // size that ModeRowBytes gives.
    const uint32_t pixels = chain.mode == SV_MODE_RGB12 ? chain.outputWidth / 2 * 2 : chain.outputWidth;
    const uint16_t black[3] = {0, 0, 0};
    for (uint32_t y = 0; y < chain.outputHeight; ++y) {
        // The flipped mode stores the bottom row first: with 1080 rows, picture row 0 goes to
        // memory row 1079.
        const uint32_t memoryRow = chain.mode == SV_MODE_BGRA8_FLIPPED ? chain.outputHeight - 1 - y : y;
        uint8_t* row = chain.output + uint64_t(memoryRow) * rowBytes;
        for (uint32_t x = 0; x < pixels; ++x) {
            if (picture == nullptr) {
                const uint16_t v[3] = {PatternValue(x, y, 0), PatternValue(x, y, 1), PatternValue(x, y, 2)};
                PutPixel(row, chain.mode, x, v);
            } else if (x < picture->width && y < picture->height) {
                PutPixel(row, chain.mode, x, picture->samples.data() + (uint64_t(y) * picture->width + x) * 3);
            } else {
                PutPixel(row, chain.mode, x, black);
            }
        }
    }
}

}  // namespace

// Asks with a width of 2 because the 12-bit mode has 0 bytes for a single pixel and would seem
// unsupported.
bool IsRenderMode(uint32_t mode) { return ModeRowBytes(mode, 2) != 0; }

int RenderFrame(j2k::Codestream& cs, const RenderChain& chain) {
    const uint64_t rowBytes = ModeRowBytes(chain.mode, chain.outputWidth);
    // A rowBytes of 0 covers both an unknown mode and a zero width.
    if (rowBytes == 0 || chain.output == nullptr || rowBytes * chain.outputHeight > chain.outputSize) {
        return SV_ERROR_RENDER;
    }
    // Comes before any look at the compressed data, so a pattern frame needs no input.
    if (chain.pattern) {
        RenderInto(chain, nullptr);
        return SV_OK;
    }
    try {
        Payload payload;
        if (chain.compressed == nullptr || !ReadPayload(chain.compressed, chain.compressedSize, payload)) {
            return SV_ERROR_RENDER;
        }
        // Frame size in component units and the smallest number of levels of any codestream.
        uint32_t levels = 255;
        uint32_t w = payload.width, h = payload.height;
        for (const Stripe& s : payload.stripes) {
            cs.open(s.data, s.length);
            // The full-size path reads a fourth plane for the second green, and the size to be
            // rendered is not yet known here.
            if (cs.componentCount() < 4) return SV_ERROR_RENDER;
            levels = std::min(levels, cs.minDecompositionLevels());
            const j2k::Rect r = cs.componentRect(0);
            if (payload.stripes.size() == 1 && w == 0) {
                w = r.width();
                h = r.height();
            }
            // The first test keeps the unsigned subtraction in the second from wrapping. Each
            // stripe must show exactly the frame's height, and its side margins must leave at
            // least one column.
            if (r.height() < s.top + s.bottom || r.height() - s.top - s.bottom != h || s.left + s.right >= r.width()) {
                return SV_ERROR_RENDER;
            }
            cs.close();
        }
        // A scale of 0 means natural size, which is twice the component size because each
        // component sample stands for a 2 x 2 quad.
        const uint32_t sw = chain.scaleWidth != 0 ? chain.scaleWidth : 2 * w;
        const uint32_t sh = chain.scaleHeight != 0 ? chain.scaleHeight : 2 * h;
        // Nothing is enlarged beyond natural size, so AreaScale only ever shrinks or copies here.
        if (w == 0 || h == 0 || sw > 2 * w || sh > 2 * h) return SV_ERROR_RENDER;
        // Full-size debayer when one pixel per quad is not enough; else the deepest level still as large.
        const bool full = sw > w || sh > h;
        uint32_t discard = 0;
        // With w 2048 and h 1080, a target of 960 x 506 stops at one level: 1024 x 540 is still
        // large enough, but 512 is narrower than 960. The first test keeps the discard below the
        // smallest level count of the stripes, so 5 levels allow at most 4.
        while (!full && discard + 1 < levels && (w >> (discard + 1)) >= sw && (h >> (discard + 1)) >= sh) {
            ++discard;
        }
        Planes planes;
        planes.width = w >> discard;
        planes.height = h >> discard;
        planes.components = full ? 4 : 3;
        // Checked before allocating, at two bytes per code: 2048 x 1080 with four planes needs
        // 17694720 bytes.
        if (uint64_t(planes.width) * planes.height * planes.components * 2 > kMaxPlaneBytes) return SV_ERROR_RENDER;
        // Columns that no stripe covers keep code 0, which becomes 0 in all three channels before
        // Colour.
        planes.samples.assign(uint64_t(planes.width) * planes.height * planes.components, 0);
        if (!DecodeStripes(cs, payload, w, discard, planes)) return SV_ERROR_RENDER;
        Rgb picture = full ? Bilinear(planes) : PixelPerQuad(planes);
        planes.samples = {};
        Colour(picture, chain.matrix, chain.lut);
        // Scaling follows Colour, so it averages finished output values rather than the codes from
        // the decoder.
        const Rgb scaled = AreaScale(picture, sw, sh);
        RenderInto(chain, &scaled);
        return SV_OK;
    } catch (...) {
        // An exception can arrive while a stripe is open, so the codestream is closed before the
        // failure is returned. Failed allocations of the picture buffers end here too.
        cs.close();
        return SV_ERROR_RENDER;
    }
}

}  // namespace sv::soft
