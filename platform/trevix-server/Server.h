#pragma once
// The server's loop: for every "lcSP" on the request pipe it reads the command record, writes its reply
// into the reply memory and answers four bytes. It ends after answering the quit command, or when the
// client closes the request pipe.

#include <cstdint>
#include <memory>
#include <string>

#include "Channel.h"
#include "D3UZIRClip.h"
#include "FaultPlan.h"
#include "ReplyMemory.h"
#include "TrevixClient.h"

namespace TrevixServer {

// The reply being written: the fixed part, then the data area at the first 4,096-aligned offset behind
// the fields the command uses.
class Reply {
public:
    explicit Reply(ReplyMemory& memory) : memory_(memory) {}

    // Zeroes the fixed part and makes room for `dataBytes` behind `fieldsEnd`; false when there is no room.
    bool Begin(uint64_t fieldsEnd, uint64_t dataBytes);
    TrevixClient::DataReturnStruct& Fixed() {
        return *reinterpret_cast<TrevixClient::DataReturnStruct*>(memory_.Data());
    }
    uint8_t* Data() { return memory_.Data() + dataStart_; }
    uint64_t DataStart() const { return dataStart_; }
    ReplyMemory& Memory() { return memory_; }

private:
    ReplyMemory& memory_;
    uint64_t dataStart_ = 0;
};

class Server {
public:
    Server(Channel& channel, const FaultPlan& faults);
    // Answers the commands until the end; the process's exit status.
    int Run();

private:
    // Opens the clip unless it is the one open; null when it cannot be opened.
    D3UZIR::Clip* ClipFor(const TrevixClient::ClientCommandStruct& command);
    // The command's result status; `reply` is written when the reply memory could be made.
    uint32_t Execute(const TrevixClient::ClientCommandStruct& command, Reply& reply);

    uint32_t Hello(Reply& reply);
    uint32_t DecodeFrame(const TrevixClient::ClientCommandStruct& command, Reply& reply);
    uint32_t QuietFile(const TrevixClient::ClientCommandStruct& command, Reply& reply);
    uint32_t OpenClip(const TrevixClient::ClientCommandStruct& command, Reply& reply, bool withOptions);
    uint32_t SaveLook(const TrevixClient::ClientCommandStruct& command, Reply& reply);
    uint32_t ReadAudio(const TrevixClient::ClientCommandStruct& command, Reply& reply);
    uint32_t Limits(Reply& reply);
    uint32_t TimecodeText(const TrevixClient::ClientCommandStruct& command, Reply& reply);
    uint32_t PickWhiteBalance(const TrevixClient::ClientCommandStruct& command, Reply& reply);

    Channel& channel_;
    FaultPlan faults_;
    ReplyMemory memory_;
    std::unique_ptr<D3UZIR::Clip> clip_;
    std::string clipPath_;
    int64_t clipFileId_ = 0;
};

}  // namespace TrevixServer
