/*
 * Watches one child process through a process descriptor where the kernel offers one, and by
 * polling waitpid in short slices where it does not. The waits, the signals and the end all depend
 * on reaped_: once it is set, the process id may belong to someone else and is neither waited for
 * nor signalled again. The pipe helpers at the end go through WaitFor, so a dead server or a
 * passed deadline ends them. Nothing here locks, so one object belongs to one thread at a time.
 */
#include "ServerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ClientIPC::Internal {

namespace {

constexpr int kPauseMs = 2;
constexpr int kSliceMs = 20;  // how often a wait without a process descriptor looks at the server

int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Rounds up, so 0.3 ms left gives 1 and not a busy loop of zero waits. The early return also keeps
// Clock::time_point::min(), which Kill passes, out of the subtraction, where it would overflow.
int RemainingMs(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (deadline <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

}  // namespace

// An id of 0 or below counts as already reaped, because waitpid and kill would take it for a group
// of processes.
ServerProcess::ServerProcess(pid_t pid) : pid_(pid), pidfd_(pid > 0 ? PidFdOpen(pid) : -1) {
    // No descriptor (an old kernel): the waits look at the process in slices instead.
    if (pid <= 0) reaped_ = true;
}

ServerProcess::~ServerProcess() {
    // End still polls and signals through the descriptor, so it is closed afterwards.
    Kill();
    if (pidfd_ >= 0) close(pidfd_);
}

bool ServerProcess::Reap(bool block) {
    if (reaped_) return true;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as reaped. With
        // WNOHANG a running server gives 0 and so false.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// Also reaps a server that has exited, so a false answer leaves no zombie. A failed poll falls
// through to waitpid, which decides.
bool ServerProcess::Alive() {
    if (reaped_) return false;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return true;
    }
    return !Reap(false);
}

void ServerProcess::Signal(int signal) {
    if (reaped_) return;
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0 && syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0) return;
#endif
    // Not reaped yet, so the id is still this server's.
    kill(pid_, signal);
}

// Looks at the pipe first, then the process, then the deadline, so data wins over an exit and even
// a passed deadline gets one look. Without a descriptor, 50 ms are waited as 20, 20 and 10.
ServerProcess::Wait ServerProcess::WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {pidfd_, POLLIN, 0}};
        const bool watchProcess = pidfd_ >= 0 && !reaped_;
        const int remaining = RemainingMs(deadline);
        const int timeout = watchProcess ? remaining : std::min(remaining, kSliceMs);
        const int n = poll(p, watchProcess ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::Failed;
        // A hang-up or error counts as ready, so that the caller's next read or write meets it.
        if (p[0].revents & (events | POLLHUP | POLLERR)) return Wait::Ready;
        if (p[0].revents & POLLNVAL) return Wait::Failed;
        if (!Alive()) {
            // A last look: what the server wrote before it went is still there to read.
            pollfd last{fd, events, 0};
            if (poll(&last, 1, 0) > 0 && (last.revents & (events | POLLHUP | POLLERR))) return Wait::Ready;
            return Wait::Exited;
        }
        if (RemainingMs(deadline) == 0) return Wait::TimedOut;
    }
}

bool ServerProcess::Pause(Clock::time_point deadline) {
    const int timeout = std::min(RemainingMs(deadline), kPauseMs);
    if (pidfd_ >= 0 && !reaped_) {
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, timeout) < 0 && errno != EINTR) return false;
    } else {
        usleep(static_cast<useconds_t>(timeout) * 1000);
    }
    return Alive() && RemainingMs(deadline) > 0;
}

// Sends no request to stop; the caller must have made it. A server that goes in time is reaped by
// Alive in the loop and gets no signal.
void ServerProcess::End(Clock::time_point deadline) {
    if (reaped_) return;
    while (Alive() && RemainingMs(deadline) > 0) {
        pollfd p{pidfd_, POLLIN, 0};
        const int timeout = pidfd_ >= 0 ? RemainingMs(deadline) : std::min(RemainingMs(deadline), kSliceMs);
        if (pidfd_ >= 0) {
            if (poll(&p, 1, timeout) < 0 && errno != EINTR) break;
        } else {
            usleep(static_cast<useconds_t>(timeout) * 1000);
        }
    }
    if (!reaped_ && !Reap(false)) {
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
        Signal(SIGKILL);
        Reap(true);
    }
}

bool ReadExactly(int fd, void* bytes, size_t size, ServerProcess& server, Clock::time_point deadline) {
    auto* out = static_cast<char*>(bytes);
    size_t got = 0;
    while (got < size) {
        // A pipe whose writer has not opened yet reads as at its end: wait until there is something first.
        if (server.WaitFor(fd, POLLIN, deadline) != ServerProcess::Wait::Ready) return false;
        // May return less than asked: 12 bytes can come as 5 and then 7. On failure, the bytes
        // already taken are gone from the pipe.
        const ssize_t n = read(fd, out + got, size - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    }
    return true;
}

bool WriteAll(int fd, const void* bytes, size_t size, ServerProcess& server, Clock::time_point deadline) {
    const auto* in = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        // Tries before it waits, so the deadline matters only once the pipe is full.
        const ssize_t n = write(fd, in + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (server.WaitFor(fd, POLLOUT, deadline) != ServerProcess::Wait::Ready) return false;
    }
    return true;
}

}  // namespace ClientIPC::Internal
