/*
 * Receives the host's selector calls and routes each to its handler, reading the two integer
 * parameters as whatever record that selector carries. Start-up finds the plug-in's bundle, loads
 * the suites, then initialises the boards and creates the decode queue; shut-down releases these
 * in the opposite order, because the queue and the boards use the suites. Exceptions end at the
 * entry point and become an error code.
 */
#include "DOZImport.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "DOZDecodeQueue.h"
#include "DOZRuvoza.h"
#include "KLN/Module.h"
#include "KLN/Support.h"
#include "PluginSuiteAccess.h"

namespace {

using TrevixClient::VelsR3FileClient;

// Made by start-up, released by shut-down; the other selectors only read them.
KLN::ObjectPtr<KLN::Module> sModPtr;
KLN::InterfaceRef<DOZDecodeQueue> sQueue;

constexpr char kFormatName[] = "DOZ V3A Raw File";
constexpr char kFormatExtensions[] = "v3a";
constexpr uint32_t kFormatFlags = 0xE000;
constexpr uint32_t kFormatFlagsRegistered = 0xE008;

// The importer-information words that start-up writes: offset / 4 and value.
constexpr struct {
    int32_t offset;
    int32_t value;
} kInfoWords[] = {
    {8, 1},  {12, 1}, {36, 1}, {40, 1}, {80, 1}, {88, 1}, {52, 10}, {16, 0}, {20, 0}, {24, 0},
    {28, 0}, {32, 0}, {44, 0}, {48, 0}, {56, 0}, {60, 0}, {64, 0},  {68, 0}, {72, 0},
};

// The bundle of this library: <bundle>/Contents/Linux/<name>.so.
std::string OwnBundlePath() {
    Dl_info info{};
    // Looks up the library that contains the entry point itself. canonical resolves links first,
    // so the three parent steps count from the real file: /p/X.bundle/Contents/Linux/x.so gives
    // /p/X.bundle. An empty string means the path could not be found.
    if (dladdr(reinterpret_cast<void*>(&xImportEntry), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    if (error) return {};
    return library.parent_path().parent_path().parent_path().string();
}

// Start-up step 1: a module on the plug-in's own bundle, when the bundle has its identifier.
KLN::ObjectPtr<KLN::Module> FindOwnBundle() {
    KLN::ObjectPtr<KLN::Module> module = KLN::Module::Create(OwnBundlePath());
    if (module && module->GetIdentifier() == kDOZImporterBundleIdentifier) return module;
    return nullptr;
}

// The basic suite: the standard parameters' suite table, its fifth word's eighth function.
const TqBasicSuite* BasicSuiteOf(const imStdParms* stdParms) {
    if (!stdParms || !stdParms->suites || !stdParms->suites->utilityFuncs ||
        !stdParms->suites->utilityFuncs->getBasicSuite) {
        return nullptr;
    }
    return stdParms->suites->utilityFuncs->getBasicSuite();
}

// Clip servers are reached through pipes: a write to one whose server has gone must fail, not end
// the host.
void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    // The setting holds for the whole process, host included; a write to a broken pipe then fails
    // with EPIPE.
    sigaction(SIGPIPE, &action, nullptr);
}

int32_t Startup(imStdParms* stdParms, intptr_t param1) {
    sModPtr = FindOwnBundle();
    // Must come before ImporterInit, which creates the decode queue, whose constructor asks for
    // the threaded-work suite.
    Zul::Startup(sModPtr, BasicSuiteOf(stdParms));
    return ImporterInit(reinterpret_cast<imImportInfoRec*>(param1));
}

int32_t Shutdown() {
    // Released while the suites are still loaded, since the queue's destructor unregisters its
    // host callback through one of them.
    sQueue.Reset();
    Ruvoza::Shutdown();
    Zul::Shutdown();
    sModPtr.reset();
    return imNoErr;
}

// A selector parameter used as an index; -1 for a value outside 0 to 2^31 - 1.
int32_t IndexOf(intptr_t value) {
    return value >= 0 && value <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(value) : -1;
}

template <size_t N, size_t M>
void SetText(char (&field)[N], const char (&text)[M]) {
    // M counts the terminator, so a text that fits is copied with it; the rest of the field keeps
    // its old content.
    static_assert(M <= N);
    std::memcpy(field, text, M);
}

int32_t Dispatch(int32_t selector, imStdParms* stdParms, intptr_t param1, intptr_t param2) {
    // Only the quiet and close selectors use this view of param2; for the others it is a different
    // record or a plain number.
    auto* clip = reinterpret_cast<VelsR3FileClient*>(param2);
    switch (selector) {
    case imStartup: return Startup(stdParms, param1);
    case imShutdown: return Shutdown();
    case imQuietFile: return ImporterQuietFile(param1, clip);
    case imCloseFile: return clip ? ImporterCloseFile(param1, clip) : imNoErr;
    case imAnalysis: return ImporterAnalysis(param2);
    case imGetIndFormat: return ImporterGetIndFormat(IndexOf(param1), reinterpret_cast<imIndFormatRec*>(param2));
    case imImportAudio7: return ImporterImportAudio7(param2);
    case imGetIndPixelFormat:
        return ImporterGetIndPixelFormat(IndexOf(param1), reinterpret_cast<imIndPixelFormatRec*>(param2));
    case imSelector36: return imAnswer101;
    case imGetInfo8: return ImporterGetInfo(param2, stdParms);
    case imGetPrefs8: return ImporterGetPrefs(param1, param2, imGetPrefs8, stdParms);
    case imOpenFile8: return ImporterOpenFile(param1, param2, stdParms);
    case imSelector40: return imAnswer14;
    case imSelector41: return imAnswer15;
    case imSelector43: return 20;
    case imGetPreferredFrameSize: return ImporterGetPreferredFrameSize(param1);
    case imCreateAsyncImporter: return ImporterCreateAsyncImporter(param1);
    case imGetSourceVideo: return ImporterGetSourceVideo(param2);
    case imCopyFile: return ImporterCopyFile(param1);
    case imGetTimeInfo8: return ImporterGetTimeInfo(param2);
    case imQueryDestinationPath: return ImporterQueryDestinationPath(stdParms, param1);
    default: return imUnsupported;
    }
}

}  // namespace

extern "C" int32_t xImportEntry(int32_t selector, imStdParms* stdParms, intptr_t param1, intptr_t param2) {
    try {
        return Dispatch(selector, stdParms, param1, param2);
    } catch (...) {
        // An exception must not unwind through the C entry point into the host.
        return imServerFailure;
    }
}

int32_t ImporterInit(imImportInfoRec* info) {
    Ruvoza::Initialize();
    if (info) {
        // The table holds byte offsets into an array of 4-byte words: the entry {36, 1} sets
        // words[9] to 1.
        for (const auto& word : kInfoWords) info->words[word.offset / 4] = word.value;
    }
    IgnoreBrokenPipes();
    sQueue = KLN::SingletonSupport<DOZDecodeQueue>::Create();
    return imStartupDone;
}

// Undoes ImporterInit alone and leaves the suites and the module loaded, unlike Shutdown above.
int32_t ImporterShutdown() {
    sQueue.Reset();
    Ruvoza::Shutdown();
    return imNoErr;
}

int32_t ImporterGetIndFormat(int32_t index, imIndFormatRec* format) {
    if (!format) return imBadFormatIndex;
    // These fields are written even for a refused index. Index 0 then gets the names and ends with
    // the registered flags.
    format->flags = kFormatFlags;
    format->reserved8 = 0;
    format->reserved760 = 0;
    if (index != 0) return imBadFormatIndex;
    format->fileType = CLIENTV3A::FourCC("V3A ");
    SetText(format->formatName, kFormatName);
    SetText(format->formatShortName, kFormatName);
    SetText(format->extensions, kFormatExtensions);
    format->flags = kFormatFlagsRegistered;
    return imNoErr;
}

int32_t ImporterGetIndPixelFormat(int32_t index, imIndPixelFormatRec* format) {
    if (!format || (index != 0 && index != 1)) return imBadFormatIndex;
    // Index 0 offers the float format ahead of the 8-bit one.
    format->outPixelFormat = index == 0 ? kSxPixelFormat_BGRX_32f : kSxPixelFormat_BGRX_8u;
    return imNoErr;
}

int32_t ImporterQuietFile(intptr_t, VelsR3FileClient* clip) {
    try {
        // Failures are swallowed, so closing a file goes on even when the servers cannot be told.
        if (clip && sQueue) sQueue->QuietFileInIdleServers(clip);
    } catch (...) {
    }
    return imNoErr;
}

int32_t ImporterCloseFile(intptr_t param1, VelsR3FileClient* clip) {
    // Must precede the delete, because the command for the servers copies its path out of the clip
    // record.
    ImporterQuietFile(param1, clip);
    delete clip;
    return imNoErr;
}
