/*
 * Checks typed metadata from single values up to the record of defaults. Integer, text and float
 * items are first read back through the shared integer, float and string getters, and the keyed
 * store built on such values is then tested for case-insensitive lookup, sorted indexes and empty
 * answers for absent entries. The wrapper around that store is filled through the mutable
 * reference it hands out and queried through its own methods. Each test builds its own objects, so
 * none depends on another having run.
 */
#include "core/MetadataItem.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace DUROVAV {
namespace {

TEST(MetadataItems, ConversionsBetweenKinds) {
    struct Case {
        const char* name;
        std::unique_ptr<MetadataItem> item;
        std::uint32_t type;
        std::uint32_t asInt;
        float asFloat;
        std::string asString;
    };
    // Cases are pushed one at a time because unique_ptr is move-only and a braced vector
    // initializer would have to copy them.
    std::vector<Case> cases;
    cases.push_back({"int 7", std::make_unique<MetadataInt>(7u), 1, 7, 7.0f, "7"});
    // A float has 24 significant bits, so 4294967295 reads back as the nearest value it can hold,
    // 4294967296.
    cases.push_back(
        {"int -1", std::make_unique<MetadataInt>(0xFFFFFFFFu), 1, 4294967295u, 4294967296.0f, "4294967295"});
    // Text is not parsed as a number here: the numeric readings match its length, 3 for "abc" and
    // 0 for the empty text.
    cases.push_back({"text abc", std::make_unique<MetadataString>("abc"), 2, 3, 3.0f, "abc"});
    cases.push_back({"empty text", std::make_unique<MetadataString>(""), 2, 0, 0.0f, ""});
    // Float to integer rounds to nearest instead of truncating: 2.5 gives 3, 2.4 gives 2 and 0.25
    // gives 0.
    cases.push_back({"float 2.5", std::make_unique<MetadataFloat>(2.5f), 3, 3, 2.5f, "2.5"});
    cases.push_back({"float 2.4", std::make_unique<MetadataFloat>(2.4f), 3, 2, 2.4f, "2.4"});
    // Values outside the unsigned 32-bit range are clamped, so -1 gives 0 and 1e10 gives
    // 4294967295. A bare cast would be undefined behaviour for both.
    cases.push_back({"float -1", std::make_unique<MetadataFloat>(-1.0f), 3, 0, -1.0f, "-1"});
    cases.push_back({"float 1e10", std::make_unique<MetadataFloat>(1.0e10f), 3, 4294967295u, 1.0e10f, "1e+10"});
    cases.push_back({"float 5600", std::make_unique<MetadataFloat>(5600.0f), 3, 5600, 5600.0f, "5600"});
    cases.push_back({"float 0.25", std::make_unique<MetadataFloat>(0.25f), 3, 0, 0.25f, "0.25"});
    // The string form keeps six significant digits and may lose precision, while the integer
    // reading of the same item stays exact.
    cases.push_back(
        {"float 1234567", std::make_unique<MetadataFloat>(1234567.0f), 3, 1234567, 1234567.0f, "1.23457e+06"});
    cases.push_back({"float 0.00001", std::make_unique<MetadataFloat>(0.00001f), 3, 0, 0.00001f, "1e-05"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->GetType(), c.type);
        EXPECT_EQ(c.item->GetInt(), c.asInt);
        EXPECT_EQ(c.item->GetFloat(), c.asFloat);
        EXPECT_EQ(c.item->GetString(), c.asString);
    }
    // NaN fails every ordered comparison, so range clamping alone may not catch it; the expected
    // integer is 0.
    MetadataFloat nan(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.GetInt(), 0u);
}

TEST(MutableMetastore, KeysAreCaseInsensitiveAndKeepTheirFirstForm) {
    MutableMetastore store;
    // The result of an add tells whether the key was already present: false for a new entry, true
    // for a replacement.
    EXPECT_FALSE(store.AddInt("ISO", 800));
    EXPECT_TRUE(store.Exists("iso"));
    EXPECT_TRUE(store.Exists("IsO"));
    EXPECT_EQ(store.GetInt("iso"), 800u);
    EXPECT_TRUE(store.AddInt("iso", 1600));
    EXPECT_EQ(store.Size(), 1u);
    EXPECT_EQ(store.GetInt("Iso"), 1600u);
    // Replacing the value through "iso" leaves the spelling of the first insertion in place.
    EXPECT_STREQ(store.GetKey(0u), "ISO");

    EXPECT_FALSE(store.AddString("name", "A001"));
    EXPECT_EQ(store.GetType("name"), 2u);
    // A replacement may change the type too: the text becomes an integer, and -1 is stored as its
    // unsigned 32-bit pattern.
    EXPECT_TRUE(store.AddInt("NAME", -1));
    EXPECT_EQ(store.GetType("name"), 1u);
    EXPECT_EQ(store.GetString("name"), "4294967295");
}

TEST(MutableMetastore, IndexOrderIgnoresCase) {
    MutableMetastore store;
    store.AddFloat("iso", 1.0f);
    store.AddInt("Contrast", 2);
    store.AddString("brightness", "x");
    ASSERT_EQ(store.Size(), 3u);
    // Plain byte order would put "Contrast" first, since capitals precede lowercase letters in
    // ASCII.
    EXPECT_STREQ(store.GetKey(0u), "brightness");
    EXPECT_STREQ(store.GetKey(1u), "Contrast");
    EXPECT_STREQ(store.GetKey(2u), "iso");
    EXPECT_EQ(store.GetType(0u), 2u);
    EXPECT_EQ(store.GetInt(1u), 2u);
    EXPECT_EQ(store.GetFloat(2u), 1.0f);
    EXPECT_EQ(store.GetString(0u), "x");
    // A text sorts before its own extensions.
    store.AddInt("user_curve", 1);
    // Indexes are sorted positions, not insertion order, so an index held across an add may point
    // at another item.
    store.AddInt("user_curve_black_x", 1);
    store.AddInt("USER_CURVE_", 1);
    EXPECT_STREQ(store.GetKey(3u), "user_curve");
    EXPECT_STREQ(store.GetKey(4u), "USER_CURVE_");
    EXPECT_STREQ(store.GetKey(5u), "user_curve_black_x");
    // With six items, 6 is the first index past the last one and yields End().
    EXPECT_EQ(store.FindItemForIndex(6u), store.End());
}

TEST(MutableMetastore, MissingKeysAndIndexesReadAsNothing) {
    MutableMetastore store;
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_STREQ(store.GetKey(0u), "");
    // Type 0 marks absence, as stored items report 1, 2 or 3. It is what separates a missing key
    // from a stored zero.
    EXPECT_EQ(store.GetType(0u), 0u);
    EXPECT_EQ(store.GetType("missing"), 0u);
    EXPECT_EQ(store.GetInt("missing"), 0u);
    EXPECT_EQ(store.GetFloat("missing"), 0.0f);
    EXPECT_EQ(store.GetString("missing"), "");
    EXPECT_EQ(store.GetType(store.End()), 0u);
    store.AddInt("a", 1);
    EXPECT_EQ(store.GetInt(1u), 0u);
    EXPECT_EQ(store.GetString(7u), "");
}

TEST(Metastore, ForwardsEveryQuery) {
    Metastore meta;
    EXPECT_EQ(meta.ItemCount(), 0u);
    EXPECT_EQ(meta.GetItemKey(0u), "");
    EXPECT_EQ(meta.GetItemAsString(0u), "");
    EXPECT_EQ(meta.GetItemType(0u), 0u);
    // This must stay a reference: items added to a copy would not show up in the queries on meta
    // below.
    MutableMetastore& store = meta.GetMutableMetastore();
    store.AddFloat("white_balance_kelvin", 5600.0f);
    store.AddInt("hdr_mode", 2);
    EXPECT_EQ(meta.ItemCount(), 2u);
    EXPECT_TRUE(meta.ItemExists("HDR_MODE"));
    // Added second, yet at index 0, because "hdr_mode" sorts before "white_balance_kelvin".
    EXPECT_EQ(meta.GetItemKey(0u), "hdr_mode");
    EXPECT_EQ(meta.GetItemAsInt("hdr_mode"), 2u);
    EXPECT_EQ(meta.GetItemAsInt(1u), 5600u);
    EXPECT_EQ(meta.GetItemAsFloat("hdr_mode"), 2.0f);
    EXPECT_EQ(meta.GetItemAsFloat(1u), 5600.0f);
    EXPECT_EQ(meta.GetItemAsString("white_balance_kelvin"), "5600");
    EXPECT_EQ(meta.GetItemAsString(0u), "2");
    EXPECT_EQ(meta.GetItemType("white_balance_kelvin"), 3u);
    EXPECT_EQ(meta.GetItemType(0u), 1u);
}

TEST(MetadataStore, NewRecordHoldsTheDefaults) {
    // A const object with no initializer compiles only if its type supplies its own defaults.
    const MetadataStore r;
    EXPECT_EQ(r.imageSettings.kelvin, 5600.0f);
    EXPECT_EQ(r.imageSettings.saturation, 1.0f);
    EXPECT_EQ(r.imageSettings.digitalGain, 1.0f);
    EXPECT_EQ(r.imageSettings.redGain, 1.0f);
    EXPECT_EQ(r.imageSettings.greenGain, 1.0f);
    EXPECT_EQ(r.imageSettings.blueGain, 1.0f);
    EXPECT_EQ(r.imageSettings.blackLevel, 50u);
    EXPECT_EQ(r.imageSettings.iso, 0u);
    // Taken in pairs, both numbers are equal, rising from 0 to 1 in steps of 0.25.
    const float curve[10] = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.imageSettings.userCurve[i], curve[i]) << i;
    }
    EXPECT_EQ(r.camera.firmwareBuild, -1);
    EXPECT_EQ(r.camera.cameraType, 0u);
    EXPECT_STREQ(r.camera.cameraIdentity, "");
    EXPECT_EQ(r.clipSettings.frameRateDenominator, 1u);
    EXPECT_EQ(r.clipSettings.timecodePreference, 1u);
    EXPECT_EQ(r.clipSettings.guideFlags, 0xFFu);
    EXPECT_EQ(r.clipSettings.frameGuide.width, 0u);
    EXPECT_STREQ(r.clipSettings.clipName, "");
    EXPECT_EQ(r.sensor.sensorValues[0], 1.0f);
    EXPECT_EQ(r.sensor.sensorValues[1], 0.88f);
    EXPECT_EQ(r.sensor.sensorValues[2], 0.88f);
    EXPECT_EQ(r.sensor.sensorValues[3], 1.5f);
    EXPECT_EQ(r.priv.fileVersion, 0u);
    EXPECT_EQ(r.temperature.readings[6], 0u);
    for (std::uint8_t b : r.clipSettings.clipUUID) {
        EXPECT_EQ(b, 0u);
    }
}

}  // namespace
}  // namespace DUROVAV
