// Selectors whose handlers are not built yet: each answers 3, unsupported.

#include "DOZImport.h"

int32_t ImporterGetPrefs(intptr_t, intptr_t, int32_t, imStdParms*) { return imUnsupported; }
