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

// The scroll content's sections, in stacking order.
inline constexpr const char* kSectionViewIDs[] = {
    "kDecodingGroupSectionViewID", "kWhiteBalanceSectionViewID", "kColorSettingsSectionViewID",
    "kCurveSettingsSectionViewID", "kLiftSettingsSectionViewID",  "kGammaSettingsSectionViewID",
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
