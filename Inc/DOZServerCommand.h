#pragma once
// One command to a clip server on a loan from the decode queue's pool, with its reply read while the
// loan lasts.

#include <memory>

#include "DOZDecodeQueue.h"
#include "Mac/ClientIPC_Mac.h"
#include "Mac/ReplyReaders.h"
#include "TrevixClient.h"
#include "moxcore/utility/Strings.h"

// A zeroed command record with its code.
std::unique_ptr<TrevixClient::ClientCommandStruct> NewServerCommand(uint32_t code);

// The clip record, its path (terminated within its field) and its file id in the command.
void PutClip(TrevixClient::ClientCommandStruct& command, const TrevixClient::VelsR3FileClient& clip);

// The clip record's UTF-8 path as UTF-16; empty when the field holds no terminator or no valid UTF-8.
moxcore::utility::UTF16String ClipPathOf(const TrevixClient::VelsR3FileClient& clip);

// Sends the command to a server lent for (fileID, path) and, when it answers status 0, hands the reply
// to read (and the server's id to answeredBy); false when no server could be had, the exchange failed
// or the status is not 0. Throws KLN::NullInterfaceException without a decode queue.
template <class Read>
bool SendServerCommand(int64_t fileID, const moxcore::utility::UTF16String& path,
                       const TrevixClient::ClientCommandStruct& command, Read read, int32_t* answeredBy = nullptr) {
    StackServer loan(fileID, path);
    const ServerInfo* server = loan.GetServer();
    if (!server) return false;
    TrevixClient::DataReturnStruct* reply = nullptr;
    if (!ClientIPC::SendCommandToServer(server->serverID, command, &reply) || !reply ||
        ClientIPC::ReplyStatus(*reply) != 0) {
        return false;
    }
    read(static_cast<const TrevixClient::DataReturnStruct&>(*reply));
    if (answeredBy) *answeredBy = server->serverID;
    return true;
}
