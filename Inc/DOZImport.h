#pragma once
// The importer's entry point and the selectors that need no clip.

#include <cstdint>

#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"

// The plug-in bundle's identifier (Contents/Identifier).
inline constexpr char kDOZImporterBundleIdentifier[] = DOZ_BUNDLE_IDENTIFIER;

// The one export of the plug-in. No exception leaves it: one that reaches it answers 5.
extern "C" __attribute__((visibility("default"))) int32_t xImportEntry(int32_t selector, imStdParms* stdParms,
                                                                       intptr_t param1, intptr_t param2);

// Start-up body: opens the boards, writes the importer's capabilities, ignores SIGPIPE and makes the
// decode queue; answers 400.
int32_t ImporterInit(imImportInfoRec* info);
// Releases the decode queue and shuts the boards down; answers 0.
int32_t ImporterShutdown();
// Format registration: index 0 is the V3A format, any other answers 301.
int32_t ImporterGetIndFormat(int32_t index, imIndFormatRec* format);
// Pixel formats: 0 "BGrx", 1 "bgrx", any other answers 301.
int32_t ImporterGetIndPixelFormat(int32_t index, imIndPixelFormatRec* format);
// Tells the idle clip servers to let go of the clip's files; answers 0.
int32_t ImporterQuietFile(intptr_t param1, TrevixClient::VelsR3FileClient* clip);
// Quiet, then deletes the clip record (made with new); answers 0.
int32_t ImporterCloseFile(intptr_t param1, TrevixClient::VelsR3FileClient* clip);

// The handlers of the selectors that work on a clip, routed by the entry point.
int32_t ImporterAnalysis(intptr_t param2);
int32_t ImporterImportAudio7(intptr_t param2);
int32_t ImporterGetInfo(intptr_t param2, imStdParms* stdParms);
int32_t ImporterGetPrefs(intptr_t param1, intptr_t param2, int32_t selector, imStdParms* stdParms);
int32_t ImporterOpenFile(intptr_t param1, intptr_t param2, imStdParms* stdParms);
int32_t ImporterGetPreferredFrameSize(intptr_t param1);
int32_t ImporterCreateAsyncImporter(intptr_t param1);
int32_t ImporterGetSourceVideo(intptr_t param2);
int32_t ImporterCopyFile(intptr_t param1);
int32_t ImporterGetTimeInfo(intptr_t param2);
int32_t ImporterQueryDestinationPath(imStdParms* stdParms, intptr_t param1);
