// The generator's tagged metadata, read back by the project's metadata mapper: the camera's settings, identities
// and timecodes arrive as recorded in every file version, version-5.0 values in their little-endian form; the
// camera the sensor model films with is the one the readers derive; and the per-frame timecodes count the way
// the readers count.

#include <gtest/gtest.h>

#include <string>

#include "core/Buffer.h"
#include "core/MetadataMapper.h"
#include "core/Metastore.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"
#include "gen/CameraScience.h"
#include "gen/ClipGenerator.h"
#include "gen/Metadata.h"

using namespace v3atest;
using namespace v3atest::gen;

namespace {

// What one mapping run produces: the typed record and the store looked up by key. Some settings
// are checked in one, some in the other.
struct Mapped {
    DUROVAV::MetadataStore record;
    DUROVAV::MutableMetastore store;
};

// Runs the generator's serialized items through the readers' tokenizer and mapper. The clip
// settings, camera type and file version do not come from the items, so they are filled in from
// the facts before mapping starts. The bytes stay in a local variable so that their storage lasts
// through the whole call.
void Map(Mapped& m, const MetadataItems& items, const FrameFacts& facts, uint16_t cameraType = 0) {
    m.record.clipSettings.imageWidth = facts.width;
    m.record.clipSettings.imageHeight = facts.height;
    m.record.clipSettings.frameRateNumerator = facts.rateNumerator;
    m.record.clipSettings.frameRateDenominator = uint16_t(facts.rateDenominator);
    m.record.clipSettings.frameRate = float(facts.rateNumerator) / float(facts.rateDenominator);
    // Zero stands for the file family's own camera type: 0x5231 below version 0x500, otherwise 2.
    m.record.camera.cameraType = cameraType != 0 ? cameraType : facts.fileVersion < 0x500 ? 0x5231 : 2;
    m.record.priv.fileVersion = facts.fileVersion;
    Bytes bytes = items.bytes();
    DUROVAV::Buffer buffer(bytes.data(), uint32_t(bytes.size()));
    DUROVAV::TokenStream stream(buffer);
    DUROVAV::DozMetadataTokenizer tokenizer(stream);
    DUROVAV::MetadataMapper::MapMetadata(m.record, m.store, tokenizer, facts.fileVersion);
}

// Settings for the round trip. The numbers compared with exact equality are either representable
// in binary, such as -4.5 and 1.25, or compared with the same float literal. The curve is five x,
// y pairs, so index 5 is the third point's y (0.55) and index 7 the fourth point's y (0.8).
CameraMetadata Camera() {
    CameraMetadata c;
    c.kelvin = 3200.0f;
    c.tint = -4.5f;
    c.iso = 1600;
    c.exposure = 0.5f;
    c.saturation = 1.25f;
    c.flipHorizontal = true;
    c.hdrxStops = 2.0f;
    c.reelId = "007";
    c.edgeTimecode = "10:20:30:12";
    c.userCurve = {0.0f, 0.05f, 0.25f, 0.2f, 0.5f, 0.55f, 0.75f, 0.8f, 1.0f, 0.95f};
    return c;
}

// The clip name and the camera settings disagree on the reel on purpose of the check below: the
// name says 001 and Camera() says 007, so the expected 007 shows which one reaches the store.
FrameFacts Facts(uint16_t version) {
    FrameFacts f;
    f.fileVersion = version;
    f.width = 4096;
    f.height = 2160;
    f.rateNumerator = 24000;
    f.rateDenominator = 1001;
    f.blackLevel = 240;
    f.compressionRatio = 9.0;
    f.clipName = "A001_C001_0315AB";
    return f;
}

}  // namespace

TEST(GenMetadata, TheMapperReadsTheCameraSettingsOfEveryVersion) {
    // Version 0x500 is left out because it carries fewer items; the next test covers it.
    for (const uint16_t version : {uint16_t(0x301), uint16_t(0x401), uint16_t(0x501), uint16_t(0x509)}) {
        SCOPED_TRACE(version);
        const CameraMetadata camera = Camera();
        Mapped m;
        Map(m, FrameMetadata(camera, Facts(version)), Facts(version));
        const auto& look = m.record.imageSettings;
        EXPECT_EQ(look.kelvin, 3200.0f);
        EXPECT_EQ(look.tint, -4.5f);
        EXPECT_EQ(look.iso, 1600);
        EXPECT_EQ(look.exposure, 0.5f);
        EXPECT_EQ(look.saturation, 1.25f);
        EXPECT_EQ(look.blackLevel, 240);
        EXPECT_EQ(look.hdrxStopsOver, 2.0f);
        EXPECT_EQ(look.userCurve[5], 0.55f);
        EXPECT_EQ(m.store.GetString("start_edge_timecode"), "10:20:30:12");
        // Camera() does not set this timecode, nor the date, camera pin and sensor name checked
        // below, so these expectations are tied to the generator's defaults.
        EXPECT_EQ(m.store.GetString("start_absolute_timecode"), "14:30:00:00");
        EXPECT_EQ(m.store.GetString("camera_id"), "A");
        EXPECT_EQ(m.store.GetString("reel_id"), "007");
        EXPECT_EQ(m.store.GetString("clip_id"), "001");
        EXPECT_EQ(m.store.GetString("local_date"), "20240315");
        // Both forms of the camera identity are accepted.
        EXPECT_EQ(m.store.GetString("camera_pin"), "1A2-B3C-4D5");
        EXPECT_EQ(m.store.GetInt("flip_horizontal"), 1u);
        EXPECT_EQ(m.store.GetInt("flip_vertical"), 0u);
        // 24000/1001 is 23.976024, about twelve float steps from 23.976, while this comparison
        // allows four. The stored rate must therefore be the one rounded to thousandths.
        EXPECT_FLOAT_EQ(m.store.GetFloat("record_framerate"), 23.976f);
        // Below version 5 the text also carries the compression value, the same 36 that
        // CompressionValue gives for a ratio of 9 in the last test.
        EXPECT_EQ(m.store.GetString("zuduzor"),
                  version < 0x500 ? std::string("ZUDuzor 9:1 (ZUDuzor 36)") : std::string("ZUDuzor 9:1"));
        EXPECT_FLOAT_EQ(m.store.GetFloat("user_curve_high_y"), 0.8f);
        EXPECT_EQ(m.store.GetFloat("frame_guide_width"), 1.0f);
        EXPECT_EQ(m.store.GetString("sensor_name"), "VORADOZOR-X S35");
        EXPECT_EQ(m.record.imageSettings.colourScienceVersion, 3);
    }
}

TEST(GenMetadata, Version5Point0KeepsItsFewItemsLittleEndian) {
    const CameraMetadata camera = Camera();
    Mapped m;
    Map(m, FrameMetadata(camera, Facts(0x500)), Facts(0x500));
    // Only timecodes, exposure time, Kelvin, tint, look code, ISO and clip name count in these files.
    EXPECT_EQ(m.record.imageSettings.kelvin, 3200.0f);
    EXPECT_EQ(m.record.imageSettings.tint, -4.5f);
    EXPECT_EQ(m.record.imageSettings.iso, 1600);
    // Half a frame period in microseconds: 0.5 * 1001 / 24000 s is about 20854.17.
    EXPECT_FLOAT_EQ(m.store.GetFloat("exposure_time"), float(0.5 / (24000.0 / 1001.0) * 1e6));
    EXPECT_EQ(m.store.GetString("start_edge_timecode"), "10:20:30:12");
    // Camera() sets a reel and a saturation of 1.25, so a missing key here and a saturation of 1.0
    // below show that these settings do not get through in this version.
    EXPECT_FALSE(m.store.Exists("reel_id"));
    EXPECT_EQ(m.record.imageSettings.saturation, 1.0f);
}

// The camera the sensor model films with is the one the readers derive from the metadata: the sensor code, the
// colour science and the white balance (re-expressed for clips of science 1), for each rule of the derivation.
TEST(GenMetadata, TheDeclaredCameraIsTheReadersOwn) {
    // One row holds the declared camera first, then the answer expected from the readers. An empty
    // string or a zero camera type leaves the default in place, so a row spells out just what its
    // rule depends on.
    struct Case {
        const char* name;
        uint16_t version;
        uint16_t cameraType;  // 0: the file family's own
        uint32_t width;
        uint8_t family;
        uint32_t variant;
        uint8_t science;
        const char* serial;    // empty: the default
        const char* firmware;  // empty: the default
        float kelvin;
        // The readers' answer.
        uint32_t sensor;
        uint8_t recorded;
        int32_t colorVersion;
        bool kelvinConverted;
    };
    // The rows vary the inputs of the derivation: version, camera type, width, family, variant,
    // serial and firmware. The serial 102475F38, for example, gives sensor 3 in a 3.1 file but
    // sensor 1 in a 5.1 file. Rows with a family other than 0 expect recorded science 3 even where
    // 1 or 2 is declared. Kelvin changes just in rows that end in science 1, and not at 3200.
    const Case cases[] = {
        {"5.0 takes sensor 5", 0x500, 0, 4096, 0, 0, 1, "", "", 4300, 5, 3, kScience3, false},
        {"5.1 family 2, narrow", 0x501, 0, 2048, 2, 0, 2, "", "", 4300, 6, 3, kScience3, false},
        {"5.1 family 2, wide", 0x501, 0, 4096, 2, 1, 3, "", "", 4300, 5, 3, kScience3, false},
        {"5.1 camera type 4", 0x501, 4, 4096, 1, 1, 1, "", "", 4300, 5, 3, kScience3, false},
        {"5.1 family 4, camera type 5", 0x501, 5, 4096, 4, 2, 3, "", "", 4300, 7, 3, kScience3, false},
        {"3.1 family 0, firmware of build 20", 0x301, 0, 4096, 0, 0, 2, "", "", 4300, 0, 2, kLegacyScience, false},
        {"5.1 family 0", 0x501, 0, 4096, 0, 0, 2, "", "", 4300, 0, 1, kLegacyScience, true},
        {"5.1 family 0 at the 3200 K preset", 0x501, 0, 4096, 0, 0, 1, "", "", 3200, 0, 1, kLegacyScience, false},
        {"4.1 family 0, old firmware", 0x401, 0, 4096, 0, 0, 2, "", "21.2.3 #19", 6500, 0, 1, kLegacyScience, true},
        {"4.1 family 0, science 3", 0x401, 0, 4096, 0, 0, 3, "", "", 4300, 0, 3, kScience3, false},
        {"3.1 family 1, a third-sensor serial", 0x301, 0, 4096, 1, 0, 1, "102475F38", "", 4300, 3, 3, kScience3, false},
        {"5.1 family 1, the same serial", 0x501, 0, 4096, 1, 0, 3, "102475F38", "", 4300, 1, 3, kScience3, false},
        {"4.1 family 1 variant 1", 0x401, 0, 4096, 1, 1, 3, "", "", 4300, 4, 3, kScience3, false},
        {"4.1 family 2 variant 0", 0x401, 0, 2048, 2, 0, 3, "", "", 4300, 3, 3, kScience3, false},
        {"4.1 family 2 variant 1", 0x401, 0, 4096, 2, 1, 3, "", "", 4300, 2, 3, kScience3, false},
        {"4.1 family 3", 0x401, 0, 4096, 3, 0, 3, "", "", 4300, 6, 3, kScience3, false},
        {"4.1 family 0xFF variant 2", 0x401, 0, 4096, 0xFF, 2, 3, "", "", 4300, 7, 3, kScience3, false},
        {"4.1 family 4 variant 0", 0x401, 0, 4096, 4, 0, 3, "", "", 4300, 5, 3, kScience3, false},
        {"4.1 family 9: no sensor", 0x401, 0, 4096, 9, 0, 3, "", "", 4300, 0, 3, kScience3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraMetadata camera;
        camera.sensorFamily = c.family;
        camera.sensorVariant = c.variant;
        camera.colourScience = c.science;
        if (*c.serial) camera.serial = c.serial;
        if (*c.firmware) camera.firmwareVersion = c.firmware;
        camera.kelvin = c.kelvin;
        camera.tint = 2.5f;
        FrameFacts facts = Facts(c.version);
        facts.width = c.width;
        // The same default as in Map, worked out here because DeclaredCameraOf takes the camera
        // type as an argument and both sides must be given the same one.
        const uint16_t cameraType = c.cameraType != 0 ? c.cameraType : c.version < 0x500 ? 0x5231 : 2;
        Mapped m;
        Map(m, FrameMetadata(camera, facts), facts, cameraType);

        // The derivation is checked twice: against the mapper's result, which proves that the two
        // agree, and then against the table, which catches an error that both might share.
        const DeclaredCamera d = DeclaredCameraOf(camera, c.version, cameraType, c.width);
        EXPECT_EQ(d.recordedSensor, m.record.sensor.sensorCode);
        EXPECT_EQ(d.recordedScience, m.record.imageSettings.colourScienceVersion);
        EXPECT_EQ(d.kelvin, m.record.imageSettings.kelvin);
        EXPECT_EQ(d.tint, m.record.imageSettings.tint);
        EXPECT_EQ(d.recordedSensor, c.sensor);
        EXPECT_EQ(d.recordedScience, c.recorded);
        EXPECT_EQ(d.science, (CameraScience{int32_t(c.sensor <= 7 ? c.sensor : 0), c.colorVersion}));
        // Tells whether the Kelvin value changed at all; the converted value itself is compared
        // with the mapper's above.
        EXPECT_EQ(d.kelvin != c.kelvin, c.kelvinConverted) << d.kelvin;
    }
}

// A clip's sensor films with the camera its metadata declare, under the light of their white balance.
TEST(GenMetadata, TheClipsSensorIsTheDeclaredCamera) {
    ClipSpec spec = TestClipSpec();
    spec.width = 64;
    spec.height = 32;
    spec.fileVersion = 0x501;
    spec.camera.sensorFamily = 0;
    spec.camera.colourScience = 2;  // before build 20: science 1, its Kelvin re-expressed
    spec.camera.kelvin = 4300.0f;
    spec.camera.tint = 3.0f;
    // The generator's sensor settings and a direct derivation start from the same spec, so exact
    // equality is expected even for the converted Kelvin and tint.
    const SensorSettings s = ClipGenerator(spec).Sensor(Track::A);
    const DeclaredCamera d = DeclaredCameraOf(spec.camera, 0x501, spec.cameraType, 64);
    EXPECT_EQ(s.science, (CameraScience{0, kLegacyScience}));
    EXPECT_EQ(s.kelvin, d.kelvin);
    EXPECT_EQ(s.tint, d.tint);
    // Without this line the comparison with d would also hold if neither side converted anything.
    EXPECT_NE(s.kelvin, 4300.0f);  // re-expressed, as the readers hold it

    // The spec is reused with science 2 still declared. Family 1 is held as science 3, so here the
    // declared Kelvin and tint must pass through unchanged.
    spec.camera.sensorFamily = 1;
    spec.camera.sensorVariant = 1;
    const SensorSettings x = ClipGenerator(spec).Sensor(Track::A);
    EXPECT_EQ(x.science, (CameraScience{4, kScience3}));
    EXPECT_EQ(x.kelvin, 4300.0f);
    EXPECT_EQ(x.tint, 3.0f);
}

TEST(GenMetadata, ItemsCarryTypeCodes) {
    const FrameFacts v5 = Facts(0x501);
    const MetadataItems items = FrameMetadata(CameraMetadata{}, v5);
    // The first item is the clip name (text), then the firmware build (u32, exactly 4 bytes), then the edge
    // timecode, whose type code keeps its id from being 0.
    EXPECT_EQ(ReadU16(items.bytes(), 2), 0x1056);
    // An item starts with a 16-bit length that counts its own 4-byte head, followed by the 16-bit
    // code. The 16-character clip name gives 20, which is also the offset of the next item.
    EXPECT_EQ(ReadU16(items.bytes(), 0), 4 + v5.clipName.size());
    size_t at = ReadU16(items.bytes(), 0);
    EXPECT_EQ(ReadU16(items.bytes(), at), 8);
    EXPECT_EQ(ReadU16(items.bytes(), at + 2), 0x5065);
    // Steps over the firmware item, 4 bytes of head and 4 of value, to offset 28, where the edge
    // timecode starts.
    at += 8;
    EXPECT_EQ(ReadU16(items.bytes(), at + 2), 0x1000);
    // Files of versions 3 and 4 carry the same ids.
    EXPECT_EQ(ReadU16(FrameMetadata(CameraMetadata{}, Facts(0x301)).bytes(), 2), 0x1056);
}

// The frame number counts from the start timecode at the given rate; expected is the complete
// text, separators included, since these carry meaning at 60.
struct TimecodeCase {
    const char* start;
    uint32_t rate;
    uint32_t frame;
    bool r1;
    const char* expected;
};

TEST(GenMetadata, FrameTimecodesCountAsTheReadersDo) {
    const TimecodeCase cases[] = {
        {"01:00:00:00", 24, 24, false, "01:00:01:00"}, {"01:00:00:00", 24, 24 * 3600, true, "02:00:00:00"},
        {"23:59:59:23", 24, 1, false, "00:00:00:00"},  {"10:00:00:00", 60, 0, false, "10:00:00:00"},
        {"10:00:00:00", 60, 1, false, "10.00.00.01"},  {"10:00:00:00", 60, 2, false, "10:00:00:01"},
        {"10:00:00:00", 60, 0, true, "10.00.00.00"},   {"10:00:00:00", 60, 1, true, "10:00:00:00"},
        {"00:59:59:24", 25, 1, false, "01:00:00:00"},
    };
    for (const TimecodeCase& c : cases) {
        EXPECT_EQ(TimecodeAt(c.start, c.rate, c.frame, c.r1), c.expected)
            << c.start << " +" << c.frame << " @" << c.rate;
    }
    // The start text must have two digits in every field; a one-digit hour is refused, not padded.
    EXPECT_THROW(TimecodeAt("1:00:00:00", 24, 0, false), std::invalid_argument);
}

// The value falls as the ratio rises: in version 0x301, 9:1 gives 36 and 10:1 gives 28. A ratio of
// 0 must return 0 instead of being divided by.
TEST(GenMetadata, CompressionValues) {
    EXPECT_EQ(CompressionValue(9.0, 0x301), 36);
    EXPECT_EQ(CompressionValue(7.5, 0x401), 42);
    EXPECT_EQ(CompressionValue(10.0, 0x301), 28);
    EXPECT_EQ(CompressionValue(12.0, 0x501), 24);
    EXPECT_EQ(CompressionValue(0.0, 0x501), 0);
}
