/*
 * Starts a program from a UTF-16 path and arguments. Unless detached, it waits for the program to
 * end and answers true only for a normal exit with status 0.
 */
#include "moxcore/utility/LaunchProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace moxcore::utility {

namespace {

bool ToUTF8(const UTF16String& text, std::string& out) {
    // An embedded NUL would silently cut the argument short, as argv strings end at the first one.
    return TryUTF16to8(text.data(), text.size(), out) && out.find('\0') == std::string::npos;
}

}  // namespace

bool LaunchProcess(const UTF16String& path, const std::vector<UTF16String>& arguments, bool detached, pid_t* outPid) {
    std::string program;
    if (path.empty() || !ToUTF8(path, program)) return false;
    std::vector<std::string> texts(arguments.size() + 1);
    texts[0] = program;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!ToUTF8(arguments[i], texts[i + 1])) return false;
    }
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    // These pointers lead into texts, which must stay unchanged until posix_spawn returns. One
    // argument gives program, argument, null.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    if (outPid) *outPid = pid;
    if (detached) return true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handler can interrupt the wait, which is then simply repeated.
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace moxcore::utility
