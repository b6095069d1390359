#pragma once
// The sensor and colour science a clip's metadata declare, and the white balance the readers then hold.
//
// The readers do not store a sensor or a science of their own: they derive both from the frame's items (file
// version, camera type, sensor family 0x43 and variant 0x48, colour science 0x46, image width, camera identity
// and firmware texts), in this order, the first rule that applies:
//   1. version 5.0: sensor 5, science 3;
//   2. above 5.0, family 2: sensor 6 for frames up to 3072 wide, else 5; a science of 2 or less becomes 3;
//   3. above 5.0, family not 4, camera type 4 or 5: sensor 5, science 3;
//   4. family 0: sensor 0; a science of 2 or less becomes 1, or 2 when the firmware text is longer than 8
//      characters, leads with a number above 19, holds a '#' and the number after its last '#' is above 19;
//   5. any other family: a science of 2 or less becomes 3; family 1: variant 0 sensor 1 (3 for the four serials
//      below), variant 1 sensor 4; family 2: variant 0 sensor 3, variant 1 sensor 2; family 3: sensor 6;
//      family 4 (or 0xFF): variant 2 sensor 7, else 5.
// A clip of science 1 has its Kelvin and tint re-expressed from the older firmware's camera model (the readers'
// build-19 conversion; 3200 K and 5600 K stay as recorded). The camera's look renders with the legacy colour
// science for a recorded science of 1 or 2 and with science 3 otherwise.

#include <cstdint>

#include "gen/Metadata.h"

namespace v3atest::gen {

// The readers' colour sciences in their own numbering.
inline constexpr int32_t kLegacyScience = 2;
inline constexpr int32_t kScience3 = 3;

// The camera calibration that turns a light into raw colours: a sensor code 0..7 and a science.
struct CameraScience {
    int32_t sensorCode = 1;
    int32_t colorVersion = kScience3;
    friend bool operator==(const CameraScience&, const CameraScience&) = default;
};

struct DeclaredCamera {
    uint32_t recordedSensor = 0;  // the sensor code the readers record (any value; 1..7 have a calibration of
                                  // their own, every other code renders as sensor 0)
    uint8_t recordedScience = 0;  // the science the readers record
    CameraScience science;        // what renders the camera's own look
    float kelvin = 5600.0f;       // the white balance the readers hold (after the older firmware's conversion)
    float tint = 0.0f;
};

// The readers' derivation for the metadata of a clip of `fileVersion` whose header records `cameraType` and
// whose frames are `width` wide.
DeclaredCamera DeclaredCameraOf(const CameraMetadata& camera, uint16_t fileVersion, uint16_t cameraType,
                                uint32_t width);

}  // namespace v3atest::gen
