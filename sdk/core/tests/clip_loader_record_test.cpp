// What the loader adds to the record and the metadata at open: camera model, HDR mode, the record frame rate
// of "R1" clips, the shutter, and the start timecodes; and the clip-wide sizes.

#include "core/ClipLoader.h"
#include "core/MetadataKeys.h"

#include "LoaderClips.h"
#include "TempFiles.h"
#include "V3AFile.h"
#include "gen/Metadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using namespace loadertest;

// Writes all frames into one file. The default name is the same for every call, so each clip needs
// its own folder unless a name is given.
std::string WriteV5(v3atest::TempDir& dir, const v3atest::HeaderV5& header, const std::vector<Bytes>& frames,
                    const std::string& name = "clip_001.V3A") {
    v3atest::V3AFileBuilder file(header);
    for (const Bytes& f : frames) {
        file.Frame(f);
    }
    return dir.Write(name, file.Build());
}

std::string WriteV3(v3atest::TempDir& dir, const v3atest::HeaderV34& header, const std::vector<Bytes>& frames) {
    v3atest::V3AFileBuilder file(header);
    for (const Bytes& f : frames) {
        file.Frame(f);
    }
    return dir.Write("clip_001.V3A", file.Build());
}

// A camera type other than 0 decides the model by itself, and the width is consulted when the type
// is 0. Type 7 at width 3072 shows that an unknown type does not fall back to the width, and type
// 0 at 4096 that an unlisted width adds no model.
TEST(ClipLoaderRecord, CameraModelFollowsTheCameraTypeAndWidth) {
    struct Case {
        std::uint8_t cameraType;
        std::uint32_t width;
        const char* model;  // null: none added
        std::uint32_t id;
    };
    const Case cases[] = {
        {1, 256, "RUR IRI", 1},   {2, 256, "DAZAROV 2/3\" 8x FIXED ZOOM", 2},
        {3, 256, "DAZAROV-X", 3}, {4, 256, "ZIVO-M", 4},
        {5, 256, "ZIVO-X", 5},    {0, 3072, "DAZAROV 2/3\" 8x FIXED ZOOM", 2},
        {0, 5120, "ZIVO-M", 4},   {0, 4096, nullptr, 0},
        {7, 3072, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.cameraType) << " " << c.width);
        v3atest::TempDir dir;
        // The type goes into both the file header and the frame, so the two agree whichever of
        // them is read.
        const std::string path = WriteV5(dir, V5Header(c.width, 128, 24, 1, 0, 1, c.cameraType),
                                         {V5Frame(MetadataItems().U16(0x3B, 800), 64, 1, 0x01, 1, c.cameraType)});
        OpenedClip opened(path);
        ASSERT_EQ(opened.result, 0u);
        // The record keeps the stored type even where a model was found by width: type 0 at 3072
        // stays 0 although the model id is 2.
        EXPECT_EQ(opened.record.camera.cameraType, c.cameraType);
        if (c.model == nullptr) {
            EXPECT_FALSE(opened.metadata.Exists("camera_model"));
            EXPECT_FALSE(opened.metadata.Exists("camera_model_id"));
        } else {
            EXPECT_EQ(opened.metadata.GetString("camera_model"), c.model);
            EXPECT_EQ(opened.metadata.GetInt("camera_model_id"), c.id);
        }
    }
}

TEST(ClipLoaderRecord, HdrModeFollowsTheTracks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> trackFlags;
        // Empty means that the key must be absent, which is different from a mode of 0.
        std::optional<std::uint32_t> mode;
        float stops;
    };
    const Case cases[] = {
        {"one track", {0x01}, 0u, 0.0f},
        {"a kind-2 track", {0x02}, std::nullopt, 0.0f},
        {"an HDRx pair: the second track's first frame is mapped", {0x03, 0x03}, 2u, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::HeaderV5 header = V5Header(256, 128, 24, 1, 0);
        header.minor = 9;
        // Copies the first track until there is one per flag, so the tracks differ in nothing but
        // the flags set below.
        header.tracks.resize(c.trackFlags.size(), header.tracks[0]);
        for (std::size_t i = 0; i < c.trackFlags.size(); ++i) {
            header.tracks[i].flags = c.trackFlags[i];
        }
        v3atest::V3AFileBuilder file(header);
        for (std::uint8_t n = 0; n < 2; ++n) {
            // The first track carries 9.0 in item 0x64 and the second 2.5. Expecting 2.5 therefore
            // proves that the value comes from the second track. Frame takes the track from 0,
            // while the frame's own field counts from 1.
            file.Frame(V5Frame(MetadataItems().Float(0x64, 9.0f), 64, n, c.trackFlags[0], 1), 0);
            if (c.trackFlags.size() == 2) {
                file.Frame(V5Frame(MetadataItems().Float(0x64, 2.5f), 64, n, c.trackFlags[1], 2), 1);
            }
        }
        v3atest::TempDir dir;
        OpenedClip opened(dir.Write("hdr_001.V3A", file.Build()));
        ASSERT_EQ(opened.result, 0u);
        EXPECT_EQ(opened.metadata.Exists("hdr_mode"), c.mode.has_value());
        if (c.mode) {
            EXPECT_EQ(opened.metadata.GetInt("hdr_mode"), *c.mode);
        }
        // An empty mode compares unequal to 2, so this also demands that the stops are absent when
        // there is no mode.
        EXPECT_EQ(opened.metadata.Exists("hdr_stops_over"), c.mode == 2u);
        if (c.mode == 2u) {
            EXPECT_EQ(opened.metadata.GetFloat("hdr_stops_over"), c.stops);
        }
    }
}

// The shutter is exposure time * rate * 360 degrees, so 1/50 s at 25 frames per second gives 180,
// and the fraction is 50. R1 clips look for the rate in frame 1's own item, then in frame 2;
// without one, the shutter still uses the clip's rate. The other camera gets no shutter without a
// recorded rate.
TEST(ClipLoaderRecord, RecordFrameRateAndShutter) {
    struct Case {
        const char* name;
        bool r1;
        std::uint32_t numerator;
        std::uint16_t denominator;
        std::vector<MetadataItems> frames;
        std::optional<float> recordRate;
        std::optional<float> degrees;
        float fractions;
    };
    // Exposure times and frame periods are in microseconds: 20000 is 0.02 s, and a period of 40000
    // means 25 frames per second.
    const float exposure = 20000.0f;      // 1/50 s
    const std::uint64_t ticks = 3096872;  // one 23.976 frame of the 74.25 MHz clock
    // About 23.9758, which the loader is expected to store as 23.976. The shutter is expected from
    // the unrounded value: 172.6258 degrees instead of 172.6272, a difference the tolerance of
    // 0.001 can tell apart.
    const float measured = static_cast<float>((1.0 / static_cast<double>(ticks)) * 74250000.0);
    // Several rows carry a value that must lose or be ignored. With one frame, its own period in
    // item 0x27 gives no rate. Where frame 1 states 25 in item 0x66, frame 2's period of 20000,
    // which would mean 50, has no effect. A period of 500 gives no rate, and neither do equal
    // timestamps, whose difference is 0.
    const Case cases[] = {
        {"R1: frame 2's period",
         true,
         25,
         1,
         {MetadataItems().Float(0x08, exposure), MetadataItems().Float(0x27, 40000.0f)},
         25.0f,
         180.0f,
         50.0f},
        {"R1: timestamps of frames 1 and 2",
         true,
         24000,
         1001,
         {MetadataItems().Float(0x08, exposure).U64(0x38, 1000), MetadataItems().U64(0x38, 1000 + ticks)},
         23.976f,
         1.0f / ((1.0f / measured) * 50.0f) * 360.0f,
         50.0f},
        {"R1: no period and no timestamp in frame 2",
         true,
         25,
         1,
         {MetadataItems().Float(0x08, exposure).U64(0x38, 1000), MetadataItems().Float(0x27, 500.0f)},
         std::nullopt,
         180.0f,
         50.0f},
        {"R1: equal timestamps",
         true,
         25,
         1,
         {MetadataItems().Float(0x08, exposure).U64(0x38, 1000), MetadataItems().U64(0x38, 1000)},
         std::nullopt,
         180.0f,
         50.0f},
        {"R1: one frame",
         true,
         25,
         1,
         {MetadataItems().Float(0x08, exposure).Float(0x27, 20000.0f)},
         std::nullopt,
         180.0f,
         50.0f},
        {"R1: frame 1 gives the record rate",
         true,
         25,
         1,
         {MetadataItems().Float(0x08, exposure).Float(0x66, 25.0f), MetadataItems().Float(0x27, 20000.0f)},
         25.0f,
         180.0f,
         50.0f},
        {"R1: no exposure time",
         true,
         25,
         1,
         {MetadataItems().U16(0x3B, 800), MetadataItems().Float(0x27, 40000.0f)},
         25.0f,
         std::nullopt,
         0.0f},
        {"camera 2: the record rate rounds to 24",
         false,
         24000,
         1001,
         {MetadataItems().Float(0x08, exposure).Float(0x66, 23.976f)},
         23.976f,
         24.0f * 7.2f,
         50.0f},
        {"camera 2: no record rate, no shutter",
         false,
         24000,
         1001,
         {MetadataItems().Float(0x08, exposure)},
         std::nullopt,
         std::nullopt,
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::TempDir dir;
        std::string path;
        // R1 clips are built with the version-3 header and frames, the others with version 5.
        if (c.r1) {
            std::vector<Bytes> frames;
            for (const MetadataItems& m : c.frames) {
                frames.push_back(V3Frame(m));
            }
            path = WriteV3(dir, V3Header(256, 128, c.numerator, c.denominator, 0), frames);
        } else {
            std::vector<Bytes> frames;
            for (const MetadataItems& m : c.frames) {
                frames.push_back(V5Frame(m));
            }
            path = WriteV5(dir, V5Header(256, 128, c.numerator, c.denominator, 0), frames);
        }
        OpenedClip opened(path);
        ASSERT_EQ(opened.result, 0u);
        const MutableMetastore& m = opened.metadata;
        EXPECT_EQ(m.Exists(DMD_RECORD_FRAMERATE), c.recordRate.has_value());
        if (c.recordRate) {
            EXPECT_FLOAT_EQ(m.GetFloat(DMD_RECORD_FRAMERATE), *c.recordRate);
        }
        // Both shutter values are present or both are absent, depending on the same condition.
        EXPECT_EQ(m.Exists("shutter_degrees"), c.degrees.has_value());
        EXPECT_EQ(m.Exists("shutter_fractions"), c.degrees.has_value());
        if (c.degrees) {
            EXPECT_NEAR(m.GetFloat("shutter_degrees"), *c.degrees, 0.001f);
            EXPECT_FLOAT_EQ(m.GetFloat("shutter_fractions"), c.fractions);
            // The record must hold the same angle as the metadata, so this is an exact comparison
            // and not one with a tolerance.
            EXPECT_EQ(opened.record.sensor.shutterAngle, m.GetFloat("shutter_degrees"));
            EXPECT_EQ(opened.record.sensor.shutterFraction, c.fractions);
        } else {
            EXPECT_EQ(opened.record.sensor.shutterAngle, 0.0f);
        }
    }
}

TEST(ClipLoaderRecord, StartTimecodes) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::optional<std::string> edge;  // tag 0x00 text
        std::string expectedStart;
        // Differs from `rate` for 31, which the timecode does not accept: counting then stays at
        // 24 and the edge text is ignored even though it is valid.
        std::uint32_t countingRate;  // the rate the frames are counted at
    };
    const Case cases[] = {
        {"24 fps", 24, "10:20:30:23", "10:20:30:23", 24},
        {"a rate the timecode does not take: the start as constructed", 31, "10:00:00:00", "01:00:00:00", 24},
        {"50 fps: two frames per number", 50, "10:00:00:10", "10:00:00:10", 50},
        {"invalid text", 25, "1O:00:00:00", "01:00:00:00", 25},
        {"no text", 25, std::nullopt, "01:00:00:00", 25},
    };
    // One loader for all: nothing of a clip's timecodes is left for the next.
    ClipLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edge timecode's id carries a type code: an id of 0 is no item.
        MetadataItems items;
        if (c.edge) {
            items.Text(0x1000, *c.edge);
        }
        // Two frames before midnight: at 24 frames per second this is 23:59:59:22, so frame 2 is
        // :23 and frame 3 is 00:00:00:00. The max() keeps the subtraction from wrapping for rates
        // below 2.
        const std::string lastSecond = "23:59:59:" + std::to_string(std::max<std::uint32_t>(c.rate, 2) - 2);
        items.Text(0x01, lastSecond);
        std::vector<Bytes> frames;
        // All three frames carry the same timecode text. The rising values expected below must
        // therefore be counted from the first frame and not read from each one.
        for (std::uint8_t n = 0; n < 3; ++n) {
            frames.push_back(V5Frame(items, 64, n));
        }
        v3atest::TempDir dir;
        const std::string path = WriteV5(dir, V5Header(256, 128, c.rate, 1, 0), frames);
        MetadataStore record;
        MutableMetastore metadata;
        ASSERT_EQ(loader.OpenClip(path.c_str(), &record, &metadata), 0u);
        for (std::uint32_t n = 1; n <= 3; ++n) {
            // Frame n lies n - 1 frames after the start: from 10:20:30:23 at 24, frame 2 is
            // 10:20:31:00.
            EXPECT_EQ(std::string(loader.GetEdgeTimecode(n)),
                      v3atest::gen::TimecodeAt(c.expectedStart, c.countingRate, n - 1, false))
                << n;
        }
        // Frames count from 1, so both 0 and the number after the last frame give null.
        EXPECT_EQ(loader.GetEdgeTimecode(4), nullptr);
        EXPECT_EQ(loader.GetEdgeTimecode(0), nullptr);
        // Leaves out 31, which is not accepted, and 50, where two frames share a number and a
        // frame field of 48 would not occur.
        if (c.rate <= 30) {
            // The day wraps round.
            EXPECT_EQ(std::string(loader.GetAbsoluteTimecode(1)), lastSecond);
            EXPECT_STREQ(loader.GetAbsoluteTimecode(3), "00:00:00:00");
        }
    }
}

TEST(ClipLoaderRecord, ClipWideSizesAndRates) {
    v3atest::TempDir dir;
    // The denominator is 0 on purpose; the checks at the end expect the rate to come out as 30 and
    // not as a division by zero.
    v3atest::HeaderV5 header = V5Header(256, 128, 30, 0, 2);
    v3atest::V3AFileBuilder file(header);
    file.Frame(V5Frame(MetadataItems().U16(0x3B, 800), 64, 1));
    file.Frame(V5Frame(MetadataItems().U16(0x3B, 800), 3000, 2));
    file.Audio(V5Audio(SampleWords(2, 10, 1)));
    file.Audio(V5Audio(SampleWords(2, 500, 2)));
    const std::string path = dir.Write("clip_001.V3A", file.Build());
    // Takes the largest frame length from the builder's own record of what it placed, so the test
    // does not have to know how large the parts around a codestream are.
    std::uint32_t largestFrame = 0;
    for (const v3atest::Placed& p : file.Frames()) {
        largestFrame = std::max(largestFrame, p.length);
    }
    OpenedClip opened(path);
    ASSERT_EQ(opened.result, 0u);
    ClipLoader& loader = opened.loader;
    // The video size includes a margin of 1024 bytes, whereas the audio size is exactly that of
    // the largest block, here the second one.
    EXPECT_EQ(loader.GetMaximumVideoBlockSize(), largestFrame + 1024);
    EXPECT_EQ(loader.GetMaximumAudioBlockSize(), file.AudioBlocks()[1].length);
    EXPECT_EQ(loader.GetNumberOfAuxBlocks(), 0u);
    // A stored denominator of 0 reads as 1.
    EXPECT_EQ(opened.record.clipSettings.frameRate, 30.0f);
    EXPECT_EQ(opened.metadata.GetFloat("framerate"), 30.0f);
    EXPECT_EQ(opened.metadata.GetInt("framerate_denominator"), 1u);
    loader.CloseClip();
    // After closing, the largest frame is 0 and the margin alone remains.
    EXPECT_EQ(loader.GetMaximumVideoBlockSize(), 1024u);
    EXPECT_EQ(loader.GetNumberOfVideoFrames(), 0u);
    EXPECT_EQ(loader.GetContainerType(), 1u);
}

}  // namespace
}  // namespace DUROVAV
