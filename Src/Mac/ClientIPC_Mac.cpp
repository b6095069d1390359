/*
 * Launches a server process for each connection and exchanges commands with it through shared
 * memory and two pipes. A command is copied into the command memory, a four-byte doorbell goes
 * down the request pipe, four bytes come back on the answer pipe, and the reply object is then
 * opened by name and mapped read-only. Connections are shared records in a map whose lock covers
 * lookup, insertion and removal, not the exchanges, so a slow server does not hold up the others.
 * A null command pointer marks a connection as dead; it stays in the map until it is shut down or
 * replaced.
 */
#include "ClientIPC_Mac.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ConnectionFolder.h"
#include "KLN/CriticalSection.h"
#include "KLN/PathUtils.h"
#include "ReplyCheck.h"
#include "ServerProcess.h"
#include "moxcore/utility/LaunchProcess.h"
#include "moxcore/utility/Module.h"

namespace ClientIPC {

namespace {

using Internal::Clock;
using Internal::ConnectionFolder;
using Internal::ServerProcess;
using TrevixClient::ClientCommandStruct;
using TrevixClient::DataReturnStruct;

constexpr size_t kCommandSize = TrevixClient::kCommandRecordSize;
constexpr size_t kReplyFixedSize = TrevixClient::kReplyFixedSize;
constexpr size_t kPathLimit = 2000;
constexpr char kRequestPipe[] = "request";
constexpr char kAnswerPipe[] = "answer";
// Four characters with no terminator, so sizeof is exactly the number of bytes sent.
constexpr char kDoorbell[4] = {'l', 'c', 'S', 'P'};
// Both paths are relative to the private frameworks folder. From /A/H.app/Contents/Frameworks the
// first gives a server inside /A/H.app/Contents, the fallback one beside H.app in /A.
constexpr char kServerPath[] = "../TrevixServer.app/Contents/MacOS/TrevixServer";
constexpr char kServerPathFallback[] = "../../../TrevixServer.app/Contents/MacOS/TrevixServer";

struct Mapping {
    void* address;
    size_t size;
};

// One connection. Its lock is held for every use of its memory, pipes and process.
struct Server {
    KLN::CriticalSection lock;
    // Zero means none here, unlike the pipes, which use -1.
    int commandDescriptor = 0;
    ClientCommandStruct* command = nullptr;  // null once the connection is dead
    int requestPipe = -1;
    int answerPipe = -1;
    std::vector<Mapping> replies;  // every reply mapped since the last release
    // Declared before the process, so it is destroyed after it.
    std::unique_ptr<ConnectionFolder> folder;
    std::unique_ptr<ServerProcess> process;
    std::string commandName;
    std::string replyName;

    ~Server();
};

KLN::CriticalSection sServerMapCriticalSection;
// Shared ownership lets a caller that has found a record go on using it while ShutdownIPC removes
// it from the map.
std::map<int32_t, std::shared_ptr<Server>> sServers;

std::mutex sSettingsLock;
Internal::Timeouts sTimeouts;
std::string sServerPathForTesting;

Internal::Timeouts Timeouts() { return Internal::GetTimeouts(); }

std::string GetCmdMappingName(int32_t serverId) { return Internal::CmdMappingName(getpid(), serverId); }
std::string GetDataMappingName(int32_t serverId) { return Internal::DataMappingName(getpid(), serverId); }

std::shared_ptr<Server> Find(int32_t serverId) {
    KLN::CriticalSectionLock lock(sServerMapCriticalSection);
    const auto found = sServers.find(serverId);
    return found == sServers.end() ? nullptr : found->second;
}

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Unmaps the command memory and removes its name: the connection is dead from here on.
void ReleaseCommandMemory(Server& server) {
    // Safe to repeat: each step leaves a state that the next call skips, and removing a name that
    // has gone is ignored. The folder is null when Start failed at its first step.
    if (server.command) munmap(server.command, kCommandSize);
    server.command = nullptr;
    if (server.commandDescriptor > 0) close(server.commandDescriptor);
    server.commandDescriptor = 0;
    if (server.folder) server.folder->Unlink(server.commandName);
}

// A server that went, hung or timed out: killed, reaped, its connection dead.
void KillConnection(Server& server) {
    if (server.process) server.process->Kill();
    ReleaseCommandMemory(server);
}

void CloseDataFileMapping(Server& server) {
    KLN::CriticalSectionLock lock(server.lock);
    for (const Mapping& m : server.replies) munmap(m.address, m.size);
    server.replies.clear();
}

// Takes no lock, as nobody else can hold the record by now. It also cleans up after a Start that
// failed halfway, so every member may still have its initial value.
Server::~Server() {
    for (const Mapping& m : replies) munmap(m.address, m.size);
    KillConnection(*this);
    CloseDescriptor(answerPipe);
    CloseDescriptor(requestPipe);
}

// Copies the record into the command memory, rings and waits for the four answer bytes. A server that
// does not take the doorbell or answer in time, or goes, is killed and its connection made dead.
bool SendCommandToServerDirect(Server* server, const ClientCommandStruct& record, Clock::time_point deadline) {
    if (!server) return false;
    // Held through the whole wait, so a second caller on this connection cannot overwrite the
    // command memory before the answer to the first has come.
    KLN::CriticalSectionLock lock(server->lock);
    if (!server->command) return false;
    // The record must be complete before the doorbell is written, because the server may read it
    // as soon as the bell arrives.
    std::memcpy(static_cast<void*>(server->command), &record, kCommandSize);
    char answer[4];
    // One absolute deadline covers both the write and the read. The answer's content is not
    // examined; its arrival is what counts.
    if (!Internal::WriteAll(server->requestPipe, kDoorbell, sizeof kDoorbell, *server->process, deadline) ||
        !Internal::ReadExactly(server->answerPipe, answer, sizeof answer, *server->process, deadline)) {
        KillConnection(*server);
        return false;
    }
    return true;
}

std::unique_ptr<ClientCommandStruct> NewCommand(uint32_t code) {
    auto record = std::make_unique<ClientCommandStruct>();
    // Clears padding and unused fields too, since the whole record is copied to the server.
    std::memset(static_cast<void*>(record.get()), 0, kCommandSize);
    record->Command = code;
    return record;
}

// The protocol broken: the server is told to quit, given time to go, then killed; the connection is dead.
void RetireBrokenServer(Server& server) {
    const Internal::Timeouts t = Timeouts();
    // The quit and the exit each get their own allowance: with the default of 5 seconds, up to 5
    // for the answer and then 5 more for the process to go. If the quit fails, the connection is
    // already dead and the steps below find little left to do.
    SendCommandToServerDirect(&server, *NewCommand(TrevixClient::kCommandQuit), Clock::now() + t.exit);
    KLN::CriticalSectionLock lock(server.lock);
    if (server.process) server.process->End(Clock::now() + t.exit);
    ReleaseCommandMemory(server);
}

// Maps the reply of the command just answered; false when it is missing or unsound.
bool MapReply(Server& server, const ClientCommandStruct& command, DataReturnStruct** reply) {
    KLN::CriticalSectionLock lock(server.lock);
    const int fd = server.folder->OpenMemoryReadOnly(server.replyName);
    if (fd < 0) return false;
    struct stat st {};
    // The size fields are read from the first 12 bytes, so a smaller object cannot be judged.
    if (fstat(fd, &st) != 0 || st.st_size < 12) {
        close(fd);
        return false;
    }
    const uint64_t objectSize = static_cast<uint64_t>(st.st_size);
    // The first mapping never exceeds the object, since touching pages past its end would raise
    // SIGBUS.
    uint64_t mapped = std::min<uint64_t>(objectSize, kReplyFixedSize);
    void* address = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        return false;
    }
    uint64_t length = 0;
    bool sound = AcceptedReplyLength(objectSize, static_cast<const uint8_t*>(address), command.Command, length);
    // The header may ask for another length than the one first mapped, such as a total above the
    // fixed size. The first mapping is dropped and the object mapped again at the accepted length.
    if (sound && length != mapped) {
        munmap(address, mapped);
        mapped = length;
        address = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            close(fd);
            return false;
        }
    }
    // A mapping outlives its descriptor, so the descriptor can go now on the good and the bad path
    // alike.
    close(fd);
    // Checks the content against the command over the final mapping. If the length was refused,
    // this is skipped and the first mapping is removed below.
    sound = sound && ReplyIsSound(command, static_cast<const uint8_t*>(address), mapped);
    if (!sound) {
        munmap(address, mapped);
        return false;
    }
    // The record owns the mapping from here. The pointer handed out is valid until
    // ReleaseServerData, ShutdownIPC or the end of the record.
    server.replies.push_back({address, mapped});
    *reply = static_cast<DataReturnStruct*>(address);
    return true;
}

// Opens the write end of the request pipe once the server has its read end (its name then goes), then
// the read end of the answer pipe, whose name goes once the greeting shows the server's end open.
bool OpenPipes(Server& server, Clock::time_point deadline) {
    for (;;) {
        server.requestPipe = server.folder->OpenFifo(kRequestPipe, O_WRONLY);
        if (server.requestPipe >= 0) break;
        // A non-blocking open for writing fails with ENXIO while no process has the read end open,
        // so that error means the server is not ready yet. Other errors, except an interrupted
        // call, are final.
        if (errno != ENXIO && errno != EINTR) return false;
        if (!server.process->Pause(deadline)) return false;
    }
    server.folder->Unlink(kRequestPipe);
    // A non-blocking open for reading succeeds even without a writer, so success here says nothing
    // about the server; the greeting does.
    server.answerPipe = server.folder->OpenFifo(kAnswerPipe, O_RDONLY);
    return server.answerPipe >= 0;
}

bool Launch(Server& server, int32_t serverId) {
    const moxcore::utility::UTF16String path = Internal::GetPathToServer();
    moxcore::utility::UTF16String identifier, request, answer;
    // All three arguments are converted before anything is launched, so a failed conversion leaves
    // no process behind.
    if (path.empty() || !moxcore::utility::TryUTF8to16(Internal::IdentifierArgument(serverId, getpid()), identifier) ||
        !moxcore::utility::TryUTF8to16(server.folder->PathOf(kRequestPipe), request) ||
        !moxcore::utility::TryUTF8to16(server.folder->PathOf(kAnswerPipe), answer)) {
        return false;
    }
    pid_t pid = 0;
    if (!moxcore::utility::LaunchProcess(path, {identifier, request, answer}, true, &pid) || pid <= 0) return false;
    server.process = std::make_unique<ServerProcess>(pid);
    return true;
}

// Everything of InitIPC up to the hello; the record is torn down by its owner on failure.
bool Start(Server& server, int32_t serverId) {
    server.folder = ConnectionFolder::Create();
    if (!server.folder) return false;
    server.commandName = GetCmdMappingName(serverId);
    server.replyName = GetDataMappingName(serverId);
    // The server creates the reply object, so its name is announced up front and gets removed with
    // the folder even if a later step fails.
    server.folder->Announce(server.replyName);
    const int fd = server.folder->CreateMemory(server.commandName, kCommandSize);
    if (fd < 0) return false;
    // Stored before the mapping is tried, so that the record's end closes it if mmap fails.
    server.commandDescriptor = fd;
    void* memory = mmap(nullptr, kCommandSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return false;
    server.command = static_cast<ClientCommandStruct*>(memory);

    // The command memory and both pipes must exist before the launch, as the server is given the
    // pipe paths at once.
    if (!server.folder->MakeFifo(kRequestPipe) || !server.folder->MakeFifo(kAnswerPipe)) return false;
    if (!Launch(server, serverId)) return false;
    // Taken after the launch, so the time spent launching is not counted.
    const Clock::time_point deadline = Clock::now() + Timeouts().start;
    char greeting[4];
    if (!OpenPipes(server, deadline) ||
        !Internal::ReadExactly(server.answerPipe, greeting, sizeof greeting, *server.process, deadline)) {
        return false;
    }
    server.folder->Unlink(kAnswerPipe);
    auto hello = NewCommand(TrevixClient::kCommandHello);
    hello->Hello.ProcessID = getpid();
    return SendCommandToServerDirect(&server, *hello, deadline);
}

}  // namespace

bool InitIPC(int32_t serverId, ClientCommandStruct** commandMemory) {
    if (!commandMemory) return false;
    auto server = std::make_shared<Server>();
    if (!Start(*server, serverId)) return false;  // the record's end kills, reaps and removes what was made
    *commandMemory = server->command;
    KLN::CriticalSectionLock lock(sServerMapCriticalSection);
    // An id already in use is replaced. The earlier record then kills its server as soon as no
    // caller holds it.
    sServers[serverId] = std::move(server);
    return true;
}

// For commands that come with a reply object: a missing or unsound reply counts as a broken
// protocol and retires the server. Hello and quit have none and go through
// SendCommandToServerDirect directly. When the exchange itself fails, the connection is already
// dead on return.
bool SendCommandToServer(int32_t serverId, const ClientCommandStruct& command, DataReturnStruct** reply) {
    const std::shared_ptr<Server> server = Find(serverId);
    if (!server || !reply) return false;
    if (!SendCommandToServerDirect(server.get(), command, Clock::now() + Timeouts().answer)) return false;
    if (MapReply(*server, command, reply)) return true;
    RetireBrokenServer(*server);
    return false;
}

void ReleaseServerData(int32_t serverId) {
    if (const std::shared_ptr<Server> server = Find(serverId)) CloseDataFileMapping(*server);
}

bool ShutdownIPC(int32_t serverId) {
    const std::shared_ptr<Server> server = Find(serverId);
    if (!server) return false;
    CloseDataFileMapping(*server);
    {
        // SendCommandToServerDirect takes this same lock again, so KLN::CriticalSection has to be
        // reentrant.
        KLN::CriticalSectionLock lock(server->lock);
        // A dead connection has no one to tell, but its pipes and reply name are still cleaned up
        // below.
        if (server->command) {
            const Internal::Timeouts t = Timeouts();
            SendCommandToServerDirect(server.get(), *NewCommand(TrevixClient::kCommandQuit), Clock::now() + t.exit);
            if (server->process) server->process->End(Clock::now() + t.exit);
            ReleaseCommandMemory(*server);
        }
        CloseDescriptor(server->answerPipe);
        CloseDescriptor(server->requestPipe);
        server->folder->Unlink(server->replyName);
    }
    // Taken only after the server's lock is released, so waiting for a server to exit does not
    // block lookups of other ids. The folder goes when the last holder lets go of the record.
    KLN::CriticalSectionLock lock(sServerMapCriticalSection);
    sServers.erase(serverId);
    return true;
}

bool ServerIsAvailable() {
    const moxcore::utility::UTF16String path = Internal::GetPathToServer();
    return !path.empty() && KLN::PathUtils::ExistsOnDisk(path);
}

bool ServerIsLive(int32_t serverId) {
    const std::shared_ptr<Server> server = Find(serverId);
    if (!server) return false;
    // An exchange in progress holds this lock, so the question may wait until that exchange ends.
    KLN::CriticalSectionLock lock(server->lock);
    if (!server->command) return false;
    if (server->process && server->process->Alive()) return true;
    KillConnection(*server);
    return false;
}

namespace Internal {

void SetTimeouts(const Timeouts& timeouts) {
    std::lock_guard<std::mutex> lock(sSettingsLock);
    sTimeouts = timeouts;
}

Timeouts GetTimeouts() {
    std::lock_guard<std::mutex> lock(sSettingsLock);
    return sTimeouts;
}

void SetServerPathForTesting(const std::string& path) {
    std::lock_guard<std::mutex> lock(sSettingsLock);
    sServerPathForTesting = path;
}

// The ".." parts are resolved in the text alone, without looking at the disk or following links. A
// path of 1,999 bytes passes and one of 2,000 gives an empty string.
std::string ResolveServerPath(const std::string& frameworksFolder, const std::string& relativePath) {
    if (frameworksFolder.empty()) return {};
    const std::string path = (std::filesystem::path(frameworksFolder) / relativePath).lexically_normal().string();
    return path.size() < kPathLimit ? path : std::string();
}

moxcore::utility::UTF16String GetPathToServer() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(sSettingsLock);
        path = sServerPathForTesting;
    }
    // A path set for testing is used without a look at the disk.
    if (path.empty()) {
        const std::string frameworks = moxcore::utility::GetPrivateFrameworksPath();
        path = ResolveServerPath(frameworks, kServerPath);
        std::error_code error;
        // The error_code form does not throw; a failed lookup counts as not there. The fallback is
        // returned unchecked, which is why ServerIsAvailable tests the result.
        if (path.empty() || !std::filesystem::exists(path, error))
            path = ResolveServerPath(frameworks, kServerPathFallback);
    }
    moxcore::utility::UTF16String out;
    if (!moxcore::utility::TryUTF8to16(path, out)) out.clear();
    return out;
}

// Puts the server id first, while the mapping names put the process id first: server 3 of process
// 812 gives " 3_812" here and "Trvx_CmdMap_812_3" below.
std::string IdentifierArgument(int32_t serverId, int32_t pid) {
    char text[32];
    std::snprintf(text, sizeof text, " %d_%d", serverId, pid);
    return text;
}

std::string CmdMappingName(int32_t pid, int32_t serverId) {
    char text[48];
    std::snprintf(text, sizeof text, "Trvx_CmdMap_%d_%d", pid, serverId);
    return text;
}

std::string DataMappingName(int32_t pid, int32_t serverId) {
    char text[48];
    std::snprintf(text, sizeof text, "Trvx_DMap_%d_%d", pid, serverId);
    return text;
}

std::string ConnectionFolderPath(int32_t serverId) {
    const std::shared_ptr<Server> server = Find(serverId);
    return server && server->folder ? server->folder->Path() : std::string();
}

// The process is set before the record enters the map and is not replaced afterwards, so it is
// read without the server's lock.
int32_t ServerProcessId(int32_t serverId) {
    const std::shared_ptr<Server> server = Find(serverId);
    return server && server->process ? server->process->Pid() : 0;
}

}  // namespace Internal

}  // namespace ClientIPC
