#pragma once
// A launched clip server as the client watches it: whether it lives, waits on its pipes that end when it
// exits, and its end (asked to go, killed, always reaped).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ClientIPC::Internal {

using Clock = std::chrono::steady_clock;

class ServerProcess {
public:
    explicit ServerProcess(pid_t pid);
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // Kills and reaps a server still running.
    ~ServerProcess();

    pid_t Pid() const { return pid_; }
    bool Alive();

    enum class Wait { Ready, Exited, TimedOut, Failed };
    // Waits until `fd` has the events (or hangs up), the server exits or the deadline passes. Data that the
    // server left in a pipe before it exited still counts as ready.
    Wait WaitFor(int fd, short events, Clock::time_point deadline);
    // Sleeps a little, or less when the server exits; false when it has exited or the deadline passed.
    bool Pause(Clock::time_point deadline);

    // Waits for the server to exit until the deadline, then kills it; reaps it either way.
    void End(Clock::time_point deadline);
    void Kill() { End(Clock::time_point::min()); }

private:
    bool Reap(bool block);
    void Signal(int signal);

    pid_t pid_;
    int pidfd_ = -1;
    bool reaped_ = false;
};

// Reads exactly `size` bytes from a non-blocking pipe (interrupted reads retried); false at end of file,
// on an error, when the server exits without them or at the deadline.
bool ReadExactly(int fd, void* bytes, size_t size, ServerProcess& server, Clock::time_point deadline);
// Writes all bytes to a non-blocking descriptor, waiting for room until the deadline.
bool WriteAll(int fd, const void* bytes, size_t size, ServerProcess& server, Clock::time_point deadline);

}  // namespace ClientIPC::Internal
