#include "core/MetadataMapper.h"

#include "core/Buffer.h"
#include "core/ClipIdentity.h"
#include "core/MetadataKeys.h"
#include "core/Metastore.h"
#include "core/Timecode.h"
#include "core/Tokenizer.h"

#include "color/NumericConvert.h"
#include "color/WhiteBalance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace DUROVAV {

const std::int32_t ISO[16] = {50, 80, 100, 125, 160, 200, 250, 320, 400, 500, 640, 800, 1000, 1280, 1600, 2000};

namespace {

constexpr std::uint16_t kVersion500 = 0x500;
constexpr std::uint16_t kCameraTypeR1 = 0x5231;
constexpr std::uint32_t kFilteredTag = 0xFFE;
constexpr std::uint32_t kPayloadTagNumber = 315;
constexpr const char* kPayloadTagText = "MM";
constexpr const char* kDefaultTimecode = "01:00:00:00";
constexpr std::uint32_t kScratchTextSize = 64;
constexpr std::int32_t kOldWhiteBalanceBuild = 19;

// Ids that count in version-0x500 files.
constexpr std::uint16_t kVersion500Ids[] = {0x1000, 0x1001, 0x2008, 0x200D, 0x200E, 0x302B, 0x403B, 0x1056};

std::uint16_t ToU16(std::uint32_t v)
{
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// atoi without its overflow: optional blanks and sign, then decimal digits, saturating; no digits give 0.
std::int64_t LeadingNumber(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    std::int64_t value = 0;
    for (; IsDecimalDigit(*text); ++text) {
        value = std::min<std::int64_t>(value * 10 + (*text - '0'), std::numeric_limits<std::int32_t>::max());
    }
    return negative ? -value : value;
}

// Fields and keys of one guide kind.
struct GuideKeys {
    const char* topLeftX;
    const char* topLeftY;
    const char* width;
    const char* height;
    const char* enabled;
};

constexpr GuideKeys kFrameGuideKeys = {DMD_FRAME_GUIDE_TOPLEFT_X, DMD_FRAME_GUIDE_TOPLEFT_Y, DMD_FRAME_GUIDE_WIDTH,
    DMD_FRAME_GUIDE_HEIGHT, DMD_FRAME_GUIDE_ENABLED};
constexpr GuideKeys kActionGuideKeys = {DMD_USER_ACTION_GUIDE_TOPLEFT_X, DMD_USER_ACTION_GUIDE_TOPLEFT_Y,
    DMD_USER_ACTION_GUIDE_WIDTH, DMD_USER_ACTION_GUIDE_HEIGHT, DMD_USER_ACTION_GUIDE_ENABLED};
constexpr GuideKeys kTitleGuideKeys = {DMD_USER_TITLE_GUIDE_TOPLEFT_X, DMD_USER_TITLE_GUIDE_TOPLEFT_Y,
    DMD_USER_TITLE_GUIDE_WIDTH, DMD_USER_TITLE_GUIDE_HEIGHT, DMD_USER_TITLE_GUIDE_ENABLED};

bool IsSet(const MetadataGuide& g)
{
    return g.width != 0 && g.height != 0;
}

bool SameGuide(const MetadataGuide& g, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h)
{
    return g.left == x && g.top == y && g.width == w && g.height == h;
}

struct AspectRow {
    std::uint32_t sizes[7][2];
    float ratio;
    float numerator;
    float denominator;
};

const AspectRow kAspectRows[] = {
    {{{4096, 2304}, {2048, 1152}, {3072, 1728}, {3840, 2160}, {2880, 1620}, {4800, 2700}, {1920, 1080}}, 1.78f,
        16.0f, 9.0f},
    {{{4096, 2048}, {2048, 1024}, {3072, 1536}, {4352, 2176}, {5120, 2560}}, 2.0f, 2.0f, 1.0f},
    {{{4480, 1920}, {3840, 1664}}, 2.33f, 2.33f, 1.0f},
    {{{4096, 1888}}, 2.17f, 2.17f, 1.0f},
    {{{5120, 2160}}, 2.37f, 2.37f, 1.0f},
    {{{5120, 2700}, {4096, 2160}, {3072, 1620}, {2048, 1080}}, 1.9f, 1.9f, 1.0f},
    {{{3072, 1280}, {2048, 854}}, 2.4f, 2.4f, 1.0f},
};

// One pass of the mapper over one metadata payload.
class MappingPass {
public:
    MappingPass(MetadataStore& record, MutableMetastore& store, std::uint16_t version)
        : record_(record)
        , store_(store)
        , version_(version)
        , r1_(record.camera.cameraType == kCameraTypeR1)
        , rate_(TruncToInt<std::uint32_t>(record.clipSettings.frameRate + 0.5f))
    {
    }

    void Run(DozMetadataTokenizer& tokenizer)
    {
        MD5Context context;
        const bool hashing = StartClipIdentity(context, record_);
        while (tokenizer.NextToken()) {
            std::uint32_t tag = 0;
            std::unique_ptr<Buffer> payload = tokenizer.GetPayloadInNewBuffer(kPayloadTagNumber, kPayloadTagText);
            tag = TagCode(tokenizer.GetID(), payload.get());
            if (hashing) {
                UpdateMD5(&context, tag, payload.get());
            }
            Apply(tag, payload.get());
        }
        if (hashing) {
            FinishClipIdentity(context, record_);
        }
        SensorAndColourVersion();
        ConvertOldWhiteBalance();
        SensorKeys();
        store_.AddFloat(DMD_WHITE_BALANCE_KELVIN, record_.imageSettings.kelvin);
        store_.AddFloat(DMD_WHITE_BALANCE_TINT, record_.imageSettings.tint);
        Iso();
        Gains();
        if (!store_.Exists(DMD_USER_TIMECODE_PREFERENCE)) {
            store_.AddInt(DMD_USER_TIMECODE_PREFERENCE, 1);
        }
        AspectRatios();
        Guides();
        store_.AddInt(DMD_STEREO_SETUP, stereoSetup_ != 0xFF ? stereoSetup_ : linkedCameraSetup_);
    }

private:
    // The version rule: in version-0x500 files only a few ids count, some of them stored little-endian.
    std::uint32_t TagCode(std::uint16_t id, Buffer* payload) const
    {
        if (version_ != kVersion500) {
            return id & 0xFFFu;
        }
        if (std::find(std::begin(kVersion500Ids), std::end(kVersion500Ids), id) == std::end(kVersion500Ids)) {
            return kFilteredTag;
        }
        const unsigned type = id >> 12;
        if ((type == 2 || type == 6) && payload != nullptr && payload->GetBufferSize() >= 4) {
            std::reverse(payload->GetDataPointer(), payload->GetDataPointer() + 4);
        }
        return id & 0xFFFu;
    }

    template <std::size_t N>
    std::uint32_t TextField(Buffer* payload, char (&field)[N], const char* key = nullptr)
    {
        const std::uint32_t n = ReadString(payload, reinterpret_cast<std::uint8_t*>(field), N);
        if (key != nullptr) {
            store_.AddString(key, field);
        }
        return n;
    }

    void TextKey(Buffer* payload, const char* key)
    {
        char scratch[kScratchTextSize];
        TextField(payload, scratch, key);
    }

    void TimecodeRow(Buffer* payload, char (&field)[12], const char* key)
    {
        const std::uint32_t n = TextField(payload, field);
        Timecode timecode;
        if (n == Timecode::kTextLength && timecode.SetTimecode(field, rate_, r1_)) {
            store_.AddString(key, timecode.CalculateNewTC(0));
        } else {
            store_.AddString(key, kDefaultTimecode);
        }
    }

    void PinRow(Buffer* payload)
    {
        char* text = record_.camera.cameraIdentity;
        const std::uint32_t n = TextField(payload, record_.camera.cameraIdentity);
        if (version_ < kVersion500) {
            if (n == 32 && std::strncmp(text, "RUR IRI ", 8) == 0 && text[23] == 'M' && text[30] == 'X' &&
                text[31] == 'X') {
                const char pin[12] = {text[14], text[15], text[16], '-', text[17], text[18], text[19], '-', text[20],
                    text[21], text[22], '\0'};
                store_.AddString(DMD_CAMERA_PIN, pin);
            }
            return;
        }
        if (n <= 10 || !IsDecimalDigit(text[0]) || text[3] != '-' || text[7] != '-') {
            return;
        }
        for (int i = 0; i < 11; ++i) {
            const char c = text[i];
            if (!IsDecimalDigit(c) && !(c >= 'A' && c <= 'F') && c != '-') {
                return;
            }
        }
        text[11] = '\0';
        store_.AddString(DMD_CAMERA_PIN, text);
    }

    void CompressionRow(std::uint16_t v)
    {
        record_.clipSettings.compressionValue = v;
        if (version_ < kVersion500) {
            const char* name = v == 36 ? "ZUDuzor 9:1 (ZUDuzor 36)"
                : v == 42              ? "ZUDuzor 7.5:1 (ZUDuzor 42)"
                : v == 28              ? "ZUDuzor 10:1 (ZUDuzor 28)"
                                       : nullptr;
            if (name != nullptr) {
                store_.AddString(DMD_ZUDUZOR, name);
            }
            return;
        }
        if (v == 0) {
            return;
        }
        const float scaled = static_cast<float>(v) * 43690.668f;
        const float inverse = 1.0f / scaled;
        const float ratio = 12582912.0f * inverse + 0.5f;
        char text[32];
        std::snprintf(text, sizeof text, "ZUDuzor %d:1", TruncToInt<std::int32_t>(ratio));
        store_.AddString(DMD_ZUDUZOR, text);
    }

    float RecordedFrameRateKey(float v) const
    {
        if (v > 23.0f && v < 23.99f) {
            return 23.976f;
        }
        if (v > 29.0f && v < 29.99f) {
            return 29.97f;
        }
        if (version_ < kVersion500) {
            return std::floor(v + 0.5f);
        }
        if (v > 47.0f && v < 47.99f) {
            return 47.95f;
        }
        if (v > 59.0f && v < 59.99f) {
            return 59.94f;
        }
        return std::floor(v + 0.5f);
    }

    static std::uint32_t LookCode(std::uint8_t v)
    {
        static const std::uint32_t codes[6] = {0, 1, 2, 2, 3, 4};
        return v <= 5 ? codes[v] : 2;
    }

    static void ReadGuide(Buffer& in, MetadataGuide& guide)
    {
        std::uint16_t v[4];
        for (std::uint16_t& x : v) {
            x = in.ReadUint16();
        }
        guide = MetadataGuide{v[0], v[1], v[2], v[3]};
    }

    template <std::size_t N>
    static void ReadFloats(Buffer& in, float (&out)[N])
    {
        float v[N];
        for (float& x : v) {
            x = in.ReadFloat();
        }
        std::copy(std::begin(v), std::end(v), std::begin(out));
    }

    void TransformedGuide(Buffer& in, MetadataGuide& guide)
    {
        float v[4];
        ReadFloats(in, v);
        TransformAndStoreGuide(record_, v[0], v[1], v[2], v[3], &guide);
    }

    void Apply(std::uint32_t tag, Buffer* payload)
    {
        MetadataCamera& camera = record_.camera;
        MetadataSensor& sensor = record_.sensor;
        MetadataImageSettings& image = record_.imageSettings;
        MetadataClipSettings& clip = record_.clipSettings;

        // Text rows run with or without a payload.
        switch (tag) {
        case 0x00: TimecodeRow(payload, clip.startEdgeTimecode, DMD_START_EDGE_TIMECODE); return;
        case 0x01: TimecodeRow(payload, clip.startAbsoluteTimecode, DMD_START_ABSOLUTE_TIMECODE); return;
        case 0x02: TextField(payload, camera.cameraText1); return;
        case 0x03: TextField(payload, camera.cameraText2); return;
        case 0x04: TextField(payload, camera.cameraText3); return;
        case 0x05: TextField(payload, camera.cameraText4); return;
        case 0x06: PinRow(payload); return;
        case 0x19: TextField(payload, clip.cameraId, DMD_CAMERA_ID); return;
        case 0x1A: TextField(payload, clip.reelId, DMD_REEL_ID); return;
        case 0x1B: TextField(payload, clip.clipId, DMD_CLIP_ID); return;
        case 0x23: TextField(payload, clip.localDate, DMD_LOCAL_DATE); return;
        case 0x24: TextField(payload, clip.localTime, DMD_LOCAL_TIME); return;
        case 0x25: TextField(payload, camera.firmwareVersion, DMD_CAMERA_FIRMWARE_VERSION); return;
        case 0x30: TextKey(payload, DMD_GMT_DATE); return;
        case 0x31: TextKey(payload, DMD_GMT_TIME); return;
        case 0x36: TextKey(payload, DMD_FRAME_GUIDE_NAME); return;
        default: break;
        }
        if (payload == nullptr) {
            return;
        }
        Buffer& in = *payload;
        switch (tag) {
        case 0x07: ReadFloats(in, sensor.sensorValues); break;
        case 0x08:
            sensor.exposureTime = in.ReadFloat();
            store_.AddFloat(DMD_EXPOSURE_TIME, sensor.exposureTime);
            break;
        case 0x0D: image.kelvin = in.ReadFloat(); break;
        case 0x0E: image.tint = in.ReadFloat(); break;
        case 0x0F:
            image.saturation = in.ReadFloat() + 1.0f;
            store_.AddFloat(DMD_SATURATION, image.saturation);
            break;
        case 0x10: image.exposure = in.ReadFloat() - 0.4f; break;
        case 0x11:
            image.brightness = in.ReadFloat();
            store_.AddFloat(DMD_BRIGHTNESS, image.brightness);
            break;
        case 0x13:
            image.contrast = in.ReadFloat();
            store_.AddFloat(DMD_CONTRAST, image.contrast);
            break;
        case 0x14: image.digitalGain = in.ReadFloat(); break;
        case 0x15: {
            float gains[3];
            ReadFloats(in, gains);
            image.redGain = gains[0];
            image.greenGain = gains[1];
            image.blueGain = gains[2];
            break;
        }
        case 0x17: {
            const std::uint16_t black = in.ReadUint16();
            image.blackLevel = black == 0 ? 50 : black;
            break;
        }
        case 0x18: image.exposure = in.ReadFloat(); break;
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20: case 0x21: case 0x22:
            record_.temperature.readings[tag - 0x1C] = in.ReadUint8();
            break;
        case 0x26: {
            const std::uint8_t v = in.ReadUint8();
            clip.timecodePreference = v == 1 ? 1 : 0;
            store_.AddInt(DMD_USER_TIMECODE_PREFERENCE, v);
            break;
        }
        case 0x27: clip.tag27Value = in.ReadFloat(); break;
        case 0x28: store_.AddFloat(DMD_SHUTTER_PHASE_OFFSET, in.ReadFloat()); break;
        case 0x2B: {
            const std::uint8_t v = in.ReadUint8();
            clip.lookCode = version_ == kVersion500 ? 2 : LookCode(v);
            break;
        }
        case 0x2D: store_.AddInt(DMD_GENLOCK_SETTING, in.ReadUint8()); break;
        case 0x2E: store_.AddInt(DMD_JAMSYNC_SETTING, in.ReadUint8()); break;
        case 0x35: {
            ReadFloats(in, image.userCurve);
            static constexpr const char* keys[10] = {DMD_USER_CURVE_BLACK_X, DMD_USER_CURVE_BLACK_Y,
                DMD_USER_CURVE_LOW_X, DMD_USER_CURVE_LOW_Y, DMD_USER_CURVE_MID_X, DMD_USER_CURVE_MID_Y,
                DMD_USER_CURVE_HIGH_X, DMD_USER_CURVE_HIGH_Y, DMD_USER_CURVE_WHITE_X, DMD_USER_CURVE_WHITE_Y};
            for (int i = 0; i < 10; ++i) {
                store_.AddFloat(keys[i], image.userCurve[i]);
            }
            break;
        }
        case 0x37: ReadGuide(in, clip.frameGuide); break;
        case 0x38: clip.tag38Value = in.ReadUint64(); break;
        case 0x3B: {
            const std::uint16_t iso = in.ReadUint16();
            image.iso = iso == 1250 ? 1280 : iso;
            break;
        }
        case 0x3C:
            if (in.ReadUint8() == 1) {
                anamorphic_ = true;
            }
            break;
        case 0x43: {
            const std::uint8_t family = in.ReadUint8();
            sensorFamily_ = family == 0xFF ? 4 : family;
            break;
        }
        case 0x44: CompressionRow(in.ReadUint16()); break;
        case 0x46: image.colourScienceVersion = in.ReadUint8(); break;
        case 0x47:
            image.flutControl = in.ReadFloat();
            store_.AddFloat(DMD_FLUT_CONTROL, image.flutControl);
            break;
        case 0x48: sensorVariant_ = in.ReadUint32(); break;
        case 0x49: {
            const std::uint8_t v = in.ReadUint8();
            store_.AddInt(DMD_FLIP_HORIZONTAL, v & 1);
            store_.AddInt(DMD_FLIP_VERTICAL, v >> 1);
            break;
        }
        case 0x4A: store_.AddFloat(DMD_SHADOW, in.ReadFloat()); break;
        case 0x4D:
            linkedCameraSetup_ = in.ReadUint8();
            store_.AddInt(DMD_LINKED_CAMERA_SETUP, linkedCameraSetup_);
            break;
        case 0x4E: ReadGuide(in, clip.actionGuide); break;
        case 0x4F: ReadGuide(in, clip.titleGuide); break;
        case 0x55: in.ReadUint8(); break;
        case 0x59: case 0x5A: clip.guideFlags = in.ReadUint8(); break;
        case 0x5B: TransformedGuide(in, clip.actionGuide); break;
        case 0x5C: TransformedGuide(in, clip.titleGuide); break;
        case 0x5D: stereoSetup_ = in.ReadUint8(); break;
        case 0x64: {
            float v = in.ReadFloat();
            if (v >= -0.001f && v <= 0.001f) {
                v = in.GetBytesLeft() >= 4 ? in.ReadFloat() : 0.0f;
            }
            image.hdrxStopsOver = v;
            break;
        }
        case 0x66:
            clip.recordedFrameRate = in.ReadFloat();
            store_.AddFloat(DMD_RECORD_FRAMERATE, RecordedFrameRateKey(clip.recordedFrameRate));
            break;
        case 0x6A: case 0x6B: case 0x6C: in.ReadUint16(); break;
        default: break;
        }
    }

    bool FirmwareAllowsVersion2() const
    {
        const char* fw = record_.camera.firmwareVersion;
        const char* hash = std::strrchr(fw, '#');
        return std::strlen(fw) > 8 && LeadingNumber(fw) > 19 && hash != nullptr && LeadingNumber(hash + 1) > 19;
    }

    bool IdentityIsVariantThree() const
    {
        static const char* const ids[] = {"102475ECA", "10247ADF9", "102475F38", "102475EAF"};
        const char* text = record_.camera.cameraIdentity;
        return std::any_of(std::begin(ids), std::end(ids), [&](const char* id) { return std::strstr(text, id); });
    }

    void SensorAndColourVersion()
    {
        std::uint32_t& s = record_.sensor.sensorCode;
        std::uint8_t& cv = record_.imageSettings.colourScienceVersion;
        const std::uint8_t f = sensorFamily_;
        const std::uint32_t v = sensorVariant_;
        const std::uint16_t cameraType = record_.camera.cameraType;
        if (version_ == kVersion500) {
            s = 5;
            cv = 3;
        } else if (version_ > kVersion500 && f == 2) {
            s = record_.clipSettings.imageWidth <= 3072 ? 6 : 5;
            if (cv <= 2) {
                cv = 3;
            }
        } else if (version_ > kVersion500 && f != 4 && (cameraType == 4 || cameraType == 5)) {
            s = 5;
            cv = 3;
        } else if (f == 0) {
            s = 0;
            if (cv <= 2) {
                cv = FirmwareAllowsVersion2() ? 2 : 1;
            }
        } else {
            if (cv <= 2) {
                cv = 3;
            }
            if (f == 1 && v == 0) {
                s = IdentityIsVariantThree() ? 3 : 1;
            } else if (f == 1 && v == 1) {
                s = 4;
            } else if (f == 2 && v == 0) {
                s = 3;
            } else if (f == 2 && v == 1) {
                s = 2;
            } else if (f == 3) {
                s = 6;
            } else if (f == 4) {
                s = v == 2 ? 7 : 5;
            }
        }
    }

    void ConvertOldWhiteBalance()
    {
        if (record_.imageSettings.colourScienceVersion != 1) {
            return;
        }
        const std::uint32_t s = record_.sensor.sensorCode;
        ConvertBuildColorTemp(kOldWhiteBalanceBuild, &record_.imageSettings.kelvin, &record_.imageSettings.tint,
            s >= 1 && s <= 5 ? static_cast<std::int32_t>(s) : 0);
    }

    void SensorKeys()
    {
        switch (record_.sensor.sensorCode) {
        case 0:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR S35");
            store_.AddInt(DMD_SENSOR_ID, 0);
            break;
        case 1: case 2: case 3: case 4: case 5: case 7:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR-X S35");
            store_.AddInt(DMD_SENSOR_ID, 1);
            break;
        case 6:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR-X 2/3\"");
            store_.AddInt(DMD_SENSOR_ID, 2);
            break;
        default:
            break;
        }
    }

    void Iso()
    {
        MetadataImageSettings& image = record_.imageSettings;
        if (image.iso == 0) {
            image.iso = static_cast<std::uint16_t>(TzExposureToISO(320, &image.exposure));
        } else {
            record_.priv.colourFlag = 1;
        }
        store_.AddFloat(DMD_EXPOSURE_COMPENSATION, image.exposure);
        store_.AddInt(DMD_ISO, image.iso);
    }

    void Gains()
    {
        MetadataImageSettings& image = record_.imageSettings;
        image.redGain = image.redGain * image.digitalGain;
        image.greenGain = image.greenGain * image.digitalGain;
        image.blueGain = image.blueGain * image.digitalGain;
        store_.AddFloat(DMD_DIGITAL_GAIN_RED, image.redGain);
        store_.AddFloat(DMD_DIGITAL_GAIN_GREEN, image.greenGain);
        store_.AddFloat(DMD_DIGITAL_GAIN_BLUE, image.blueGain);
    }

    void AspectRatios()
    {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        const auto is = [&](std::uint32_t a, std::uint32_t b) { return w == a && h == b; };
        const bool anamorphic = (anamorphic_ && !is(3840, 2160)) || is(2816, 2304) || is(2112, 1728) ||
            is(1408, 1152) || is(3240, 2700) || is(3296, 2700) || is(2768, 2304);
        if (anamorphic) {
            SetAspect(2.0f, 2.44f, 2.44f, 1.0f);
            return;
        }
        for (const AspectRow& row : kAspectRows) {
            for (const auto& size : row.sizes) {
                if (size[0] != 0 && is(size[0], size[1])) {
                    SetAspect(1.0f, row.ratio, row.numerator, row.denominator);
                    return;
                }
            }
        }
        store_.AddFloat(DMD_PIXEL_ASPECT_RATIO, 1.0f);
        if (w != 0 && h != 0) {
            const float fw = static_cast<float>(w);
            const float fh = static_cast<float>(h);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO, fw / fh);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO_NUMERATOR, fw);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO_DENOMINATOR, fh);
        }
    }

    void SetAspect(float pixel, float ratio, float numerator, float denominator)
    {
        store_.AddFloat(DMD_PIXEL_ASPECT_RATIO, pixel);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO, ratio);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO_NUMERATOR, numerator);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO_DENOMINATOR, denominator);
    }

    // Replaces guides that known cameras record for a few image sizes.
    void KnownFrameGuides(MetadataGuide& g)
    {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        if (w == 3840 && h == 2160 && SameGuide(g, 120, 68, 3600, 2024)) {
            g = MetadataGuide{0, 0, 3840, 2160};
        } else if (((w == 2816 && h == 2304) || (w == 2112 && h == 1728) || (w == 1408 && h == 1152)) &&
            SameGuide(g, 0, 0, 1920, 1080)) {
            store_.AddString(DMD_FRAME_GUIDE_NAME, "FULL");
            g = MetadataGuide{0, 0, ToU16(w), ToU16(h)};
        } else if (w == 4480 && h == 1920) {
            struct Replacement {
                MetadataGuide from;
                MetadataGuide to;
            };
            static const Replacement replacements[] = {
                {{65433, 205, 4319, 1464}, {0, 23, 4480, 1874}},
                {{385, 205, 3343, 1464}, {464, 0, 3552, 1920}},
                {{852, 205, 2409, 1464}, {960, 0, 2560, 1920}},
                {{451, 205, 3213, 1464}, {533, 0, 3414, 1920}},
            };
            for (const Replacement& r : replacements) {
                if (SameGuide(g, r.from.left, r.from.top, r.from.width, r.from.height)) {
                    g = r.to;
                    break;
                }
            }
        }
    }

    void GuideKeysFor(const MetadataGuide& g, const GuideKeys& keys, unsigned flagBit)
    {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        store_.AddFloat(keys.topLeftX, static_cast<float>(g.left) / static_cast<float>(w - 1u));
        store_.AddFloat(keys.topLeftY, static_cast<float>(g.top) * (1.0f / static_cast<float>(h - 1u)));
        store_.AddFloat(keys.width, static_cast<float>(g.width) * (1.0f / static_cast<float>(w)));
        store_.AddFloat(keys.height, static_cast<float>(g.height) * (1.0f / static_cast<float>(h)));
        store_.AddInt(keys.enabled, (record_.clipSettings.guideFlags >> flagBit) & 1);
    }

    void Guides()
    {
        MetadataClipSettings& clip = record_.clipSettings;
        if (clip.guideFlags == 0xFF) {
            clip.guideFlags = static_cast<std::uint8_t>((IsSet(clip.frameGuide) ? 1 : 0) |
                (IsSet(clip.actionGuide) ? 2 : 0) | (IsSet(clip.titleGuide) ? 4 : 0));
        }
        if (IsSet(clip.frameGuide)) {
            MetadataGuide g = clip.frameGuide;
            KnownFrameGuides(g);
            const std::uint32_t w = clip.imageWidth;
            const std::uint32_t h = clip.imageHeight;
            if (g.width > w || g.height > h || std::uint32_t{g.left} + g.width > w ||
                std::uint32_t{g.top} + g.height > h) {
                g = MetadataGuide{0, 0, ToU16(w), ToU16(h)};
                store_.AddString(DMD_FRAME_GUIDE_NAME, "FULL");
            }
            clip.frameGuide = g;
            GuideKeysFor(g, kFrameGuideKeys, 0);
        }
        if (IsSet(clip.actionGuide)) {
            GuideKeysFor(clip.actionGuide, kActionGuideKeys, 1);
        }
        if (IsSet(clip.titleGuide)) {
            GuideKeysFor(clip.titleGuide, kTitleGuideKeys, 2);
        }
    }

    MetadataStore& record_;
    MutableMetastore& store_;
    const std::uint16_t version_;
    const bool r1_;
    const std::uint32_t rate_;
    std::uint8_t sensorFamily_ = 0;
    std::uint32_t sensorVariant_ = 0;
    std::uint8_t linkedCameraSetup_ = 0;
    std::uint8_t stereoSetup_ = 0xFF;
    bool anamorphic_ = false;
};

} // namespace

int MetadataMapper::MapMetadata(MetadataStore& record, MutableMetastore& store, DozMetadataTokenizer& tokenizer,
    std::uint16_t version)
{
    MappingPass(record, store, version).Run(tokenizer);
    return 0;
}

std::int32_t TzExposureToISO(std::int32_t base, float* exposure)
{
    const float gain = static_cast<float>(std::pow(2.0, static_cast<double>(*exposure)));
    const std::int32_t target = TruncToInt<std::int32_t>(gain * static_cast<float>(base));
    std::int32_t iso = 2000;
    std::int64_t best = 2000;
    for (std::int32_t entry : ISO) {
        const std::int64_t distance = std::llabs(std::int64_t{entry} - target);
        if (distance < best) {
            best = distance;
            iso = entry;
        }
    }
    const float quotient = static_cast<float>(iso) / static_cast<float>(base);
    *exposure = *exposure - static_cast<float>(std::log2(static_cast<double>(quotient)));
    return iso;
}

void TransformAndStoreGuide(const MetadataStore& record, float aspect, float centreX, float centreY,
    float heightFraction, MetadataGuide* guide)
{
    const std::int64_t w = record.clipSettings.imageWidth;
    const std::int64_t h = record.clipSettings.imageHeight;
    float a = aspect;
    std::int64_t pw = 0;
    std::int64_t ph = 0;
    switch (w) {
    case 2048: pw = 192; ph = 1260 - h; break;
    case 3072: pw = 288; ph = 1890 - h; break;
    case 2816: a = a * 0.5f; pw = 210; ph = 2520 - h; break;
    case 2112: a = a * 0.5f; pw = 158; ph = 1890 - h; break;
    case 1408: a = a * 0.5f; pw = 106; ph = 1260 - h; break;
    default: {
        std::int64_t hp = h;
        if (w == 4096 && h == 1888) {
            hp = TruncToInt<std::int64_t>(static_cast<float>(h) * 1.35f);
        } else if (w == 3840 && h == 1664) {
            hp = TruncToInt<std::int64_t>(static_cast<float>(h) * 1.3567839f);
        }
        pw = 4480 - w;
        ph = 2520 - hp;
        break;
    }
    }
    const float f = heightFraction;
    const float sw = static_cast<float>(w + pw);
    const float sh = static_cast<float>(h + ph);
    const float g = a * sh * f / sw;
    float left = (1.0f - g) * 0.5f * sw;
    float top = (1.0f - f) * 0.5f * sh;
    const float gw = sw - 2.0f * left;
    const float gh = sh - 2.0f * top;
    if (centreX != 0.5f || centreY != 0.5f) {
        left = 2.0f * centreX * left;
        top = 2.0f * centreY * top;
    }
    const float x = left - static_cast<float>(pw) / 2.0f;
    const float y = top - static_cast<float>(ph / 2);
    MetadataGuide out{TruncToInt<std::uint16_t>(x + 0.5f), TruncToInt<std::uint16_t>(y + 0.5f),
        TruncToInt<std::uint16_t>(gw + 0.5f), TruncToInt<std::uint16_t>(gh + 0.5f)};
    if (x < 0.0f || y < 0.0f || std::int64_t{out.left} + out.width > w || std::int64_t{out.top} + out.height > h) {
        out = MetadataGuide{0, 0, ToU16(static_cast<std::uint32_t>(w)), ToU16(static_cast<std::uint32_t>(h))};
    }
    *guide = out;
}

std::uint32_t ReadString(const Buffer* buffer, std::uint8_t* text, std::uint32_t size)
{
    if (text == nullptr || size == 0) {
        return 0;
    }
    text[0] = 0;
    if (buffer == nullptr || buffer->GetBufferSize() == 0) {
        return 0;
    }
    const std::uint32_t n = buffer->GetBufferSize() < size ? buffer->GetBufferSize() : size - 1;
    std::memcpy(text, buffer->GetDataPointer(), n);
    text[n] = 0;
    return n;
}

} // namespace DUROVAV
