// The UI-state file: which sections are open and which curve and histogram channel are shown,
// from one dialog run to the next.
#include <array>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogFiles.h"
#include "DialogState.h"
#include "KLN/Directory.h"
#include "KLN/DirectoryRegistry.h"
#include "KLN/File.h"
#include "KLN/PathUtils.h"
#include "moxcore/utility/TypeConversion.h"

namespace Dialog {

namespace {

using moxcore::utility::UTF16String;

// Byte 0 is written but not read back into a control. The section flags start at byte 1, so at
// most seven section IDs fit before the curve byte at 8.
constexpr size_t kUIStateSize = 10;
using UIState = std::array<uint8_t, kUIStateSize>;

// By default the sections are open and both channels are 0.
constexpr UIState kDefaultUIState = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
constexpr size_t kCurveByte = 8;
constexpr size_t kHistogramByte = 9;
constexpr uint8_t kLastChannel = 3;

// The state the file holds, or the defaults when it is missing, unreadable or of another size.
UIState ReadUIState(const UTF16String& path) {
    UIState state = kDefaultUIState;
    if (path.empty() || !KLN::PathUtils::ExistsOnDisk(path)) return state;
    KLN::File file;
    if (KLN::File::Open(path, KLN::File::kAccessRead, file) != KLN::File::kOK) return state;
    // A file of another length is ignored as a whole, since its bytes could not be matched to the
    // controls.
    if (file.SizeOnDisk() != static_cast<int64_t>(kUIStateSize)) return state;
    UIState read = kDefaultUIState;
    uint32_t got = 0;
    if (file.Read(read.data(), kUIStateSize, got) != KLN::File::kOK) return state;
    // What a successful read did not deliver keeps its default.
    for (uint32_t i = 0; i < got; ++i) state[i] = read[i];
    return state;
}

}  // namespace

// Both results are empty when the folder is not found. SaveUIState then gives up on the empty
// folder, and ReadUIState answers the empty path with the defaults.
void GetDOZUIStateDataFilePath(UTF16String& folder, UTF16String& path) {
    folder = KLN::DirectoryRegistry::FindDirectory("velstradocuments");
    if (folder.empty()) {
        path.clear();
        return;
    }
    folder = KLN::PathUtils::AddTrailingSlash(folder);
    path = folder + kDOZUIStateDataFileName;
}

void TrevixSetupDialog::SaveUIState() {
    UIState state = kDefaultUIState;
    // Without the builder there are no controls to ask, and the defaults are what gets written.
    if (mSubViewBuilder) {
        for (size_t i = 0; i < std::size(kSectionViewIDs); ++i) {
            state[1 + i] = ScrollControl<moxui::controls::UI_SectionView>(kSectionViewIDs[i])->GetOpened() ? 1 : 0;
        }
        // An index of -1, with no button chosen, is stored as 255. LoadUIState refuses that as
        // above kLastChannel and leaves the control alone.
        state[kCurveByte] = static_cast<uint8_t>(mCurveEditorRadioGroup->GetIndex() & 0xFF);
        auto* histogram = moxcore::utility::NonOptionalDynamicCast<moxui::controls::UI_RadioGroup*>(
            GetUINodePtr(std::string(kHistogramRadioGroupID), true));
        MOX_INPUT_CONTRACT(histogram != NULL);
        state[kHistogramByte] = static_cast<uint8_t>(histogram->GetIndex() & 0xFF);
    }
    UTF16String folder;
    UTF16String path;
    GetDOZUIStateDataFilePath(folder, path);
    // The folder is not created here; if it is absent or not writeable, the state is silently left
    // unsaved.
    if (folder.empty() || !KLN::Directory::IsDirectory(folder)) return;
    const KLN::ObjectPtr<KLN::Directory> directory = KLN::Directory::ConstructDirectory(folder);
    if (!directory || !directory->IsDirectoryWriteable()) return;
    ReplaceFileContents(path, state.data(), state.size());
}

void TrevixSetupDialog::LoadUIState() {
    UTF16String folder;
    UTF16String path;
    GetDOZUIStateDataFilePath(folder, path);
    const UIState state = ReadUIState(path);
    if (!mSubViewBuilder) return;
    for (size_t i = 0; i < std::size(kSectionViewIDs); ++i) {
        ScrollControl<moxui::controls::UI_SectionView>(kSectionViewIDs[i])->SetOpened(state[1 + i] != 0);
    }
    // The popup must be set before the synchronisation, because SelectedCurveOffset reads the
    // popup to find which curve fills the sliders. Passing true copies from the record to the
    // controls, so restoring the channel changes no setting.
    if (state[kCurveByte] <= kLastChannel) {
        mCurveEditorRadioGroup->SetIndex(state[kCurveByte]);
        const int channel = mCurveEditorRadioGroup->GetIndex();
        ScrollControl<moxui::controls::UI_Popup>(kColorChannelPopupID)->SetValue(channel);
        SynchronizeSDKColorCurveValuesWithSliders(true);
        mCurveEditorView->SetActiveCurveChannel(static_cast<uint32_t>(channel));
        mCurveEditorView->UI_Invalidate();
    }
    // In the large layout the stored histogram channel is skipped, although SaveUIState still
    // writes one.
    if (state[kHistogramByte] <= kLastChannel && !mLargeLayout) {
        auto* histogram = moxcore::utility::NonOptionalDynamicCast<moxui::controls::UI_RadioGroup*>(
            GetUINodePtr(std::string(kHistogramRadioGroupID), true));
        MOX_INPUT_CONTRACT(histogram != NULL);
        histogram->SetIndex(state[kHistogramByte]);
    }
}

}  // namespace Dialog
