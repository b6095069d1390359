#pragma once
// Starts a program with arguments.

#include <sys/types.h>

#include <vector>

#include "FrameworkExport.h"
#include "moxcore/utility/Strings.h"

namespace moxcore::utility {

// Starts the executable at path with the arguments (not counting the program name); no shell is
// involved. With detached true it returns once the child runs and the caller reaps it through
// *outPid; with false it waits for the child and answers whether it exited with 0. Answers false
// when the program could not be started (or a path or argument is not valid UTF-16).
FRAMEWORK_API bool LaunchProcess(const UTF16String& path, const std::vector<UTF16String>& arguments, bool detached,
                                 pid_t* outPid = nullptr);

}  // namespace moxcore::utility
