// Selectors whose handlers are not built yet: each answers 3, unsupported.

#include "DOZImport.h"

int32_t ImporterAnalysis(intptr_t) { return imUnsupported; }
int32_t ImporterImportAudio7(intptr_t) { return imUnsupported; }
int32_t ImporterGetInfo(intptr_t, imStdParms*) { return imUnsupported; }
int32_t ImporterGetPrefs(intptr_t, intptr_t, int32_t, imStdParms*) { return imUnsupported; }
int32_t ImporterOpenFile(intptr_t, intptr_t, imStdParms*) { return imUnsupported; }
int32_t ImporterGetPreferredFrameSize(intptr_t) { return imUnsupported; }
int32_t ImporterGetSourceVideo(intptr_t) { return imUnsupported; }
int32_t ImporterGetTimeInfo(intptr_t) { return imUnsupported; }
