/*
 * Builds the list of tagged items that one frame records about its camera, clip and timing.
 * FrameMetadata works out the whole frame rate, then passes each value through an ItemWriter,
 * which joins tag and type into an id and adds the encoded value to the list. The helpers before
 * it turn camera settings and frame facts into the forms that differ by file version, with 0x500
 * as the dividing line. Malformed timecodes and zero rates throw std::invalid_argument, while
 * texts that are too long are cut silently.
 */
#include "gen/Metadata.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace v3atest::gen {

namespace {

bool Version5(uint16_t fileVersion) { return fileVersion >= 0x500; }

// The bounds test comes first, so a short text throws instead of being read past its end.
// Separators are not looked at here or in TimecodeAt, so a start text with '.' works like one with
// ':'.
uint32_t TwoDigits(const std::string& s, size_t at) {
    if (at + 1 >= s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
        throw std::invalid_argument("timecode must read HH:MM:SS:FF: " + s);
    return uint32_t(s[at] - '0') * 10 + uint32_t(s[at + 1] - '0');
}

std::string Cut(const std::string& text, size_t maxBytes) { return text.substr(0, std::min(text.size(), maxBytes)); }

}  // namespace

std::string DefaultFirmwareText(uint16_t fileVersion) {
    // Before version 5 the text names the build after a '#' (the readers look for a number above 19 there).
    return Version5(fileVersion) ? "5.1.12 (44180)" : "21.2.3 #20512";
}

// Splits the elapsed frames into hours, minutes, seconds and frames, adds them to the fields of
// the start text and carries upwards. At rate 24, "01:00:00:00" and frame 25 give one second and
// one frame more: "01:00:01:01".
std::string TimecodeAt(const std::string& start, uint32_t rate, uint32_t frame, bool r1) {
    if (start.size() != 11) throw std::invalid_argument("timecode must be 11 characters: " + start);
    if (rate == 0) throw std::invalid_argument("timecode rate 0");
    uint32_t hours = TwoDigits(start, 0) % 24;
    uint32_t minutes = TwoDigits(start, 3) % 60;
    uint32_t seconds = TwoDigits(start, 6) % 60;
    uint32_t frames = TwoDigits(start, 9) % rate;

    // Above 30 frames per second pairs of frames share a number; "R1" files start the count on a '.' text.
    const bool paired = rate > 30;
    // The parity of total picks the separator and half of it is the frame number. At rate 60
    // without r1, frames 0, 1 and 2 end in ":00", ".01" and ":01"; with r1 they end in ".00",
    // ":00" and ".01".
    const uint64_t total = uint64_t(frame) + (paired && !r1 ? 1 : 0);
    const uint64_t q = paired ? rate / 2 : rate;
    uint64_t t = paired ? total / 2 : total;
    const uint64_t dh = t / (3600 * q);
    t -= dh * 3600 * q;
    const uint64_t dm = t / (60 * q);
    t -= dm * 60 * q;
    const uint64_t ds = t / q;
    const uint64_t df = t - ds * q;
    uint64_t h = hours + dh, m = minutes + dm, s = seconds + ds, f = frames + df;
    if (f >= q) f -= q, s += 1;
    // Start and elapsed seconds are at most 59 each and the carry adds 1, so the sum is at most
    // 119 and one subtraction is enough. Minutes work the same way; elapsed hours have no such
    // limit and need the modulo.
    if (s > 59) s -= 60, m += 1;
    if (m > 59) m -= 60, h += 1;
    h %= 24;
    char text[32];
    const char* format = paired && total % 2 == 0 ? "%02u.%02u.%02u.%02u" : "%02u:%02u:%02u:%02u";
    std::snprintf(text, sizeof text, format, unsigned(h), unsigned(m), unsigned(s), unsigned(f));
    return text;
}

// The serial is cut or padded with trailing zeros to exactly nine characters, which keeps the
// fixed positions valid. "1A2B3C4D5" becomes "1A2-B3C-4D5-02" from version 5.
std::string CameraIdentityText(const std::string& serial, uint16_t fileVersion) {
    std::string nine = Cut(serial, 9);
    nine.resize(9, '0');
    if (Version5(fileVersion)) return nine.substr(0, 3) + "-" + nine.substr(3, 3) + "-" + nine.substr(6, 3) + "-02";
    // 32 characters: the serial at 14..22, 'M' at 23, "XX" at 30..31.
    return "RUR IRI SN0042" + nine + "M000000XX";
}

uint16_t CompressionValue(double ratio, uint16_t fileVersion) {
    // The negated test also catches NaN, which would pass a plain "ratio <= 0".
    if (!(ratio > 0.0)) return 0;
    // The limits lie midway between neighbouring ratios (8.25 between 7.5 and 9, 9.5 between 9 and
    // 10), so the nearest value wins.
    if (!Version5(fileVersion)) {
        // The three values of the older cameras: 42 (7.5:1), 36 (9:1), 28 (10:1).
        if (ratio < 8.25) return 42;
        return ratio < 9.5 ? 36 : 28;
    }
    // A ratio of 10 gives 28.8, stored as 29. Clamping before the cast keeps very high ratios from
    // becoming 0 and very low ones from wrapping in 16 bits.
    return uint16_t(std::clamp(std::lround(288.0 / ratio), 1L, 65535L));
}

// The mask keeps a tag from spilling into the type nibble: tag 0x0D as F32 gives 0x200D.
uint16_t ItemWriter::Id(uint16_t tag, ItemType type) const { return uint16_t((uint16_t(type) << 12) | (tag & 0xFFF)); }

void ItemWriter::Text(uint16_t tag, const std::string& text, size_t maxBytes) {
    items_.Text(Id(tag, ItemType::Text), Cut(text, maxBytes));
}

void ItemWriter::F32(uint16_t tag, float v) {
    const uint16_t id = Id(tag, ItemType::F32);
    // Only 0x500 itself takes this branch, not 0x501: 1.0f is stored as 00 00 80 3F.
    if (version_ == 0x500) {
        items_.Add(id, ByteWriter().U32LE(std::bit_cast<uint32_t>(v)).Take());
    } else {
        items_.Float(id, v);
    }
}

void ItemWriter::U8(uint16_t tag, uint8_t v) { items_.U8(Id(tag, ItemType::U8), v); }
void ItemWriter::U16(uint16_t tag, uint16_t v) { items_.U16(Id(tag, ItemType::U16), v); }
void ItemWriter::U32(uint16_t tag, uint32_t v) { items_.U32(Id(tag, ItemType::U32), v); }
void ItemWriter::U64(uint16_t tag, uint64_t v) { items_.U64(Id(tag, ItemType::U64), v); }

void ItemWriter::F32List(uint16_t tag, const float* v, size_t n) {
    ByteWriter w;
    for (size_t i = 0; i < n; ++i) w.F32(v[i]);
    items_.Add(Id(tag, ItemType::F32List), w.Take());
}

void ItemWriter::U16List(uint16_t tag, const uint16_t* v, size_t n) {
    ByteWriter w;
    for (size_t i = 0; i < n; ++i) w.U16(v[i]);
    items_.Add(Id(tag, ItemType::U16List), w.Take());
}

MetadataItems FrameMetadata(const CameraMetadata& camera, const FrameFacts& facts) {
    if (facts.rateNumerator == 0 || facts.rateDenominator == 0) throw std::invalid_argument("frame rate 0");
    MetadataItems items;
    ItemWriter w(items, facts.fileVersion);
    const bool r1 = !Version5(facts.fileVersion);
    const double fps = double(facts.rateNumerator) / double(facts.rateDenominator);
    // 24000/1001 is 23.976 and counts timecode at 24. A rate below 0.5 rounds to 0, which
    // TimecodeAt rejects by throwing.
    const uint32_t wholeRate = uint32_t(fps + 0.5);

    // Identity and time.
    w.Text(tag::kClipName, facts.clipName, 255);
    w.U32(tag::kFirmwareBuild, camera.firmwareBuild);
    w.Text(tag::kEdgeTimecode, TimecodeAt(camera.edgeTimecode, wholeRate, facts.frame, r1), 11);
    w.Text(tag::kAbsoluteTimecode, TimecodeAt(camera.absoluteTimecode, wholeRate, facts.frame, r1), 11);
    w.Text(tag::kCameraIdentity, CameraIdentityText(camera.serial, facts.fileVersion), 41);
    w.Text(tag::kCameraId, camera.cameraId, 1);
    w.Text(tag::kReelId, camera.reelId, 3);
    w.Text(tag::kClipId, camera.clipId, 3);
    w.Text(tag::kLocalDate, camera.localDate, 8);
    w.Text(tag::kLocalTime, camera.localTime, 6);
    w.Text(tag::kGmtDate, camera.gmtDate, 63);
    w.Text(tag::kGmtTime, camera.gmtTime, 63);
    w.Text(tag::kFirmwareVersion,
           camera.firmwareVersion.empty() ? DefaultFirmwareText(facts.fileVersion) : camera.firmwareVersion, 45);
    w.U8(tag::kTimecodePreference, camera.timecodePreference);
    w.U8(tag::kGenlock, 0);
    w.U8(tag::kJamsync, 0);

    // Shutter and clock.
    w.F32(tag::kExposureTime, float(double(camera.shutterDegrees) / 360.0 / fps * 1e6));  // microseconds
    // At 24 frames per second this is about 41666.7, and a 180 degree shutter makes the exposure
    // half of it.
    w.F32(tag::kFramePeriod, float(1.0e6 / fps));
    w.F32(tag::kShutterPhase, 0.0f);
    // Computed from the frame number each time, so rounding errors do not add up. At 24 frames per
    // second each frame adds 3093750 ticks.
    w.U64(tag::kTimestamp, 1000000000ull + uint64_t(std::llround(double(facts.frame) * 74250000.0 / fps)));
    w.F32(tag::kRecordFramerate, float(fps));

    // The look.
    w.F32(tag::kKelvin, camera.kelvin);
    w.F32(tag::kTint, camera.tint);
    w.U16(tag::kIso, camera.iso);
    w.F32(tag::kExposure, camera.exposure);
    w.F32(tag::kSaturation, camera.saturation - 1.0f);
    w.F32(tag::kBrightness, camera.brightness);
    w.F32(tag::kContrast, camera.contrast);
    w.F32(tag::kDigitalGain, camera.digitalGain);
    const float gains[3] = {camera.gains.r, camera.gains.g, camera.gains.b};
    w.F32List(tag::kGains, gains, 3);
    // A black level of 0 is stored as 1.
    w.U16(tag::kBlackLevel, facts.blackLevel == 0 ? 1 : facts.blackLevel);
    w.F32(tag::kFlutControl, camera.flutControl);
    w.F32(tag::kShadow, camera.shadow);
    w.F32List(tag::kUserCurve, camera.userCurve.data(), camera.userCurve.size());
    w.U8(tag::kLookCode, camera.lookCode);
    w.U8(tag::kColourScience, camera.colourScience);

    // Sensor, compression, orientation, guides.
    w.U8(tag::kSensorFamily, camera.sensorFamily);
    w.U32(tag::kSensorVariant, camera.sensorVariant);
    w.U8(tag::kSensorTemperature, 41);
    w.U8(tag::kBoardTemperature, 38);
    w.U16(tag::kCompression,
          camera.compression != 0 ? camera.compression : CompressionValue(facts.compressionRatio, facts.fileVersion));
    w.U8(tag::kFlips, uint8_t((camera.flipHorizontal ? 1 : 0) | (camera.flipVertical ? 2 : 0)));
    w.U8(tag::kLinkedCamera, 0);
    w.Text(tag::kFrameGuideName, "FULL", 63);
    // The guide covers the full frame; the limit stops a side of 65536 from wrapping to 0.
    const uint16_t guide[4] = {0, 0, uint16_t(std::min<uint32_t>(facts.width, 0xFFFF)),
                               uint16_t(std::min<uint32_t>(facts.height, 0xFFFF))};
    w.U16List(tag::kFrameGuide, guide, 4);
    w.U8(tag::kGuideFlags, 1);
    if (camera.hdrxStops > 0.0f) w.F32(tag::kHdrxStops, camera.hdrxStops);
    return items;
}

}  // namespace v3atest::gen
