#include "SceneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace apitest {

using namespace D3UZIR;
namespace gen = v3atest::gen;

gen::Scene SceneOf(const gen::ClipSpec& spec) {
    gen::SceneSpec s = spec.scene;
    s.width = int32_t(spec.width);
    s.height = int32_t(spec.height);
    s.seed = spec.seed;
    return gen::Scene(s);
}

const gen::Patch& PatchNamed(const gen::Scene& scene, const std::string& name) {
    for (const gen::Patch& p : scene.Patches()) {
        if (p.name == name) return p;
    }
    throw std::invalid_argument("no patch " + name);
}

gen::Rect InsideAtScale(const gen::Rect& rect, uint32_t shift, int32_t inset) {
    const int32_t scale = 1 << shift;
    gen::Rect r{(rect.x0 + scale - 1) / scale + inset, (rect.y0 + scale - 1) / scale + inset, rect.x1 / scale - inset,
                rect.y1 / scale - inset};
    if (r.Empty()) return gen::Rect{};
    return r;
}

Mean MeanIn(const Picture& picture, const gen::Rect& rect) {
    return MeanOver(picture, uint32_t(rect.x0), uint32_t(rect.y0), uint32_t(rect.x1), uint32_t(rect.y1));
}

gen::Rect RampBand(const gen::Scene& scene, int band) {
    // The composite scene's ramps fill 460..620 thousandths of the height, the whole width, in four bands.
    const int32_t h = scene.Height();
    const int32_t y0 = int32_t(int64_t(h) * 460 / 1000), y1 = int32_t(int64_t(h) * 620 / 1000);
    const auto edge = [&](int i) { return int32_t(y0 + int64_t(y1 - y0) * i / 4); };
    return gen::Rect{0, edge(band), scene.Width(), edge(band + 1)};
}

float CodeStep(uint32_t pixelType) {
    switch (pixelType) {
    case PixelType_8Bit_BGR:
    case PixelType_8Bit_BGRA:
    case PixelType_8Bit_BGRA_Board: return 1.0f / 255.0f;
    case PixelType_10Bit_DPX_RGB: return 1.0f / 1023.0f;
    case PixelType_12Bit_RGB_Packed: return 1.0f / 4095.0f;
    default: return 1.0f / 65535.0f;
    }
}

std::string TypeName(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

ImageProcessingSettings PickedLook(Clip& clip, uint64_t frame, const gen::Patch& grey,
                                   const ImageProcessingSettings& base) {
    ImageProcessingSettings look = base;
    const float x = (grey.rect.x0 + grey.rect.x1) / 2.0f / float(clip.Width());
    const float y = (grey.rect.y0 + grey.rect.y1) / 2.0f / float(clip.Height());
    EXPECT_EQ(clip.GetWhitebalance(look, frame, x, y), DSDecodeOK);
    return look;
}

namespace {

bool IsGrey(const gen::Rgb& c) { return c.r == c.g && c.g == c.b; }

// Reach of the debayer and of the reductions, in output pixels.
int32_t Inset(uint32_t shift) { return shift == 0 ? 3 : 1; }

// The greys keep the balance of the picked grey (no cast that changes with the light), and the picked grey
// itself is neutral within a few codes.
void ExpectGreysNeutral(const Picture& picture, const gen::Scene& scene, uint32_t shift, const SceneExpectations& e) {
    const float code = 1.0f / 255.0f;
    const gen::Patch& picked = PatchNamed(scene, e.pickedGrey);
    const gen::Rect pr = InsideAtScale(picked.rect, shift, Inset(shift));
    if (pr.Width() < 2 || pr.Height() < 2) return;
    const Mean ref = MeanIn(picture, pr);
    const float lowest = e.linear ? 0.01f : 0.1f;  // near black the curve's toe decides
    if (ref.g >= lowest) {
        const float tolerance = e.linear ? 0.05f * ref.g : e.neutralCodes * code;
        EXPECT_NEAR(ref.r, ref.g, tolerance)
            << "picked grey " << picked.name << ": R " << ref.r * 255 << " G " << ref.g * 255 << " B " << ref.b * 255;
        EXPECT_NEAR(ref.b, ref.g, tolerance)
            << "picked grey " << picked.name << ": R " << ref.r * 255 << " G " << ref.g * 255 << " B " << ref.b * 255;
    }
    if (!(ref.g > 0.0f)) return;
    const float redRatio = ref.r / ref.g, blueRatio = ref.b / ref.g;
    int judged = 0;
    for (const gen::Patch& p : scene.Patches()) {
        if (!IsGrey(p.colour)) continue;
        const gen::Rect r = InsideAtScale(p.rect, shift, Inset(shift));
        if (r.Width() < 2 || r.Height() < 2) continue;
        const Mean m = MeanIn(picture, r);
        if (m.g < lowest || m.g > 0.95f) continue;
        // A ratio that a curve keeps (a power law) within a percent and a half, and the codec's noise.
        const float slack = e.linear ? 0.025f * m.g + 0.0015f : 0.015f * m.g + 2.0f * code;
        EXPECT_NEAR(m.r, m.g * redRatio, slack)
            << p.name << ": R " << m.r * 255 << " G " << m.g * 255 << " B " << m.b * 255 << ", picked grey "
            << ref.r * 255 << " " << ref.g * 255 << " " << ref.b * 255;
        EXPECT_NEAR(m.b, m.g * blueRatio, slack)
            << p.name << ": R " << m.r * 255 << " G " << m.g * 255 << " B " << m.b * 255 << ", picked grey "
            << ref.r * 255 << " " << ref.g * 255 << " " << ref.b * 255;
        ++judged;
    }
    if (shift <= 2) {
        EXPECT_GE(judged, e.dark ? 2 : 4) << "greys bright enough to judge";
    }
}

void ExpectWedgeRises(const Picture& picture, const gen::Scene& scene, uint32_t shift, const SceneExpectations& e) {
    if (shift > 2) return;  // the coarse reductions mix neighbouring steps
    float previous = -1.0f;
    int previousStep = -1;
    for (int step = 0; step < gen::kWedgeSteps; ++step) {
        const gen::Patch& p = PatchNamed(scene, "wedge " + std::to_string(step));
        const gen::Rect r = InsideAtScale(p.rect, shift, Inset(shift));
        if (r.Width() < 1 || r.Height() < 1) continue;
        const float g = MeanIn(picture, r).g;
        const float floor = e.linear ? 0.003f : 0.08f;  // darker steps lie less than a code apart
        if (previousStep >= 0 && previous >= floor && previous < 0.97f) {
            EXPECT_GT(g, previous + (e.linear ? 0.0005f : 0.3f / 255.0f))
                << "wedge " << step << " after " << previousStep;
            if (e.linear && previous >= 0.004f && g < 0.8f && step == previousStep + 1) {
                // Each step holds twice the light of the one before it.
                EXPECT_NEAR(g / previous, 2.0f, 0.15f) << "wedge " << step << ": " << previous << " then " << g;
            }
        }
        previous = g;
        previousStep = step;
    }
}

void ExpectChart(const Picture& picture, const gen::Scene& scene, uint32_t shift, const SceneExpectations& e) {
    const float lead = e.linear ? 0.01f : (e.dark ? 0.02f : 0.05f);
    struct Primary {
        const char* name;
        int channel;
    };
    for (const Primary& primary : {Primary{"red", 0}, Primary{"green", 1}, Primary{"blue", 2}}) {
        const gen::Rect r = InsideAtScale(PatchNamed(scene, primary.name).rect, shift, Inset(shift));
        if (r.Width() < 1 || r.Height() < 1) continue;
        const Mean m = MeanIn(picture, r);
        const float c[3] = {m.r, m.g, m.b};
        for (int other = 0; other < 3; ++other) {
            if (other != primary.channel) {
                EXPECT_GT(c[primary.channel], c[other] + lead) << primary.name;
            }
        }
    }
}

// The ramps rise from left to right in their own channel, and a row of the neutral ramp has no step: its
// pixel-to-pixel differences stay near their median (a seam between stripes or tiles would stand out).
void ExpectRamps(const Picture& picture, const gen::Scene& scene, uint32_t shift, uint32_t pixelType,
                 const SceneExpectations& e) {
    for (int band = 0; band < 4; ++band) {
        const gen::Rect r = InsideAtScale(RampBand(scene, band), shift, Inset(shift));
        if (r.Width() < 6 || r.Height() < 1) continue;
        const int32_t third = r.Width() / 3;
        const int channel = band == 0 ? 1 : band - 1;
        auto mean = [&](int part) {
            const Mean m = MeanIn(picture, gen::Rect{r.x0 + part * third, r.y0, r.x0 + (part + 1) * third, r.y1});
            return std::array<float, 3>{m.r, m.g, m.b};
        };
        const auto left = mean(0), middle = mean(1), right = mean(2);
        EXPECT_GT(middle[size_t(channel)], left[size_t(channel)]) << "ramp band " << band;
        EXPECT_GT(right[size_t(channel)], middle[size_t(channel)]) << "ramp band " << band;
        if (band > 0) {
            for (int other = 0; other < 3; ++other) {
                if (other != channel) {
                    EXPECT_GT(right[size_t(channel)], right[size_t(other)] + (e.linear ? 0.02f : 0.1f))
                        << "ramp band " << band;
                }
            }
        }
    }
    if (shift > 1 || e.linear) return;  // coarse pictures have too few columns; linear steps grow with the light
    const gen::Rect r = InsideAtScale(RampBand(scene, 0), shift, Inset(shift));
    if (r.Empty()) return;
    const uint32_t y = uint32_t(r.y0 + r.y1) / 2;
    // The right three quarters: away from the dark end, where the curve is steepest.
    const uint32_t x0 = uint32_t(r.x0 + r.Width() / 4), x1 = uint32_t(r.x1);
    std::vector<float> steps;
    for (uint32_t x = x0; x + 1 < x1; ++x) steps.push_back(picture.At(x + 1, y)[1] - picture.At(x, y)[1]);
    std::vector<float> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const float median = sorted[sorted.size() / 2];
    const float tolerance = std::max(3.0f / 255.0f, 3.0f * CodeStep(pixelType));
    for (size_t i = 0; i < steps.size(); ++i) {
        if (std::fabs(steps[i] - median) > tolerance) {
            ADD_FAILURE() << "step in the neutral ramp at column " << (x0 + i) << ": " << steps[i] * 255
                          << " codes, the ramp's own step " << median * 255;
            break;
        }
    }
}

// Flat areas of the scene decode flat: the means of narrow columns of the flat field (a third of the width,
// across stripe joins) stay within a few codes.
void ExpectFlat(const Picture& picture, const gen::Scene& scene, uint32_t shift, const SceneExpectations& e) {
    if (shift > 1 || e.linear) return;
    gen::Rect r = InsideAtScale(PatchNamed(scene, "flat").rect, shift, Inset(shift));
    // Away from the codec's ringing next to the noise field and the bars above.
    r.x1 -= 8 >> shift;
    r.y0 += r.Height() / 4;
    r.y1 -= r.Height() / 4;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    int32_t worst[3] = {0, 0, 0};
    const Mean all = MeanIn(picture, r);
    const float mean[3] = {all.r, all.g, all.b};
    for (int32_t x = r.x0; x + 2 <= r.x1; x += 2) {
        const Mean m = MeanIn(picture, gen::Rect{x, r.y0, x + 2, r.y1});
        const float v[3] = {m.r, m.g, m.b};
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], v[c]);
            hi[c] = std::max(hi[c], v[c]);
            if (std::fabs(v[c] - mean[c]) >= std::fabs(lo[c] - mean[c]) &&
                std::fabs(v[c] - mean[c]) >= std::fabs(hi[c] - mean[c]))
                worst[c] = x;
        }
    }
    // The colour differences carry more of the codec's ripple than green.
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(hi[c] - lo[c], (c == 1 ? 3.0f : 5.0f) / 255.0f)
            << "flat field, channel " << c << ", furthest off at column " << worst[c];
    }
}

}  // namespace

void ExpectScene(const Picture& picture, const gen::Scene& scene, uint32_t shift, uint32_t pixelType,
                 const SceneExpectations& expect) {
    ASSERT_EQ(picture.width, uint32_t(scene.Width()) >> shift);
    ASSERT_EQ(picture.height, uint32_t(scene.Height()) >> shift);
    ExpectGreysNeutral(picture, scene, shift, expect);
    ExpectWedgeRises(picture, scene, shift, expect);
    ExpectChart(picture, scene, shift, expect);
    ExpectRamps(picture, scene, shift, pixelType, expect);
    ExpectFlat(picture, scene, shift, expect);
}

}  // namespace apitest
