/*
 * Paints a synthetic test picture once, in linear light, and hands out frames that differ only in
 * the position of a moving disc. The Scene constructor picks a drawing function by kind, or for
 * Composite lays several out in bands, and keeps the result in still_ and the areas of known
 * colour in patches_. Render copies still_ and lets DrawDisc paint into lane_, so a frame depends
 * on the spec and its number alone and frames can be made in any order. Rectangles are half-open,
 * with x1 and y1 outside.
 */
#include "gen/Scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gen/Random.h"

namespace v3atest::gen {

namespace {

constexpr int32_t kMaxSide = 65536;
constexpr double kPi = 3.14159265358979323846;
// Keeps the scene's noise apart from other users of the same seed.
constexpr uint64_t kNoiseStream = 0x5C3E5EED0001ull;

constexpr Rgb kSurround{0.01f, 0.01f, 0.01f};
constexpr Rgb kLaneBackground{0.05f, 0.05f, 0.05f};
constexpr Rgb kDisc{0.8f, 0.35f, 0.05f};

Rgb Grey(float v) { return {v, v, v}; }

// There is no bounds check here or in Pixel, so callers must pass positions inside the image.
void Put(RgbImage& img, int32_t x, int32_t y, Rgb c) {
    float* p = img.Pixel(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void Fill(RgbImage& img, Rect r, Rgb c) {
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) Put(img, x, y, c);
}

// Part of a rectangle given in thousandths of its width and height.
Rect Sub(Rect r, int ax0, int ay0, int ax1, int ay1) {
    // Rounds down, and the same thousandth gives the same edge for both neighbours, so adjoining
    // parts neither overlap nor leave a gap. With a height of 1080, 360 thousandths end one band
    // and start the next at row 388.
    auto at = [](int32_t lo, int32_t len, int permille) { return int32_t(lo + int64_t(len) * permille / 1000); };
    return {at(r.x0, r.Width(), ax0), at(r.y0, r.Height(), ay0), at(r.x0, r.Width(), ax1), at(r.y0, r.Height(), ay1)};
}

// The i-th of n equal slices of [lo, lo + len).
int32_t SliceEdge(int32_t lo, int32_t len, int i, int n) { return int32_t(lo + int64_t(len) * i / n); }

// Empty rectangles, as very small images produce, are left out, so a listed patch has at least one
// pixel.
void AddPatch(std::vector<Patch>& patches, std::string name, Rect r, Rgb c) {
    if (!r.Empty()) patches.push_back({std::move(name), r, c});
}

void DrawChart(RgbImage& img, Rect area, std::vector<Patch>& patches) {
    Fill(img, area, kSurround);
    for (int row = 0; row < kChartRows; ++row) {
        for (int col = 0; col < kChartColumns; ++col) {
            // Both edges come from SliceEdge, so the remainder of the division is spread over the
            // cells: 10 pixels in 4 slices have edges at 0, 2, 5, 7 and 10.
            Rect cell{SliceEdge(area.x0, area.Width(), col, kChartColumns),
                      SliceEdge(area.y0, area.Height(), row, kChartRows),
                      SliceEdge(area.x0, area.Width(), col + 1, kChartColumns),
                      SliceEdge(area.y0, area.Height(), row + 1, kChartRows)};
            // An eighth of the cell stays as surround on each side: a cell 80 wide holds a patch
            // 60 wide. Cells under 8 pixels get no gap and their patches touch.
            const int32_t gapX = cell.Width() / 8;
            const int32_t gapY = cell.Height() / 8;
            const Rect patch{cell.x0 + gapX, cell.y0 + gapY, cell.x1 - gapX, cell.y1 - gapY};
            const int index = row * kChartColumns + col;
            const Rgb colour = ChartLinear(index);
            Fill(img, patch, colour);
            AddPatch(patches, ChartColours()[size_t(index)].name, patch, colour);
        }
    }
}

void DrawWedge(RgbImage& img, Rect area, std::vector<Patch>& patches) {
    for (int step = 0; step < kWedgeSteps; ++step) {
        const Rect r{SliceEdge(area.x0, area.Width(), step, kWedgeSteps), area.y0,
                     SliceEdge(area.x0, area.Width(), step + 1, kWedgeSteps), area.y1};
        Fill(img, r, Grey(WedgeValue(step)));
        AddPatch(patches, "wedge " + std::to_string(step), r, Grey(WedgeValue(step)));
    }
}

// Neutral, red, green and blue ramps from 0 at the left to 1 at the right.
void DrawRamps(RgbImage& img, Rect area) {
    for (int band = 0; band < 4; ++band) {
        const int32_t y0 = SliceEdge(area.y0, area.Height(), band, 4);
        const int32_t y1 = SliceEdge(area.y0, area.Height(), band + 1, 4);
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = area.x0; x < area.x1; ++x) {
                // Sampled at pixel centres, so a ramp 4 pixels wide reads 0.125, 0.375, 0.625 and
                // 0.875, and the ends stay half a step short of 0 and 1. An empty area never gets
                // here, so the width is not 0.
                const float t = (float(x - area.x0) + 0.5f) / float(area.Width());
                Rgb c = band == 0 ? Grey(t) : Rgb{};
                if (band == 1) c.r = t;
                if (band == 2) c.g = t;
                if (band == 3) c.b = t;
                Put(img, x, y, c);
            }
        }
    }
}

constexpr int32_t kBarWidths[4] = {8, 4, 2, 1};

// The left third holds vertical bars, the middle a slanted edge and the right third horizontal
// bars. Each bar area is split into four groups, one for each entry of kBarWidths in pixels. Bars
// count from the edge of their own group, so each group starts bright: at width 8, pixels 0 to 7
// are bright and 8 to 15 dark.
void DrawEdges(RgbImage& img, Rect area) {
    const Rect vertical = Sub(area, 0, 0, 333, 1000);
    const Rect slanted = Sub(area, 333, 0, 667, 1000);
    const Rect horizontal = Sub(area, 667, 0, 1000, 1000);
    for (int g = 0; g < 4; ++g) {
        const int32_t gx0 = SliceEdge(vertical.x0, vertical.Width(), g, 4);
        const int32_t gx1 = SliceEdge(vertical.x0, vertical.Width(), g + 1, 4);
        for (int32_t y = vertical.y0; y < vertical.y1; ++y)
            for (int32_t x = gx0; x < gx1; ++x) Put(img, x, y, Grey(((x - gx0) / kBarWidths[g]) % 2 ? kDark : kBright));
        const int32_t gy0 = SliceEdge(horizontal.y0, horizontal.Height(), g, 4);
        const int32_t gy1 = SliceEdge(horizontal.y0, horizontal.Height(), g + 1, 4);
        for (int32_t y = gy0; y < gy1; ++y)
            for (int32_t x = horizontal.x0; x < horizontal.x1; ++x)
                Put(img, x, y, Grey(((y - gy0) / kBarWidths[g]) % 2 ? kDark : kBright));
    }
    // Bright right of a line through the centre, five degrees off vertical.
    const double cx = 0.5 * (slanted.x0 + slanted.x1);
    const double cy = 0.5 * (slanted.y0 + slanted.y1);
    // The tangent is about 0.0875, so the edge moves 8.75 pixels to the right over 100 rows
    // downwards. Each pixel is decided by its centre and is fully bright or fully dark, with no
    // blending along the edge.
    const double slope = std::tan(5.0 * kPi / 180.0);
    for (int32_t y = slanted.y0; y < slanted.y1; ++y) {
        for (int32_t x = slanted.x0; x < slanted.x1; ++x) {
            const double d = (x + 0.5 - cx) - (y + 0.5 - cy) * slope;
            Put(img, x, y, Grey(d >= 0 ? kBright : kDark));
        }
    }
}

// Circular zone plate whose local frequency reaches half a cycle per pixel at its rim; mid grey outside.
void DrawZonePlate(RgbImage& img, Rect area) {
    Fill(img, area, Grey(kMidGrey));
    const double radius = 0.5 * std::min(area.Width(), area.Height());
    // The radius is a divisor in the phase below, so an empty area stops here.
    if (radius <= 0) return;
    const double cx = 0.5 * (area.x0 + area.x1);
    const double cy = 0.5 * (area.y0 + area.y1);
    const double mid = 0.5 * (kDark + kBright);
    const double swing = 0.5 * (kBright - kDark);
    for (int32_t y = area.y0; y < area.y1; ++y) {
        for (int32_t x = area.x0; x < area.x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double r2 = dx * dx + dy * dy;
            if (r2 > radius * radius) continue;
            // The phase pi * r^2 / (2 * radius) grows by pi * r / radius per pixel. At the rim
            // that is pi, or half a cycle, the finest pattern the pixel grid can hold. The centre
            // has phase 0 and is bright.
            Put(img, x, y, Grey(float(mid + swing * std::cos(kPi * r2 / (2.0 * radius)))));
        }
    }
}

// Sector star of 36 bright and 36 dark spokes; mid grey outside its circle.
void DrawStar(RgbImage& img, Rect area) {
    Fill(img, area, Grey(kMidGrey));
    const double radius = 0.5 * std::min(area.Width(), area.Height());
    const double cx = 0.5 * (area.x0 + area.x1);
    const double cy = 0.5 * (area.y0 + area.y1);
    for (int32_t y = area.y0; y < area.y1; ++y) {
        for (int32_t x = area.x0; x < area.x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            // The sine has 36 periods around the circle, so each spoke spans 5 degrees: 0 to 5 is
            // bright, 5 to 10 dark. No division by the radius takes place, so an empty area needs
            // no early return.
            Put(img, x, y, Grey(std::sin(36.0 * std::atan2(dy, dx)) >= 0 ? kBright : kDark));
        }
    }
}

// Mid grey with independent Gaussian noise of 35 % per channel, from the seed and the pixel's position.
void DrawNoise(RgbImage& img, Rect area, uint64_t seed) {
    // The seed is mixed with the stream constant once; each sample then hashes its x, y and
    // channel. The coordinates are those of the whole image, so a pixel keeps its noise when the
    // area around it changes.
    const uint64_t stream = Hash(seed, kNoiseStream);
    for (int32_t y = area.y0; y < area.y1; ++y) {
        for (int32_t x = area.x0; x < area.x1; ++x) {
            float* p = img.Pixel(x, y);
            // Gaussian reaches about -3.46, which would give 1 - 1.21 and so negative light; the
            // lower limit turns such samples into black.
            for (int c = 0; c < 3; ++c)
                p[c] = kMidGrey *
                       std::max(0.0f, 1.0f + 0.35f * Gaussian(Hash(stream, uint64_t(x), uint64_t(y), uint64_t(c))));
        }
    }
}

// Places the disc from the frame number alone, with no state kept between frames. In a lane 960 by
// 100 the radius is 40, the span 880 and the speed 20 pixels per frame. The disc touches the right
// end at frame 44 and is back at the left at frame 88.
void DrawDisc(RgbImage& img, Rect lane, uint32_t frame) {
    if (lane.Empty()) return;
    const double radius = std::max(1.0, 0.4 * lane.Height());
    const double cy = 0.5 * (lane.y0 + lane.y1);
    const int64_t span = std::max<int64_t>(0, int64_t(lane.Width() - 2 * radius));
    // Without the lower limit, lanes narrower than 48 pixels would have speed 0 and a still disc.
    const int64_t speed = std::max<int64_t>(1, lane.Width() / 48);
    // Stays in the middle when the lane is too short for the disc to travel.
    double cx = 0.5 * (lane.x0 + lane.x1);
    if (span > 0) {
        // Back and forth across the lane.
        const int64_t p = int64_t(frame) * speed % (2 * span);
        cx = lane.x0 + radius + double(p <= span ? p : 2 * span - p);
    }
    // Only the box around the disc is visited, clipped to the lane so that the still picture
    // around it is untouched.
    const int32_t y0 = std::max<int32_t>(lane.y0, int32_t(std::floor(cy - radius)));
    const int32_t y1 = std::min<int32_t>(lane.y1, int32_t(std::ceil(cy + radius)) + 1);
    const int32_t x0 = std::max<int32_t>(lane.x0, int32_t(std::floor(cx - radius)));
    const int32_t x1 = std::min<int32_t>(lane.x1, int32_t(std::ceil(cx + radius)) + 1);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) Put(img, x, y, kDisc);
        }
    }
}

}  // namespace

Scene::Scene(const SceneSpec& spec) : spec_(spec) {
    // Checked before the image is allocated, since a negative side would turn into a huge size.
    // Zero sides pass and give an empty picture.
    if (spec.width < 0 || spec.height < 0 || spec.width > kMaxSide || spec.height > kMaxSide)
        throw std::invalid_argument("scene size out of range");
    still_ = RgbImage(spec.width, spec.height);
    const Rect frame{0, 0, spec.width, spec.height};
    switch (spec.kind) {
    case SceneKind::Flat:
        Fill(still_, frame, spec.flat);
        AddPatch(patches_, "flat", frame, spec.flat);
        break;
    case SceneKind::Chart: DrawChart(still_, frame, patches_); break;
    case SceneKind::GreyWedge: DrawWedge(still_, frame, patches_); break;
    case SceneKind::Ramps: DrawRamps(still_, frame); break;
    case SceneKind::Edges: DrawEdges(still_, frame); break;
    case SceneKind::ZonePlate: DrawZonePlate(still_, frame); break;
    case SceneKind::Star: DrawStar(still_, frame); break;
    case SceneKind::Noise: DrawNoise(still_, frame, spec.seed); break;
    // The bands follow each other at 360, 460, 620, 760 and 880 thousandths of the height and
    // together cover the frame. Patches are listed in drawing order: chart, wedge, flat.
    case SceneKind::Composite: {
        DrawChart(still_, Sub(frame, 0, 0, 500, 360), patches_);
        DrawZonePlate(still_, Sub(frame, 500, 0, 750, 360));
        DrawStar(still_, Sub(frame, 750, 0, 1000, 360));
        DrawWedge(still_, Sub(frame, 0, 360, 1000, 460), patches_);
        DrawRamps(still_, Sub(frame, 0, 460, 1000, 620));
        DrawEdges(still_, Sub(frame, 0, 620, 1000, 760));
        const Rect flat = Sub(frame, 0, 760, 500, 880);
        Fill(still_, flat, Grey(kMidGrey));
        AddPatch(patches_, "flat", flat, Grey(kMidGrey));
        DrawNoise(still_, Sub(frame, 500, 760, 1000, 880), spec.seed);
        // This is the only case that sets the lane, and its background belongs to the still
        // picture, so copying that picture also clears the disc.
        lane_ = Sub(frame, 0, 880, 1000, 1000);
        Fill(still_, lane_, kLaneBackground);
        break;
    }
    }
}

void Scene::Render(uint32_t frame, RgbImage& out) const {
    // The full copy must come first: it sets the size of out and removes whatever an earlier frame
    // left there. Passing the same image again lets its storage be reused.
    out = still_;
    DrawDisc(out, lane_, frame);
}

RgbImage Scene::Render(uint32_t frame) const {
    RgbImage out;
    Render(frame, out);
    return out;
}

}  // namespace v3atest::gen
