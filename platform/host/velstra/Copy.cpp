// velstra copy CLIP DEST: the destination the plug-in proposes for a copy of the clip (56) under the
// folder of DEST, then the copy itself (51) with its progress.

#include <iostream>
#include <string>
#include <vector>

#include "ClipSession.h"

namespace {

using namespace velstra::cli;

struct Progress {
    // Makes the first report print even at 0, since -100 / 100 is -1 and 0 / 100 is 0.
    int32_t last = -100;
    // Static, so that it can be passed as a plain function pointer; the object comes back through
    // id, which RunCopy sets to its Progress.
    static int32_t Report(int32_t done, int32_t total, void* id) {
        auto* self = static_cast<Progress*>(id);
        // Every tenth, and the end.
        if (done / 100 != self->last / 100 || done == total) {
            std::cout << "progress " << done << " of " << total << "\n";
            self->last = done;
        }
        return 1;
    }
};

// The units must not be null and must end with a zero; RunCopy checks the pointer before calling.
std::string Text(const prUTF16Char* units) {
    moxcore::utility::UTF16String text;
    for (size_t i = 0; units[i] != 0; ++i) text.push_back(units[i]);
    return moxcore::utility::UTF16toStdString(text);
}

int RunCopy(std::vector<std::string>& args) {
    HostOptions options;
    std::string error;
    // An empty error here means the options were fine but the number of arguments was not, which
    // decides the message.
    if (!TakeHostOptions(args, options, error) || args.size() != 2) {
        std::cerr << "velstra copy: " << (error.empty() ? "takes a clip and a destination" : error) << "\n";
        return 2;
    }
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    int code = 0;
    // Both strings stay alive to the end of the function, because the records passed to the
    // plug-in hold only pointers into them.
    const moxcore::utility::UTF16String source = moxcore::utility::UTF8to16(args[0]);
    const moxcore::utility::UTF16String destination = moxcore::utility::UTF8to16(args[1]);
    imQueryDestinationPathRec query{};
    query.sourcePath = source.c_str();
    query.destinationPath = destination.c_str();
    int32_t answer = session->Call(imQueryDestinationPath, reinterpret_cast<intptr_t>(&query));
    // An answer of imNoErr without a path also counts as a failure, as there would be nothing to
    // copy to.
    if (answer != imNoErr || !query.outPath) {
        std::cerr << "velstra copy: " << SelectorFailed{imQueryDestinationPath, answer}.Text() << "\n";
        code = 1;
    } else {
        std::cout << "destination: " << Text(query.outPath) << "\n";
        Progress progress;
        imCopyFileRec copy{};
        copy.sourcePath = source.c_str();
        // The copy goes to the path the plug-in proposed, not to DEST as typed.
        copy.destinationPath = query.outPath;
        copy.progressCallback = Progress::Report;
        // Progress lives on this stack frame, so the pointer is good only for the duration of the
        // copy call below.
        copy.progressCallbackID = &progress;
        answer = session->Call(imCopyFile, reinterpret_cast<intptr_t>(&copy));
        std::cout << "copy: " << answer << "\n";
        if (answer != imNoErr) {
            std::cerr << "velstra copy: " << SelectorFailed{imCopyFile, answer}.Text() << "\n";
            code = 1;
        }
        // Given back only after the copy, whose record points at it, and whether or not the copy
        // worked. It has to happen before Finish, which reports what is still held and would fail
        // the run.
        velstra::Host::Get().MemoryFuncs()->disposeBlock(reinterpret_cast<char*>(query.outPath));
    }
    // Runs after a failure too, so the plug-in is always shut down; an earlier failure code takes
    // precedence over its result.
    const int finished = session->Finish(std::cout);
    return code != 0 ? code : finished;
}

const bool kRegistered =
    RegisterSubcommand({"copy", "CLIP DEST [host options]: copies the clip's files beside DEST", RunCopy});

}  // namespace
