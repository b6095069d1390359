/*
 * Turns what a clip's first file and its first two frames say about it into record fields and
 * key/value entries. FillClipRecord has to come first: AddCameraModel, AddHdrMode and
 * SecondFrameRecord read the camera type, width, version, rate and HDRx stops that it stores in
 * the record. SecondFrameRecord then prepares the record for frame 2, and MeasuredFrameRate
 * compares the two records once frame 2's tags are mapped. AddShutter takes a frame rate from its
 * caller and combines it with the record's exposure time. ExpectedAudioSamples stands apart as
 * plain arithmetic on rate and frame count.
 */
#include "core/ClipRecord.h"

#include "core/FileKinds.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

#include "color/NumericConvert.h"

#include <cmath>
#include <cstring>

namespace DUROVAV {

namespace {

// One row of the camera table. A row fits when the type is equal and its width is either 0 or
// equal to the clip's.
struct CameraModel {
    std::uint32_t cameraType;
    std::uint32_t imageWidth;  // 0: any width
    const char* name;
    std::int32_t id;
};

constexpr const char* kFixedZoom = "DAZAROV 2/3\" 8x FIXED ZOOM";

// The first fitting row wins. Both type 0 rows name a width, so a type 0 clip that is neither 3072
// nor 5120 wide gets no model keys from them.
constexpr CameraModel kCameraModels[] = {
    {kCameraR1, 0, "RUR IRI", 1}, {1, 0, "RUR IRI", 1}, {2, 0, kFixedZoom, 2},    {3, 0, "DAZAROV-X", 3},
    {4, 0, "ZIVO-M", 4},          {5, 0, "ZIVO-X", 5},  {0, 3072, kFixedZoom, 2}, {0, 5120, "ZIVO-M", 4},
};

}  // namespace

void FillClipRecord(const ContainerInfo& d, const ClipCounts& counts, MetadataStore& record,
                    MutableMetastore& metadata) {
    MetadataClipSettings& clip = record.clipSettings;
    record.camera.cameraType = static_cast<std::uint16_t>(d.cameraType);
    record.priv.audioChannelCount = static_cast<std::uint8_t>(d.audioChannelCount);
    clip.frameRateNumerator = d.frameRateNumerator;
    clip.frameRateDenominator = static_cast<std::uint16_t>(d.frameRateDenominator);
    clip.imageWidth = d.imageWidth;
    clip.imageHeight = d.imageHeight;
    // A zero denominator would divide by zero, so the numerator alone then serves as the rate.
    // Otherwise 24000 / 1001 gives about 23.976.
    clip.frameRate = d.frameRateDenominator == 0
                         ? static_cast<float>(d.frameRateNumerator)
                         : static_cast<float>(d.frameRateNumerator) / static_cast<float>(d.frameRateDenominator);
    // The name and UUID in d point into the container that filled them, so their bytes are copied.
    // Clearing the field first and copying at most one byte less than its size keeps the name
    // terminated, even when it is cut.
    std::memset(clip.clipName, 0, sizeof clip.clipName);
    if (d.clipName != nullptr) {
        std::memcpy(clip.clipName, d.clipName, strnlen(d.clipName, sizeof clip.clipName - 1));
    }
    if (d.clipUUID != nullptr) {
        std::memcpy(clip.clipUUID, d.clipUUID, sizeof clip.clipUUID);
    }
    record.priv.privateWord = d.privateWord;
    clip.headerWord = d.headerWord;
    // The major version goes in the high byte and the minor in the low one: 5 and 1 give 0x0501.
    // DozFileAudioFrame::Parse takes the major version back out of this layout.
    record.priv.fileVersion = static_cast<std::uint16_t>((d.majorVersion << 8) | d.minorVersion);
    record.priv.audioByteOrderFlag = d.audioByteOrderFlag;
    record.camera.firmwareBuild = static_cast<std::int32_t>(d.firmwareBuild);
    // These are the totals for the whole clip; the counts in d cover a single file.
    clip.videoFrameCount = counts.videoFrames;
    clip.audioBlockCount = counts.audioBlocks;
    clip.auxBlockCount = counts.auxBlocks;
    record.imageSettings.kind2TrackFlag = d.kind2TrackFlag;
    record.imageSettings.hdrxStopsOver = d.hdrxStopsOver;
    record.imageSettings.hdrxPairFlag = d.hdrxPairFlag;
    clip.auxStreamWord = d.auxStreamWord;

    // The keys are read back from the record, not from d, so both describe the clip with the same,
    // possibly shortened, values.
    metadata.AddInt("image_width", static_cast<std::int32_t>(clip.imageWidth));
    metadata.AddInt("image_height", static_cast<std::int32_t>(clip.imageHeight));
    metadata.AddFloat("framerate", clip.frameRate);
    metadata.AddInt("framerate_numerator", static_cast<std::int32_t>(clip.frameRateNumerator));
    metadata.AddInt("framerate_denominator", clip.frameRateDenominator);
    metadata.AddString("original_filename", clip.clipName);
}

void AddCameraModel(const MetadataStore& record, MutableMetastore& metadata) {
    const std::uint32_t type = record.camera.cameraType;
    for (const CameraModel& model : kCameraModels) {
        if (model.cameraType == type && (model.imageWidth == 0 || model.imageWidth == record.clipSettings.imageWidth)) {
            metadata.AddString("camera_model", model.name);
            metadata.AddInt("camera_model_id", model.id);
            return;
        }
    }
}

void AddHdrMode(const ContainerInfo& first, const MetadataStore& record, MutableMetastore& metadata) {
    if (first.kind2TrackFlag != 0) {
        return;
    }
    // The stops come from the record, so FillClipRecord must have stored them before this runs.
    if (first.hdrxPairFlag != 0) {
        metadata.AddInt("hdr_mode", 2);
        metadata.AddFloat("hdr_stops_over", record.imageSettings.hdrxStopsOver);
    } else {
        metadata.AddInt("hdr_mode", 0);
    }
}

MetadataStore SecondFrameRecord(const MetadataStore& record) {
    // Starting from a fresh record keeps frame 1's tag values out of it, so they cannot pass for
    // measurements of frame 2.
    MetadataStore second;
    second.priv.fileVersion = record.priv.fileVersion;
    second.camera.cameraType = record.camera.cameraType;
    second.clipSettings.frameRate = record.clipSettings.frameRate;
    return second;
}

bool MeasuredFrameRate(const MetadataStore& record, const MetadataStore& second, float& rate, float& nominal) {
    double r = 0.0;
    const float period = second.clipSettings.tag27Value;
    // The value counts microseconds per frame: 40000 gives 25 frames per second. Anything below
    // 1000 is not used as a period, and the tick difference decides instead.
    if (period >= 1000.0f) {
        r = (1.0 / static_cast<double>(period)) * 1000000.0;
    } else {
        // Ticks run at 74.25 MHz, so a difference of 3093750 between the frames gives 24. A zero
        // tag in frame 2 or two equal tags measure nothing, and returning here also avoids a
        // division by zero.
        const std::uint64_t t2 = second.clipSettings.tag38Value;
        const std::uint64_t ticks = t2 - record.clipSettings.tag38Value;
        if (t2 == 0 || ticks == 0) {
            return false;
        }
        r = (1.0 / static_cast<double>(ticks)) * 74250000.0;
    }
    const float recorded = record.clipSettings.frameRate;
    // Stored before the correction below, so the caller gets the rate as measured; only the
    // nominal rate is affected by the scaling.
    rate = static_cast<float>(r);
    // The factor is 1000 / 1001. With a recorded rate of 23.976, a measured 24.0 becomes 23.976
    // and falls into the band below instead of rounding to 24. A measured 23.976 becomes about
    // 23.952, which is still inside it.
    if ((recorded > 23.0f && recorded < 23.99f) || (recorded > 29.0f && recorded < 29.99f)) {
        r = r * 0.999000999000999;
    }
    if (r > 23.0 && r < 23.99) {
        nominal = 23.976f;
    } else if (r > 29.0 && r < 29.99) {
        nominal = 29.97f;
    } else {
        // Outside the two fractional bands the nearest whole number is taken, so 59.94 becomes 60.
        nominal = static_cast<float>(std::floor(r + 0.5));
    }
    return true;
}

void AddShutter(float rate, MetadataStore& record, MutableMetastore& metadata) {
    const float exposure = record.sensor.exposureTime;
    // Exposure is in microseconds. At 24 frames per second, 20833.33 gives fractions of 48 and an
    // angle of 24 / 48 x 360 = 180 degrees. The limits keep both divisions away from zero; at or
    // below either one, record and metadata stay untouched.
    if (rate > 0.001f && exposure > 0.001f) {
        const float fractions = (1.0f / exposure) * 1000000.0f;
        const float degrees = (1.0f / ((1.0f / rate) * fractions)) * 360.0f;
        record.sensor.shutterFraction = fractions;
        record.sensor.shutterAngle = degrees;
        metadata.AddFloat("shutter_fractions", fractions);
        metadata.AddFloat("shutter_degrees", degrees);
    }
}

std::uint64_t ExpectedAudioSamples(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t frames,
                                   bool& known) {
    const std::uint64_t f = frames;
    known = true;
    // The listed rates have a whole number of samples per frame, or per five frames, so integers
    // give an exact result: 48000 x 1001 / 24000 = 2002.
    if (numerator == 24000 && denominator == 1001) {
        return f * 2002;
    }
    if (numerator == 24000 && denominator == 1000) {
        return f * 2000;
    }
    if (numerator == 25000 && denominator == 1000) {
        return f * 1920;
    }
    // One frame lasts 1601.6 samples here, and only five together make a whole 8008. Other frame
    // counts go to the general formula: 7 frames are 11211.2 samples, answered as 11212.
    if (numerator == 30000 && frames % 5 == 0 && denominator == 1001) {
        return f / 5 * 8008;
    }
    if (numerator == 48000 && denominator == 1001) {
        return f * 1001;
    }
    if (numerator == 50000 && denominator == 1000) {
        return f * 960;
    }
    if (numerator == 60000 && frames % 5 == 0 && denominator == 1001) {
        return f / 5 * 4004;
    }
    if (numerator == 0 || denominator == 0) {
        // No rate to measure the video by.
        known = false;
        return 0;
    }
    double e = 1.0 / static_cast<double>(numerator);
    e = e * 48000.0;
    e = e * static_cast<double>(denominator);
    e = e * static_cast<double>(frames);
    // Rounding up counts a partly covered last sample as a whole one.
    return TruncToInt<std::uint64_t>(std::ceil(e));
}

}  // namespace DUROVAV
