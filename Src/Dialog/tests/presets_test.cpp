// Presets on a folder of their own: which files are listed, what choosing one gives (old versions
// converted byte for byte), the fixed items, and Save Preset with its scripted questions.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "D3UZIRImageProcessing.h"
#include "DialogFixtures.h"
#include "ImportOptions.h"
#include "moxui/dialogs/Boxes.h"

namespace {

namespace fs = std::filesystem;
using dialogtest::Decodes;
using dialogtest::ProbeDialog;
using dialogtest::Val;
using moxui::ui::UserDriver;
using Record = TrevixClient::ImportOptions_V10;
using Bytes = std::vector<uint8_t>;

// The low byte comes first whatever the host's byte order, so Le32(17) gives the bytes 17, 0, 0,
// 0.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Joins the parts in the order given. The tests build a preset file as magic, file version and
// payload: 6 + 4 + 431 = 441 bytes with a whole record, 6 + 4 + 125 = 135 with a version-1
// payload.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Six letters with no zero behind them, so the file version starts at offset 6 and the payload at
// offset 10.
Bytes Magic() { return {'D', 'O', 'Z', 'Q', 'M', 'V'}; }

// The raw memory of the record, so that two records can be compared, or a file checked, byte for
// byte rather than field by field.
Bytes RecordBytes(const Record& r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// The bytes must number at least sizeof(Record), since the copy takes that many whatever the
// vector holds. To read a saved file back, its first 10 bytes have to be cut off beforehand.
Record FromBytes(const Bytes& b) {
    Record r;
    std::memcpy(&r, b.data(), sizeof r);
    return r;
}

// A record whose every byte is its offset's low byte, with the version given.
Bytes Patterned(uint32_t version) {
    // Byte i holds i * 7 + 3 cut to eight bits: offset 4 holds 31, offset 36 holds 255 and offset
    // 37 wraps to 6. Because 7 is odd, no value returns within 256 offsets, so a field copied a
    // few bytes off its place shows up in the comparison. The version then replaces the first four
    // bytes.
    Bytes b(431);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes v = Le32(version);
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

// A version-1 payload of that record version: the 125 bytes with a pattern behind the version.
Bytes OldPayload(uint32_t recordVersion) {
    // The bytes run from 44 at offset 4 to 164 at offset 124 without a repeat, so each one found
    // in a converted record tells which old offset it came from.
    Bytes b(125);
    for (size_t i = 4; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i + 40);
    const Bytes v = Le32(recordVersion);
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

// The stream is a temporary that closes at the end of the statement, so the whole file is on disk
// when Put returns. A file of the same name is replaced.
void Put(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, so a comparison with the expected content
// fails instead of stopping the test.
Bytes Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exchange fields, popup look-ups and preset names take UTF-16, while the tests write their texts
// as plain strings.
moxcore::utility::UTF16String U(const std::string& s) { return moxcore::utility::UTF8to16(s); }

// The record as the preset of that name gives it once chosen: its name is the item's.
Record Named(Record r, const std::string& name) {
    // SetPresetName gets a bare pointer without a length, so a zero unit is added explicitly to
    // end the text. The record came in by value, and the caller's own keeps its name.
    SetPresetName(r, U(name + std::string(1, '\0')).data());
    return r;
}

// Gives each test a new, empty presets folder and a record named As Shot. A test first puts its
// files and changes the exchange, then calls Open, because the popup is filled from what the
// folder holds when the dialog opens.
class Presets : public dialogtest::DialogTest {
protected:
    // A member of the fixture, so the folder is there before SetUp and outlives the dialog that
    // Open makes and destroys.
    v3atest::TempDir folder;
    void SetUp() override {
        // The base goes first, so that nothing it sets in the exchange can replace the folder and
        // the name given below.
        dialogtest::DialogTest::SetUp();
        exchange->mPresetsFolder = U(folder.Path().string());
        SetPresetName(exchange->mOptions, kPresetAsShot);
    }
    // Runs the check while the dialog is up, and destroys the dialog on return. A failed ASSERT
    // inside the check leaves only that lambda, and one here leaves only Open, so the test body
    // goes on after the call in both cases.
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check) {
        auto dialog = MakeDialog(false);
        ASSERT_TRUE(RunWith(*dialog, "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
    // The items past the layout's four, sorted (the listing's order is the folder's).
    static std::vector<std::string> Listed(const moxui::controls::UI_Popup& popup) {
        // The sort goes by byte value, which puts capitals before small letters: "Night" comes
        // before "night", with "Old13" in between.
        std::vector<std::string> names;
        for (int i = 4; i < popup.GetItemCount(); ++i) names.push_back(moxui::TextOf(popup.GetItemText(i)));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Items 0 to 3 belong to the layout, so only an index of 4 or more stands for a preset file.
    static int IndexOf(const moxui::controls::UI_Popup& popup, const std::string& name) {
        return popup.FindStringExact(U(name));
    }
    // Reads up to the first zero unit, or to the end of the field if there is none. Each unit is
    // cut to one char, which is enough for the ASCII names used here.
    std::string Name() {
        std::string text;
        for (uint16_t unit : GetPresetName(exchange->mOptions)) {
            if (unit == 0) break;
            text.push_back(static_cast<char>(unit));
        }
        return text;
    }
};

// Each file differs from a valid one in a single respect, so a wrong entry in the list points at
// the rule that failed. Six of the entries made here are expected in the popup.
TEST_F(Presets, OnlyValidPresetFilesAreListed) {
    const fs::path& p = folder.Path();
    Put(p / "Night.rpr", Cat({Magic(), Le32(2), Patterned(17)}));
    // The extension counts in either case, and the two names stay apart as "Night" and "night".
    // The .bak copy below has the same content but another extension, and is left out.
    Put(p / "night.RPR", Cat({Magic(), Le32(2), Patterned(17)}));
    Put(p / "Night.rpr.bak", Cat({Magic(), Le32(2), Patterned(17)}));
    // In a version-1 file the record versions 13 and 14 are listed, while 15 is not.
    Put(p / "Old13.rpr", Cat({Magic(), Le32(1), OldPayload(13)}));
    Put(p / "Old14.rpr", Cat({Magic(), Le32(1), OldPayload(14)}));
    Put(p / "Old15.rpr", Cat({Magic(), Le32(1), OldPayload(15)}));
    Put(p / "Three.rpr", Cat({Magic(), Le32(3), Patterned(17)}));
    Bytes shortFile = Cat({Magic(), Le32(2), Patterned(17)});
    // 440 bytes instead of 441: a payload that is one byte short keeps the file off the list.
    shortFile.pop_back();
    Put(p / "Short.rpr", shortFile);
    // In a version-2 file record version 12 is too old to be listed, while 16 is accepted.
    Put(p / "Twelve.rpr", Cat({Magic(), Le32(2), Patterned(12)}));
    Put(p / "Sixteen.rpr", Cat({Magic(), Le32(2), Patterned(16)}));
    // Only the last letter of the magic differs, so all six have to be compared.
    Put(p / "Magic.rpr", Cat({{'D', 'O', 'Z', 'Q', 'M', 'W'}, Le32(2), Patterned(17)}));
    // The name field has 64 units and needs one for the closing zero: 64 letters are too many, 63
    // just fit.
    Put(p / (std::string(64, 'L') + ".rpr"), Cat({Magic(), Le32(2), Patterned(17)}));
    Put(p / (std::string(63, 'K') + ".rpr"), Cat({Magic(), Le32(2), Patterned(17)}));
    ASSERT_EQ(::mkfifo((p / "Pipe.rpr").c_str(), 0600), 0);  // opened for reading, it would wait for ever
    // The link leads to a valid preset, yet "Link" is absent from the expected list: a symbolic
    // link is not listed for what it points to.
    fs::create_symlink(p / "Night.rpr", p / "Link.rpr");
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        EXPECT_EQ(Listed(*dialog.mPresetPopup),
                  (std::vector<std::string>{std::string(63, 'K'), "Night", "Old13", "Old14", "Sixteen", "night"}));
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 0);  // "As Shot"
        // A listed file that became a FIFO is refused at once, and the record keeps its look.
        fs::remove(p / "Night.rpr");
        // The popup was filled when the dialog opened, so its Night item is still there to choose
        // although a pipe has taken the file's place.
        ASSERT_EQ(::mkfifo((p / "Night.rpr").c_str(), 0600), 0);
        // A copy taken before the choice. Afterwards the look must be the same in every byte,
        // while the name does change to the chosen item's.
        const CLIENTV3A::ImageProcessingSettings look = exchange->mOptions.ImageProcessing;
        ASSERT_TRUE(d.Choose("presetPopup", IndexOf(*dialog.mPresetPopup, "Night")));
        EXPECT_EQ(std::memcmp(&look, &exchange->mOptions.ImageProcessing, sizeof look), 0);
        EXPECT_EQ(Name(), "Night");
    });
}

// Compares the whole record after each choice. The order of the choices matters: records of
// version 15 and 16 fill only part of the record, and the rest is what the choice before them
// left.
TEST_F(Presets, ChoosingOneGivesItsRecordConvertedFromOlderVersions) {
    const fs::path& p = folder.Path();
    exchange->mClipRecord.HDRxTrackCount = 2;
    const Bytes whole = Patterned(17);
    Put(p / "Whole.rpr", Cat({Magic(), Le32(2), whole}));
    Put(p / "Old13.rpr", Cat({Magic(), Le32(1), OldPayload(13)}));
    Put(p / "Old14.rpr", Cat({Magic(), Le32(1), OldPayload(14)}));
    Put(p / "Sixteen.rpr", Cat({Magic(), Le32(2), Patterned(16)}));
    Put(p / "Fifteen.rpr", Cat({Magic(), Le32(2), Patterned(15)}));

    // Version 1: 431 zero bytes, version 17, the flags and the 116 look bytes from Kelvin on.
    const auto converted = [](uint32_t recordVersion) {
        const Bytes payload = OldPayload(recordVersion);
        Bytes b(431, 0);
        const Bytes v = Le32(17);
        std::copy(v.begin(), v.end(), b.begin());
        // Offsets 4 to 8 stay where they are. The other 116 bytes move from offset 9 to 13, so the
        // 49 stored at offset 9 is expected at 13, and offsets 9 to 12 remain zero.
        std::copy(payload.begin() + 4, payload.begin() + 9, b.begin() + 4);
        std::copy(payload.begin() + 9, payload.end(), b.begin() + 13);
        Record r = FromBytes(b);
        // A version-13 record gets colour version 1 and keeps zeros in its curves. A version-14
        // record keeps colour version 0 and takes its curves and Lgg values from the defaults.
        if (recordVersion == 13) {
            r.ImageProcessing.ColorVersion = 1;
        } else {
            const D3UZIR::ImageProcessingSettings defaults;
            // One copy covers three curves, starting at the red one, so it depends on the three
            // lying next to each other. The Lgg values below are copied in the same way.
            std::memcpy(&r.ImageProcessing.RedCurve, &defaults.RedCurve, 3 * sizeof defaults.RedCurve);
            std::memcpy(&r.ImageProcessing.LggRed, &defaults.LggRed, 3 * sizeof defaults.LggRed);
        }
        return r;
    };
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Picks the item by name and returns the complete record it left. The checks are EXPECTs
        // because gtest's ASSERT cannot be used in a function that returns a value.
        const auto choose = [&](const std::string& name) {
            const int index = IndexOf(*dialog.mPresetPopup, name);
            EXPECT_GE(index, 4) << name;
            EXPECT_TRUE(d.Choose("presetPopup", index)) << name;
            return RecordBytes(exchange->mOptions);
        };
        EXPECT_EQ(choose("Whole"), RecordBytes(Named(FromBytes(whole), "Whole")));
        // The whole record came: the popups follow its track, blend and orientation.
        const uint32_t track = Val(exchange->mOptions.HDRxTrack);
        // The track comes from the byte pattern and may be out of range: 0, 1 and 2 show their own
        // item, anything from 3 up shows item 0.
        EXPECT_EQ(dialog.mTrackPopup->GetValue(), track < 3u ? static_cast<int>(track) : 0);
        EXPECT_EQ(dynamic_cast<moxui::controls::UI_Checkbox*>(d.Find("kUseCameraOrientationCheckbox"))->GetValue(),
                  Val(exchange->mOptions.UseCameraOrientation) != 0 ? 1 : 0);
        EXPECT_EQ(choose("Old13"), RecordBytes(Named(converted(13), "Old13")));
        EXPECT_EQ(choose("Old14"), RecordBytes(Named(converted(14), "Old14")));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.ColorVersion), 0u);
        EXPECT_EQ(dialog.mColorVersionPopup->GetValue(), 1);  // version 0 shows the last item
        // Version 16 inside a version-2 file: its first 427 bytes over the record as it stood.
        Record expected = FromBytes(RecordBytes(exchange->mOptions));
        const Bytes sixteen = Patterned(16);
        // The last four of the 431 bytes are left alone and keep what choosing Old14 put there.
        std::memcpy(&expected, sixteen.data(), 427);
        // The copy brought in the file's 16, but a converted record carries the current version.
        expected.Version = 17;
        EXPECT_EQ(choose("Sixteen"), RecordBytes(Named(expected, "Sixteen")));
        // Version 15: its first 422 bytes; the orientation flag and what follows stay the record's.
        expected = FromBytes(RecordBytes(exchange->mOptions));
        const Bytes fifteen = Patterned(15);
        // Nine bytes, from offset 422 to the end, are kept from the record that choosing Sixteen
        // left.
        std::memcpy(&expected, fifteen.data(), 422);
        expected.Version = 17;
        EXPECT_EQ(choose("Fifteen"), RecordBytes(Named(expected, "Fifteen")));
    });
}

// Goes from Custom to As Shot, Default and back to Custom. The 3000 K set at the start has to
// survive the two other looks, which have 4300 K and 5000 K.
TEST_F(Presets, TheFixedItemsRestoreTheirLooks) {
    // The name and the CustomLook flag describe the same state, so both are set to have the dialog
    // open on item 2.
    SetPresetName(exchange->mOptions, kPresetCustom);
    exchange->mOptions.CustomLook = 1;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
        ASSERT_TRUE(d.Drag("kelvinScrubSlider", 3000));  // the Custom look is now 3000 K
        ASSERT_TRUE(d.Choose("presetPopup", 0));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 4300.0f);
        EXPECT_EQ(Name(), "As Shot");
        EXPECT_EQ(Val(exchange->mOptions.CustomLook), 0);
        // Leaving Custom stored its look: the record has gone to 4300 K, and the 3000 K is kept in
        // the dialog's own copy for a later return.
        EXPECT_EQ(Val(dialog.mCustomSettings.Kelvin), 3000.0f);
        EXPECT_TRUE(dialog.mCustomSettingsFlag);
        ASSERT_TRUE(d.Choose("presetPopup", 1));  // from As Shot: the saved Custom look stays
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 5000.0f);
        EXPECT_EQ(Val(dialog.mCustomSettings.Kelvin), 3000.0f);
        ASSERT_TRUE(d.Choose("presetPopup", 2));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 3000.0f);
        EXPECT_EQ(Name(), "Custom");
        EXPECT_EQ(Val(exchange->mOptions.CustomLook), 1);
        // The slider has to follow the record when a preset changes it, and not only the other way
        // round.
        EXPECT_EQ(dialog.mKelvinSlider->GetValue(), 3000.0);
        ASSERT_TRUE(d.Choose("presetPopup", 3));  // the divider goes back to the current name's item
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
    });
}

// All 64 units are letters with no zero, so a reader that looks for the end of the text would run
// on into the fields behind the name.
TEST_F(Presets, AnUnterminatedNameIsReadWithinItsField) {
    uint16_t units[64];
    std::fill(units, units + 64, uint16_t('N'));
    // The units are copied straight into the field, so that no zero gets into its last unit. A
    // byte copy also works wherever the field starts in the record.
    std::memcpy(reinterpret_cast<unsigned char*>(&exchange->mOptions) + offsetof(Record, PresetName), units,
                sizeof units);
    Put(folder.Path() / (std::string(63, 'N') + ".rpr"), Cat({Magic(), Le32(2), Patterned(17)}));
    Open([&](ProbeDialog& dialog, UserDriver&) {
        // Its first 63 units name the listed preset.
        EXPECT_EQ(moxui::TextOf(dialog.mPresetPopup->GetValueString()), std::string(63, 'N'));
    });
}

// Saves the same name three times: as a new file, with the overwriting declined, and with it
// accepted. Tint 10 marks the first content and 20 the replacement.
TEST_F(Presets, SavePresetWritesTheRecordAndSelectsIt) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_TRUE(d.Drag("tintScrubSlider", 10));
        // Taken before the click, because saving renames the record to "Day". The file is compared
        // with this copy, so it still holds the name the record had before; the name comes from
        // the item when a preset is chosen.
        const Record atSave = exchange->mOptions;
        // The answers must be queued before the click, since the boxes are run while the click is
        // being handled.
        ASSERT_TRUE(d.AnswerInput("Day"));
        ASSERT_TRUE(d.Click("savePresetButton"));
        const fs::path file = folder.Path() / "Day.rpr";
        EXPECT_EQ(Get(file), Cat({Magic(), Le32(2), RecordBytes(atSave)}));
        struct stat info;
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The owner may read and write the new file; group and others get no access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(moxui::TextOf(dialog.mPresetPopup->GetValueString()), "Day");
        EXPECT_EQ(Name(), "Day");
        EXPECT_EQ(fs::directory_iterator(folder.Path())->path(), file);  // nothing else was left

        // The name again: the overwrite question; declined, the name is asked for again.
        moxui::dialogs::ResetBoxes();
        ASSERT_TRUE(d.Drag("tintScrubSlider", 20));
        ASSERT_TRUE(d.AnswerInput("Day"));
        d.AnswerMessage(0x40);
        // Declining brings the name box back, so one more answer is needed to end the exchange.
        d.AnswerInputCancel();
        ASSERT_TRUE(d.Click("savePresetButton"));
        std::vector<std::string> kinds;
        for (const auto& box : moxui::dialogs::ShownBoxes()) kinds.push_back(box.kind);
        EXPECT_EQ(kinds, (std::vector<std::string>{"input", "message", "input"}));
        EXPECT_EQ(moxui::dialogs::ShownBoxes()[1].title, "File Exists Error");
        EXPECT_EQ(moxui::dialogs::ShownBoxes()[1].text,
                  file.string() + " already exists on Disk. Would you like to overwrite it?");
        // 0x50 is 0x10 and 0x40 together, the two answers this test gives: 0x10 accepts and 0x40
        // declines.
        EXPECT_EQ(moxui::dialogs::ShownBoxes()[1].buttons, 0x50);
        // Still the first content with tint 10, although the record stood at 20 when the question
        // was declined.
        EXPECT_EQ(Get(file), Cat({Magic(), Le32(2), RecordBytes(atSave)}));
        // Accepted, the file is replaced and the existing item chosen.
        const int items = dialog.mPresetPopup->GetItemCount();
        ASSERT_TRUE(d.AnswerInput("Day"));
        d.AnswerMessage(0x10);
        ASSERT_TRUE(d.Click("savePresetButton"));
        const Bytes replaced = Get(file);
        // The size is asserted first because the next line skips the 10 header bytes and needs a
        // full record behind them.
        ASSERT_EQ(replaced.size(), 441u);
        EXPECT_EQ(Val(FromBytes(Bytes(replaced.begin() + 10, replaced.end())).ImageProcessing.Tint), 20.0f);
        // Overwriting selects the item that is already there and adds no second "Day".
        EXPECT_EQ(dialog.mPresetPopup->GetItemCount(), items);
    });
}

// Covers separators, a forbidden sign, an empty name, one of 64 letters, a control character and
// "..". Each gets the same error text, also where the name has none of the characters that the
// text lists.
TEST_F(Presets, NamesThatCannotBeUsedAreAskedForAgain) {
    Open([&](ProbeDialog&, UserDriver& d) {
        for (const std::string& bad : {std::string("a/b"), std::string("x|y"), std::string(""), std::string(64, 'z'),
                                       std::string("tab\there"), std::string("..")}) {
            // The recorded boxes are cleared in each round, so that the count and the indexes
            // below refer to this name alone.
            moxui::dialogs::ResetBoxes();
            ASSERT_TRUE(d.AnswerInput(bad));
            d.AnswerError();
            d.AnswerInputCancel();
            ASSERT_TRUE(d.Click("savePresetButton"));
            std::vector<std::string> kinds;
            for (const auto& box : moxui::dialogs::ShownBoxes()) kinds.push_back(box.kind);
            EXPECT_EQ(kinds, (std::vector<std::string>{"input", "error", "input"})) << bad;
            EXPECT_EQ(moxui::dialogs::ShownBoxes()[1].title, "Invalid preset name");
            EXPECT_EQ(moxui::dialogs::ShownBoxes()[1].text,
                      "A preset name cannot contain any of the following characters:\n\\ / : * ? \" < > |");
        }
        // Checked after all six names: none of them left a file in the folder, not even a partly
        // written one.
        EXPECT_TRUE(fs::is_empty(folder.Path()));
    });
}

// "default" matches the fixed item "Default" without regard to case. The file gets the name as
// typed, but the popup goes to item 1 and its 5000 K look is applied rather than the saved one.
TEST_F(Presets, ANameOfAFixedItemWritesItsFileAndAppliesTheItem) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        const int items = dialog.mPresetPopup->GetItemCount();
        ASSERT_TRUE(d.AnswerInput("default"));
        ASSERT_TRUE(d.Click("savePresetButton"));
        EXPECT_TRUE(fs::exists(folder.Path() / "default.rpr"));
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 1);
        EXPECT_EQ(dialog.mPresetPopup->GetItemCount(), items);
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 5000.0f);
        EXPECT_EQ(Name(), "Default");
    });
}

TEST_F(Presets, ANameThatDiffersOnlyInCaseFromAListedPresetAppliesTheFileJustWritten) {
    Record night = FromBytes(Patterned(17));
    // Gives Night a known Kelvin. Had its file been applied by mistake, the record would show 3000
    // K instead of the value it had when saved.
    night.ImageProcessing.Kelvin = 3000.0f;
    Put(folder.Path() / "Night.rpr", Cat({Magic(), Le32(2), RecordBytes(night)}));
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_EQ(Listed(*dialog.mPresetPopup), (std::vector<std::string>{"Night"}));
        ASSERT_TRUE(d.Drag("tintScrubSlider", 10));
        const Record atSave = exchange->mOptions;
        ASSERT_TRUE(d.AnswerInput("night"));
        ASSERT_TRUE(d.Click("savePresetButton"));
        // Two files on this file system: the look applied is the one just saved, not Night's.
        EXPECT_EQ(Get(folder.Path() / "night.rpr"), Cat({Magic(), Le32(2), RecordBytes(atSave)}));
        EXPECT_EQ(Get(folder.Path() / "Night.rpr"), Cat({Magic(), Le32(2), RecordBytes(night)}));
        EXPECT_EQ(moxui::TextOf(dialog.mPresetPopup->GetValueString()), "night");
        EXPECT_EQ(Listed(*dialog.mPresetPopup), (std::vector<std::string>{"Night", "night"}));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), Val(atSave.ImageProcessing.Kelvin));
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Tint), 10.0f);
        EXPECT_EQ(Name(), "night");
        // The exact name again picks its own item.
        const int items = dialog.mPresetPopup->GetItemCount();
        // With both spellings listed, the exact one has to win. The file exists by now, so the
        // overwrite question needs its answer too.
        ASSERT_TRUE(d.AnswerInput("Night"));
        d.AnswerMessage(0x10);
        ASSERT_TRUE(d.Click("savePresetButton"));
        EXPECT_EQ(dialog.mPresetPopup->GetItemCount(), items);
        EXPECT_EQ(moxui::TextOf(dialog.mPresetPopup->GetValueString()), "Night");
        // Night's file was just overwritten with the current record, so applying it gives tint 10
        // and not a value from the byte pattern.
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Tint), 10.0f);
    });
}

// Saving fails because the folder is missing. The name is asked for again without an error box,
// and the folder is not made anew.
TEST_F(Presets, AFileThatCannotBeMadeAsksAgainAndLeavesNothing) {
    Open([&](ProbeDialog&, UserDriver& d) {
        fs::remove_all(folder.Path());  // the folder went while the dialog was open
        moxui::dialogs::ResetBoxes();
        ASSERT_TRUE(d.AnswerInput("Gone"));
        d.AnswerInputCancel();
        ASSERT_TRUE(d.Click("savePresetButton"));
        // Two boxes: the first name question and the one repeated after the failure, which the
        // cancel ends.
        EXPECT_EQ(moxui::dialogs::ShownBoxes().size(), 2u);
        EXPECT_FALSE(fs::exists(folder.Path()));
        // Puts the folder back, so that the fixture's TempDir has it again when the test ends.
        fs::create_directory(folder.Path());
    });
}

// An empty folder path must not be taken for the current directory, so the test moves into a
// directory that holds a valid preset and expects it to be neither listed nor joined by another
// file.
TEST_F(Presets, WithoutAPresetsFolderNothingIsListedOrWritten) {
    exchange->mPresetsFolder.clear();
    v3atest::TempDir workingDirectory;
    // The current directory belongs to the whole process. It is put back after Open, before the
    // temporary directory is destroyed and before other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(workingDirectory.Path());
    Put(workingDirectory.Path() / "Here.rpr", Cat({Magic(), Le32(2), Patterned(17)}));
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        EXPECT_EQ(dialog.mPresetPopup->GetItemCount(), 4);
        // No answer is queued, because without a folder the click must end before it asks for a
        // name.
        ASSERT_TRUE(d.Click("savePresetButton"));
        EXPECT_TRUE(moxui::dialogs::ShownBoxes().empty());
    });
    fs::current_path(before);
    // The one entry is Here.rpr, so the click wrote nothing into the working directory either.
    EXPECT_EQ(std::distance(fs::directory_iterator(workingDirectory.Path()), fs::directory_iterator()), 1);
}

}  // namespace
