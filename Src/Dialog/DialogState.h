#pragma once
// The dialog source's process-wide state: its constants, the suite caches it shares with the
// preview and transmit code, and the pending transmit guarded by its critical section.

#include <cstdint>
#include <string>

#include "DOZImport.h"
#include "KLN/CriticalSection.h"
#include "PluginSuiteAccess.h"
#include "TrevixClient.h"
#include "VelstraSDK/Suites.h"
#include "moxcore/utility/Strings.h"

namespace Dialog {

// The plug-in bundle's own identifier: where the dialog's layouts and pictures live.
inline const std::string kModuleName = kDOZImporterBundleIdentifier;
inline const moxcore::utility::UTF16String kPlomeSettingsDialogID = moxcore::utility::AsciiToUTF16("TrevixSetup");
inline const moxcore::utility::UTF16String kPlomeSettingsDialogIDLarge =
    moxcore::utility::AsciiToUTF16("TrevixSetupLarge");
inline const moxcore::utility::UTF16String kScrollViewContentID = moxcore::utility::AsciiToUTF16("ScrollViewContent");

inline const moxcore::utility::UTF16String kAsShot = moxcore::utility::AsciiToUTF16("As Shot");
inline const moxcore::utility::UTF16String kDefault = moxcore::utility::AsciiToUTF16("Default");
inline const moxcore::utility::UTF16String kCustom = moxcore::utility::AsciiToUTF16("Custom");
inline const moxcore::utility::UTF16String kPresetFileExtension = moxcore::utility::AsciiToUTF16(".rpr");
inline const moxcore::utility::UTF16String kDOZUIStateDataFileName = moxcore::utility::AsciiToUTF16("TrevixUIState");

inline constexpr char kUseCameraOrientationCheckbox[] = "kUseCameraOrientationCheckbox";
inline constexpr char kColorChannelPopupID[] = "kColorChannelPopupID";
inline constexpr char kCurveEditorSubViewID[] = "kCurveEditorSubViewID";
inline constexpr char kHistogramAreaSubViewID[] = "kHistogramAreaSubViewID";
inline constexpr char kHistogramRadioGroupID[] = "histogramRadioGroup";

// The responses with which OK and Cancel close the view: not the host's own 0 and 1, so that the
// post-close function keeps the flag the button set.
enum CloseResponse : int32_t { kClosedByOK = 2, kClosedByCancel = 3 };

// The preset popup's fixed items.
enum PresetItem : int { kPresetItemAsShot = 0, kPresetItemDefault = 1, kPresetItemCustom = 2, kPresetItemDivider = 3 };

// The curve controls: {slider, number edit} from the highlights' x to the shadows' y.
inline constexpr const char* kCurveControlIDs[10][2] = {
    {"kHighlights_X_Slider", "kHighlightsXNumberEdit"}, {"kHighlights_Y_Slider", "kHighlightsYNumberEdit"},
    {"kLights_X_Slider", "kLightsXNumberEdit"},         {"kLights_Y_Slider", "kLightsYNumberEdit"},
    {"kMidtones_X_Slider", "kMidtonesXNumberEdit"},     {"kMidtones_Y_Slider", "kMidtonesYNumberEdit"},
    {"kDarks_X_Slider", "kDarksXNumberEdit"},           {"kDarks_Y_Slider", "kDarksYNumberEdit"},
    {"kShadows_X_Slider", "kShadowsXNumberEdit"},       {"kShadows_Y_Slider", "kShadowsYNumberEdit"},
};
// The curve sliders in the order of a curve's ten floats, shadows x first.
inline constexpr const char* kCurveSliderOrder[10] = {
    "kShadows_X_Slider",  "kShadows_Y_Slider", "kDarks_X_Slider",  "kDarks_Y_Slider",      "kMidtones_X_Slider",
    "kMidtones_Y_Slider", "kLights_X_Slider",  "kLights_Y_Slider", "kHighlights_X_Slider", "kHighlights_Y_Slider",
};

// The scroll content's sections, in stacking order.
inline constexpr const char* kSectionViewIDs[] = {
    "kDecodingGroupSectionViewID", "kWhiteBalanceSectionViewID", "kColorSettingsSectionViewID",
    "kCurveSettingsSectionViewID", "kLiftSettingsSectionViewID", "kGammaSettingsSectionViewID",
    "kGainSettingsSectionViewID",
};

using TransmitInvocationSuite = Zul::SuiteAccessor<OstrelTransmitInvocationSuite1, kOstrelTransmitInvocationSuite,
                                                   kOstrelTransmitInvocationSuiteVersion>;

// The pending transmit, shared by the dialog thread and the transmit worker; read and written only
// under sTransmitCriticalSection.
inline KLN::CriticalSection sTransmitCriticalSection;
inline int64_t sTransmitFrameNumber = -1;  // -1: none pending
inline TrevixClient::ImportOptions_V10 sTransmitImportOptions{};
inline bool sTransmitQueued = false;

}  // namespace Dialog
