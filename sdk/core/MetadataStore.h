#pragma once
// The clip's metadata record: six sections of typed fields, filled by the parser, the clip loader and the
// metadata mapper, and read directly. Texts are NUL-terminated; numbers are host-order values.

#include <cstdint>

namespace DUROVAV {

struct MetadataCamera {
    char cameraText1[42] = {};
    char cameraText2[42] = {};
    char cameraText3[42] = {};
    char cameraText4[42] = {};
    char cameraIdentity[42] = {};
    char firmwareVersion[46] = {};
    // kCameraR1 for version 3/4 files, a camera code for version 5.
    std::uint16_t cameraType = 0;
    // -1 when the header gives none.
    std::int32_t firmwareBuild = -1;
};

struct MetadataSensor {
    float sensorValues[4] = {1.0f, 0.88f, 0.88f, 1.5f};
    float exposureTime = 0.0f;     // microseconds
    float shutterAngle = 0.0f;     // degrees
    float shutterFraction = 0.0f;  // the n of 1/n second
    std::uint32_t sensorCode = 0;
};

struct MetadataPrivate {
    std::uint32_t codec = 0;
    std::uint32_t privateWord = 0;
    // (major << 8) | minor; 0x500 and above is a version-5 file.
    std::uint16_t fileVersion = 0;
    std::uint8_t audioChannelCount = 0;
    std::uint8_t alignmentBits = 0;
    std::uint8_t colourFlag = 0;
    std::uint8_t audioByteOrderFlag = 0;
};

struct MetadataImageSettings {
    float kelvin = 5600.0f;
    float tint = 0.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;
    float digitalGain = 1.0f;
    float redGain = 1.0f;
    float greenGain = 1.0f;
    float blueGain = 1.0f;
    std::uint16_t iso = 0;
    std::uint16_t blackLevel = 50;
    float exposure = 0.0f;  // stops
    // black x, black y, low x, low y, mid x, mid y, high x, high y, white x, white y
    float userCurve[10] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    std::uint8_t kind2TrackFlag = 0;
    std::uint8_t hdrxPairFlag = 0;
    std::uint8_t colourScienceVersion = 0;
    float flutControl = 0.0f;
    float hdrxStopsOver = 0.0f;
};

// A guide rectangle in pixels.
struct MetadataGuide {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct MetadataClipSettings {
    char cameraId[2] = {};
    char reelId[4] = {};
    char clipId[4] = {};
    char localDate[9] = {};
    char localTime[7] = {};
    char startEdgeTimecode[12] = {};
    char startAbsoluteTimecode[12] = {};
    std::uint32_t videoFrameCount = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t auxBlockCount = 0;
    std::uint32_t auxStreamWord = 0;
    std::uint32_t headerWord = 0;
    std::uint8_t clipUUID[16] = {};
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t frameRateNumerator = 0;
    std::uint16_t frameRateDenominator = 1;
    float frameRate = 0.0f;
    float recordedFrameRate = 0.0f;
    char clipName[256] = {};
    std::uint32_t lookCode = 0;
    std::uint8_t timecodePreference = 1;
    std::uint16_t compressionValue = 0;
    MetadataGuide frameGuide;
    MetadataGuide actionGuide;
    MetadataGuide titleGuide;
    // Bit 0 frame guide on, bit 1 action guide on, bit 2 title guide on; 0xFF: not recorded.
    std::uint8_t guideFlags = 0xFF;
    float tag27Value = 0.0f;
    std::uint64_t tag38Value = 0;
};

struct MetadataTemperature {
    std::uint8_t readings[7] = {};
};

struct MetadataStore {
    MetadataCamera camera;
    MetadataSensor sensor;
    MetadataPrivate priv;
    MetadataImageSettings imageSettings;
    MetadataClipSettings clipSettings;
    MetadataTemperature temperature;
};

}  // namespace DUROVAV
