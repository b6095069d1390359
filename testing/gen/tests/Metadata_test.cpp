// The generator's tagged metadata, read back by the project's metadata mapper: the camera's settings, identities
// and timecodes arrive as recorded in every file version, version-5.0 values in their little-endian form; and the
// per-frame timecodes count the way the readers count.

#include <gtest/gtest.h>

#include <string>

#include "core/Buffer.h"
#include "core/MetadataMapper.h"
#include "core/Metastore.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"
#include "gen/Metadata.h"

using namespace v3atest;
using namespace v3atest::gen;

namespace {

struct Mapped {
    DUROVAV::MetadataStore record;
    DUROVAV::MutableMetastore store;
};

void Map(Mapped& m, const MetadataItems& items, const FrameFacts& facts) {
    m.record.clipSettings.imageWidth = facts.width;
    m.record.clipSettings.imageHeight = facts.height;
    m.record.clipSettings.frameRateNumerator = facts.rateNumerator;
    m.record.clipSettings.frameRateDenominator = uint16_t(facts.rateDenominator);
    m.record.clipSettings.frameRate = float(facts.rateNumerator) / float(facts.rateDenominator);
    m.record.camera.cameraType = facts.fileVersion < 0x500 ? 0x5231 : 2;
    m.record.priv.fileVersion = facts.fileVersion;
    Bytes bytes = items.bytes();
    DUROVAV::Buffer buffer(bytes.data(), uint32_t(bytes.size()));
    DUROVAV::TokenStream stream(buffer);
    DUROVAV::DozMetadataTokenizer tokenizer(stream);
    DUROVAV::MetadataMapper::MapMetadata(m.record, m.store, tokenizer, facts.fileVersion);
}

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
        EXPECT_EQ(m.store.GetString("start_absolute_timecode"), "14:30:00:00");
        EXPECT_EQ(m.store.GetString("camera_id"), "A");
        EXPECT_EQ(m.store.GetString("reel_id"), "007");
        EXPECT_EQ(m.store.GetString("clip_id"), "001");
        EXPECT_EQ(m.store.GetString("local_date"), "20240315");
        // Both forms of the camera identity are accepted.
        EXPECT_EQ(m.store.GetString("camera_pin"), "1A2-B3C-4D5");
        EXPECT_EQ(m.store.GetInt("flip_horizontal"), 1u);
        EXPECT_EQ(m.store.GetInt("flip_vertical"), 0u);
        EXPECT_FLOAT_EQ(m.store.GetFloat("record_framerate"), 23.976f);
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
    EXPECT_FLOAT_EQ(m.store.GetFloat("exposure_time"), float(0.5 / (24000.0 / 1001.0) * 1e6));
    EXPECT_EQ(m.store.GetString("start_edge_timecode"), "10:20:30:12");
    EXPECT_FALSE(m.store.Exists("reel_id"));
    EXPECT_EQ(m.record.imageSettings.saturation, 1.0f);
}

TEST(GenMetadata, ItemsCarryTypeCodes) {
    const FrameFacts v5 = Facts(0x501);
    const MetadataItems items = FrameMetadata(CameraMetadata{}, v5);
    // The first item is the clip name (text), then the firmware build (u32, exactly 4 bytes), then the edge
    // timecode, whose type code keeps its id from being 0.
    EXPECT_EQ(ReadU16(items.bytes(), 2), 0x1056);
    EXPECT_EQ(ReadU16(items.bytes(), 0), 4 + v5.clipName.size());
    size_t at = ReadU16(items.bytes(), 0);
    EXPECT_EQ(ReadU16(items.bytes(), at), 8);
    EXPECT_EQ(ReadU16(items.bytes(), at + 2), 0x5065);
    at += 8;
    EXPECT_EQ(ReadU16(items.bytes(), at + 2), 0x1000);
    // Files of versions 3 and 4 carry the same ids.
    EXPECT_EQ(ReadU16(FrameMetadata(CameraMetadata{}, Facts(0x301)).bytes(), 2), 0x1056);
}

struct TimecodeCase {
    const char* start;
    uint32_t rate;
    uint32_t frame;
    bool r1;
    const char* expected;
};

TEST(GenMetadata, FrameTimecodesCountAsTheReadersDo) {
    const TimecodeCase cases[] = {
        {"01:00:00:00", 24, 24, false, "01:00:01:00"},
        {"01:00:00:00", 24, 24 * 3600, true, "02:00:00:00"},
        {"23:59:59:23", 24, 1, false, "00:00:00:00"},
        {"10:00:00:00", 60, 0, false, "10:00:00:00"},
        {"10:00:00:00", 60, 1, false, "10.00.00.01"},
        {"10:00:00:00", 60, 2, false, "10:00:00:01"},
        {"10:00:00:00", 60, 0, true, "10.00.00.00"},
        {"10:00:00:00", 60, 1, true, "10:00:00:00"},
        {"00:59:59:24", 25, 1, false, "01:00:00:00"},
    };
    for (const TimecodeCase& c : cases) {
        EXPECT_EQ(TimecodeAt(c.start, c.rate, c.frame, c.r1), c.expected) << c.start << " +" << c.frame << " @" << c.rate;
    }
    EXPECT_THROW(TimecodeAt("1:00:00:00", 24, 0, false), std::invalid_argument);
}

TEST(GenMetadata, CompressionValues) {
    EXPECT_EQ(CompressionValue(9.0, 0x301), 36);
    EXPECT_EQ(CompressionValue(7.5, 0x401), 42);
    EXPECT_EQ(CompressionValue(10.0, 0x301), 28);
    EXPECT_EQ(CompressionValue(12.0, 0x501), 24);
    EXPECT_EQ(CompressionValue(0.0, 0x501), 0);
}
