#pragma once
// The server's command line: " <server id>_<client pid>", the request pipe and the answer pipe. Both pipes
// and both memory objects of the connection live in one private folder.

#include <cstdint>
#include <optional>
#include <string>

namespace TrevixServer {

struct ServerArgs {
    int32_t serverId = 0;
    int32_t clientPid = 0;
    std::string requestPipe;
    std::string answerPipe;
    std::string folder;  // the folder both pipes are in
};

// Null when the arguments are not exactly what a client passes.
std::optional<ServerArgs> ParseServerArgs(int argc, const char* const* argv);

// "Trvx_CmdMap_<pid>_<id>" and "Trvx_DMap_<pid>_<id>".
std::string CommandMemoryName(int32_t clientPid, int32_t serverId);
std::string ReplyMemoryName(int32_t clientPid, int32_t serverId);

}  // namespace TrevixServer
