#pragma once
// The camera's tagged metadata: what a clip records about itself, and the item lists that frames and version-5
// headers carry.
//
// Item ids: the low 12 bits are the tag and the top 4 bits a type code (1 text, 2 f32, 3 u8, 4 u16, 5 u32, 7 u64,
// 8 f32 list, 9 u16 list), so that no id is 0 (readers take an id of 0 for no item). Version-5.0 files store
// single f32 values (type 2) little-endian; every other number is big-endian.

#include <array>
#include <cstdint>
#include <string>

#include "V3AItems.h"
#include "gen/ColourChart.h"

namespace v3atest::gen {

// Tags the generator writes.
namespace tag {
inline constexpr uint16_t kEdgeTimecode = 0x00;
inline constexpr uint16_t kAbsoluteTimecode = 0x01;
inline constexpr uint16_t kCameraIdentity = 0x06;
inline constexpr uint16_t kExposureTime = 0x08;
inline constexpr uint16_t kKelvin = 0x0D;
inline constexpr uint16_t kTint = 0x0E;
inline constexpr uint16_t kSaturation = 0x0F;  // stored as saturation - 1
inline constexpr uint16_t kBrightness = 0x11;
inline constexpr uint16_t kContrast = 0x13;
inline constexpr uint16_t kDigitalGain = 0x14;
inline constexpr uint16_t kGains = 0x15;
inline constexpr uint16_t kBlackLevel = 0x17;
inline constexpr uint16_t kExposure = 0x18;
inline constexpr uint16_t kCameraId = 0x19;
inline constexpr uint16_t kReelId = 0x1A;
inline constexpr uint16_t kClipId = 0x1B;
inline constexpr uint16_t kSensorTemperature = 0x1C;
inline constexpr uint16_t kBoardTemperature = 0x1D;
inline constexpr uint16_t kLocalDate = 0x23;
inline constexpr uint16_t kLocalTime = 0x24;
inline constexpr uint16_t kFirmwareVersion = 0x25;
inline constexpr uint16_t kTimecodePreference = 0x26;
inline constexpr uint16_t kFramePeriod = 0x27;  // microseconds
inline constexpr uint16_t kShutterPhase = 0x28;
inline constexpr uint16_t kLookCode = 0x2B;
inline constexpr uint16_t kGenlock = 0x2D;
inline constexpr uint16_t kJamsync = 0x2E;
inline constexpr uint16_t kGmtDate = 0x30;
inline constexpr uint16_t kGmtTime = 0x31;
inline constexpr uint16_t kUserCurve = 0x35;
inline constexpr uint16_t kFrameGuideName = 0x36;
inline constexpr uint16_t kFrameGuide = 0x37;
inline constexpr uint16_t kTimestamp = 0x38;  // 74.25 MHz clock
inline constexpr uint16_t kIso = 0x3B;
inline constexpr uint16_t kSensorFamily = 0x43;
inline constexpr uint16_t kCompression = 0x44;
inline constexpr uint16_t kColourScience = 0x46;
inline constexpr uint16_t kFlutControl = 0x47;
inline constexpr uint16_t kSensorVariant = 0x48;
inline constexpr uint16_t kFlips = 0x49;
inline constexpr uint16_t kShadow = 0x4A;
inline constexpr uint16_t kLinkedCamera = 0x4D;
inline constexpr uint16_t kClipName = 0x56;
inline constexpr uint16_t kGuideFlags = 0x59;
inline constexpr uint16_t kStereoSetup = 0x5D;
inline constexpr uint16_t kHdrxStops = 0x64;
inline constexpr uint16_t kFirmwareBuild = 0x65;
inline constexpr uint16_t kRecordFramerate = 0x66;
}  // namespace tag

// Type codes of the top nibble of an id.
enum class ItemType : uint16_t { Text = 1, F32 = 2, U8 = 3, U16 = 4, U32 = 5, U64 = 7, F32List = 8, U16List = 9 };

// What the camera records. Defaults describe an ordinary daylight shot.
struct CameraMetadata {
    // Identities (texts are cut to what their tags hold).
    std::string cameraId = "A";  // one letter
    std::string reelId = "001";
    std::string clipId = "001";
    std::string serial = "1A2B3C4D5";  // nine hex digits; the camera identity text is made from it
    std::string firmwareVersion;       // empty: a text that fits the file version
    uint32_t firmwareBuild = 44180;    // header tag 0x65 (not one of the builds the readers correct)
    std::string localDate = "20240315";
    std::string localTime = "143000";
    std::string gmtDate = "2024-03-15";
    std::string gmtTime = "13:30:00";

    // Start timecodes, "HH:MM:SS:FF"; each frame carries its own.
    std::string edgeTimecode = "01:00:00:00";
    std::string absoluteTimecode = "14:30:00:00";
    uint8_t timecodePreference = 1;

    // The camera's look.
    float kelvin = 5600.0f;
    float tint = 0.0f;
    uint16_t iso = 800;
    float exposure = 0.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;
    float digitalGain = 1.0f;
    Rgb gains{1.0f, 1.0f, 1.0f};
    float flutControl = 0.0f;
    float shadow = 0.0f;
    // Black, low, mid, high and white points (x, y).
    std::array<float, 10> userCurve{0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    uint8_t lookCode = 2;
    uint8_t colourScience = 3;

    // Sensor and orientation.
    uint8_t sensorFamily = 1;
    uint32_t sensorVariant = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;

    // Shutter.
    float shutterDegrees = 180.0f;

    // HDRx: stops between the main track and the darker X track (0 for none).
    float hdrxStops = 0.0f;

    // Compression value of tag 0x44; 0: derived from the compression ratio.
    uint16_t compression = 0;
};

// Facts of the clip and the frame that the metadata also states.
struct FrameFacts {
    uint16_t fileVersion = 0x501;  // (major << 8) | minor
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rateNumerator = 24;
    uint32_t rateDenominator = 1;
    uint16_t blackLevel = 50;
    double compressionRatio = 0.0;
    std::string clipName;
    uint32_t frame = 0;  // 0-based, clip-wide
};

// The 11-character timecode of the frame `frame` frames after `start` ("HH:MM:SS:FF") at `rate` whole frames per
// second. Above 30 frames per second two frames share a number and every other text uses '.' separators, the
// way the readers count from the first frame's text: "R1" cameras (versions 3 and 4) write frame 0 with '.',
// the others with ':'.
std::string TimecodeAt(const std::string& start, uint32_t rate, uint32_t frame, bool r1);

// The firmware text of metadata that name none: "21.2.3 #20512" before version 5, "5.1.12 (44180)" from 5.
std::string DefaultFirmwareText(uint16_t fileVersion);

// The camera identity text: "RUR IRI " form before version 5, "ddd-hhh-hhh..." from version 5.
std::string CameraIdentityText(const std::string& serial, uint16_t fileVersion);

// The compression value of tag 0x44 for a ratio (versions 3/4 use the three values the cameras wrote).
uint16_t CompressionValue(double ratio, uint16_t fileVersion);

// The item list of one frame (also the version-5 header's, for frame 0).
MetadataItems FrameMetadata(const CameraMetadata& camera, const FrameFacts& facts);

// Adds one item with the version's id form and byte order.
class ItemWriter {
public:
    ItemWriter(MetadataItems& items, uint16_t fileVersion) : items_(items), version_(fileVersion) {}

    void Text(uint16_t tag, const std::string& text, size_t maxBytes);
    void F32(uint16_t tag, float v);
    void U8(uint16_t tag, uint8_t v);
    void U16(uint16_t tag, uint16_t v);
    void U32(uint16_t tag, uint32_t v);
    void U64(uint16_t tag, uint64_t v);
    void F32List(uint16_t tag, const float* v, size_t n);
    void U16List(uint16_t tag, const uint16_t* v, size_t n);

private:
    uint16_t Id(uint16_t tag, ItemType type) const;
    MetadataItems& items_;
    uint16_t version_;
};

}  // namespace v3atest::gen
