// Presets: the popup's As Shot, Default and Custom looks and one item per valid preset file, and
// Save Preset with its questions.
#include <cstring>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogFiles.h"
#include "DialogState.h"
#include "ImportOptions.h"
#include "KLN/CaseInsensitive.h"
#include "KLN/Directory.h"
#include "KLN/PathUtils.h"
#include "PresetFile.h"
#include "moxcore/config/Localizer.h"
#include "moxui/dialogs/Boxes.h"

namespace Dialog {

namespace {

using moxcore::utility::UTF16String;

// One unit of the record's field is held back for the terminating zero, so a field of 64 units
// takes a name of 63.
constexpr size_t kMaxNameUnits = TrevixClient::kPresetNameUnits - 1;
// The mask is the sum of the two answers below: 0x10 | 0x40 = 0x50.
constexpr int kOverwriteButtons = 0x50;
constexpr int kAnswerOverwrite = 0x10;
constexpr int kAnswerDecline = 0x40;
constexpr int kQuestionIcon = 1;
constexpr int kInputOKButton = 1;
constexpr int kInputCancelButton = 0x800;

UTF16String Localized(const char* key) { return moxcore::config::Localizer::Get().GetString(key); }

// The record's preset name, read within its field (unterminated: its first 63 units).
UTF16String PresetText(const TrevixClient::ImportOptions_V10& options) {
    const PresetName units = GetPresetName(options);
    size_t length = 0;
    while (length < kMaxNameUnits && units[length] != 0) ++length;
    return UTF16String(units.data(), length);
}

// The buffer starts zeroed and at most 63 units are copied in, so the stored name is terminated
// whatever the length of the text. A text of 70 units is cut to its first 63 without notice;
// callers that need the whole name must check its length first, as UsablePresetName does.
void SetPresetText(TrevixClient::ImportOptions_V10& options, const UTF16String& text) {
    PresetName units{};
    const size_t length = text.size() < kMaxNameUnits ? text.size() : kMaxNameUnits;
    // memcpy counts bytes, so the number of UTF-16 units is multiplied by two.
    std::memcpy(units.data(), text.data(), length * sizeof(uint16_t));
    SetPresetName(options, units.data());
}

// A name the record and the folder can both hold: a file name of at most 63 units, without
// control characters.
bool UsablePresetName(const UTF16String& name) {
    // The length is checked here because SetPresetText would otherwise shorten the name, and the
    // record would then name another file than the one on disk.
    if (name.size() > kMaxNameUnits || !KLN::PathUtils::IsValidFileName(name)) return false;
    for (const auto unit : name) {
        if (unit < 0x20 || unit == 0x7F) return false;
    }
    return true;
}

bool IsPresetFile(const UTF16String& path) {
    return KLN::CaseInsensitive::EqualString(KLN::PathUtils::GetExtensionPart(path), kPresetFileExtension);
}

}  // namespace

// An empty setting stays empty instead of turning into a lone slash, so callers can test the
// result with empty() and otherwise put a file name straight after it.
UTF16String TrevixSetupDialog::PresetsFolder() const {
    const UTF16String& folder = mDataExchange->mPresetsFolder;
    return folder.empty() ? folder : KLN::PathUtils::AddTrailingSlash(folder);
}

// False means either that the user refused to overwrite or that the write did not succeed.
// SavePresetButtonChanged treats both alike and asks for a name again.
bool TrevixSetupDialog::SavePreset(const UTF16String& path) {
    if (KLN::PathUtils::ExistsOnDisk(path)) {
        const UTF16String text =
            path +
            Localized(
                "$$$/OstrelUI/TrevixSetupDialog/FileExistsBody= already exists on Disk. Would you like to overwrite it?");
        const int answer = moxui::dialogs::messagebox::Messagebox(
            Localized("$$$/OstrelUI/TrevixSetupDialog/FileExistsTitle=File Exists Error"), text, kOverwriteButtons,
            kAnswerDecline, kQuestionIcon, GetView());
        if (answer != kAnswerOverwrite) return false;
    }
    // The record still carries the previous preset name at this point; PresetPopupChanged puts the
    // new one in after the file is written.
    const auto bytes = PresetFileBytes(mDataExchange->mOptions);
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

// With validateOnly the parsed record is thrown away, so InitPresetPopup can test a file without
// touching the current settings or the preview.
bool TrevixSetupDialog::LoadPreset(const UTF16String& path, bool validateOnly) {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const std::optional<TrevixClient::ImportOptions_V10> record = ReadPresetFile(path, exchange.mOptions);
    if (!record) return false;
    if (!validateOnly) {
        // The record is replaced only after the whole file has been read successfully, so a bad
        // file leaves the current settings as they were.
        exchange.mOptions = *record;
        UpdateUI();
        UpdatePreview();
    }
    return true;
}

void TrevixSetupDialog::InitPresetPopup() {
    const UTF16String folder = PresetsFolder();
    if (!folder.empty()) {
        if (const KLN::ObjectPtr<KLN::Directory> directory = KLN::Directory::ConstructDirectory(folder)) {
            for (const UTF16String& path : directory->GetContainedFilePaths()) {
                if (!IsPresetFile(path)) continue;
                const UTF16String name = KLN::PathUtils::GetFilePart(path);
                // A longer name would be cut when stored in the record, and SetSelectedPreset
                // could then no longer find its item by text.
                if (name.size() > kMaxNameUnits || !LoadPreset(path, true)) continue;
                mPresetPopup->AddItem(name);
            }
        }
    }
    // This has to follow the loop, because the selection is found by searching the items just
    // added.
    SetSelectedPreset();
}

void TrevixSetupDialog::SetSelectedPreset() {
    const UTF16String name = PresetText(mDataExchange->mOptions);
    if (name == kAsShot) {
        mPresetPopup->SetValue(kPresetItemAsShot);
    } else if (name == kDefault) {
        mPresetPopup->SetValue(kPresetItemDefault);
    } else {
        const int found = mPresetPopup->FindStringExact(name);
        // Any index up to the divider, including a negative one for no match, falls back to
        // Custom. A name in the record whose file is no longer listed is therefore shown as
        // Custom.
        mPresetPopup->SetValue(found > kPresetItemDivider ? found : kPresetItemCustom);
    }
}

// The message is not read, which lets SavePresetButtonChanged call this with null after setting
// the popup itself.
void TrevixSetupDialog::PresetPopupChanged(ChangedMessage*) {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    TrevixClient::ImportOptions_V10& options = exchange.mOptions;
    const int index = mPresetPopup->GetValue();
    // Stashes the look and its flag only when the record is leaving Custom. Going from Custom to
    // Default to As Shot therefore stashes once, and choosing Custom later brings that look back.
    // It must run before the look or the name in the record is replaced.
    const auto keepCustom = [&] {
        if (PresetText(options) != kCustom) return;
        mCustomSettings = options.ImageProcessing;
        mCustomSettingsFlag = options.CustomLook != 0;
    };
    if (index == kPresetItemAsShot || index == kPresetItemDefault) {
        keepCustom();
        const bool asShot = index == kPresetItemAsShot;
        options.ImageProcessing = asShot ? exchange.mAsShotLook : exchange.mDefaultLook;
        SetPresetText(options, asShot ? kAsShot : kDefault);
        options.CustomLook = 0;
    } else if (index == kPresetItemCustom) {
        options.ImageProcessing = mCustomSettings;
        SetPresetText(options, kCustom);
        options.CustomLook = mCustomSettingsFlag ? 1 : 0;
    } else if (index == kPresetItemDivider) {
        // The divider is no choice of its own, so the popup goes back to the item that matches the
        // record's name.
        SetSelectedPreset();
    } else if (index > kPresetItemDivider) {
        keepCustom();
        const UTF16String name = mPresetPopup->GetItemText(index);
        const UTF16String folder = PresetsFolder();
        if (!folder.empty()) LoadPreset(folder + name + kPresetFileExtension, false);
        // The name is set after loading because LoadPreset replaces the entire record, name
        // included.
        SetPresetText(options, name);
    }
    UpdateUI();
    UpdatePreview();
}

void TrevixSetupDialog::SavePresetButtonChanged(ChangedMessage*) {
    // Without a presets folder a name would only make a file in the working directory.
    const UTF16String folder = PresetsFolder();
    if (folder.empty()) return;
    UTF16String name;
    // The name lives outside the loop, so the text of a rejected attempt is still there for the
    // next round. Cancelling the box is the way out without saving.
    while (true) {
        if (!moxui::dialogs::SimpleInputBox(
                Localized("$$$/OstrelUI/TrevixSetupDialog/GetFilenameTitle=Choose Name"),
                Localized("$$$/OstrelUI/TrevixSetupDialog/GetFilenameLabel=Please name this preset:"), name, true,
                mParent, false, 0.0f, 0.0f, kInputOKButton, kInputCancelButton)) {
            return;
        }
        if (!UsablePresetName(name)) {
            moxui::dialogs::SimpleErrorMessageBox(
                Localized("$$$/OstrelUI/TrevixSetupDialog/InvalidPresetTitle=Invalid preset name"),
                Localized("$$$/OstrelUI/TrevixSetupDialog/BadFilenameString=A preset name cannot contain any of the "
                          "following characters:\n\\ / : * ? \" < > |"),
                mParent);
            continue;
        }
        if (!SavePreset(folder + name + kPresetFileExtension)) continue;
        break;
    }
    // The fixed items match without regard to case; a file item only when it names the file just
    // written (file names are case-sensitive here: "night" is not Night.rpr).
    int index = -1;
    const std::vector<UTF16String> items = mPresetPopup->GetTextItems();
    for (size_t i = 0; i < items.size() && index < 0; ++i) {
        const bool fixed = i <= static_cast<size_t>(kPresetItemDivider);
        if (fixed ? KLN::CaseInsensitive::EqualString(items[i], name) : items[i] == name) index = static_cast<int>(i);
    }
    // Overwriting a listed preset reuses its item, so the popup gets no second entry for the same
    // file.
    if (index < 0) {
        mPresetPopup->AddItem(name);
        index = mPresetPopup->GetItemCount() - 1;
    }
    // The popup is set first because PresetPopupChanged takes the choice from it. For a file item
    // it then reads the new file back, which also stores the name in the record.
    mPresetPopup->SetValue(index);
    PresetPopupChanged(nullptr);
}

}  // namespace Dialog
