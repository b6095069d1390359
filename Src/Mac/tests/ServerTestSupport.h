#pragma once
// What the clip-server tests share: generated clips, one live connection per fixture, command records,
// and looks at the processes and folders a connection leaves.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClientIPC_Mac.h"
#include "D3UZIRSDK.h"
#include "TempFiles.h"
#include "TrevixClient.h"

namespace trevixtest {

// A server id not used before in this process.
int32_t NextServerId();

// Small clips written once per process by trevix-test-clip: "v3", "v4", "v50", "v5", "hdrx", "flipped".
const std::string& ClipPath(const std::string& kind);

// A zeroed command record for a clip path and file id.
std::unique_ptr<TrevixClient::ClientCommandStruct> Command(uint32_t code, const std::string& path = {},
                                                           int64_t fileId = 0);

// A server started for the fixture (InitIPC) and shut down at its end.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Started() const { return started_; }
    int32_t Id() const { return id_; }
    pid_t Pid() const { return pid_; }
    const std::string& Folder() const { return folder_; }
    TrevixClient::ClientCommandStruct* Memory() const { return memory_; }
    // Sends and answers the reply, or null.
    const TrevixClient::DataReturnStruct* Send(const TrevixClient::ClientCommandStruct& command);
    bool Shutdown();

private:
    int32_t id_;
    bool started_ = false;
    bool shut_ = false;
    pid_t pid_ = 0;
    std::string folder_;
    TrevixClient::ClientCommandStruct* memory_ = nullptr;
};

// The fault server of the test build with TREVIX_SERVER_FAULT set, while it lives.
class FaultServer {
public:
    explicit FaultServer(const std::string& plan);
    ~FaultServer();
};

// Shorter waits for the time being.
class ShortTimeouts {
public:
    explicit ShortTimeouts(const ClientIPC::Internal::Timeouts& timeouts);
    ~ShortTimeouts();

private:
    ClientIPC::Internal::Timeouts saved_;
};

// The look a test decodes with: the clip's own, a little changed, so that a server must use what it is sent.
D3UZIR::ImageProcessingSettings TestLook(const D3UZIR::Clip& clip);
CLIENTV3A::ImageProcessingSettings ToClient(const D3UZIR::ImageProcessingSettings& look);
uint32_t BytesPerPixel(uint32_t clientPixelType);

// A frame decoded in this process, tight rows; empty when the decode fails. Track 2 is the X track.
std::vector<uint8_t> SdkFrame(D3UZIR::Clip& clip, uint32_t mode, uint32_t pixelType, uint32_t frame, uint32_t track,
                              D3UZIR::ImageProcessingSettings look);

// No such process, not even a zombie.
bool ProcessGone(pid_t pid);
bool FolderGone(const std::string& path);
// Connection folders of this process left in the shared-memory folder.
std::vector<std::string> LeftoverFolders();
// Children of this process, running or zombies.
int ChildProcessCount();
// Paths of the files a process has open.
std::vector<std::string> OpenFiles(pid_t pid);

}  // namespace trevixtest
