#pragma once
// Looks and payload memory shared by the payload and cache tests.

#include <cstdint>
#include <cstring>
#include <memory>

#include "color/ImageProcessingSettingsInt.h"
#include "color/RenderPayloads.h"

namespace payloadtest {

using DUROVAV::ImageProcessingSettingsInt;

// A look as the clip interface fills one from a default public look and a clip.
inline ImageProcessingSettingsInt Look(std::int32_t colorVersion, std::int32_t gamma, std::int32_t colorSpace) {
    ImageProcessingSettingsInt look;
    look.gamma = gamma;
    look.colorSpace = colorSpace;
    look.kelvin = 5600.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 320;
    look.blackLevel = 50;
    look.sensorCode = 1;
    look.colorVersion = colorVersion;
    return look;
}

// Payload memory filled with a byte pattern, as a reused cache entry would hold it.
template <typename Payload>
std::unique_ptr<Payload> Memory(unsigned char fill = 0xFF) {
    std::unique_ptr<Payload> p(new Payload);
    std::memset(static_cast<void*>(p.get()), fill, sizeof(Payload));
    return p;
}

template <typename Payload>
std::unique_ptr<Payload> Built(const ImageProcessingSettingsInt& look, bool* ok = nullptr) {
    auto p = Memory<Payload>();
    const bool built = ImageProcessingSettingsInt::InitPayload(p.get(), look);
    if (ok != nullptr) {
        *ok = built;
    }
    return p;
}

}  // namespace payloadtest
