/*
 * Runs the server's end of a connection built from two FIFOs and a command file in a private
 * folder. OpenFolder has to succeed first, because everything else is opened relative to its
 * descriptor; the request pipe follows, and OpenAnswerPipe then puts both pipes into blocking
 * mode. Four bytes on the request pipe announce a command, ReadCommand copies its record from the
 * file, and Answer writes four bytes back.
 */
#include "Channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace TrevixServer {

namespace {

constexpr char kDoorbell[4] = {'l', 'c', 'S', 'P'};
constexpr char kAnswer[4] = {'T', 'r', 'v', 'x'};

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A write may take only part of the bytes or be interrupted by a signal, so it is repeated until
// all are out.
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SetBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A FIFO that is ours, opened without following links.
bool IsOwnFifo(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its dead
    // number.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) close(fd_);
}

// Passes ownership to the caller: with -1 left behind, the destructor closes nothing.
int Descriptor::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Channel::Channel(const ServerArgs& args) : args_(args) {}

bool Channel::OpenFolder() {
    folder_ = Descriptor(open(args_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.Valid()) return false;
    struct stat st {};
    // The mask 077 covers group and others, so a folder of mode 0700 passes and one of 0750 is
    // refused.
    return fstat(folder_.Get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool Channel::OpenRequestPipe() {
    // A reader opens at once; the client's writer follows.
    request_ = Descriptor(
        openat(folder_.Get(), BaseName(args_.requestPipe).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return request_.Valid() && IsOwnFifo(request_.Get());
}

bool Channel::OpenAnswerPipe(Clock::time_point deadline) {
    const std::string name = BaseName(args_.answerPipe);
    for (;;) {
        answer_ = Descriptor(openat(folder_.Get(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (answer_.Valid()) break;
        // A non-blocking open for writing fails with ENXIO as long as the FIFO has no reader, so
        // that error means "not yet" and is retried every 2 ms. The deadline is checked after the
        // attempt, so even an expired one allows a single try.
        if (errno != ENXIO && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The client opens its reader of the answer pipe only after its writer of the request pipe, so from here
    // on a read that finds no writer means the client has gone.
    return IsOwnFifo(answer_.Get()) && SetBlocking(answer_.Get()) && SetBlocking(request_.Get());
}

bool Channel::Greet(size_t size) { return WriteAll(answer_.Get(), kAnswer, size < 4 ? size : 4); }

Channel::Doorbell Channel::WaitForDoorbell() {
    char bytes[4];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = read(request_.Get(), bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        // The end of the pipe is an orderly close only between doorbells; after one to three bytes
        // it counts as Broken.
        if (n == 0 && got == 0) return Doorbell::EndOfFile;
        if (n <= 0) return Doorbell::Broken;
        got += static_cast<size_t>(n);
    }
    return std::memcmp(bytes, kDoorbell, sizeof bytes) == 0 ? Doorbell::Command : Doorbell::Broken;
}

bool Channel::Answer() { return WriteAll(answer_.Get(), kAnswer, sizeof kAnswer); }

bool Channel::ReadCommand(void* record, size_t size) {
    const std::string name = CommandMemoryName(args_.clientPid, args_.serverId);
    Descriptor memory(openat(folder_.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!memory.Valid()) return false;
    struct stat st {};
    // The checks are made on the open descriptor, so they hold for the very file that is read
    // below, even if its name is replaced meanwhile.
    if (fstat(memory.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        static_cast<uint64_t>(st.st_size) != size) {
        return false;
    }
    auto* out = static_cast<char*>(record);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(memory.Get(), out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes here mean the file has shrunk since the size check, and the record would be
        // incomplete.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Channel::RemoveNames() {
    if (!folder_.Valid()) return;
    for (const std::string& name :
         {BaseName(args_.requestPipe), BaseName(args_.answerPipe), CommandMemoryName(args_.clientPid, args_.serverId),
          ReplyMemoryName(args_.clientPid, args_.serverId)}) {
        // Results are ignored because some names may already be gone. The rmdir below removes the
        // folder only if it is empty.
        unlinkat(folder_.Get(), name.c_str(), 0);
    }
    rmdir(args_.folder.c_str());
}

}  // namespace TrevixServer
