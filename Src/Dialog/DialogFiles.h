#pragma once
// The dialog's own small files (presets, UI state): replaced whole or not at all.

#include <cstddef>

#include "moxcore/utility/Strings.h"

namespace Dialog {

// Makes the bytes the whole content of the file at path: they go into a new file beside it (made
// exclusively, 0600), which is renamed over path only once every byte was written and flushed.
// False, and nothing changed at path, otherwise.
bool ReplaceFileContents(const moxcore::utility::UTF16String& path, const void* bytes, size_t size);

}  // namespace Dialog
