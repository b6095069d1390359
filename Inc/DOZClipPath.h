#pragma once
// Clip paths as the clip servers take them, and the clip's audio channels.

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/utility/Strings.h"

// Bytes of a clip path on its way to a clip server, terminator included.
inline constexpr uint32_t kDOZSDKPathBytes = 4096;

// Writes the path as UTF-8 with a terminating zero into out and answers 0 when it is shorter than
// size; otherwise answers 4 and writes nothing (also for an unpaired surrogate or an embedded zero).
int32_t ConvertWideToDOZSDKPath(const moxcore::utility::UTF16String& path, char* out, uint32_t size);
// The same for a zero-terminated path; a null path answers 4.
int32_t ConvertWideToDOZSDKPath(const prUTF16Char* path, char* out, uint32_t size);

// A zero-terminated path from the host as a string; empty when no terminator comes within 65,536 units.
moxcore::utility::UTF16String HostPathOf(const prUTF16Char* path);

// The number of set bits of the channel mask.
uint32_t GetAudioChannelCount(uint32_t mask);
