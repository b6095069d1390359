#pragma once
// Clip copy: the destination the importer proposes (selector 56) and the copy of the clip's
// numbered files with the host's progress reports (selector 51).

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/utility/Strings.h"

// What the copy's progress reports need: the host's record and the files copied so far.
struct CopyProgressContext {
    const imCopyFileRec* copyRecord = nullptr;
    uint32_t fileCount = 0;
    uint32_t copiedCount = 0;
};

// Reports (fraction / files + copied / files) x 1000 of 1000 to the host; false when the host asks
// to stop. True without a copy record or a progress function.
bool MyCopyProgressFunc(float fraction, void* context);

// The path without its last unit when that is the separator (one only).
moxcore::utility::UTF16String RemoveTrailingSlash(const moxcore::utility::UTF16String& path);

// A path from the host as the copy uses it: valid UTF-16, absolute, under 4,096 bytes as UTF-8,
// repeated separators made one, no "." or ".." component. False (out untouched) otherwise.
bool CheckedCopyPath(const prUTF16Char* path, moxcore::utility::UTF16String& out);
