// The options record: preset names and the migration of stored versions.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImportOptions.h"

namespace {

// Packed fields are compared by value: a copy, never a reference to the field.
template <class T>
T V(T value) {
    return value;
}

using TrevixClient::ImportOptions_V10;
using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const ImportOptions_V10& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    return Bytes(bytes, bytes + sizeof record);
}

// The server's defaults: a recognisable look and flags, name "As Shot".
ImportOptions_V10 Defaults() {
    ImportOptions_V10 record;
    std::memset(&record, 0, sizeof record);
    record.Version = 17;
    record.TimecodePreference = 2;
    auto* look = reinterpret_cast<unsigned char*>(&record) + offsetof(ImportOptions_V10, ImageProcessing);
    // The look's fill lies in 0x40 to 0x7C and that of Stored in 0x90 to 0xB4, so a filled byte of
    // a migrated record tells which side it came from. ColorVersion lies inside the look and has
    // to be set after this loop.
    for (int i = 0; i < 284; ++i) look[i] = static_cast<unsigned char>(0x40 + i % 61);
    record.ImageProcessing.ColorVersion = 2;
    record.UseCameraOrientation = 1;
    record.HDRxTrack = 2;
    record.HDRxBias = 0.25f;
    SetPresetName(record, kPresetAsShot);
    return record;
}

// Writes all 64 units, zeroes after the text, so nothing of the block's fill is left behind the
// name. The copy goes through memcpy because version 13 keeps the name at the odd offset 125.
void PutName(Bytes& block, size_t offset, const char* name) {
    for (size_t i = 0; i < 64; ++i) {
        const uint16_t unit = i < std::strlen(name) ? static_cast<uint16_t>(name[i]) : 0;
        std::memcpy(&block[offset + 2 * i], &unit, 2);
    }
}

// A stored block of a version, every byte set from its offset so that each copy shows.
Bytes Stored(uint32_t version, size_t size) {
    Bytes block(size);
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(0x90 + i % 37);
    // The version goes in after the fill and only where four bytes exist; the cases of 0 and 3
    // bytes are blocks too short to hold one.
    if (size >= 4) std::memcpy(block.data(), &version, 4);
    return block;
}

std::vector<uint16_t> Units(const char* text) {
    std::vector<uint16_t> units(text, text + std::strlen(text) + 1);
    return units;
}

TEST(PresetNames, SetCopiesThroughTheTerminatorAndZeroesTheRest) {
    uint16_t name[64];
    for (uint16_t& unit : name) unit = 0xBEEF;
    PresetNameSet(name, kPresetCustom, 64);
    // "Custom" is six units and its terminator the seventh; from index 7 on, the marker must have
    // been zeroed up to the count of 64.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(name[i], i < 7 ? kPresetCustom[i] : 0) << i;
    // No terminator within the count: exactly count units.
    const uint16_t longer[4] = {'a', 'b', 'c', 'd'};
    for (uint16_t& unit : name) unit = 0xBEEF;
    PresetNameSet(name, longer, 3);
    EXPECT_EQ(name[2], 'c');
    EXPECT_EQ(name[3], 0xBEEF);
    PresetNameSet(name, longer, 0);
    PresetNameSet(name, longer, -5);
    EXPECT_EQ(name[0], 'a');
}

TEST(PresetNames, Match) {
    struct Case {
        const char* a;
        const char* b;
        int32_t n;
        bool match;
    };
    // The count includes the terminator when it reaches that far: "As Shot" is 8 units with it, so
    // "As Shotty" fails at 8 and passes at 6. A count of 0 is no automatic match, as "a" and "b"
    // show, and a count of 100 must end at the terminator because the arrays hold only 7 units.
    const Case cases[] = {
        {"As Shot", "As Shot", 8, true},
        {"As Shot", "As Shot", 2, true},
        {"As Shotty", "As Shot", 8, false},
        {"As Shot", "As Sho", 8, false},
        {"As Shotty", "As Shot", 6, true},
        {"", "", 0, true},
        {"a", "b", 0, false},
        {"Custom", "Custom", 100, true},
    };
    for (const Case& c : cases) {
        const auto a = Units(c.a), b = Units(c.b);
        EXPECT_EQ(PresetMatch(a.data(), b.data(), c.n), c.match) << c.a << " / " << c.b << " " << c.n;
    }
}

TEST(PresetNames, RecordsThatDifferOnlyInTheNameAreDifferentKeys) {
    ImportOptions_V10 a = Defaults(), b = Defaults();
    SetPresetName(b, kPresetDefault);
    EXPECT_NE(BytesOf(a), BytesOf(b));
    // Going back to the first name has to restore every byte, so setting a name may leave no
    // remains of the one before.
    SetPresetName(b, kPresetAsShot);
    EXPECT_EQ(BytesOf(a), BytesOf(b));
    EXPECT_EQ(GetPresetName(b)[0], 'A');
}

TEST(Migration, VersionsAndSizes) {
    const ImportOptions_V10 defaults = Defaults();
    struct Case {
        uint32_t version;
        size_t size;
        bool migrated;
    };
    // The smallest sizes accepted are 254, 266, 422 and 427 bytes for versions 13 to 16, each also
    // tried with one byte less. Versions 12, 17 and 18 give the defaults even at 431 bytes.
    const Case cases[] = {
        {12, 431, false}, {13, 431, true},  {13, 254, true},  {13, 253, false}, {14, 431, true}, {14, 266, true},
        {14, 265, false}, {15, 431, true},  {15, 422, true},  {15, 421, false}, {16, 431, true}, {16, 427, true},
        {16, 426, false}, {17, 431, false}, {18, 431, false}, {13, 3, false},   {16, 0, false},
    };
    for (const Case& c : cases) {
        const Bytes stored = Stored(c.version, c.size);
        const ImportOptions_V10 out = MigrateImportOptions(stored.data(), stored.size(), defaults);
        EXPECT_EQ(V(out.Version), 17u) << c.version << " " << c.size;
        if (!c.migrated) {
            EXPECT_EQ(BytesOf(out), BytesOf(defaults)) << c.version << " " << c.size;
            continue;
        }
        const Bytes bytes = BytesOf(out), want = BytesOf(defaults);
        const auto from = [&](size_t i) { return stored[i]; };
        const auto kept = [&](size_t i) { return want[i]; };
        // Starts behind the version, which is checked above. Versions 15 and 16 are plain prefixes
        // of the current layout. Version 14 shares the first 137 bytes but has no curves or LGG,
        // so its name sits at 137 and moves to 293: byte 300 comes from stored byte 144.
        for (size_t i = 4; i < 431; ++i) {
            unsigned char expected = kept(i);
            switch (c.version) {
            case 15: expected = i < 422 ? from(i) : kept(i); break;
            case 16: expected = i < 427 ? from(i) : kept(i); break;
            case 14:
                // flags and look words 0 to 31 (9..136), name, custom-look byte; curves, LGG and
                // the rest stay the defaults'.
                if (i < 9 + 128) {
                    expected = from(i);
                } else if (i >= 293 && i < 421) {
                    expected = from(i - 293 + 137);
                } else if (i == 421) {
                    expected = from(265);
                }
                break;
            default: break;  // 13, below
            }
            if (c.version != 13) {
                EXPECT_EQ(bytes[i], expected) << c.version << " byte " << i;
            }
        }
        if (c.version == 13) {
            // The stored look (words 1 to 29), colour version 1, shadow and FLUT 0, the stored name.
            EXPECT_EQ(std::memcmp(&bytes[13], &stored[9], 116), 0);
            EXPECT_EQ(V(out.ImageProcessing.ColorVersion), 1u);
            EXPECT_EQ(V(out.ImageProcessing.Shadow), 0.0f);
            EXPECT_EQ(V(out.ImageProcessing.FLUT), 0.0f);
            EXPECT_EQ(std::memcmp(&bytes[293], &stored[125], 128), 0);
            EXPECT_EQ(V(out.CustomLook), stored[253]);
            EXPECT_EQ(V(out.FloatPrecision), stored[8]);
            EXPECT_EQ(std::memcmp(&bytes[9 + 128], &want[9 + 128], 284 - 128), 0);  // curves, LGG
            EXPECT_EQ(std::memcmp(&bytes[422], &want[422], 9), 0);                  // orientation, track, bias
        }
    }
}

TEST(Migration, Version13AsShotKeepsTheDefaultsLook) {
    const ImportOptions_V10 defaults = Defaults();
    // The look starts at 9, and the 4 skips its colour version, which a version 13 block does not
    // have.
    const auto* defaultWords = reinterpret_cast<const unsigned char*>(&defaults) + 9 + 4;
    struct Case {
        const char* name;
        bool sameLook;
        bool asShot;
    };
    // Either sign is enough to treat a block as "As Shot": look words equal to the defaults' under
    // another name, or exactly that name over another look. The result then takes the defaults'
    // look and colour version 2; otherwise the colour version is 1 and the stored name stays.
    const Case cases[] = {
        {"Custom", true, true}, {"As Shot", false, true}, {"As Shotty", false, false}, {"Custom", false, false}};
    for (const Case& c : cases) {
        Bytes stored = Stored(13, 254);
        if (c.sameLook) std::memcpy(&stored[9], defaultWords, 116);
        PutName(stored, 125, c.name);
        stored[253] = 1;
        const ImportOptions_V10 out = MigrateImportOptions(stored.data(), stored.size(), defaults);
        const PresetName name = GetPresetName(out);
        if (c.asShot) {
            EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&out) + 13, defaultWords, 116), 0) << c.name;
            EXPECT_EQ(V(out.ImageProcessing.ColorVersion), 2u) << c.name;
            EXPECT_TRUE(PresetMatch(name.data(), kPresetAsShot, 64)) << c.name;
            for (size_t i = 8; i < 64; ++i) EXPECT_EQ(name[i], 0) << c.name << " unit " << i;
        } else {
            EXPECT_EQ(V(out.ImageProcessing.ColorVersion), 1u) << c.name;
            EXPECT_EQ(name[0], c.name[0]);
        }
        // These hold in both branches: the custom-look byte is the stored one, and Shadow is
        // zeroed even where the rest of the look is the defaults', whose Shadow is not zero.
        EXPECT_EQ(V(out.CustomLook), 1);
        EXPECT_EQ(V(out.ImageProcessing.Shadow), 0.0f);
        EXPECT_EQ(V(out.UseCameraOrientation), V(defaults.UseCameraOrientation));
        EXPECT_EQ(V(out.HDRxTrack), V(defaults.HDRxTrack));
    }
}

TEST(Migration, ARecordBuiltOverDifferentGarbageIsTheSame) {
    // Defaults whose name field holds garbage behind "Custom": the "As Shot" migration rewrites the
    // whole field, so nothing of the garbage reaches the record (and the cache key).
    Bytes stored = Stored(13, 254);
    PutName(stored, 125, "As Shot");
    std::vector<Bytes> results;
    for (const unsigned char garbage : {0x11, 0xEE}) {
        ImportOptions_V10 defaults = Defaults();
        auto* name = reinterpret_cast<unsigned char*>(&defaults) + 293;
        // Garbage first, then the text over its start. The two runs differ only behind the name,
        // so equal results show that no byte from there got through.
        std::memset(name, garbage, 128);
        std::memcpy(name, kPresetCustom, sizeof kPresetCustom);
        results.push_back(BytesOf(MigrateImportOptions(stored.data(), stored.size(), defaults)));
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
