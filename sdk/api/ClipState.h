#pragma once
// The private state of a public clip handle, and the access the SDK's other layers have to it.

#include <memory>
#include <optional>
#include <string>

#include "D3UZIRClip.h"
#include "api/DozClip.h"
#include "color/HDRxBlend.h"
#include "color/ImageProcessingSettingsInt.h"

namespace D3UZIR {

struct Clip::ClipState {
    // The open clip; null while none is open. Shared with a trim still reading it.
    std::shared_ptr<DUROVAV::DozClip> clip;
    uint32_t audioChannelCount = 0;
    ClipOpenStatus status = CLIP_NOT_LOADED;
    // Timecode() answers the edge timecode.
    bool edgeTimecode = false;
    // The look of the camera metadata, and that look with the sidecar's laid over it at open.
    ImageProcessingSettings cameraLook;
    ImageProcessingSettings openLook;
    std::optional<std::string> sidecarPath;
};

// The look of the clip's camera metadata, starting from the default look: words the metadata does not give
// keep their defaults.
ImageProcessingSettings CameraLookOf(const DUROVAV::DozClip& clip);

// The output form of an HDRx blend for the caller's pixel type; false for a type the blends do not write.
bool BlendOutputOf(uint32_t pixelType, DUROVAV::BlendOutput& output);

// The internal look of a look for the clip: codes mapped, the clip's black level, sensor and science, the
// half-float rule, the legacy ISO rule, and the HDRx bias and stops (the key of the HDRx blend tables; the
// board path's render look with both 0). False when a code is out of range.
bool HdrTableLook(const ImageProcessingSettings& look, const DUROVAV::DozClip& clip, bool halfFloatOutput, float bias,
                  float stops, DUROVAV::ImageProcessingSettingsInt& key);

}  // namespace D3UZIR

namespace DUROVAV {

struct ClipAccess {
    // The handle's open clip; null when none is open.
    static std::shared_ptr<DozClip> InternalClip(const D3UZIR::Clip& clip);
};

}  // namespace DUROVAV
