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
#include <stdexcept>

namespace trevixtest {

namespace {

// The importer ignores SIGPIPE from start-up on; so do the tests, which talk to servers without it.
const bool sPipeSignalIgnored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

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
    std::lock_guard<std::mutex> guard(lock);
    auto found = paths.find(kind);
    if (found == paths.end()) {
        const std::string sub = folder.File(kind);
        std::filesystem::create_directory(sub);
        found = paths.emplace(kind, RunTool(std::string(TREVIX_TEST_CLIP) + " '" + sub + "' " + kind)).first;
    }
    return found->second;
}

std::unique_ptr<TrevixClient::ClientCommandStruct> Command(uint32_t code, const std::string& path, int64_t fileId) {
    auto command = std::make_unique<TrevixClient::ClientCommandStruct>();
    std::memset(static_cast<void*>(command.get()), 0, sizeof *command);
    command->Command = code;
    std::strncpy(command->Parameters.Path, path.c_str(), sizeof command->Parameters.Path - 1);
    command->Parameters.FileID = fileId;
    return command;
}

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
    shut_ = true;
    return ClientIPC::ShutdownIPC(id_);
}

const TrevixClient::DataReturnStruct* Connection::Send(const TrevixClient::ClientCommandStruct& command) {
    TrevixClient::DataReturnStruct* reply = nullptr;
    return ClientIPC::SendCommandToServer(id_, command, &reply) ? reply : nullptr;
}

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

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

bool FolderGone(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::vector<std::string> LeftoverFolders() {
    std::vector<std::string> out;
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
        if (!inner) out.push_back(target.string());
    }
    return out;
}

}  // namespace trevixtest
