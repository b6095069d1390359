#pragma once
// The reply memory the server writes and the client maps: created exclusively in the connection's folder on
// the first reply, at least the fixed reply size, grown when a reply needs more, never shrunk.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Channel.h"

namespace TrevixServer {

class ReplyMemory {
public:
    ReplyMemory(int folder, std::string name, uint64_t minimumSize);
    ReplyMemory(const ReplyMemory&) = delete;
    ReplyMemory& operator=(const ReplyMemory&) = delete;
    ~ReplyMemory();

    // Makes at least `bytes` writable (space reserved, so that writing never faults); false when the object
    // cannot be created or grown.
    bool Reserve(uint64_t bytes);
    // Cuts the object to `bytes` (a fault of the test build); the next Reserve grows it again.
    void Truncate(uint64_t bytes);
    uint8_t* Data() const { return data_; }
    uint64_t Size() const { return size_; }
    int Fd() const { return fd_.Get(); }

private:
    int folder_;
    std::string name_;
    uint64_t minimum_;
    Descriptor fd_;
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace TrevixServer
