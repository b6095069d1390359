/*
 * Creates a temporary directory for one connection and works on the names in it through a
 * directory descriptor kept open from the start. Because pipes and memory objects are reached
 * relative to that descriptor, they stay in the same directory even if its path is renamed. Names
 * are noted when they are made or announced, and the destructor removes them before the directory
 * itself.
 */
#include "ConnectionFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace ClientIPC::Internal {

namespace {

// /dev/shm keeps the memory objects in memory; elsewhere the user's temporary folder.
std::string BaseFolder() {
    struct stat st {};
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

std::unique_ptr<ConnectionFolder> ConnectionFolder::Create() {
    // The process id lets a look at the folder tell whose it is; the rest of the name is random.
    std::string path = BaseFolder() + "/trvx-" + std::to_string(getpid()) + "-XXXXXX";
    // Replaces the X's in place, so path holds the real name afterwards.
    if (!mkdtemp(path.data())) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        rmdir(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<ConnectionFolder>(new ConnectionFolder(std::move(path), fd));
}

ConnectionFolder::~ConnectionFolder() {
    // rmdir works only on an empty directory, so a file whose name was not noted would keep the
    // folder alive. Names that were never created or are already gone just fail here.
    for (const std::string& name : names_) unlinkat(fd_, name.c_str(), 0);
    close(fd_);
    rmdir(path_.c_str());
}

void ConnectionFolder::Announce(const std::string& name) {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

bool ConnectionFolder::MakeFifo(const std::string& name) {
    // Noted before the attempt, so cleanup does not depend on how far creation got.
    Announce(name);
    return mkfifoat(fd_, name.c_str(), 0600) == 0;
}

int ConnectionFolder::CreateMemory(const std::string& name, uint64_t size) {
    Announce(name);
    // O_EXCL refuses an existing name instead of reusing its contents.
    const int fd = openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // The size is checked and the space reserved: a short object would fault on the first copy.
    struct stat st {};
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0 ||
        fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectionFolder::OpenMemoryReadOnly(const std::string& name) const {
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectionFolder::OpenFifo(const std::string& name, int flags) const {
    // O_NONBLOCK keeps the open from waiting for the other end; the ENXIO it can cause is what
    // OpenPipes retries on.
    const int fd = openat(fd_, name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        close(fd);
        // Sets a definite error, since errno could hold a leftover ENXIO and make OpenPipes try
        // again.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

void ConnectionFolder::Unlink(const std::string& name) const { unlinkat(fd_, name.c_str(), 0); }

}  // namespace ClientIPC::Internal
