#pragma once
// Synthetic scenes: linear-light, scene-referred RGB frames of any size, made deterministically from a seed.
//
// The composite scene holds, top to bottom: the 24-patch colour chart beside a zone plate and a sector star;
// a grey wedge from black to white; neutral, red, green and blue ramps; sharp edges (vertical bar groups of 8,
// 4, 2 and 1 pixels, a slanted edge, horizontal bar groups); a flat grey field beside a noise field; and a lane
// in which a disc moves from frame to frame. Each element can also fill a whole frame on its own.

#include <cstdint>
#include <string>
#include <vector>

#include "gen/ColourChart.h"
#include "gen/Image.h"

namespace v3atest::gen {

enum class SceneKind { Composite, Flat, Chart, GreyWedge, Ramps, Edges, ZonePlate, Star, Noise };

struct SceneSpec {
    int32_t width = 1920;
    int32_t height = 1080;
    SceneKind kind = SceneKind::Composite;
    uint64_t seed = 1;
    Rgb flat{0.18f, 0.18f, 0.18f};  // the colour of the Flat scene
};

// Pixels x0 <= x < x1, y0 <= y < y1.
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t Width() const { return x1 - x0; }
    int32_t Height() const { return y1 - y0; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A uniform area of the scene and its exact colour.
struct Patch {
    std::string name;
    Rect rect;
    Rgb colour;
};

// Levels of the detail elements.
inline constexpr float kDark = 0.02f;
inline constexpr float kBright = 0.9f;
inline constexpr float kMidGrey = 0.18f;

class Scene {
public:
    // Throws std::invalid_argument for a negative size or one above 65536 on a side.
    explicit Scene(const SceneSpec& spec);

    const SceneSpec& Spec() const { return spec_; }
    int32_t Width() const { return spec_.width; }
    int32_t Height() const { return spec_.height; }

    // Uniform areas with known colours: chart patches, wedge steps, the flat field (none may be empty).
    const std::vector<Patch>& Patches() const { return patches_; }
    // Where the moving disc travels; empty for scenes without one.
    Rect MovingLane() const { return lane_; }

    // The scene at a frame (0-based): the still parts and the moving disc at its place for that frame.
    RgbImage Render(uint32_t frame) const;
    void Render(uint32_t frame, RgbImage& out) const;

private:
    SceneSpec spec_;
    RgbImage still_;
    std::vector<Patch> patches_;
    Rect lane_;
};

}  // namespace v3atest::gen
