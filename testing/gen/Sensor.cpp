/*
 * Turns a linear RGB frame into a mosaic of 12-bit square-root codes, then splits that mosaic into
 * four half-size planes. Expose folds the camera response and the level scale into one 3x3 matrix,
 * so a site needs a single dot product before black, optional noise and coding are applied.
 * SplitComponents works on the finished mosaic quad by quad and sends the red and blue codes
 * through EncodeDifference. No state is kept between calls, so equal inputs give equal codes.
 */
#include "gen/Sensor.h"

#include <algorithm>
#include <cmath>

#include "gen/Random.h"

namespace v3atest::gen {

namespace {

constexpr uint64_t kReadNoiseStream = 0x5E5502A0001ull;

// Nearest code of a linear level (12-bit scale): the square root the readers' input tables square back,
// clamped to 0..4095 (NaN gives 0).
uint16_t ToCode(double linear) {
    if (!(linear > 0.0)) return 0;
    // Level 50 gives sqrt(50 x 4095) = 452.49, which becomes code 452.
    const double rounded = std::floor(std::sqrt(linear * double(kMaxCode)) + 0.5);
    // The comparison is made in double because converting an out-of-range double to uint16_t is
    // undefined; infinity also ends up as 4095 here.
    return rounded >= double(kMaxCode) ? kMaxCode : uint16_t(rounded);
}

// One key per site (sides are below 2^32).
uint64_t SiteKey(int32_t X, int32_t Y) { return (uint64_t(uint32_t(Y)) << 32) | uint32_t(X); }

}  // namespace

CameraResponse SensorResponse(const SensorSettings& settings) {
    if (!settings.whiteBalanceCast) return CameraResponse{};
    return CameraResponseUnder(settings.science, settings.kelvin, settings.tint);
}

Rgb SensorGains(const SensorSettings& settings) { return SensorResponse(settings).White(); }

BayerMosaic Expose(const RgbImage& scene, const SensorSettings& settings, uint32_t frame) {
    BayerMosaic mosaic;
    mosaic.width = scene.width;
    mosaic.height = scene.height;
    mosaic.sites = Plane(scene.width + (scene.width & 1), scene.height + (scene.height & 1));
    if (scene.width == 0 || scene.height == 0) return mosaic;

    const CameraResponse response = SensorResponse(settings);
    // The cap at 4094 leaves at least one level above black, so the scale below stays positive.
    const double black = std::min<uint16_t>(settings.blackLevel, kMaxCode - 1);
    // Levels per unit of scene value: black 50 and clipScene 2 give 4045 / 2 = 2022.5, so a raw
    // 0.18 lands on level 414.05 and code 1302. A clipScene of zero or below counts as 1.
    const double scale = (double(kMaxCode) - black) / double(settings.clipScene > 0 ? settings.clipScene : 1.0f);
    // Row c of the response, scaled to levels: the raw channel c of a pixel.
    double rows[3][3];
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 3; ++i) rows[c][i] = response.m[3 * c + i] * scale;
    // The frame number is part of the hash, so the noise changes from frame to frame; the site key
    // mixed in below makes it independent of the order in which sites are visited.
    const uint64_t stream = Hash(settings.seed, kReadNoiseStream, frame);
    const bool noisy = settings.readNoise > 0.0f;

    for (int32_t Y = 0; Y < mosaic.sites.height; ++Y) {
        const float* source = scene.Pixel(0, std::min(Y, scene.height - 1));
        // Channel of the even and of the odd sites of this row.
        const int channels[2] = {CfaColourAt(0, Y) == CfaColour::Green ? 1 : 2,
                                 CfaColourAt(1, Y) == CfaColour::Green ? 1 : 0};
        uint16_t* row = mosaic.sites.Row(Y);
        for (int32_t X = 0; X < mosaic.sites.width; ++X) {
            const int c = channels[X & 1];
            const float* pixel = source + 3 * size_t(std::min(X, scene.width - 1));
            const double* k = rows[c];
            const double raw = k[0] * double(pixel[0]) + k[1] * double(pixel[1]) + k[2] * double(pixel[2]);
            // Only the light is held at zero. Noise is added afterwards and may take the level
            // below black.
            double v = black + std::max(raw, 0.0);
            if (noisy) v += double(settings.readNoise) * Gaussian(SplitMix64(stream ^ SiteKey(X, Y)));
            row[X] = ToCode(v);
        }
    }
    return mosaic;
}

uint16_t EncodeDifference(uint16_t code, uint16_t g1, uint16_t g2) {
    // (X - (g1 + g2)/2)/2 = (2X - g1 - g2)/4, rounded half up.
    const int32_t d = 2 * int32_t(code) - int32_t(g1) - int32_t(g2);
    // Dividing by 4.0 and taking the floor rounds negative values correctly: d = -3 (that is
    // -0.75) gives floor(-0.25) = -1, where integer division would give 0.
    const int32_t q = int32_t(std::floor((d + 2) / 4.0));
    return uint16_t(std::clamp<int32_t>(q + kDifferenceZero, 0, kMaxCode));
}

ComponentPlanes SplitComponents(const BayerMosaic& mosaic) {
    ComponentPlanes out;
    const int32_t w = mosaic.sites.width / 2;
    const int32_t h = mosaic.sites.height / 2;
    for (Plane& p : out.planes) p = Plane(w, h);
    const Plane& s = mosaic.sites;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t g1 = s.At(2 * x, 2 * y);
            const uint16_t r = s.At(2 * x + 1, 2 * y);
            const uint16_t b = s.At(2 * x, 2 * y + 1);
            const uint16_t g2 = s.At(2 * x + 1, 2 * y + 1);
            out.planes[kFirstGreen].At(x, y) = g1;
            out.planes[kBlueDifference].At(x, y) = EncodeDifference(b, g1, g2);
            out.planes[kRedDifference].At(x, y) = EncodeDifference(r, g1, g2);
            out.planes[kSecondGreen].At(x, y) = g2;
        }
    }
    return out;
}

}  // namespace v3atest::gen
