/*
 * Turns a clip's metadata tags into fields of the record and into key/value entries. A MappingPass
 * first walks all tokens, feeding each one to the clip identity hash and to ApplyTag, and then
 * derives what needs the whole set: sensor and colour version, white balance, ISO, gains, aspect
 * ratio and guides. These later steps share the record and the mapping state and rely on their
 * order. The free functions at the end turn exposure into ISO, place a guide given in relative
 * terms and copy text out of a payload.
 */
#include "core/MetadataMapper.h"

#include "core/Buffer.h"
#include "core/ClipIdentity.h"
#include "core/FileKinds.h"
#include "core/MetadataKeys.h"
#include "core/MetadataTagTable.h"
#include "core/Metastore.h"
#include "core/Tokenizer.h"

#include "color/NumericConvert.h"
#include "color/WhiteBalance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace DUROVAV {

// In ascending order; TzExposureToISO relies on that to settle ties on the lower value.
const std::int32_t ISO[16] = {50, 80, 100, 125, 160, 200, 250, 320, 400, 500, 640, 800, 1000, 1280, 1600, 2000};

namespace {

// The tag code for ids that do not count. Such tokens are not skipped: they still go to the hash
// and to ApplyTag under this code.
constexpr std::uint32_t kFilteredTag = 0xFFE;
constexpr std::uint32_t kPayloadTagNumber = 315;
constexpr const char* kPayloadTagText = "MM";
// Passed for every old clip, whatever firmware the camera reports.
constexpr std::int32_t kOldWhiteBalanceBuild = 19;

// Ids that count in version-0x500 files.
constexpr std::uint16_t kVersion500Ids[] = {0x1000, 0x1001, 0x2008, 0x200D, 0x200E, 0x302B, 0x403B, 0x1056};

// Clamps instead of cutting off high bits: 70000 becomes 65535, not 4464.
std::uint16_t ToU16(std::uint32_t v) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)); }

// atoi without its overflow: optional blanks and sign, then decimal digits, saturating; no digits give 0.
std::int64_t LeadingNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    // At most one sign is taken; a second one ends the number and gives 0.
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Clamping after every digit keeps the next multiplication far from overflow, however long
        // the digits run.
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

// The initialisers follow the field order of GuideKeys, so reordering the fields would silently
// swap keys.
constexpr GuideKeys kFrameGuideKeys = {DMD_FRAME_GUIDE_TOPLEFT_X, DMD_FRAME_GUIDE_TOPLEFT_Y, DMD_FRAME_GUIDE_WIDTH,
                                       DMD_FRAME_GUIDE_HEIGHT, DMD_FRAME_GUIDE_ENABLED};
constexpr GuideKeys kActionGuideKeys = {DMD_USER_ACTION_GUIDE_TOPLEFT_X, DMD_USER_ACTION_GUIDE_TOPLEFT_Y,
                                        DMD_USER_ACTION_GUIDE_WIDTH, DMD_USER_ACTION_GUIDE_HEIGHT,
                                        DMD_USER_ACTION_GUIDE_ENABLED};
constexpr GuideKeys kTitleGuideKeys = {DMD_USER_TITLE_GUIDE_TOPLEFT_X, DMD_USER_TITLE_GUIDE_TOPLEFT_Y,
                                       DMD_USER_TITLE_GUIDE_WIDTH, DMD_USER_TITLE_GUIDE_HEIGHT,
                                       DMD_USER_TITLE_GUIDE_ENABLED};

// A guide without area counts as absent, wherever its corner lies.
bool IsSet(const MetadataGuide& g) { return g.width != 0 && g.height != 0; }

bool SameGuide(const MetadataGuide& g, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    return g.left == x && g.top == y && g.width == w && g.height == h;
}

// Image sizes that share one stored aspect ratio. The ratio is a fixed, rounded number and is not
// computed from the sizes.
struct AspectRow {
    // Rows with fewer than seven sizes are filled up with zeros, which the search has to skip.
    std::uint32_t sizes[7][2];
    float ratio;
    float numerator;
    float denominator;
};

// No size occurs in two rows, so the order of the rows does not affect the result.
const AspectRow kAspectRows[] = {
    {{{4096, 2304}, {2048, 1152}, {3072, 1728}, {3840, 2160}, {2880, 1620}, {4800, 2700}, {1920, 1080}},
     1.78f,
     16.0f,
     9.0f},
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
    // The frame rate is rounded here, 23.976 to 24, and is read once, so the record must hold it
    // before the pass is built.
    MappingPass(MetadataStore& record, MutableMetastore& store, std::uint16_t version)
        : state_{record, store, version, record.camera.cameraType == kCameraR1,
                 TruncToInt<std::uint32_t>(record.clipSettings.frameRate + 0.5f)} {}

    // Tags come first because everything after the loop reads what they left in the record and the
    // state.
    void Run(DozMetadataTokenizer& tokenizer) {
        MD5Context context;
        const bool hashing = StartClipIdentity(context, record_);
        while (tokenizer.NextToken()) {
            std::unique_ptr<Buffer> payload = tokenizer.GetPayloadInNewBuffer(kPayloadTagNumber, kPayloadTagText);
            const std::uint32_t tag = TagCode(tokenizer.GetID(), payload.get());
            // Hashed after TagCode, so the identity covers the filtered tag code and the payload
            // with its bytes already put in order.
            if (hashing) {
                UpdateMD5(&context, tag, payload.get());
            }
            ApplyTag(state_, tag, payload.get());
        }
        if (hashing) {
            FinishClipIdentity(context, record_);
        }
        // Must run before the white balance and sensor key steps, which read the sensor code and
        // colour version set here.
        SensorAndColourVersion();
        ConvertOldWhiteBalance();
        SensorKeys();
        // Stored after the conversion above, so the keys carry the converted values.
        store_.AddFloat(DMD_WHITE_BALANCE_KELVIN, record_.imageSettings.kelvin);
        store_.AddFloat(DMD_WHITE_BALANCE_TINT, record_.imageSettings.tint);
        Iso();
        Gains();
        if (!store_.Exists(DMD_USER_TIMECODE_PREFERENCE)) {
            store_.AddInt(DMD_USER_TIMECODE_PREFERENCE, 1);
        }
        AspectRatios();
        Guides();
        // 0xFF means that no stereo setup was given.
        store_.AddInt(DMD_STEREO_SETUP, state_.stereoSetup != 0xFF ? state_.stereoSetup : state_.linkedCameraSetup);
    }

private:
    // The version rule: in version-0x500 files only a few ids count, some of them stored little-endian.
    std::uint32_t TagCode(std::uint16_t id, Buffer* payload) const {
        // The top four bits of an id are its type and are dropped: 0x200D gives tag 0x00D.
        if (version_ != kFirstVersion5) {
            return id & 0xFFFu;
        }
        if (std::find(std::begin(kVersion500Ids), std::end(kVersion500Ids), id) == std::end(kVersion500Ids)) {
            return kFilteredTag;
        }
        const unsigned type = id >> 12;
        // Types 2 and 6 have their first four bytes reversed in place: 10 0E 00 00 becomes 00 00
        // 0E 10, which is 3600 big-endian. Shorter payloads stay as they are.
        if ((type == 2 || type == 6) && payload != nullptr && payload->GetBufferSize() >= 4) {
            std::reverse(payload->GetDataPointer(), payload->GetDataPointer() + 4);
        }
        return id & 0xFFFu;
    }

    // Needs more than eight characters, a leading number above 19 and another above 19 after the
    // last '#'. "20.0.05#21" passes; the same text without '#' does not.
    bool FirmwareAllowsVersion2() const {
        const char* fw = record_.camera.firmwareVersion;
        const char* hash = std::strrchr(fw, '#');
        return std::strlen(fw) > 8 && LeadingNumber(fw) > 19 && hash != nullptr && LeadingNumber(hash + 1) > 19;
    }

    // The ids may stand anywhere inside the camera identity text.
    bool IdentityIsVariantThree() const {
        static const char* const ids[] = {"102475ECA", "10247ADF9", "102475F38", "102475EAF"};
        const char* text = record_.camera.cameraIdentity;
        return std::any_of(std::begin(ids), std::end(ids), [&](const char* id) { return std::strstr(text, id); });
    }

    // The first matching branch wins, so the file version outranks the sensor family. Where a
    // branch tests for a colour version of 2 or less, a recorded version of 3 or more is kept; the
    // other branches overwrite it.
    void SensorAndColourVersion() {
        std::uint32_t& s = record_.sensor.sensorCode;
        std::uint8_t& cv = record_.imageSettings.colourScienceVersion;
        const std::uint8_t f = state_.sensorFamily;
        const std::uint32_t v = state_.sensorVariant;
        const std::uint16_t cameraType = record_.camera.cameraType;
        if (version_ == kFirstVersion5) {
            s = 5;
            cv = 3;
        } else if (version_ > kFirstVersion5 && f == 2) {
            // The same sensor family is split by image width: up to 3072 gives code 6, wider gives
            // 5.
            s = record_.clipSettings.imageWidth <= 3072 ? 6 : 5;
            if (cv <= 2) {
                cv = 3;
            }
        } else if (version_ > kFirstVersion5 && f != 4 && (cameraType == 4 || cameraType == 5)) {
            s = 5;
            cv = 3;
        } else if (f == 0) {
            s = 0;
            if (cv <= 2) {
                // Family 0 is the one case that can leave colour version 1 or 2; the later white
                // balance conversion depends on that.
                cv = FirmwareAllowsVersion2() ? 2 : 1;
            }
        } else {
            if (cv <= 2) {
                cv = 3;
            }
            // A family and variant without a branch here leave the sensor code as it was.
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

    // Applies to colour version 1 only, which remains where the sensor family is 0 and the
    // firmware test failed. Kelvin and tint are rewritten in the record.
    void ConvertOldWhiteBalance() {
        if (record_.imageSettings.colourScienceVersion != 1) {
            return;
        }
        const std::uint32_t s = record_.sensor.sensorCode;
        ConvertBuildColorTemp(kOldWhiteBalanceBuild, &record_.imageSettings.kelvin, &record_.imageSettings.tint,
                              s >= 1 && s <= 5 ? static_cast<std::int32_t>(s) : 0);
    }

    // Several sensor codes share one public name and id: codes 1 to 5 and 7 all give id 1.
    void SensorKeys() {
        switch (record_.sensor.sensorCode) {
        case 0:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR S35");
            store_.AddInt(DMD_SENSOR_ID, 0);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR-X S35");
            store_.AddInt(DMD_SENSOR_ID, 1);
            break;
        case 6:
            store_.AddString(DMD_SENSOR_NAME, "VORADOZOR-X 2/3\"");
            store_.AddInt(DMD_SENSOR_ID, 2);
            break;
        default: break;
        }
    }

    void Iso() {
        MetadataImageSettings& image = record_.imageSettings;
        if (image.iso == 0) {
            // The call also changes the exposure: +1 stop at base 320 gives ISO 640 and leaves 0
            // stops. Both are stored below, so it has to come first.
            image.iso = static_cast<std::uint16_t>(TzExposureToISO(320, &image.exposure));
        } else {
            // Set here only when the clip brought its own ISO; the exposure is then left alone.
            record_.priv.colourFlag = 1;
        }
        store_.AddFloat(DMD_EXPOSURE_COMPENSATION, image.exposure);
        store_.AddInt(DMD_ISO, image.iso);
    }

    // The products replace the gains in the record while digitalGain keeps its value, so a second
    // call would multiply it in again.
    void Gains() {
        MetadataImageSettings& image = record_.imageSettings;
        image.redGain = image.redGain * image.digitalGain;
        image.greenGain = image.greenGain * image.digitalGain;
        image.blueGain = image.blueGain * image.digitalGain;
        store_.AddFloat(DMD_DIGITAL_GAIN_RED, image.redGain);
        store_.AddFloat(DMD_DIGITAL_GAIN_GREEN, image.greenGain);
        store_.AddFloat(DMD_DIGITAL_GAIN_BLUE, image.blueGain);
    }

    void AspectRatios() {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        const auto is = [&](std::uint32_t a, std::uint32_t b) { return w == a && h == b; };
        // The recorded flag is ignored at 3840 x 2160, while the six listed sizes count as
        // anamorphic even without it.
        const bool anamorphic = (state_.anamorphic && !is(3840, 2160)) || is(2816, 2304) || is(2112, 1728) ||
                                is(1408, 1152) || is(3240, 2700) || is(3296, 2700) || is(2768, 2304);
        if (anamorphic) {
            // With pixels twice as wide, 2816 x 2304 shows as 5632 x 2304, about 2.44 to 1.
            SetAspect(2.0f, 2.44f, 2.44f, 1.0f);
            return;
        }
        for (const AspectRow& row : kAspectRows) {
            for (const auto& size : row.sizes) {
                // The zero test keeps an image without a size from matching the filler entries.
                if (size[0] != 0 && is(size[0], size[1])) {
                    SetAspect(1.0f, row.ratio, row.numerator, row.denominator);
                    return;
                }
            }
        }
        // For sizes in no row the ratio is computed, with the plain width and height as numerator
        // and denominator. Without a size only the pixel ratio is stored.
        store_.AddFloat(DMD_PIXEL_ASPECT_RATIO, 1.0f);
        if (w != 0 && h != 0) {
            const float fw = static_cast<float>(w);
            const float fh = static_cast<float>(h);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO, fw / fh);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO_NUMERATOR, fw);
            store_.AddFloat(DMD_CLIP_ASPECT_RATIO_DENOMINATOR, fh);
        }
    }

    void SetAspect(float pixel, float ratio, float numerator, float denominator) {
        store_.AddFloat(DMD_PIXEL_ASPECT_RATIO, pixel);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO, ratio);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO_NUMERATOR, numerator);
        store_.AddFloat(DMD_CLIP_ASPECT_RATIO_DENOMINATOR, denominator);
    }

    // Replaces guides that known cameras record for a few image sizes.
    void KnownFrameGuides(MetadataGuide& g) {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        // Guides are replaced only on an exact match of image size and all four numbers, so a
        // guide the user has moved stays.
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
            // The first left value is a negative position held in 16 bits: 65433 stands for -103.
            // Without its replacement that guide would fail the fit test in Guides and become the
            // full image.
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

    void GuideKeysFor(const MetadataGuide& g, const GuideKeys& keys, unsigned flagBit) {
        const std::uint32_t w = record_.clipSettings.imageWidth;
        const std::uint32_t h = record_.clipSettings.imageHeight;
        // Positions are divided by the size less one, so the last column gives 1.0, while widths
        // are divided by the full size: 3600 of 3840 gives 0.9375. Dividing and multiplying by a
        // reciprocal can round differently, so swapping the forms may change stored values
        // slightly.
        store_.AddFloat(keys.topLeftX, static_cast<float>(g.left) / static_cast<float>(w - 1u));
        store_.AddFloat(keys.topLeftY, static_cast<float>(g.top) * (1.0f / static_cast<float>(h - 1u)));
        store_.AddFloat(keys.width, static_cast<float>(g.width) * (1.0f / static_cast<float>(w)));
        store_.AddFloat(keys.height, static_cast<float>(g.height) * (1.0f / static_cast<float>(h)));
        store_.AddInt(keys.enabled, (record_.clipSettings.guideFlags >> flagBit) & 1);
    }

    void Guides() {
        MetadataClipSettings& clip = record_.clipSettings;
        // 0xFF means that no flags were recorded. They are then built from the guides that have an
        // area: frame and title guide together give 1 + 4 = 5.
        if (clip.guideFlags == 0xFF) {
            clip.guideFlags =
                static_cast<std::uint8_t>((IsSet(clip.frameGuide) ? 1 : 0) | (IsSet(clip.actionGuide) ? 2 : 0) |
                                          (IsSet(clip.titleGuide) ? 4 : 0));
        }
        if (IsSet(clip.frameGuide)) {
            MetadataGuide g = clip.frameGuide;
            KnownFrameGuides(g);
            const std::uint32_t w = clip.imageWidth;
            const std::uint32_t h = clip.imageHeight;
            // Right and bottom edges are summed in 32 bits, so a large 16-bit position cannot wrap
            // round and seem to fit. On a 3840-wide image, left 3000 with width 1000 ends at 4000
            // and is replaced by the full image.
            if (g.width > w || g.height > h || std::uint32_t{g.left} + g.width > w ||
                std::uint32_t{g.top} + g.height > h) {
                g = MetadataGuide{0, 0, ToU16(w), ToU16(h)};
                store_.AddString(DMD_FRAME_GUIDE_NAME, "FULL");
            }
            // The record receives the corrected guide too, so it agrees with the stored keys.
            clip.frameGuide = g;
            GuideKeysFor(g, kFrameGuideKeys, 0);
        }
        // Action and title guides are stored as recorded, without the replacement or fit test of
        // the frame guide.
        if (IsSet(clip.actionGuide)) {
            GuideKeysFor(clip.actionGuide, kActionGuideKeys, 1);
        }
        if (IsSet(clip.titleGuide)) {
            GuideKeysFor(clip.titleGuide, kTitleGuideKeys, 2);
        }
    }

    // Must stay the first member: the three below are initialised from it, and members are
    // initialised in the order of declaration.
    MappingState state_;
    MetadataStore& record_ = state_.record;
    MutableMetastore& store_ = state_.store;
    const std::uint16_t version_ = state_.version;
};

}  // namespace

// The result is 0 in every case; the outcome lies in the record and the store.
int MetadataMapper::MapMetadata(MetadataStore& record, MutableMetastore& store, DozMetadataTokenizer& tokenizer,
                                std::uint16_t version) {
    MappingPass(record, store, version).Run(tokenizer);
    return 0;
}

// Picks the ISO table entry nearest to the base scaled by the exposure, and leaves the remainder
// in the exposure so that both together still give the same brightness. The pointer must not be
// null.
std::int32_t TzExposureToISO(std::int32_t base, float* exposure) {
    const float gain = static_cast<float>(std::pow(2.0, static_cast<double>(*exposure)));
    const std::int32_t target = TruncToInt<std::int32_t>(gain * static_cast<float>(base));
    // The result when no entry is closer than 2000, as for targets of 4000 and more.
    std::int32_t iso = 2000;
    std::int64_t best = 2000;
    for (std::int32_t entry : ISO) {
        const std::int64_t distance = std::llabs(std::int64_t{entry} - target);
        // Strictly less, so a tie keeps the lower entry: a target of 90 gives 80, not 100.
        if (distance < best) {
            best = distance;
            iso = entry;
        }
    }
    // For base 320 and exposure 1.5 the target is 905 and the nearest entry 1000. log2(1000 / 320)
    // is about 1.644, so about -0.144 stops remain.
    const float quotient = static_cast<float>(iso) / static_cast<float>(base);
    *exposure = *exposure - static_cast<float>(std::log2(static_cast<double>(quotient)));
    return iso;
}

// Places a guide, given by aspect, centre and height fraction, within an area that can extend
// beyond the image, then shifts it to image coordinates. For 3840 x 2160 that area is 4480 x 2520.
// An aspect of 16:9 and height 0.8 give a guide of 3584 x 2016 at 448, 252 there, which is 128, 72
// in the image.
void TransformAndStoreGuide(const MetadataStore& record, float aspect, float centreX, float centreY,
                            float heightFraction, MetadataGuide* guide) {
    const std::int64_t w = record.clipSettings.imageWidth;
    const std::int64_t h = record.clipSettings.imageHeight;
    float a = aspect;
    // What the area has beyond the image in width and height. Signed, because an image taller than
    // the area makes the height part negative: 2700 rows give -180.
    std::int64_t pw = 0;
    std::int64_t ph = 0;
    switch (w) {
    case 2048:
        pw = 192;
        ph = 1260 - h;
        break;
    case 3072:
        pw = 288;
        ph = 1890 - h;
        break;
    case 2816:
        // These widths hold images with pixels twice as wide as high, so half the aspect is needed
        // in stored columns.
        a = a * 0.5f;
        pw = 210;
        ph = 2520 - h;
        break;
    case 2112:
        a = a * 0.5f;
        pw = 158;
        ph = 1890 - h;
        break;
    case 1408:
        a = a * 0.5f;
        pw = 106;
        ph = 1260 - h;
        break;
    default: {
        std::int64_t hp = h;
        if (w == 4096 && h == 1888) {
            // These two sizes use a scaled height for the padding only: 1888 becomes 2548, so ph
            // is -28.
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
    // The guide's width as a fraction of the area's width: its height sh * f times the aspect,
    // divided by sw.
    const float g = a * sh * f / sw;
    float left = (1.0f - g) * 0.5f * sw;
    float top = (1.0f - f) * 0.5f * sh;
    // Taken from the centred margins, so it must come before the centre shift below changes left
    // and top.
    const float gw = sw - 2.0f * left;
    const float gh = sh - 2.0f * top;
    if (centreX != 0.5f || centreY != 0.5f) {
        // Scales the margin: centre 0 puts the guide at the left edge of the area, 1 puts it flush
        // with the right edge.
        left = 2.0f * centreX * left;
        top = 2.0f * centreY * top;
    }
    const float x = left - static_cast<float>(pw) / 2.0f;
    // Whole-number halving, unlike the line above: 263 gives 131, not 131.5.
    const float y = top - static_cast<float>(ph / 2);
    MetadataGuide out{TruncToInt<std::uint16_t>(x + 0.5f), TruncToInt<std::uint16_t>(y + 0.5f),
                      TruncToInt<std::uint16_t>(gw + 0.5f), TruncToInt<std::uint16_t>(gh + 0.5f)};
    // Tests x and y before rounding, since the unsigned fields cannot show a negative position. A
    // guide that leaves the image on any side becomes the full image.
    if (x < 0.0f || y < 0.0f || std::int64_t{out.left} + out.width > w || std::int64_t{out.top} + out.height > h) {
        out = MetadataGuide{0, 0, ToU16(static_cast<std::uint32_t>(w)), ToU16(static_cast<std::uint32_t>(h))};
    }
    *guide = out;
}

// Returns the number of bytes copied without the closing zero. Zero bytes inside the payload are
// copied and counted like others.
std::uint32_t ReadString(const Buffer* buffer, std::uint8_t* text, std::uint32_t size) {
    if (text == nullptr || size == 0) {
        return 0;
    }
    // Done before the buffer is looked at, so the caller has valid empty text even when there is
    // no payload.
    text[0] = 0;
    if (buffer == nullptr || buffer->GetBufferSize() == 0) {
        return 0;
    }
    // Leaves room for the closing zero: with size 8, a 10-byte payload is cut to 7 bytes, while a
    // 7-byte one fits whole.
    const std::uint32_t n = buffer->GetBufferSize() < size ? buffer->GetBufferSize() : size - 1;
    std::memcpy(text, buffer->GetDataPointer(), n);
    text[n] = 0;
    return n;
}

}  // namespace DUROVAV
