#pragma once
// The client side of the clip-server protocol: one connection per server id (launch, two private memory
// objects and two pipes in a folder of its own), one command exchange at a time, dead servers, shut-down.
// Replies are read only through the readers of ReplyReaders.h.

#include <chrono>
#include <cstdint>
#include <string>

#include "TrevixClient.h"
#include "moxcore/utility/Strings.h"

namespace ClientIPC {

// True when the server runs, has greeted and has accepted the hello, and the connection is kept.
bool InitIPC(int32_t serverId, TrevixClient::ClientCommandStruct** commandMemory);
// True when the command was delivered and answered and a sound reply is mapped (*reply is set); false
// otherwise (*reply unchanged). A server that breaks the protocol or goes is made dead.
bool SendCommandToServer(int32_t serverId, const TrevixClient::ClientCommandStruct& command,
                         TrevixClient::DataReturnStruct** reply);
// Unmaps every reply mapped since the last release.
void ReleaseServerData(int32_t serverId);
// Tears the connection down (its server told to quit, reaped, its folder gone); false when there is none.
bool ShutdownIPC(int32_t serverId);
// True when the clip-server executable exists.
bool ServerIsAvailable();
// True when the connection exists, is not dead and its server still runs; a server found gone makes its
// connection dead.
bool ServerIsLive(int32_t serverId);

namespace Internal {

// How long the client waits: for the pipes, greeting and hello after the launch; for each answer; for a
// server to quit and exit before it is killed.
struct Timeouts {
    std::chrono::milliseconds start{30000};
    std::chrono::milliseconds answer{60000};
    std::chrono::milliseconds exit{5000};
};
void SetTimeouts(const Timeouts& timeouts);
Timeouts GetTimeouts();

// Tests start another executable (empty: the host's layout again).
void SetServerPathForTesting(const std::string& path);

// The executable's path: the private frameworks folder joined lexically with the relative path; empty
// when it does not fit in 2,000 bytes.
moxcore::utility::UTF16String GetPathToServer();
std::string ResolveServerPath(const std::string& frameworksFolder, const std::string& relativePath);

// " <server id>_<pid>", "Trvx_CmdMap_<pid>_<server id>", "Trvx_DMap_<pid>_<server id>".
std::string IdentifierArgument(int32_t serverId, int32_t pid);
std::string CmdMappingName(int32_t pid, int32_t serverId);
std::string DataMappingName(int32_t pid, int32_t serverId);

// The folder of a live connection (tests look into it); empty when there is none.
std::string ConnectionFolderPath(int32_t serverId);
// The process id of a connection's server; 0 when there is none.
int32_t ServerProcessId(int32_t serverId);

}  // namespace Internal

}  // namespace ClientIPC
