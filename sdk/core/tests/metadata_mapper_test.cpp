/*
 * Checks how tagged metadata items become fields of a clip record and keys of a metadata store. A
 * test builds items, runs one mapping pass over them and compares both results, because the record
 * often keeps the value as recorded while the key holds a corrected or formatted one. Some results
 * depend on several items together, such as sensor, ISO and guide flags, and on record fields set
 * before the pass, such as image size, frame rate and camera type. Most float comparisons are
 * exact, so expected values repeat the mapper's single-precision steps.
 */
#include "core/Buffer.h"
#include "core/MetadataKeys.h"
#include "core/MetadataMapper.h"
#include "core/Metastore.h"
#include "core/Timecode.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include "color/WhiteBalance.h"

#include "ByteWriter.h"
#include "V3AItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::ByteWriter;
using v3atest::MetadataItems;

constexpr std::uint16_t kV3 = 0x0300;
constexpr std::uint16_t kV500 = 0x0500;
constexpr std::uint16_t kV501 = 0x0501;

// One mapper pass over tagged items, with a record that has a frame size and rate.
struct Pass {
    // Sets what the mapper reads from the record but does not get from the items. A test that
    // needs another rate or camera type must change the record before calling Run, since the
    // results are worked out during the pass. The type 0x5231 is the one the timecode cases call
    // R1.
    Pass(std::uint32_t width = 4096, std::uint32_t height = 2160) {
        record.clipSettings.imageWidth = width;
        record.clipSettings.imageHeight = height;
        record.clipSettings.frameRate = 24.0f;
        record.clipSettings.frameRateNumerator = 24;
        record.camera.cameraType = 0x5231;
    }
    // Maps the items and requires success with the stream read to its end. A test that expects the
    // pass to stop early cannot use it and has to set up the stream itself.
    Pass& Run(const MetadataItems& items, std::uint16_t version) {
        // The bytes are kept in a member, so they outlive the buffer and the stream that read
        // them.
        bytes = items.bytes();
        Buffer buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        TokenStream stream(buffer);
        DozMetadataTokenizer tokenizer(stream);
        EXPECT_EQ(MetadataMapper::MapMetadata(record, store, tokenizer, version), 0);
        EXPECT_EQ(stream.Remaining(), 0u);
        return *this;
    }
    float F(const char* key) const { return store.GetFloat(key); }
    std::uint32_t I(const char* key) const { return store.GetInt(key); }
    std::string S(const char* key) const { return store.GetString(key); }

    MetadataStore record;
    MutableMetastore store;
    Bytes bytes;
};

// Gives the four bytes in the order version 0x500 stores them: 3200.0f is 0x45480000 and becomes
// 00 00 48 45. They are passed to Add, which takes raw bytes, where Float is used for values that
// need no reversal.
Bytes LittleEndianFloat(float v) { return ByteWriter().U32LE(std::bit_cast<std::uint32_t>(v)).Take(); }

std::string Hex(const std::uint8_t* d, std::size_t n) {
    std::string s;
    // Two digits and the terminating null that snprintf writes.
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", d[i]);
        s += two;
    }
    return s;
}

TEST(MetadataMapper, Version500KeepsOnlyItsIdsAndReversesTheirLittleEndianValues) {
    MetadataItems items;
    items.Add(0x2008, {0x00, 0x00, 0x80, 0x3F});  // exposure time 1.0, stored little-endian
    items.Float(0x2011, 0.75f);                   // brightness: not one of the ids
    items.U8(0x302B, 4);                          // look code: always 2 here
    items.U8(0x0043, 1);                          // sensor family: not one of the ids
    items.U16(0x403B, 800);                       // type 4: not reversed
    items.Add(0x200D, LittleEndianFloat(3200.0f));
    Pass pass;
    // The sensor code 5 and colour version 3 expected below come with this camera type; the sensor
    // family item is ignored in this version.
    pass.record.camera.cameraType = 2;
    pass.Run(items, kV500);
    EXPECT_EQ(pass.record.sensor.exposureTime, 1.0f);
    EXPECT_EQ(pass.F(DMD_EXPOSURE_TIME), 1.0f);
    EXPECT_EQ(pass.record.imageSettings.brightness, 0.0f);
    EXPECT_FALSE(pass.store.Exists(DMD_BRIGHTNESS));
    EXPECT_EQ(pass.record.clipSettings.lookCode, 2u);
    EXPECT_EQ(pass.record.imageSettings.iso, 800u);
    EXPECT_EQ(pass.record.imageSettings.kelvin, 3200.0f);
    EXPECT_EQ(pass.record.sensor.sensorCode, 5u);
    EXPECT_EQ(pass.record.imageSettings.colourScienceVersion, 3u);

    // The same two items in version 0x501 are both honoured: brightness arrives without any
    // reversal, and look code 4 is stored as 3.
    MetadataItems later;
    later.Float(0x2011, 0.75f);
    later.U8(0x302B, 4);
    Pass v501;
    v501.Run(later, kV501);
    EXPECT_EQ(v501.record.imageSettings.brightness, 0.75f);
    EXPECT_EQ(v501.F(DMD_BRIGHTNESS), 0.75f);
    EXPECT_EQ(v501.record.clipSettings.lookCode, 3u);
}

TEST(MetadataMapper, Version500IdentityHashesTheReversedValues) {
    MetadataItems items;
    items.Text(0x1000, "01:00:00:00");
    items.Add(0x200D, LittleEndianFloat(3200.0f));
    items.Add(0x200E, LittleEndianFloat(-1.5f));
    items.Float(0x2011, 0.75f);
    items.U8(0x302B, 3);
    items.U16(0x403B, 800);
    Pass pass;
    // File version and channel count are part of the hashed facts, so they have to be in the
    // record before the pass.
    pass.record.priv.fileVersion = kV500;
    pass.record.priv.audioChannelCount = 2;
    pass.record.camera.cameraType = 2;
    // The hash takes the look code as recorded, 3, although this version stores 2 in the record.
    // The timecode and the ignored brightness item are not hashed.
    pass.Run(items, kV500);
    // Python: md5 of the facts (4096, 2160, 24, 1, 0, 0x500, 2) and 3200.0, -1.5, 3, 800, little-endian.
    EXPECT_EQ(Hex(pass.record.clipSettings.clipUUID, 16), "dc2fa136ec89f6a6c479586f1a2c1c91");
}

// Each row is one small pass with its own check. The checks take the finished Pass, so they can
// compare the record and the store side by side.
TEST(MetadataMapper, SingleValueRows) {
    struct Case {
        const char* name;
        MetadataItems items;
        std::uint16_t version;
        std::function<void(const Pass&)> check;
    };
    std::vector<Case> cases;
    // A saturation of 0 counts as not set and becomes 1, because taken literally it would remove
    // all colour. Black level 0 is treated in the same way and becomes 50.
    cases.push_back({"saturation 0 is 1", MetadataItems().Float(0x0F, 0.0f), kV3, [](const Pass& p) {
                         EXPECT_EQ(p.record.imageSettings.saturation, 1.0f);
                         EXPECT_EQ(p.F(DMD_SATURATION), 1.0f);
                     }});
    cases.push_back({"black level 0 is 50", MetadataItems().U16(0x17, 0), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.imageSettings.blackLevel, 50u); }});
    cases.push_back({"black level 64", MetadataItems().U16(0x17, 64), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.imageSettings.blackLevel, 64u); }});
    // The recorded 1250 is moved to 1280 in both places. The colour flag is 1 because the file
    // recorded an ISO; it stays 0 when the ISO is worked out from the exposure.
    cases.push_back({"ISO 1250 is 1280", MetadataItems().U16(0x3B, 1250), kV3, [](const Pass& p) {
                         EXPECT_EQ(p.record.imageSettings.iso, 1280u);
                         EXPECT_EQ(p.I(DMD_ISO), 1280u);
                         EXPECT_EQ(p.record.priv.colourFlag, 1u);
                     }});
    // With an ISO recorded, the 0.4 in this tag does not reach the compensation key.
    cases.push_back({"exposure from tag 0x10", MetadataItems().Float(0x10, 0.4f).U16(0x3B, 800), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.F(DMD_EXPOSURE_COMPENSATION), 0.0f); }});
    // Here 0 is a real choice and must be kept. The default of 1 applies just when the item is
    // absent, as the next row shows, so the mapper cannot treat 0 as "not set".
    cases.push_back({"timecode preference 0", MetadataItems().U8(0x26, 0), kV3, [](const Pass& p) {
                         EXPECT_EQ(p.record.clipSettings.timecodePreference, 0u);
                         EXPECT_EQ(p.I(DMD_USER_TIMECODE_PREFERENCE), 0u);
                     }});
    cases.push_back({"timecode preference absent", MetadataItems(), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.I(DMD_USER_TIMECODE_PREFERENCE), 1u); }});
    // Look code 5 is stored as 4, one lower, while the unknown 9 falls back to 2.
    cases.push_back({"look code 5", MetadataItems().U8(0x2B, 5), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.clipSettings.lookCode, 4u); }});
    cases.push_back({"look code 9", MetadataItems().U8(0x2B, 9), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.clipSettings.lookCode, 2u); }});
    // The value is a pair of bits, one for each direction, so 3 sets both keys.
    cases.push_back({"flips", MetadataItems().U8(0x49, 3), kV3, [](const Pass& p) {
                         EXPECT_EQ(p.I(DMD_FLIP_HORIZONTAL), 1u);
                         EXPECT_EQ(p.I(DMD_FLIP_VERTICAL), 1u);
                     }});
    // A first float at or near 0 makes the mapper turn to a second one. If there is none, the
    // value stays 0 and the pass must carry on, which the brightness item after it proves. With
    // 0.0005 first, the second float 2.5 is used; with 1.5 first, it is not.
    cases.push_back(
        {"hdrx stops, no second float", MetadataItems().Float(0x64, 0.0f).Float(0x11, 0.5f), kV3, [](const Pass& p) {
             EXPECT_EQ(p.record.imageSettings.hdrxStopsOver, 0.0f);
             EXPECT_EQ(p.F(DMD_BRIGHTNESS), 0.5f);  // the pass went on
         }});
    cases.push_back({"hdrx stops, second float", MetadataItems().Floats(0x64, {0.0005f, 2.5f}), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.imageSettings.hdrxStopsOver, 2.5f); }});
    cases.push_back({"hdrx stops 1.5", MetadataItems().Floats(0x64, {1.5f, 2.5f}), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.imageSettings.hdrxStopsOver, 1.5f); }});
    // Family 0xFF is read as family 4, and family 4 with variant 2 is sensor code 7.
    cases.push_back({"sensor family 0xFF is 4", MetadataItems().U8(0x43, 0xFF).U32(0x48, 2), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.record.sensor.sensorCode, 7u); }});
    // Each channel gain is multiplied by the separate digital gain: 2.0 times 1.0, 0.5 and 0.25
    // gives 2.0, 1.0 and 0.5. The record and the keys hold the products, not the recorded gains.
    cases.push_back({"gains times digital gain", MetadataItems().Float(0x14, 2.0f).Floats(0x15, {1.0f, 0.5f, 0.25f}),
                     kV3, [](const Pass& p) {
                         EXPECT_EQ(p.record.imageSettings.redGain, 2.0f);
                         EXPECT_EQ(p.record.imageSettings.greenGain, 1.0f);
                         EXPECT_EQ(p.record.imageSettings.blueGain, 0.5f);
                         EXPECT_EQ(p.F(DMD_DIGITAL_GAIN_RED), 2.0f);
                         EXPECT_EQ(p.F(DMD_DIGITAL_GAIN_GREEN), 1.0f);
                         EXPECT_EQ(p.F(DMD_DIGITAL_GAIN_BLUE), 0.5f);
                     }});
    // The ten floats are five points, x before y, so index 7 is the y of the fourth point and
    // index 9 the y of the fifth.
    cases.push_back({"user curve",
                     MetadataItems().Floats(0x35, {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}), kV3,
                     [](const Pass& p) {
                         EXPECT_EQ(p.record.imageSettings.userCurve[9], 0.9f);
                         EXPECT_EQ(p.F(DMD_USER_CURVE_HIGH_Y), 0.7f);
                         EXPECT_EQ(p.F(DMD_USER_CURVE_WHITE_Y), 0.9f);
                     }});
    cases.push_back(
        {"no stereo, no link", MetadataItems(), kV3, [](const Pass& p) { EXPECT_EQ(p.I(DMD_STEREO_SETUP), 0u); }});
    // Without a stereo item the linked setup also fills the stereo key. When both are recorded,
    // the stereo item wins, as the next row shows.
    cases.push_back({"linked setup only", MetadataItems().U8(0x4D, 3), kV3, [](const Pass& p) {
                         EXPECT_EQ(p.I(DMD_STEREO_SETUP), 3u);
                         EXPECT_EQ(p.I(DMD_LINKED_CAMERA_SETUP), 3u);
                     }});
    cases.push_back({"stereo over link", MetadataItems().U8(0x4D, 3).U8(0x5D, 1), kV3,
                     [](const Pass& p) { EXPECT_EQ(p.I(DMD_STEREO_SETUP), 1u); }});
    // Text longer than its field is cut to what fits, and the key holds the cut text, not the
    // recorded one.
    cases.push_back({"texts cut to their fields",
                     MetadataItems().Text(0x1A, "ABCDE").Text(0x19, "XY").Text(0x30, "gmt"), kV3, [](const Pass& p) {
                         EXPECT_STREQ(p.record.clipSettings.reelId, "ABC");
                         EXPECT_EQ(p.S(DMD_REEL_ID), "ABC");
                         EXPECT_EQ(p.S(DMD_CAMERA_ID), "X");
                         EXPECT_EQ(p.S(DMD_GMT_DATE), "gmt");
                     }});
    // An empty payload means different things by type. The reel text still adds its key, with an
    // empty value, while the pin and the brightness add none, and the start timecode falls back to
    // its default.
    cases.push_back({"empty payloads", MetadataItems().Add(0x1A, {}).Add(0x06, {}).Add(0x11, {}).Add(0x1000, {}), kV3,
                     [](const Pass& p) {
                         EXPECT_TRUE(p.store.Exists(DMD_REEL_ID));
                         EXPECT_EQ(p.S(DMD_REEL_ID), "");
                         EXPECT_FALSE(p.store.Exists(DMD_CAMERA_PIN));
                         EXPECT_FALSE(p.store.Exists(DMD_BRIGHTNESS));
                         EXPECT_EQ(p.S(DMD_START_EDGE_TIMECODE), "01:00:00:00");
                     }});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        pass.Run(c.items, c.version);
        c.check(pass);
    }
}

// With no ISO item, the mapper works one out from the exposure and leaves the remainder as
// compensation. The target is 320 times 2 to the power of the exposure, moved to a listed ISO.
TEST(MetadataMapper, IsoFromExposureWhenNoneWasRecorded) {
    struct Case {
        float exposure;
        std::uint16_t iso;
        float exposureAfter;
    };
    // An exposure of 0.3 gives a target of about 394, which becomes ISO 400. That is log2(400 /
    // 320), about 0.3219 stops, so about -0.0219 is left over. The logarithm is taken in double
    // and rounded to float before the subtraction, so that the exact comparison below holds.
    const float afterPoint3 = 0.3f - static_cast<float>(std::log2(static_cast<double>(400.0f / 320.0f)));
    // Exposure 1.0 hits 640 exactly and leaves 0. The last two rows lie outside the range: 3.7 has
    // a target near 4159 and stops at 2000, and -10 has one below 1 and stops at 50. What could
    // not be covered stays in the compensation.
    const Case cases[] = {
        {1.0f, 640, 0.0f},
        {0.3f, 400, afterPoint3},
        {3.7f, 2000, 3.7f - static_cast<float>(std::log2(static_cast<double>(2000.0f / 320.0f)))},
        {-10.0f, 50, -10.0f - static_cast<float>(std::log2(static_cast<double>(50.0f / 320.0f)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exposure);
        Pass pass;
        pass.Run(MetadataItems().Float(0x18, c.exposure), kV3);
        EXPECT_EQ(pass.record.imageSettings.iso, c.iso);
        EXPECT_EQ(pass.I(DMD_ISO), c.iso);
        EXPECT_EQ(pass.record.imageSettings.exposure, c.exposureAfter);
        EXPECT_EQ(pass.F(DMD_EXPOSURE_COMPENSATION), c.exposureAfter);
        EXPECT_EQ(pass.record.priv.colourFlag, 0u);
    }
    EXPECT_NEAR(afterPoint3, -0.0219f, 0.0001f);

    // Direct: a target at 4000 or above gives 2000; NaN exposures give a defined ISO.
    float e = 20.0f;
    EXPECT_EQ(TzExposureToISO(320, &e), 2000);
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(TzExposureToISO(320, &nan), 50);
}

TEST(MetadataMapper, Timecodes) {
    struct Case {
        const char* name;
        std::string text;
        float rate;
        std::uint16_t cameraType;
        std::string key;
    };
    // The key needs eleven characters with valid digits, or it becomes 01:00:00:00. Semicolons are
    // accepted for the R1 camera type alone and turned into colons. That type also gets dots at
    // 59.94, where the other type keeps its colons at 60.
    const Case cases[] = {
        {"valid at 24", "10:20:30:12", 24.0f, 0x5231, "10:20:30:12"},
        {"ten characters", "10:20:30:1", 24.0f, 0x5231, "01:00:00:00"},
        {"R1 semicolons", "10;20;30;12", 24.0f, 0x5231, "10:20:30:12"},
        {"semicolons without R1", "10;20;30;12", 24.0f, 2, "01:00:00:00"},
        {"colons at 60, R1", "10:00:00:00", 59.94f, 0x5231, "10.00.00.00"},
        {"colons at 60, no R1", "10:00:00:00", 60.0f, 2, "10:00:00:00"},
        {"bad digits", "1x:00:00:00", 24.0f, 0x5231, "01:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        // Rate and camera type both affect the result, so they replace the constructor's values
        // before the pass.
        pass.record.clipSettings.frameRate = c.rate;
        pass.record.camera.cameraType = c.cameraType;
        pass.Run(MetadataItems().Text(0x1000, c.text).Text(0x1001, c.text), kV3);
        EXPECT_EQ(pass.S(DMD_START_EDGE_TIMECODE), c.key);
        EXPECT_EQ(pass.S(DMD_START_ABSOLUTE_TIMECODE), c.key);
        // The record keeps the text as recorded, even when it was refused for the key.
        EXPECT_EQ(std::string(pass.record.clipSettings.startEdgeTimecode), c.text);
        EXPECT_EQ(std::string(pass.record.clipSettings.startAbsoluteTimecode), c.text);
    }
}

TEST(MetadataMapper, CompressionAndRecordedFrameRate) {
    struct Compression {
        std::uint16_t version;
        std::uint16_t value;
        const char* key;  // null: no key
    };
    // In version 3 the ratios follow no single formula: 36 gives 9 and 28 gives 10, so a value
    // without a listed ratio, such as 24, gets no key. In version 0x501 the ratio is 288 divided
    // by the value, so 24 gives 12 and 5 gives 57.6, shown as 58. A value of 0 cannot be divided
    // by and gets no key.
    const Compression compressions[] = {
        {kV3, 36, "ZUDuzor 9:1 (ZUDuzor 36)"},
        {kV3, 42, "ZUDuzor 7.5:1 (ZUDuzor 42)"},
        {kV3, 28, "ZUDuzor 10:1 (ZUDuzor 28)"},
        {kV3, 24, nullptr},
        {kV501, 24, "ZUDuzor 12:1"},
        {kV501, 36, "ZUDuzor 8:1"},
        {kV501, 1, "ZUDuzor 288:1"},
        {kV501, 5, "ZUDuzor 58:1"},  // 57.6: rounded, not truncated
        {kV501, 0, nullptr},
    };
    for (const Compression& c : compressions) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.value);
        Pass pass;
        pass.Run(MetadataItems().U16(0x44, c.value), c.version);
        EXPECT_EQ(pass.record.clipSettings.compressionValue, c.value);
        EXPECT_EQ(pass.store.Exists(DMD_ZUDUZOR), c.key != nullptr);
        if (c.key != nullptr) {
            EXPECT_EQ(pass.S(DMD_ZUDUZOR), c.key);
        }
    }

    struct Rate {
        std::uint16_t version;
        float recorded;
        float key;
    };
    // The key is moved to a nearby standard rate, while the record keeps the recorded one. The two
    // versions differ: 59.94 becomes 60 in version 3 but stays 59.94 in version 0x501. A rate with
    // no near neighbour, such as 23.0, passes through unchanged.
    const Rate rates[] = {
        {kV3, 23.98f, 23.976f},  {kV3, 29.97f, 29.97f},   {kV3, 59.94f, 60.0f},  {kV3, 47.95f, 48.0f},
        {kV501, 59.94f, 59.94f}, {kV501, 47.96f, 47.95f}, {kV501, 24.4f, 24.0f}, {kV501, 23.0f, 23.0f},
    };
    for (const Rate& r : rates) {
        SCOPED_TRACE(testing::Message() << r.version << " " << r.recorded);
        Pass pass;
        pass.Run(MetadataItems().Float(0x66, r.recorded), r.version);
        EXPECT_EQ(pass.record.clipSettings.recordedFrameRate, r.recorded);
        EXPECT_EQ(pass.F(DMD_RECORD_FRAMERATE), r.key);
    }
}

TEST(MetadataMapper, CameraPin) {
    struct Case {
        const char* name;
        std::uint16_t version;
        std::string text;
        const char* pin;  // null: no key
        std::string field;
    };
    // This form has 32 characters. Counted from 0, the pin is the nine characters from index 14,
    // shown in groups of three, and an M must follow at index 23. The rows below break the marker
    // and the length in turn.
    const std::string r1 = "RUR IRI 012345ABCDEFGHIMJKLMNOXX";
    // In version 0x501 the pin is the first eleven characters: three groups of three joined by
    // hyphens, starting with a digit, with letters in upper-case hex. When it is valid, the record
    // field is cut to the pin as well. When it is refused, the field keeps the whole text and no
    // key is added.
    const Case cases[] = {
        {"R1 form", kV3, r1, "ABC-DEF-GHI", r1},
        {"R1 form, wrong marker", kV3, "RUR IRI 012345ABCDEFGHIKJKLMNOXX", nullptr, "RUR IRI 012345ABCDEFGHIKJKLMNOXX"},
        {"R1 form, 31 characters", kV3, r1.substr(0, 31), nullptr, r1.substr(0, 31)},
        {"digits", kV501, "123-456-789 extra", "123-456-789", "123-456-789"},
        {"upper hex", kV501, "1A3-4F6-78B", "1A3-4F6-78B", "1A3-4F6-78B"},
        {"lower hex", kV501, "1a3-456-789 extra", nullptr, "1a3-456-789 extra"},
        {"ten characters", kV501, "123-456-78", nullptr, "123-456-78"},
        {"leading letter", kV501, "A23-456-789", nullptr, "A23-456-789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        pass.Run(MetadataItems().Text(0x06, c.text), c.version);
        EXPECT_EQ(pass.store.Exists(DMD_CAMERA_PIN), c.pin != nullptr);
        if (c.pin != nullptr) {
            EXPECT_EQ(pass.S(DMD_CAMERA_PIN), c.pin);
        }
        EXPECT_EQ(std::string(pass.record.camera.cameraIdentity), c.field);
    }
}

// The family in tag 0x43 and the variant in tag 0x48 choose the sensor code, and the code in turn
// chooses the name and the sensor ID.
TEST(MetadataMapper, SensorAndColourScienceVersion) {
    struct Case {
        const char* name;
        std::uint16_t version;
        MetadataItems items;
        std::uint16_t cameraType;
        std::uint32_t width;
        std::uint32_t sensor;
        std::uint32_t cv;
        const char* sensorName;
        std::uint32_t sensorId;
    };
    // The rows below keep pointers into this string, so it has to be declared before them and stay
    // unchanged.
    const std::string s35 = "VORADOZOR-X S35";
    // Family 0 gets colour version 1, or 2 when the firmware text has a major number of 20 and a #
    // before the build; a recorded 3 is kept. The other families get 3. In version 0x501, camera
    // type 3 with family 2 is decided by image width, 3072 giving code 6 and 4096 giving code 5,
    // while camera type 4 gives code 5 for both families tried.
    Case cases[] = {
        {"family 0, old firmware", kV3, MetadataItems().Text(0x25, "v1.0"), 0x5231, 4096, 0, 1, "VORADOZOR S35", 0},
        {"family 0, build 20", kV3, MetadataItems().Text(0x25, "20.1.5 #21"), 0x5231, 4096, 0, 2, "VORADOZOR S35", 0},
        {"family 0, build 19", kV3, MetadataItems().Text(0x25, "19.1.5 #21"), 0x5231, 4096, 0, 1, "VORADOZOR S35", 0},
        {"family 0, no #", kV3, MetadataItems().Text(0x25, "20.1.5 b21"), 0x5231, 4096, 0, 1, "VORADOZOR S35", 0},
        {"family 0, cv 3 kept", kV3, MetadataItems().U8(0x46, 3), 0x5231, 4096, 0, 3, "VORADOZOR S35", 0},
        {"family 1", kV3, MetadataItems().U8(0x43, 1), 0x5231, 4096, 1, 3, s35.c_str(), 1},
        {"family 1, listed camera", kV3, MetadataItems().U8(0x43, 1).Text(0x06, "xx10247ADF9yy"), 0x5231, 4096, 3, 3,
         s35.c_str(), 1},
        {"family 1 variant 1", kV3, MetadataItems().U8(0x43, 1).U32(0x48, 1), 0x5231, 4096, 4, 3, s35.c_str(), 1},
        {"family 2 variant 0", kV3, MetadataItems().U8(0x43, 2), 0x5231, 4096, 3, 3, s35.c_str(), 1},
        {"family 2 variant 1", kV3, MetadataItems().U8(0x43, 2).U32(0x48, 1), 0x5231, 4096, 2, 3, s35.c_str(), 1},
        {"family 3", kV3, MetadataItems().U8(0x43, 3), 0x5231, 4096, 6, 3, "VORADOZOR-X 2/3\"", 2},
        {"family 4 variant 2", kV3, MetadataItems().U8(0x43, 4).U32(0x48, 2), 0x5231, 4096, 7, 3, s35.c_str(), 1},
        {"family 1 variant 9", kV3, MetadataItems().U8(0x43, 1).U32(0x48, 9), 0x5231, 4096, 0, 3, "VORADOZOR S35", 0},
        {"version 5.1 family 2 narrow", kV501, MetadataItems().U8(0x43, 2), 3, 3072, 6, 3, "VORADOZOR-X 2/3\"", 2},
        {"version 5.1 family 2 wide", kV501, MetadataItems().U8(0x43, 2), 3, 4096, 5, 3, s35.c_str(), 1},
        {"version 5.1 camera 4", kV501, MetadataItems().U8(0x43, 1), 4, 4096, 5, 3, s35.c_str(), 1},
        {"version 5.1 camera 4 family 4", kV501, MetadataItems().U8(0x43, 4), 4, 4096, 5, 3, s35.c_str(), 1},
        {"family 9", kV3, MetadataItems().U8(0x43, 9), 0x5231, 4096, 0, 3, "VORADOZOR S35", 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass(c.width, 2160);
        pass.record.camera.cameraType = c.cameraType;
        pass.Run(c.items, c.version);
        // Where no rule matches, as with family 9 or family 1 variant 9, the 0 seen here is the
        // record's untouched starting value. Code 0 has a name of its own, so the sensor keys
        // still appear.
        EXPECT_EQ(pass.record.sensor.sensorCode, c.sensor);
        EXPECT_EQ(pass.record.imageSettings.colourScienceVersion, c.cv);
        EXPECT_EQ(pass.S(DMD_SENSOR_NAME), c.sensorName);
        EXPECT_EQ(pass.I(DMD_SENSOR_ID), c.sensorId);
    }
    // A sensor code the rule does not set stays and adds no sensor keys.
    Pass kept;
    // Starting from 9 makes it visible that the rule leaves the field alone, which a starting
    // value of 0 would hide.
    kept.record.sensor.sensorCode = 9;
    kept.Run(MetadataItems().U8(0x43, 3).U8(0x43, 1).U32(0x48, 7), kV3);
    EXPECT_EQ(kept.record.sensor.sensorCode, 9u);
    EXPECT_FALSE(kept.store.Exists(DMD_SENSOR_NAME));
}

TEST(MetadataMapper, OldWhiteBalanceIsConvertedForColourVersionOne) {
    struct Case {
        const char* name;
        MetadataItems items;
        float kelvin;
        float tint;
        bool converted;
    };
    // The first two rows have no sensor family, so they get colour version 1. The 5600 preset is
    // still left as recorded. The third row has the same values as the first, but its family gives
    // colour version 3, which rules the conversion out.
    Case cases[] = {
        {"version 1", MetadataItems().Float(0x0D, 4300.0f).Float(0x0E, 5.0f), 4300.0f, 5.0f, true},
        {"version 1 preset", MetadataItems().Float(0x0D, 5600.0f).Float(0x0E, 5.0f), 5600.0f, 5.0f, false},
        {"version 3", MetadataItems().U8(0x43, 1).Float(0x0D, 4300.0f).Float(0x0E, 5.0f), 4300.0f, 5.0f, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        pass.Run(c.items, kV3);
        float kelvin = c.kelvin;
        float tint = c.tint;
        if (c.converted) {
            // The expected values come from the real conversion function, so this test proves when
            // it is applied and not that its figures are right. The check that kelvin changed
            // keeps a conversion without effect from passing unnoticed.
            ConvertBuildColorTemp(19, &kelvin, &tint, 0);
            EXPECT_NE(kelvin, c.kelvin);
        }
        EXPECT_EQ(pass.record.imageSettings.kelvin, kelvin);
        EXPECT_EQ(pass.record.imageSettings.tint, tint);
        EXPECT_EQ(pass.F(DMD_WHITE_BALANCE_KELVIN), kelvin);
        EXPECT_EQ(pass.F(DMD_WHITE_BALANCE_TINT), tint);
    }
}

TEST(MetadataMapper, AspectRatios) {
    struct Case {
        std::uint32_t w, h;
        bool anamorphicFlag;
        float pixel, ratio, numerator, denominator;
        bool clipKeys;
    };
    // The ratio is width over height times the pixel ratio, to two decimals: 4096 / 2160 gives
    // 1.9. At 2816 x 2304 pixels count as twice as wide without any flag, so 1.222 becomes 2.44.
    // The flag has no effect at 3840 x 2160, and at 4096 x 2160 it gives 2.44 rather than twice
    // 1.9. Exact ratios keep whole numbers, such as 16 to 9. A width of 0 leaves out the clip keys
    // but not the pixel ratio.
    const Case cases[] = {
        {4096, 2160, false, 1.0f, 1.9f, 1.9f, 1.0f, true},
        {1000, 500, false, 1.0f, 2.0f, 1000.0f, 500.0f, true},
        {3840, 2160, false, 1.0f, 1.78f, 16.0f, 9.0f, true},
        {3840, 2160, true, 1.0f, 1.78f, 16.0f, 9.0f, true},
        {4096, 2160, true, 2.0f, 2.44f, 2.44f, 1.0f, true},
        {2816, 2304, false, 2.0f, 2.44f, 2.44f, 1.0f, true},
        {4480, 1920, false, 1.0f, 2.33f, 2.33f, 1.0f, true},
        {2048, 854, false, 1.0f, 2.4f, 2.4f, 1.0f, true},
        {0, 500, false, 1.0f, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.anamorphicFlag);
        Pass pass(c.w, c.h);
        MetadataItems items;
        if (c.anamorphicFlag) {
            items.U8(0x3C, 1);
        }
        pass.Run(items, kV3);
        EXPECT_EQ(pass.F(DMD_PIXEL_ASPECT_RATIO), c.pixel);
        EXPECT_EQ(pass.store.Exists(DMD_CLIP_ASPECT_RATIO), c.clipKeys);
        if (c.clipKeys) {
            EXPECT_EQ(pass.F(DMD_CLIP_ASPECT_RATIO), c.ratio);
            EXPECT_EQ(pass.F(DMD_CLIP_ASPECT_RATIO_NUMERATOR), c.numerator);
            EXPECT_EQ(pass.F(DMD_CLIP_ASPECT_RATIO_DENOMINATOR), c.denominator);
        }
    }
}

// Builds one guide item from four 16-bit values in the order left, top, width, height.
MetadataItems Guide(std::uint16_t tag, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    return MetadataItems().Add(tag, ByteWriter().U16(x).U16(y).U16(w).U16(h).Take());
}

TEST(MetadataMapper, FrameGuides) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        MetadataGuide recorded;
        MetadataGuide stored;
        bool full;
    };
    // A guide that does not fit gives the whole image: 2000 + 161 is 2161, one line past 2160.
    // Certain recorded guides are replaced by fixed ones, and this must come before the fit test,
    // since a left of 65433 would otherwise fail it. The name FULL does not follow from the
    // rectangle alone, because the known UHD guide also covers the whole image and keeps an empty
    // name.
    const Case cases[] = {
        {"inside", 4096, 2160, {100, 50, 2000, 1000}, {100, 50, 2000, 1000}, false},
        {"too wide", 4096, 2160, {0, 0, 5000, 100}, {0, 0, 4096, 2160}, true},
        {"runs past the bottom", 4096, 2160, {0, 2000, 100, 161}, {0, 0, 4096, 2160}, true},
        {"known UHD guide", 3840, 2160, {120, 68, 3600, 2024}, {0, 0, 3840, 2160}, false},
        {"known anamorphic guide", 2816, 2304, {0, 0, 1920, 1080}, {0, 0, 2816, 2304}, true},
        {"known 4480 guide", 4480, 1920, {65433, 205, 4319, 1464}, {0, 23, 4480, 1874}, false},
        {"known 4480 guide 2", 4480, 1920, {852, 205, 2409, 1464}, {960, 0, 2560, 1920}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass(c.w, c.h);
        pass.Run(Guide(0x37, c.recorded.left, c.recorded.top, c.recorded.width, c.recorded.height), kV3);
        const MetadataGuide& g = pass.record.clipSettings.frameGuide;
        EXPECT_EQ(g.left, c.stored.left);
        EXPECT_EQ(g.top, c.stored.top);
        EXPECT_EQ(g.width, c.stored.width);
        EXPECT_EQ(g.height, c.stored.height);
        EXPECT_EQ(pass.S(DMD_FRAME_GUIDE_NAME), c.full ? "FULL" : "");
        // Positions are divided by size minus 1, the last pixel index, and lengths by the size
        // itself. X uses a division, while the others multiply by a reciprocal, which can differ
        // in the last bit, so the exact comparisons must repeat the same form.
        EXPECT_EQ(pass.F(DMD_FRAME_GUIDE_TOPLEFT_X), static_cast<float>(c.stored.left) / static_cast<float>(c.w - 1));
        EXPECT_EQ(pass.F(DMD_FRAME_GUIDE_TOPLEFT_Y),
                  static_cast<float>(c.stored.top) * (1.0f / static_cast<float>(c.h - 1)));
        EXPECT_EQ(pass.F(DMD_FRAME_GUIDE_WIDTH), static_cast<float>(c.stored.width) * (1.0f / static_cast<float>(c.w)));
        EXPECT_EQ(pass.F(DMD_FRAME_GUIDE_HEIGHT),
                  static_cast<float>(c.stored.height) * (1.0f / static_cast<float>(c.h)));
        EXPECT_EQ(pass.I(DMD_FRAME_GUIDE_ENABLED), 1u);
        EXPECT_EQ(pass.record.clipSettings.guideFlags, 1u);
    }

    Pass full;
    full.Run(Guide(0x37, 0, 0, 5000, 100), kV3);
    EXPECT_EQ(full.F(DMD_FRAME_GUIDE_TOPLEFT_X), 0.0f);
    EXPECT_EQ(full.F(DMD_FRAME_GUIDE_WIDTH), 1.0f);
    EXPECT_EQ(full.F(DMD_FRAME_GUIDE_HEIGHT), 1.0f);
}

TEST(MetadataMapper, GuideFlagsAndUserGuides) {
    // Without a flags item, the flags are worked out from the guides present. The title guide has
    // height 0 and does not count, so just the action guide's bit, 2, is set, and the title guide
    // gets no keys.
    Pass computed;
    computed.Run(Guide(0x4E, 10, 20, 300, 400).Raw(Guide(0x4F, 1, 2, 3, 0).bytes()), kV3);
    EXPECT_EQ(computed.record.clipSettings.guideFlags, 2u);
    EXPECT_EQ(computed.I(DMD_USER_ACTION_GUIDE_ENABLED), 1u);
    EXPECT_EQ(computed.F(DMD_USER_ACTION_GUIDE_WIDTH), 300.0f * (1.0f / 4096.0f));
    EXPECT_FALSE(computed.store.Exists(DMD_USER_TITLE_GUIDE_ENABLED));
    EXPECT_FALSE(computed.store.Exists(DMD_FRAME_GUIDE_ENABLED));

    // Recorded flags override the computed ones. A 4 turns the title guide on and the action guide
    // off, although both have usable rectangles, and the disabled guide still gets its key, with
    // value 0.
    Pass recorded;
    recorded.Run(Guide(0x4E, 10, 20, 300, 400).Raw(Guide(0x4F, 1, 2, 3, 4).bytes()).U8(0x5A, 4), kV3);
    EXPECT_EQ(recorded.I(DMD_USER_ACTION_GUIDE_ENABLED), 0u);
    EXPECT_EQ(recorded.I(DMD_USER_TITLE_GUIDE_ENABLED), 1u);
    EXPECT_EQ(recorded.F(DMD_USER_TITLE_GUIDE_TOPLEFT_Y), 2.0f * (1.0f / 2159.0f));
}

TEST(MetadataMapper, TransformedGuides) {
    // Expected rectangles computed step by step in single precision (Python, float32 rounding at each step).
    struct Case {
        std::uint32_t w, h;
        float aspect, cx, cy, fraction;
        MetadataGuide expected;
    };
    // The first two rows differ in their centre alone: the guide moves from 254, 72 to 165, 122
    // and keeps its size. At 2816 x 2304 a pixel is twice as wide as high, so an aspect of 2.39
    // comes out as 2710 x 2268, a pixel ratio of about 1.195. The last two rows end as the whole
    // image.
    const Case cases[] = {
        {4096, 2160, 1.78f, 0.5f, 0.5f, 0.8f, {254, 72, 3588, 2016}},
        {4096, 2160, 1.78f, 0.4f, 0.6f, 0.8f, {165, 122, 3588, 2016}},
        {2816, 2304, 2.39f, 0.5f, 0.5f, 0.9f, {53, 18, 2710, 2268}},
        {5120, 2700, 1.85f, 0.5f, 0.5f, 0.9f, {462, 216, 4196, 2268}},
        {2048, 1080, 2.39f, 0.5f, 0.5f, 0.9f, {0, 0, 2048, 1080}},
        {4096, 2160, 2.39f, 0.5f, 0.5f, 1.2f, {0, 0, 4096, 2160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.aspect);
        Pass pass(c.w, c.h);
        pass.Run(MetadataItems()
                     .Floats(0x5B, {c.aspect, c.cx, c.cy, c.fraction})
                     .Floats(0x5C, {c.aspect, c.cx, c.cy, c.fraction}),
                 kV3);
        // Both tags were given the same floats and must give the same rectangle.
        for (const MetadataGuide* g : {&pass.record.clipSettings.actionGuide, &pass.record.clipSettings.titleGuide}) {
            EXPECT_EQ(g->left, c.expected.left);
            EXPECT_EQ(g->top, c.expected.top);
            EXPECT_EQ(g->width, c.expected.width);
            EXPECT_EQ(g->height, c.expected.height);
        }
    }
    // Values from a file that are not numbers give the whole image, not an undefined conversion.
    Pass nan;
    const float q = std::numeric_limits<float>::quiet_NaN();
    nan.Run(MetadataItems().Floats(0x5B, {q, 0.5f, 0.5f, q}), kV3);
    // Converting a NaN float to an integer is undefined in C++, so the mapper has to catch it
    // first. The test asks just that the guide stays within the image width.
    EXPECT_LE(std::uint32_t{nan.record.clipSettings.actionGuide.left} + nan.record.clipSettings.actionGuide.width,
              4096u);
}

TEST(MetadataMapper, ShortPayloadStopsThePass) {
    MetadataItems items;
    items.Float(0x11, 0.5f);
    items.Add(0x15, ByteWriter().F32(2.0f).F32(3.0f).Take());  // gains need three floats
    items.Float(0x13, 0.25f);
    Pass pass;
    Bytes bytes = items.bytes();
    Buffer buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    TokenStream stream(buffer);
    DozMetadataTokenizer tokenizer(stream);
    // The pass is set up by hand because Pass::Run requires a result of 0 and an empty stream. The
    // gains item has 8 bytes where 12 are needed, and the mapper reports that by throwing an int.
    EXPECT_THROW(MetadataMapper::MapMetadata(pass.record, pass.store, tokenizer, kV3), int);
    // Items before the short one keep their effect, so a caller that catches the exception is left
    // with a partly filled record and store.
    EXPECT_EQ(pass.F(DMD_BRIGHTNESS), 0.5f);
    EXPECT_EQ(pass.record.imageSettings.redGain, 1.0f);  // the short item wrote nothing
    EXPECT_FALSE(pass.store.Exists(DMD_CONTRAST));
    // ISO and stereo setup are keys that a full pass adds even when no item carries them. Their
    // absence, like the clip UUID still being all zeros, shows that the closing steps did not run.
    EXPECT_FALSE(pass.store.Exists(DMD_ISO));
    EXPECT_FALSE(pass.store.Exists(DMD_STEREO_SETUP));
    EXPECT_EQ(Hex(pass.record.clipSettings.clipUUID, 16), std::string(32, '0'));
}

TEST(MetadataMapper, ReadStringRule) {
    Bytes abc = {'a', 'b', 'c'};
    Buffer three(abc.data(), 3);
    std::uint8_t text[8];
    struct Case {
        const Buffer* buffer;
        std::uint32_t size;
        std::uint32_t n;
        const char* text;
    };
    Buffer empty(nullptr, 0);
    // The size counts the terminating null, so size 3 copies "ab" and size 1 leaves room for the
    // null alone. The result is the number of characters without it. A null buffer and an empty
    // one both give an empty string.
    const Case cases[] = {
        {&three, 8, 3, "abc"}, {&three, 3, 2, "ab"}, {&three, 4, 3, "abc"},
        {&three, 1, 0, ""},    {nullptr, 8, 0, ""},  {&empty, 8, 0, ""},
    };
    for (const Case& c : cases) {
        // Filling with 'z' makes sure that the terminator found below was written by this call and
        // is not left over from an earlier row.
        std::fill(std::begin(text), std::end(text), 'z');
        EXPECT_EQ(ReadString(c.buffer, text, c.size), c.n);
        EXPECT_STREQ(reinterpret_cast<const char*>(text), c.text);
    }
    // With size 0 there is no room even for the terminator, so just the returned count is checked.
    EXPECT_EQ(ReadString(&three, text, 0), 0u);
}

}  // namespace
}  // namespace DUROVAV
