/*
 * Gives the server tests their clips, connections, expected frames and checks for leftovers. Clips
 * come from a separate tool, one per kind and test process, while expected frames are decoded in
 * this process to compare with what a server returns. The guard classes change settings of the
 * whole process and put them back when destroyed, so they must be nested and not overlap between
 * threads. The checks at the end read /proc and the temporary folders directly, without asking the
 * client code.
 */
#include "ServerTestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <utility>
#include <stdexcept>

namespace trevixtest {

namespace {

// The importer ignores SIGPIPE from start-up on; so do the tests, which talk to servers without it.
const bool sPipeSignalIgnored = [] {
    // A write to a pipe without a reader then fails with EPIPE, where the default action would end
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Runs the command through the shell and returns its standard output without the trailing
// newlines. A non-zero exit throws, so no partial output is taken for a path.
std::string RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

int32_t NextServerId() {
    static std::atomic<int32_t> next{1};
    return next++;
}

const std::string& ClipPath(const std::string& kind) {
    static std::mutex lock;
    static v3atest::TempDir folder;
    static std::map<std::string, std::string> paths;
    // Held while the tool runs, so two threads asking for the same kind make one clip. If the tool
    // throws, nothing is stored and the next call tries again.
    std::lock_guard<std::mutex> guard(lock);
    auto found = paths.find(kind);
    if (found == paths.end()) {
        const std::string sub = folder.File(kind);
        std::filesystem::create_directory(sub);
        found = paths.emplace(kind, RunTool(std::string(TREVIX_TEST_CLIP) + " '" + sub + "' " + kind)).first;
    }
    // The reference stays valid after the lock is released, because a std::map does not move its
    // entries when others are added.
    return found->second;
}

std::unique_ptr<TrevixClient::ClientCommandStruct> Command(uint32_t code, const std::string& path, int64_t fileId) {
    auto command = std::make_unique<TrevixClient::ClientCommandStruct>();
    // Clears padding too, so every byte of the command is defined. The path copy below leaves out
    // the last byte, which stays zero and ends a path that was cut.
    std::memset(static_cast<void*>(command.get()), 0, sizeof *command);
    command->Command = code;
    std::strncpy(command->Parameters.Path, path.c_str(), sizeof command->Parameters.Path - 1);
    command->Parameters.FileID = fileId;
    return command;
}

// The process id and folder are noted while the connection is up, so a test can pass them to
// ProcessGone and FolderGone after Shutdown.
Connection::Connection() : id_(NextServerId()) {
    started_ = ClientIPC::InitIPC(id_, &memory_);
    if (started_) {
        pid_ = ClientIPC::Internal::ServerProcessId(id_);
        folder_ = ClientIPC::Internal::ConnectionFolderPath(id_);
    }
}

Connection::~Connection() { Shutdown(); }

bool Connection::Shutdown() {
    if (shut_) return false;
    // Set before the call, so the destructor does not shut down a second time, whatever the first
    // result was.
    shut_ = true;
    return ClientIPC::ShutdownIPC(id_);
}

const TrevixClient::DataReturnStruct* Connection::Send(const TrevixClient::ClientCommandStruct& command) {
    TrevixClient::DataReturnStruct* reply = nullptr;
    return ClientIPC::SendCommandToServer(id_, command, &reply) ? reply : nullptr;
}

// The plan travels in the environment, so this object must exist before the connection whose
// server is to read it.
FaultServer::FaultServer(const std::string& plan) {
    setenv("TREVIX_SERVER_FAULT", plan.c_str(), 1);
    ClientIPC::Internal::SetServerPathForTesting(TREVIX_SERVER_FAULTS);
}

FaultServer::~FaultServer() {
    ClientIPC::Internal::SetServerPathForTesting("");
    unsetenv("TREVIX_SERVER_FAULT");
}

ShortTimeouts::ShortTimeouts(const ClientIPC::Internal::Timeouts& timeouts)
    : saved_(ClientIPC::Internal::GetTimeouts()) {
    ClientIPC::Internal::SetTimeouts(timeouts);
}

ShortTimeouts::~ShortTimeouts() { ClientIPC::Internal::SetTimeouts(saved_); }

// Starts from the clip's own defaults and fixes four values, so calls for the same clip give the
// same look.
D3UZIR::ImageProcessingSettings TestLook(const D3UZIR::Clip& clip) {
    D3UZIR::ImageProcessingSettings look;
    clip.GetDefaultImageProcessingSettings(look);
    look.Kelvin = 4300.0f;
    look.Tint = 4.0f;
    look.ISO = 400;
    look.Saturation = 1.2f;
    return look;
}

// A plain byte copy, which needs both types to have the same layout; a field added to one must be
// added to the other.
CLIENTV3A::ImageProcessingSettings ToClient(const D3UZIR::ImageProcessingSettings& look) {
    CLIENTV3A::ImageProcessingSettings client;
    std::memcpy(&client, &look, sizeof client);
    return client;
}

// Four channels of 4 bytes or of 1 byte; any type other than the float one counts as 4.
uint32_t BytesPerPixel(uint32_t type) { return type == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4; }

// Returns the frame with tight rows, or an empty vector when the decode fails. A 256 by 144 clip
// at quarter size has shift 2, so 64 by 36 pixels, and in 8 bits 256 bytes a row and 9216 in all.
// A mode not in the table keeps shift 0, the full size.
std::vector<uint8_t> SdkFrame(D3UZIR::Clip& clip, uint32_t mode, uint32_t type, uint32_t frame, uint32_t track,
                              D3UZIR::ImageProcessingSettings look) {
    uint32_t shift = 0;
    for (const auto& [code, s] : {std::pair<uint32_t, uint32_t>{CLIENTV3A::DecodeFullResPremium, 0},
                                  {CLIENTV3A::DecodeHalfResPremium, 1},
                                  {CLIENTV3A::DecodeHalfResGood, 1},
                                  {CLIENTV3A::DecodeQuarterResGood, 2},
                                  {CLIENTV3A::DecodeEighthResGood, 3},
                                  {CLIENTV3A::DecodeSixteenthResGood, 4}}) {
        if (code == mode) shift = s;
    }
    const uint32_t width = clip.Width() >> shift, height = clip.Height() >> shift;
    const size_t row = size_t(width) * BytesPerPixel(type);
    struct Free {
        // Memory from the aligned new must go back through the aligned delete with the same
        // alignment, which the default deleter would not do.
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<uint8_t[], Free> buffer(static_cast<uint8_t*>(::operator new[](row* height, std::align_val_t(64))));
    D3UZIR::VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = buffer.get();
    job.RowBytes = uint32_t(row);
    job.OutputBufferSize = uint32_t(row * height);
    job.ImageProcessing = &look;
    // Track 2 is index 1 in the call; any other number decodes the main track.
    const D3UZIR::DecodeResult r =
        track == 2 ? clip.VideoTrackDecodeFrame(1, frame, job) : clip.DecodeVideoFrame(frame, job);
    if (r != D3UZIR::DSDecodeOK) return {};
    return std::vector<uint8_t>(buffer.get(), buffer.get() + row * height);
}

int ChildProcessCount() {
    int count = 0;
    std::error_code error;
    // The kernel lists children under the thread that started them, so the lists of all threads
    // are added up.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        FILE* file = std::fopen((task.path() / "children").c_str(), "r");
        if (!file) continue;
        int pid = 0;
        while (std::fscanf(file, "%d", &pid) == 1) ++count;
        std::fclose(file);
    }
    return count;
}

// Signal 0 only tests whether the process exists. An exited server that is not reaped still
// exists, so this is true only after the reaping.
bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// An empty path gives false, so a connection that never had a folder does not pass as cleaned up.
bool FolderGone(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::vector<std::string> LeftoverFolders() {
    std::vector<std::string> out;
    // The closing dash keeps process 4711 from matching the folders of 47110.
    const std::string prefix = "trvx-" + std::to_string(getpid()) + "-";
    for (const char* base : {"/dev/shm", std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path().string());
        }
    }
    return out;
}

std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code inner;
        const auto target = std::filesystem::read_symlink(entry.path(), inner);
        // A descriptor closed since the listing has no target any more and is left out.
        if (!inner) out.push_back(target.string());
    }
    return out;
}

}  // namespace trevixtest
