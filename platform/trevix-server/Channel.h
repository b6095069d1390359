#pragma once
// The server's side of one connection: the private folder, the two pipes and the command memory the client
// writes. The request pipe is opened for reading first and the answer pipe for writing second.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ServerArgs.h"

namespace TrevixServer {

using Clock = std::chrono::steady_clock;

// An open descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

class Channel {
public:
    explicit Channel(const ServerArgs& args);

    // The folder must be a real folder of this user's (not a link).
    bool OpenFolder();
    // Waits until the deadline at the most for the client's end of each pipe.
    bool OpenRequestPipe();
    bool OpenAnswerPipe(Clock::time_point deadline);

    // Writes `size` bytes of the greeting (four, unless a test asks for fewer).
    bool Greet(size_t size);
    enum class Doorbell { Command, EndOfFile, Broken };
    Doorbell WaitForDoorbell();
    bool Answer();

    // Copies the command record the client wrote; false when its memory is missing or not the record's size.
    bool ReadCommand(void* record, size_t size);

    int FolderDescriptor() const { return folder_.Get(); }
    const ServerArgs& Args() const { return args_; }

    // Removes the connection's names (pipes, both memory objects) and the folder, as far as they are left.
    void RemoveNames();

private:
    ServerArgs args_;
    Descriptor folder_;
    Descriptor request_;
    Descriptor answer_;
};

}  // namespace TrevixServer
