#pragma once
// Files of the foundation library: copying one with progress reports.

#include <cstdint>

#include "FrameworkExport.h"
#include "KLN/Directory.h"
#include "moxcore/utility/Strings.h"

namespace KLN::File {

// File errors of the foundation library.
enum FileError : uint32_t {
    kFileNoError = 0,
    kFileErrorSourceUnreadable = 0xA00F0002u,  // missing, not a regular file, or unreadable
    kFileErrorExists = 0xA00F0003u,            // something is already at the destination
    kFileErrorWriteFailed = 0xA00F0004u,
    kFileErrorPermission = 0xA00F0005u,
    kFileErrorCancelled = 0xA00F0007u,         // the progress function answered false
};

// Told the fraction of the file copied so far (0 first, 1 last); false cancels the copy.
using ProgressFunction = bool (*)(float fraction, void* context);

// Copies the regular file at source (a link there is not followed) into a new file `name` of the
// folder: made exclusively, 0600, relative to the folder's descriptor; `name` is a single
// component. Answers kFileNoError or a FileError; a copy that fails or is cancelled after the new
// file was made removes it.
FRAMEWORK_API uint32_t CopyWithProgress(const moxcore::utility::UTF16String& source, const Directory& folder,
                                        const moxcore::utility::UTF16String& name, ProgressFunction progress,
                                        void* context);

}  // namespace KLN::File
