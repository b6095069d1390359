/*
 * Derives from a clip's camera metadata the sensor, science and white balance a reader ends up
 * with, so that frames can be exposed to match. The texts are first cut to their stored length,
 * then one chain of branches picks sensor and science, and the pair is mapped to a calibration.
 * Only science 1 leads to a conversion of Kelvin and tint.
 */
#include "gen/CameraScience.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "color/WhiteBalance.h"

namespace v3atest::gen {

namespace {

constexpr uint16_t kVersion50 = 0x500;

// The leading decimal number of a text, read as atoi reads it (blanks, a sign, digits; none gives 0), held to
// the 32-bit range.
int64_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t n = 0;
    // The cap after each digit keeps n * 10 far inside int64_t, however long the run of digits is.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), int64_t(1) << 32);
    return negative ? -n : n;
}

// Firmware texts of builds 20 and later keep science 2.
bool KeepsScience2(const std::string& firmware) {
    // A text such as "20.1.0 #25" passes: 10 characters, leading 20, and 25 after the last '#'.
    // "19.9.0 #25" fails on its leading number.
    const size_t hash = firmware.rfind('#');
    return firmware.size() > 8 && LeadingNumber(firmware) > 19 && hash != std::string::npos &&
           LeadingNumber(firmware.substr(hash + 1)) > 19;
}

// The serials of the family-1 cameras that carry the third sensor.
bool ThirdSensorSerial(const std::string& identity) {
    for (const char* serial : {"102475ECA", "10247ADF9", "102475F38", "102475EAF"})
        if (identity.find(serial) != std::string::npos) return true;
    return false;
}

}  // namespace

DeclaredCamera DeclaredCameraOf(const CameraMetadata& camera, uint16_t fileVersion, uint16_t cameraType,
                                uint32_t width) {
    // What the readers take from the items (texts cut to what their tags hold).
    const uint8_t family = camera.sensorFamily == 0xFF ? 4 : camera.sensorFamily;
    const uint32_t variant = camera.sensorVariant;
    const std::string firmware =
        (camera.firmwareVersion.empty() ? DefaultFirmwareText(fileVersion) : camera.firmwareVersion).substr(0, 45);
    const std::string identity = CameraIdentityText(camera.serial, fileVersion).substr(0, 41);

    DeclaredCamera d;
    uint32_t sensor = 0;
    uint8_t science = camera.colourScience;
    // Branch order matters: above 5.0, family 0 with camera type 4 takes the third branch and gets
    // sensor 5, so it never reaches the family 0 rule.
    if (fileVersion == kVersion50) {
        sensor = 5;
        science = 3;
    } else if (fileVersion > kVersion50 && family == 2) {
        sensor = width <= 3072 ? 6 : 5;
        if (science <= 2) science = 3;
    } else if (fileVersion > kVersion50 && family != 4 && (cameraType == 4 || cameraType == 5)) {
        sensor = 5;
        science = 3;
    } else if (family == 0) {
        sensor = 0;
        if (science <= 2) science = KeepsScience2(firmware) ? 2 : 1;
    } else {
        if (science <= 2) science = 3;
        if (family == 1 && variant == 0) sensor = ThirdSensorSerial(identity) ? 3 : 1;
        if (family == 1 && variant == 1) sensor = 4;
        // Family 2 gets here only in files below version 5.0, since the branches above take the
        // rest. Pairs not listed, such as family 1 with variant 2, keep sensor 0.
        if (family == 2 && variant == 0) sensor = 3;
        if (family == 2 && variant == 1) sensor = 2;
        if (family == 3) sensor = 6;
        if (family == 4) sensor = variant == 2 ? 7 : 5;
    }
    d.recordedSensor = sensor;
    d.recordedScience = science;
    d.science.sensorCode = sensor >= 1 && sensor <= 7 ? int32_t(sensor) : 0;
    d.science.colorVersion = science == 1 || science == 2 ? kLegacyScience : kScience3;

    d.kelvin = camera.kelvin;
    d.tint = camera.tint;
    // Science 1 arises only in the family 0 branch, which sets sensor 0, so 0 is the sensor the
    // conversion receives.
    if (science == 1) {
        DUROVAV::ConvertBuildColorTemp(19, &d.kelvin, &d.tint, sensor >= 1 && sensor <= 5 ? int32_t(sensor) : 0);
    }
    return d;
}

}  // namespace v3atest::gen
