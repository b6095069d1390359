/*
 * Translates a clip's properties and the SDK's processing limits into the fixed-layout records
 * that the client reads. FillClipRecord describes the clip, DefaultOptions gives the import
 * options it starts with, and FillLimits gives the ranges and lists for the controls. Texts pass
 * through CopyText, which terminates and zero-fills each field, while the code arrays are built in
 * locals and copied in by byte offset. Missing or unusable values become neutral ones, such as an
 * empty text or an aspect ratio of 1/1.
 */
#include "ClipFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>

#include "Looks.h"

namespace TrevixServer {

namespace {

using D3UZIR::ImageProcessingLimits;
using TrevixClient::VelsR3FileClient;

// A metadata item as text: texts as they are, numbers in decimal, missing items empty.
std::string MetadataText(const D3UZIR::Clip& clip, const char* key) {
    char buffer[64];
    switch (clip.MetadataItemType(key)) {
    case 1: std::snprintf(buffer, sizeof buffer, "%d", clip.MetadataItemAsInt(key)); return buffer;
    case 2: return clip.MetadataItemAsString(key);
    // %g keeps six significant digits and drops trailing zeros, so 5600.0 becomes "5600".
    case 3: std::snprintf(buffer, sizeof buffer, "%g", double(clip.MetadataItemAsFloat(key))); return buffer;
    default: return {};
    }
}

// The pixel aspect ratio in thousandths, reduced; 1/1 when the clip does not say.
void AspectRatio(const D3UZIR::Clip& clip, uint32_t& numerator, uint32_t& denominator) {
    const double ratio = clip.MetadataItemAsFloat("pixel_aspect_ratio");
    numerator = denominator = 1;
    // Written as a negation so that NaN is turned away too.
    if (!(ratio > 0.0) || ratio > 1000.0) return;
    // A ratio of 1.33 gives 1330, and dividing by the common divisor 10 leaves 133/100.
    const uint32_t n = static_cast<uint32_t>(std::lround(ratio * 1000.0));
    const uint32_t g = std::gcd(n, 1000u);
    // A ratio below 0.0005 rounds to 0 and keeps the 1/1 set above.
    if (n == 0) return;
    numerator = n / g;
    denominator = 1000 / g;
}

// Ties a text field of the record, by its byte offset, to a metadata key, so that one loop can
// fill them all.
struct TextField {
    size_t offset;
    const char* key;
};

#define TEXT_FIELD(field, key) \
    { offsetof(VelsR3FileClient, field), key }
constexpr TextField kMetadataTexts[] = {
    TEXT_FIELD(Brightness, "brightness"),
    TEXT_FIELD(Contrast, "contrast"),
    TEXT_FIELD(DigitalGainBlue, "digital_gain_blue"),
    TEXT_FIELD(DigitalGainGreen, "digital_gain_green"),
    TEXT_FIELD(DigitalGainRed, "digital_gain_red"),
    TEXT_FIELD(ExposureCompensation, "exposure_compensation"),
    TEXT_FIELD(ExposureTime, "exposure_time"),
    TEXT_FIELD(GenlockSetting, "genlock_setting"),
    TEXT_FIELD(GMTDate, "gmt_date"),
    TEXT_FIELD(GMTTime, "gmt_time"),
    TEXT_FIELD(ISO, "iso"),
    TEXT_FIELD(JamSyncSetting, "jamsync_setting"),
    TEXT_FIELD(LocalDate, "local_date"),
    TEXT_FIELD(LocalTime, "local_time"),
    TEXT_FIELD(MonitorColorSpace, "monitor_color_space"),
    TEXT_FIELD(Saturation, "saturation"),
    TEXT_FIELD(Shadow, "shadow"),
    TEXT_FIELD(ShutterDegrees, "shutter_degrees"),
    TEXT_FIELD(ShutterFractions, "shutter_fractions"),
    TEXT_FIELD(ShutterPhaseOffset, "shutter_phase_offset"),
    TEXT_FIELD(WhiteBalanceKelvin, "white_balance_kelvin"),
    TEXT_FIELD(WhiteBalanceTint, "white_balance_tint"),
    TEXT_FIELD(CameraFirmwareVersion, "camera_firmware_version"),
};
#undef TEXT_FIELD

// SetText writes this many bytes however short the text is. A field added to the table has to be
// at least this long, or its neighbour is overwritten.
constexpr size_t kTextBytes = 512;

void SetText(VelsR3FileClient& record, size_t offset, const std::string& text) {
    CopyText(reinterpret_cast<char*>(&record) + offset, kTextBytes, text);
}

// The index is not checked, so it has to be one of the kLimit constants. FillLimits passes the
// default as the third value.
void SetTriple(TrevixClient::LimitsBlock& limits, int32_t index, float minimum, float maximum, float third) {
    limits.Limits[index] = TrevixClient::LimitTriple{minimum, maximum, third};
}

// Fills names and codes in parallel, so entry i of both describes the same choice. N comes from
// the name array and caps the count: surplus entries are dropped and a negative count becomes 0.
// The codes array needs room for N entries as well.
template <size_t N>
void FillList(uint32_t& count, char (&names)[N][TrevixClient::kLimitNameBytes], uint32_t* codes, const int32_t* map,
              const char* const* labels, int32_t entries) {
    const int32_t n = std::clamp<int32_t>(entries, 0, static_cast<int32_t>(N));
    count = static_cast<uint32_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        CopyText(names[i], TrevixClient::kLimitNameBytes, labels[i]);
        const uint32_t code = static_cast<uint32_t>(map[i]);
        std::memcpy(codes + i, &code, sizeof code);
    }
}

}  // namespace

// Writes exactly size bytes: the text cut to size - 1, then zeros to the end. With a size of 4,
// "ABCDEF" becomes "ABC" and a terminator, and a short text leaves no old bytes behind it.
void CopyText(char* field, size_t size, const std::string& text) {
    // Without this, size - 1 would wrap to a huge number.
    if (size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// Tries a whole rate first, then a multiple of 1000/1001, then plain thousandths. 25 gives 25/1.
// 23.976 is not whole, but times 1.001 it rounds to 24, and 24000/1001 is within the tolerance.
// 12.5 fits neither and becomes 12500/1000, reduced to 25/2.
Rate RationalRate(double fps) {
    // Zero, negative and NaN rates give 0/0. The upper bound keeps the products with 1000 below
    // within 32 bits.
    if (!(fps > 0.0) || fps > 1.0e6) return {0, 0};
    // Close enough for a rate held as a float or written with three decimals (23.976, 29.97).
    const double tolerance = 5e-6 * fps;
    const double whole = std::round(fps);
    // A whole rate and its 1000/1001 neighbour differ by about one part in a thousand, some 200
    // times the tolerance, so neither can be taken for the other.
    if (whole >= 1.0 && std::fabs(fps - whole) < tolerance) return {static_cast<uint32_t>(whole), 1};
    const double ntsc = std::round(fps * 1.001);
    if (ntsc >= 1.0 && std::fabs(fps - ntsc * 1000.0 / 1001.0) < tolerance) {
        return {static_cast<uint32_t>(ntsc) * 1000, 1001};
    }
    const uint32_t thousandths = static_cast<uint32_t>(std::lround(fps * 1000.0));
    const uint32_t g = std::gcd(thousandths, 1000u);
    return {thousandths / g, 1000 / g};
}

// Only the fields named here are written and the record is not cleared first, so whatever else it
// holds stays as the caller left it.
void FillClipRecord(const D3UZIR::Clip& clip, VelsR3FileClient& record) {
    // This is the look of default-constructed settings, not the clip's own; that one is read in
    // DefaultOptions.
    record.DefaultLook = ClientLook(D3UZIR::ImageProcessingSettings());
    SetText(record, offsetof(VelsR3FileClient, ReelID), clip.MetadataItemAsString("reel_id"));
    SetText(record, offsetof(VelsR3FileClient, CameraID), clip.MetadataItemAsString("camera_id"));
    SetText(record, offsetof(VelsR3FileClient, ClipID), clip.MetadataItemAsString("clip_id"));
    record.TimecodePreference = clip.MetadataItemAsInt("user_timecode_preference") != 0 ? 1 : 0;
    SetText(record, offsetof(VelsR3FileClient, EdgeTimecode), clip.EdgeTimecode(0));
    SetText(record, offsetof(VelsR3FileClient, AbsoluteTimecode), clip.AbsoluteTimecode(0));
    // Capped before the cast, so that a huge value cannot turn negative.
    record.Width = static_cast<int32_t>(std::min<uint32_t>(clip.Width(), INT32_MAX));
    record.Height = static_cast<int32_t>(std::min<uint32_t>(clip.Height(), INT32_MAX));
    uint32_t numerator = 1, denominator = 1;
    AspectRatio(clip, numerator, denominator);
    record.PixelAspectNumerator = numerator;
    record.PixelAspectDenominator = denominator;
    const Rate rate = RationalRate(clip.VideoAudioFramerate());
    record.TimeScale = rate.timeScale;
    record.FrameDuration = rate.frameDuration;
    record.FrameCount = clip.VideoFrameCount();
    const uint32_t channels = clip.AudioChannelCount();
    record.AudioPresent = channels > 0 ? 1 : 0;
    const int32_t sampleRate = clip.MetadataItemAsInt("samplerate");
    // A clip with audio but no usable sample rate in its metadata is taken as 48000; one without
    // audio gets 0.
    record.AudioSampleRate = channels == 0 ? 0.0f : static_cast<float>(sampleRate > 0 ? sampleRate : 48000);
    record.Reserved7436 = 0;
    // Only the low four bits, one for each of four channels, are kept.
    record.AudioChannelMask = channels == 0 ? 0 : static_cast<uint32_t>(clip.MetadataItemAsInt("channel_mask")) & 0xF;
    for (const TextField& text : kMetadataTexts) SetText(record, text.offset, MetadataText(clip, text.key));
    record.MinimumColorVersion = static_cast<uint32_t>(clip.MinimumColorVersion());
    record.HDRxTrackCount = clip.VideoTrackCount();
}

TrevixClient::ImportOptions_V10 DefaultOptions(const D3UZIR::Clip& clip) {
    TrevixClient::ImportOptions_V10 options;
    // Clears the whole structure, padding included, so that no stray memory contents go out with
    // it.
    std::memset(&options, 0, sizeof options);
    options.Version = TrevixClient::kImportOptionsVersion;
    D3UZIR::ImageProcessingSettings look;
    clip.GetDefaultImageProcessingSettings(look);
    options.ImageProcessing = ClientLook(look);
    const char16_t asShot[] = u"As Shot";
    uint16_t name[TrevixClient::kPresetNameUnits] = {};
    // Copies eight units, the seven characters and the terminator, so the name field needs at
    // least that many; the rest stays zero.
    std::copy(std::begin(asShot), std::end(asShot), name);
    std::memcpy(reinterpret_cast<char*>(&options) + offsetof(TrevixClient::ImportOptions_V10, PresetName), name,
                sizeof name);
    return options;
}

void FillLimits(TrevixClient::LimitsBlock& limits) {
    using L = ImageProcessingLimits;
    std::memset(&limits, 0, sizeof limits);
    SetTriple(limits, TrevixClient::kLimitKelvin, L::KelvinMin, L::KelvinMax, L::KelvinDefault);
    SetTriple(limits, TrevixClient::kLimitTint, L::TintMin, L::TintMax, L::TintDefault);
    SetTriple(limits, TrevixClient::kLimitExposure, L::ExposureMin, L::ExposureMax, L::ExposureDefault);
    SetTriple(limits, TrevixClient::kLimitGains, L::GainsMin, L::GainsMax, L::GainsDefault);
    SetTriple(limits, TrevixClient::kLimitSaturation, L::SaturationMin, L::SaturationMax, L::SaturationDefault);
    SetTriple(limits, TrevixClient::kLimitContrast, L::ContrastMin, L::ContrastMax, L::ContrastDefault);
    SetTriple(limits, TrevixClient::kLimitBrightness, L::BrightnessMin, L::BrightnessMax, L::BrightnessDefault);
    SetTriple(limits, TrevixClient::kLimitDRX, L::DRXMin, L::DRXMax, L::DRXDefault);
    SetTriple(limits, TrevixClient::kLimitShadow, L::ShadowMin, L::ShadowMax, L::ShadowDefault);
    SetTriple(limits, TrevixClient::kLimitFLUT, L::FLUTMin, L::FLUTMax, L::FLUTDefault);
    SetTriple(limits, TrevixClient::kLimitLift, L::LggLiftMin, L::LggLiftMax, L::LggLiftDefault);
    SetTriple(limits, TrevixClient::kLimitGamma, L::LggGammaMin, L::LggGammaMax, L::LggGammaDefault);
    SetTriple(limits, TrevixClient::kLimitGain, L::LggGainMin, L::LggGainMax, L::LggGainDefault);

    uint32_t iso[TrevixClient::kLimitISOSlots] = {};
    // The count is capped at the slots available, and the slots past it stay zero.
    const int32_t isoCount = std::min<int32_t>(L::ISOCount, TrevixClient::kLimitISOSlots);
    for (int32_t i = 0; i < isoCount; ++i) iso[i] = static_cast<uint32_t>(L::ISOList[i]);
    limits.ISOCount = static_cast<uint32_t>(isoCount);
    std::memcpy(reinterpret_cast<char*>(&limits) + offsetof(TrevixClient::LimitsBlock, ISOValues), iso, sizeof iso);

    uint32_t codes[TrevixClient::kLimitListSlots] = {};
    uint32_t count = 0;
    FillList(count, limits.GammaCurveNames, codes, L::GammaCurveMap, L::GammaCurveLabels, L::GammaCurveCount);
    limits.GammaCurveCount = count;
    std::memcpy(reinterpret_cast<char*>(&limits) + offsetof(TrevixClient::LimitsBlock, GammaCurveCodes), codes,
                sizeof codes);
    // The array is used for both lists. Without this, a colour space list shorter than the gamma
    // list would carry leftover gamma codes in its tail, since all slots are copied.
    std::fill(std::begin(codes), std::end(codes), 0u);
    FillList(count, limits.ColorSpaceNames, codes, L::ColorSpaceMap, L::ColorSpaceLabels, L::ColorSpaceCount);
    limits.ColorSpaceCount = count;
    std::memcpy(reinterpret_cast<char*>(&limits) + offsetof(TrevixClient::LimitsBlock, ColorSpaceCodes), codes,
                sizeof codes);
}

}  // namespace TrevixServer
