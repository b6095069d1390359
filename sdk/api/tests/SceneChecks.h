#pragma once
// What a decoded picture of a generated scene must show: the scene's patches where the scene puts them, greys
// that stay grey, a wedge and ramps that rise, flat areas without steps, and linear light in the linear output.

#include <cstdint>
#include <string>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "gen/Scene.h"

namespace apitest {

// The scene the clip of these settings films.
v3atest::gen::Scene SceneOf(const v3atest::gen::ClipSpec& spec);
const v3atest::gen::Patch& PatchNamed(const v3atest::gen::Scene& scene, const std::string& name);

// The part of a full-size rectangle that lies, at the picture's scale, `inset` output pixels inside it; empty
// when nothing is left.
v3atest::gen::Rect InsideAtScale(const v3atest::gen::Rect& rect, uint32_t shift, int32_t inset);
Mean MeanIn(const Picture& picture, const v3atest::gen::Rect& rect);

// The band of neutral, red, green and blue ramps of the composite scene (0 to 3, top to bottom).
v3atest::gen::Rect RampBand(const v3atest::gen::Scene& scene, int band);

// Codes of the pixel type's own precision, as a fraction of full scale.
float CodeStep(uint32_t pixelType);
std::string TypeName(uint32_t code);

// A Rec.709 look whose white balance the clip's picker took on the centre of the patch of frame `frame`.
D3UZIR::ImageProcessingSettings PickedLook(D3UZIR::Clip& clip, uint64_t frame, const v3atest::gen::Patch& grey,
                                           const D3UZIR::ImageProcessingSettings& base);

// Per-picture expectations. `dark` marks the darker exposure of an HDRx X track (fewer patches are bright
// enough to judge) and `linear` the linear half-float output.
struct SceneExpectations {
    bool dark = false;
    bool linear = false;
    float neutralCodes = 3.0f;        // R, G and B of the picked grey within this many 8-bit codes
    std::string pickedGrey = "flat";  // the patch the look's white balance was picked on
};

// Checks the composite scene in a decoded picture at the decode mode's scale; failures name the patch.
void ExpectScene(const Picture& picture, const v3atest::gen::Scene& scene, uint32_t shift, uint32_t pixelType,
                 const SceneExpectations& expect);

}  // namespace apitest
