/*
 * Turns one tagged metadata item into a typed record field, a key/value entry or both. ApplyTag
 * finds the item's row in a sorted constant table, and the row's handler reads the payload,
 * converts the value and stores it. Many handlers are templates over a pointer to member, so one
 * handler serves several fields and takes its read width from the field's declared type. They
 * share the MappingState: the record and store they write to, the version, rate and r1 they read,
 * and a few values that no record section holds. No row sets version, rate or r1, so these must be
 * in place before the first tag.
 */
#include "core/MetadataTagTable.h"

#include "core/Buffer.h"
#include "core/FileKinds.h"
#include "core/MetadataKeys.h"
#include "core/MetadataMapper.h"
#include "core/Metastore.h"
#include "core/Timecode.h"

#include "color/NumericConvert.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace DUROVAV {

namespace {

constexpr const char* kDefaultTimecode = "01:00:00:00";
// Texts kept only under a key are cut to 63 characters, as one byte goes to the terminator.
constexpr std::uint32_t kScratchTextSize = 64;

using Camera = MetadataCamera;
using Sensor = MetadataSensor;
using Image = MetadataImageSettings;
using Clip = MetadataClipSettings;

// ---- where a row's value goes: a field of a record section, or one of the pass's own values

template <typename>
struct MemberOf;
// Splits a pointer to member into the struct it belongs to and the field's declared type:
// &Clip::localDate gives MetadataClipSettings and char[9]. The primary template has no definition,
// so anything else fails to compile.
template <typename S, typename T>
struct MemberOf<T S::*> {
    using Section = S;
    using Type = T;
};

template <auto Field>
using FieldType = typename MemberOf<decltype(Field)>::Type;

template <typename S>
S& SectionOf(MappingState& s) {
    if constexpr (std::is_same_v<S, Camera>) {
        return s.record.camera;
    } else if constexpr (std::is_same_v<S, Sensor>) {
        return s.record.sensor;
    } else if constexpr (std::is_same_v<S, Image>) {
        return s.record.imageSettings;
    } else if constexpr (std::is_same_v<S, Clip>) {
        return s.record.clipSettings;
    } else {
        // The pass's own values take the same path as record fields, which lets a Number row name
        // &MappingState::sensorFamily. A further record section needs its own branch above, or its
        // rows do not compile.
        static_assert(std::is_same_v<S, MappingState>);
        return s;
    }
}

template <auto Field>
FieldType<Field>& FieldOf(MappingState& s) {
    return SectionOf<typename MemberOf<decltype(Field)>::Section>(s).*Field;
}

// ---- payload values and keys

// A big-endian value of the payload.
template <typename T>
T Read(Buffer& in) {
    // The field's type decides how many payload bytes are consumed, so changing the width of a
    // record field also changes how its tag is parsed.
    if constexpr (std::is_same_v<T, float>) {
        return in.ReadFloat();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return in.ReadUint8();
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return in.ReadUint16();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return in.ReadUint32();
    } else {
        static_assert(std::is_same_v<T, std::uint64_t>);
        return in.ReadUint64();
    }
}

// All N values are read before any is stored.
template <std::size_t N>
void ReadFloats(Buffer& in, float (&out)[N]) {
    // An overrun leaves this loop before the copy below, so the target keeps all its old values
    // and is never half updated.
    float v[N];
    for (float& x : v) {
        x = in.ReadFloat();
    }
    std::copy(std::begin(v), std::end(v), std::begin(out));
}

void AddKey(MutableMetastore& store, const char* key, float v) { store.AddFloat(key, v); }

// The store takes 32-bit signed integers. A uint32 of 2^31 or more would turn negative here and a
// uint64 would lose its upper half, so mind the field type before giving a row a key.
void AddKey(MutableMetastore& store, const char* key, std::integral auto v) {
    store.AddInt(key, static_cast<std::int32_t>(v));
}

// ---- conversions from the value read to the value stored

template <typename T>
T Same(T v) {
    return v;
}

// The payload holds saturation as an offset from 1: a recorded 0 becomes 1.0, the record's
// default.
float PlusOne(float v) { return v + 1.0f; }

// Used for tag 0x10 only. Tag 0x18 stores the same exposure field unshifted, so where a clip has
// both, the one applied last stays.
float LessFourTenths(float v) { return v - 0.4f; }

// Zero counts as not set and becomes 50, the record's own default.
std::uint16_t BlackLevel(std::uint16_t v) { return v == 0 ? 50 : v; }

std::uint16_t Iso(std::uint16_t v) { return v == 1250 ? 1280 : v; }

std::uint8_t SensorFamily(std::uint8_t v) { return v == 0xFF ? 4 : v; }

// ---- rows

using TextApply = void (*)(MappingState&, Buffer*, const char* key);
using NumberApply = void (*)(MappingState&, Buffer&, const char* key);

// Text rows run with or without a payload, number rows only with one.
struct TagRow {
    // The handler's signature selects the constructor: Buffer* makes a text row, Buffer& a number
    // row. Exactly one of the two pointers is therefore set, and ApplyTag relies on that when it
    // calls number after finding text null.
    constexpr TagRow(std::uint16_t t, TextApply apply, const char* k = nullptr) : tag(t), text(apply), key(k) {}
    constexpr TagRow(std::uint16_t t, NumberApply apply, const char* k = nullptr) : tag(t), number(apply), key(k) {}

    std::uint16_t tag;
    TextApply text = nullptr;
    NumberApply number = nullptr;
    // Null means that the value goes to no key, or that the handler names its keys itself.
    // CopyText and Number test for null; TimecodeText, CameraPin, KeyNumber, TimecodePreference,
    // Compression and RecordedFrameRate pass it on untested, so their rows must give one.
    const char* key;
};

// The text rule: the field is emptied, then takes up to size - 1 bytes of the payload; the key, where the row
// has one, gets the copied text, also when it is empty.
std::uint32_t CopyText(MappingState& s, Buffer* payload, char* field, std::uint32_t size, const char* key) {
    const std::uint32_t n = ReadString(payload, reinterpret_cast<std::uint8_t*>(field), size);
    if (key != nullptr) {
        s.store.AddString(key, field);
    }
    return n;
}

template <auto Field>
void Text(MappingState& s, Buffer* payload, const char* key) {
    // The reference binds to the whole array, so sizeof gives the declared size: localDate has 9
    // bytes and takes up to 8 characters.
    auto& field = FieldOf<Field>(s);
    CopyText(s, payload, field, sizeof field, key);
}

// A text that only its key keeps.
void KeyText(MappingState& s, Buffer* payload, const char* key) {
    // Needs no initialiser, because ReadString terminates the text even when the payload is null.
    char scratch[kScratchTextSize];
    CopyText(s, payload, scratch, sizeof scratch, key);
}

// The field keeps the text as recorded; the key gets the start the timecode names, or the default one.
template <auto Field>
void TimecodeText(MappingState& s, Buffer* payload, const char* key) {
    auto& field = FieldOf<Field>(s);
    // No key is passed on, so the raw text does not land under the timecode key.
    const std::uint32_t n = CopyText(s, payload, field, sizeof field, nullptr);
    Timecode timecode;
    // The length is tested first, so SetTimecode sees only texts of full length. A missing
    // payload, a short text and a refused timecode all end in the default.
    if (n == Timecode::kTextLength && timecode.SetTimecode(field, s.rate, s.r1)) {
        s.store.AddString(key, timecode.CalculateNewTC(0));
    } else {
        s.store.AddString(key, kDefaultTimecode);
    }
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The camera identity text, and its PIN where the text has the form of the file's version.
void CameraPin(MappingState& s, Buffer* payload, const char* key) {
    char* text = s.record.camera.cameraIdentity;
    const std::uint32_t n = CopyText(s, payload, text, sizeof s.record.camera.cameraIdentity, nullptr);
    if (s.version < kFirstVersion5) {
        // The older form is exactly 32 characters long, with its nine PIN characters at 14 to 22.
        // If those are 123456789, the key gets 123-456-789. The record keeps the full text, and a
        // text of another form writes no key.
        if (n == 32 && std::strncmp(text, "RUR IRI ", 8) == 0 && text[23] == 'M' && text[30] == 'X' &&
            text[31] == 'X') {
            const char pin[12] = {text[14], text[15], text[16], '-',      text[17], text[18],
                                  text[19], '-',      text[20], text[21], text[22], '\0'};
            s.store.AddString(key, pin);
        }
        return;
    }
    // The newer form starts with the PIN, dashes included: 12A-34B-56C. The length test comes
    // first, so the characters examined below all come from the payload.
    if (n <= 10 || !IsDecimalDigit(text[0]) || text[3] != '-' || text[7] != '-') {
        return;
    }
    for (int i = 0; i < 11; ++i) {
        const char c = text[i];
        if (!IsDecimalDigit(c) && !(c >= 'A' && c <= 'F') && c != '-') {
            return;
        }
    }
    // Cuts the record's own text too: whatever followed the eleven PIN characters is gone from
    // cameraIdentity as well.
    text[11] = '\0';
    s.store.AddString(key, text);
}

// A value of the field's type, stored as read or converted; the key, where the row has one, gets the stored value.
template <auto Field, FieldType<Field> (*Convert)(FieldType<Field>) = Same<FieldType<Field>>>
void Number(MappingState& s, Buffer& in, const char* key) {
    auto& field = FieldOf<Field>(s);
    // The read comes before the store, so on an overrun the field keeps its earlier value and no
    // key is written.
    field = Convert(Read<FieldType<Field>>(in));
    if (key != nullptr) {
        AddKey(s.store, key, field);
    }
}

template <auto Field>
void Floats(MappingState& s, Buffer& in, const char*) {
    ReadFloats(in, FieldOf<Field>(s));
}

// A value that only its key keeps.
template <typename T>
void KeyNumber(MappingState& s, Buffer& in, const char* key) {
    AddKey(s.store, key, Read<T>(in));
}

template <typename T>
void Skip(MappingState&, Buffer& in, const char*) {
    // The value is dropped, but the read still matters: a payload too short for it raises the
    // overrun that stops the pass.
    Read<T>(in);
}

// Tags 0x1C to 0x22 fill readings 0 to 6 in order. Index must stay below 7, the size of the array.
template <std::size_t Index>
void Temperature(MappingState& s, Buffer& in, const char*) {
    s.record.temperature.readings[Index] = in.ReadUint8();
}

void Gains(MappingState& s, Buffer& in, const char*) {
    float gains[3];
    // Read into a local array first, so the three gains change together or not at all.
    ReadFloats(in, gains);
    Image& image = s.record.imageSettings;
    image.redGain = gains[0];
    image.greenGain = gains[1];
    image.blueGain = gains[2];
}

void UserCurve(MappingState& s, Buffer& in, const char*) {
    // The keys stand in the order of the payload and of userCurve, since one index serves all
    // three.
    static constexpr const char* keys[10] = {DMD_USER_CURVE_BLACK_X, DMD_USER_CURVE_BLACK_Y, DMD_USER_CURVE_LOW_X,
                                             DMD_USER_CURVE_LOW_Y,   DMD_USER_CURVE_MID_X,   DMD_USER_CURVE_MID_Y,
                                             DMD_USER_CURVE_HIGH_X,  DMD_USER_CURVE_HIGH_Y,  DMD_USER_CURVE_WHITE_X,
                                             DMD_USER_CURVE_WHITE_Y};
    float(&curve)[10] = s.record.imageSettings.userCurve;
    ReadFloats(in, curve);
    for (int i = 0; i < 10; ++i) {
        s.store.AddFloat(keys[i], curve[i]);
    }
}

template <auto Field>
void Guide(MappingState& s, Buffer& in, const char*) {
    // The payload order is left, top, width, height, matching the members of MetadataGuide. The
    // action and title guides can also come from SensorGuide rows; the tag applied last wins.
    std::uint16_t v[4];
    for (std::uint16_t& x : v) {
        x = in.ReadUint16();
    }
    FieldOf<Field>(s) = MetadataGuide{v[0], v[1], v[2], v[3]};
}

// A guide given relative to the whole sensor: aspect, centre x, centre y, height fraction.
template <auto Field>
void SensorGuide(MappingState& s, Buffer& in, const char*) {
    float v[4];
    ReadFloats(in, v);
    TransformAndStoreGuide(s.record, v[0], v[1], v[2], v[3], &FieldOf<Field>(s));
}

void TimecodePreference(MappingState& s, Buffer& in, const char* key) {
    const std::uint8_t v = in.ReadUint8();
    // The record gets only 0 or 1, while the key gets the byte as recorded: a 2 is stored as 0 in
    // the field and as 2 under the key.
    s.record.clipSettings.timecodePreference = v == 1 ? 1 : 0;
    s.store.AddInt(key, v);
}

void LookCode(MappingState& s, Buffer& in, const char*) {
    static const std::uint32_t codes[6] = {0, 1, 2, 2, 3, 4};
    const std::uint8_t v = in.ReadUint8();
    // The first version-5 file version always gets 2, whatever the byte says. In other versions
    // bytes 2 and 3 share code 2, 4 gives 3, 5 gives 4, and anything above 5 falls back to 2.
    s.record.clipSettings.lookCode = s.version == kFirstVersion5 ? 2 : v <= 5 ? codes[v] : 2;
}

// Another value than 1 leaves the flag as it was.
void Anamorphic(MappingState& s, Buffer& in, const char*) {
    if (in.ReadUint8() == 1) {
        s.anamorphic = true;
    }
}

// The compression value, named by a fixed list in older files and as the ratio of about 288 / v since.
void Compression(MappingState& s, Buffer& in, const char* key) {
    const std::uint16_t v = in.ReadUint16();
    // Stored ahead of the tests below, so the record has the value even when no name is written
    // for it.
    s.record.clipSettings.compressionValue = v;
    if (s.version < kFirstVersion5) {
        const char* name = v == 36   ? "ZUDuzor 9:1 (ZUDuzor 36)"
                           : v == 42 ? "ZUDuzor 7.5:1 (ZUDuzor 42)"
                           : v == 28 ? "ZUDuzor 10:1 (ZUDuzor 28)"
                                     : nullptr;
        if (name != nullptr) {
            s.store.AddString(key, name);
        }
        return;
    }
    // Zero has no ratio: the division below would give infinity, which no integer can hold.
    if (v == 0) {
        return;
    }
    const float scaled = static_cast<float>(v) * 43690.668f;
    const float inverse = 1.0f / scaled;
    // The constants reduce to 288 / v, and the added half makes the truncation round to nearest: v
    // = 50 gives 5.76 + 0.5 = 6.26, so 6:1.
    const float ratio = 12582912.0f * inverse + 0.5f;
    char text[32];
    std::snprintf(text, sizeof text, "ZUDuzor %d:1", TruncToInt<std::int32_t>(ratio));
    s.store.AddString(key, text);
}

void Flips(MappingState& s, Buffer& in, const char*) {
    const std::uint8_t v = in.ReadUint8();
    // Bit 0 is the horizontal flip and the bits above it the vertical one: 2 gives 0 and 1, 3
    // gives 1 and 1.
    s.store.AddInt(DMD_FLIP_HORIZONTAL, v & 1);
    s.store.AddInt(DMD_FLIP_VERTICAL, v >> 1);
}

// A value of about 0 is followed by the real one, or by nothing (then 0).
void StopsOver(MappingState& s, Buffer& in, const char*) {
    float v = in.ReadFloat();
    if (v >= -0.001f && v <= 0.001f) {
        // The length check makes the second value optional; without it a payload of one float near
        // zero would overrun and stop the pass.
        v = in.GetBytesLeft() >= 4 ? in.ReadFloat() : 0.0f;
    }
    s.record.imageSettings.hdrxStopsOver = v;
}

float RecordedFrameRateKey(float v, std::uint16_t version) {
    // The bounds are exclusive and stop just short of the whole rate: 23.98 becomes 23.976, while
    // 24.0 falls through to the rounding and stays 24.
    if (v > 23.0f && v < 23.99f) {
        return 23.976f;
    }
    if (v > 29.0f && v < 29.99f) {
        return 29.97f;
    }
    // Older files know only the two fractional rates above. A recorded 47.95 gives 48 here, but
    // 47.95 from version 5 on; likewise 59.94 gives 60 or 59.94.
    if (version < kFirstVersion5) {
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

// The field keeps the rate as recorded, the key the nominal rate it stands for.
void RecordedFrameRate(MappingState& s, Buffer& in, const char* key) {
    float& rate = s.record.clipSettings.recordedFrameRate;
    rate = in.ReadFloat();
    s.store.AddFloat(key, RecordedFrameRateKey(rate, s.version));
}

// Tag code, how its payload is read and stored, and its key; in ascending tag order.
constexpr TagRow kTagTable[] = {
    {0x00, TimecodeText<&Clip::startEdgeTimecode>, DMD_START_EDGE_TIMECODE},
    {0x01, TimecodeText<&Clip::startAbsoluteTimecode>, DMD_START_ABSOLUTE_TIMECODE},
    {0x02, Text<&Camera::cameraText1>},
    {0x03, Text<&Camera::cameraText2>},
    {0x04, Text<&Camera::cameraText3>},
    {0x05, Text<&Camera::cameraText4>},
    {0x06, CameraPin, DMD_CAMERA_PIN},
    {0x07, Floats<&Sensor::sensorValues>},
    {0x08, Number<&Sensor::exposureTime>, DMD_EXPOSURE_TIME},
    {0x0D, Number<&Image::kelvin>},
    {0x0E, Number<&Image::tint>},
    {0x0F, Number<&Image::saturation, PlusOne>, DMD_SATURATION},
    {0x10, Number<&Image::exposure, LessFourTenths>},
    {0x11, Number<&Image::brightness>, DMD_BRIGHTNESS},
    {0x13, Number<&Image::contrast>, DMD_CONTRAST},
    {0x14, Number<&Image::digitalGain>},
    {0x15, Gains},
    {0x17, Number<&Image::blackLevel, BlackLevel>},
    {0x18, Number<&Image::exposure>},
    {0x19, Text<&Clip::cameraId>, DMD_CAMERA_ID},
    {0x1A, Text<&Clip::reelId>, DMD_REEL_ID},
    {0x1B, Text<&Clip::clipId>, DMD_CLIP_ID},
    {0x1C, Temperature<0>},
    {0x1D, Temperature<1>},
    {0x1E, Temperature<2>},
    {0x1F, Temperature<3>},
    {0x20, Temperature<4>},
    {0x21, Temperature<5>},
    {0x22, Temperature<6>},
    {0x23, Text<&Clip::localDate>, DMD_LOCAL_DATE},
    {0x24, Text<&Clip::localTime>, DMD_LOCAL_TIME},
    {0x25, Text<&Camera::firmwareVersion>, DMD_CAMERA_FIRMWARE_VERSION},
    {0x26, TimecodePreference, DMD_USER_TIMECODE_PREFERENCE},
    {0x27, Number<&Clip::tag27Value>},
    {0x28, KeyNumber<float>, DMD_SHUTTER_PHASE_OFFSET},
    {0x2B, LookCode},
    {0x2D, KeyNumber<std::uint8_t>, DMD_GENLOCK_SETTING},
    {0x2E, KeyNumber<std::uint8_t>, DMD_JAMSYNC_SETTING},
    {0x30, KeyText, DMD_GMT_DATE},
    {0x31, KeyText, DMD_GMT_TIME},
    {0x35, UserCurve},
    {0x36, KeyText, DMD_FRAME_GUIDE_NAME},
    {0x37, Guide<&Clip::frameGuide>},
    {0x38, Number<&Clip::tag38Value>},
    {0x3B, Number<&Image::iso, Iso>},
    {0x3C, Anamorphic},
    {0x43, Number<&MappingState::sensorFamily, SensorFamily>},
    {0x44, Compression, DMD_ZUDUZOR},
    {0x46, Number<&Image::colourScienceVersion>},
    {0x47, Number<&Image::flutControl>, DMD_FLUT_CONTROL},
    {0x48, Number<&MappingState::sensorVariant>},
    {0x49, Flips},
    {0x4A, KeyNumber<float>, DMD_SHADOW},
    {0x4D, Number<&MappingState::linkedCameraSetup>, DMD_LINKED_CAMERA_SETUP},
    {0x4E, Guide<&Clip::actionGuide>},
    {0x4F, Guide<&Clip::titleGuide>},
    {0x55, Skip<std::uint8_t>},
    {0x59, Number<&Clip::guideFlags>},
    {0x5A, Number<&Clip::guideFlags>},
    {0x5B, SensorGuide<&Clip::actionGuide>},
    {0x5C, SensorGuide<&Clip::titleGuide>},
    {0x5D, Number<&MappingState::stereoSetup>},
    {0x64, StopsOver},
    {0x66, RecordedFrameRate, DMD_RECORD_FRAMERATE},
    {0x6A, Skip<std::uint16_t>},
    {0x6B, Skip<std::uint16_t>},
    {0x6C, Skip<std::uint16_t>},
};

// The binary search in ApplyTag needs this order. Equal neighbours pass the check, but only the
// first of them would ever be found, so each tag must have a single row.
static_assert(std::ranges::is_sorted(kTagTable, {}, &TagRow::tag));

}  // namespace

// Applies one item. Tags without a row are ignored, leaving record and store untouched.
void ApplyTag(MappingState& state, std::uint32_t tag, Buffer* payload) {
    // The tag is compared at its full 32 bits, so a value above 0xFFFF matches no row instead of
    // being cut down to one. The search gives the first row not below the tag, hence the equality
    // test after it.
    const TagRow* row = std::ranges::lower_bound(kTagTable, tag, {}, &TagRow::tag);
    if (row == std::end(kTagTable) || row->tag != tag) {
        return;
    }
    if (row->text != nullptr) {
        // Called even with a null payload: an item without content empties its text field, whereas
        // a number row is skipped and its field keeps the value it had.
        row->text(state, payload, row->key);
    } else if (payload != nullptr) {
        row->number(state, *payload, row->key);
    }
}

}  // namespace DUROVAV
