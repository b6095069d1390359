#pragma once
// The private folder of one server connection (mode 0700, in /dev/shm when there is one): both pipes and both
// memory objects live in it under the protocol's names, created exclusively and private to the user.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ClientIPC::Internal {

class ConnectionFolder {
public:
    // A new folder with an unguessable name; null when none can be made.
    static std::unique_ptr<ConnectionFolder> Create();
    ConnectionFolder(const ConnectionFolder&) = delete;
    ConnectionFolder& operator=(const ConnectionFolder&) = delete;
    // Removes every name made or announced here, then the folder.
    ~ConnectionFolder();

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

    bool MakeFifo(const std::string& name);
    // A new read-write object of exactly `size` bytes with its space reserved; -1 on failure.
    int CreateMemory(const std::string& name, uint64_t size);
    // An existing regular object of this user's, read-only; -1 when there is none.
    int OpenMemoryReadOnly(const std::string& name) const;
    // Opens a pipe end without following links (flags: O_RDONLY or O_WRONLY, non-blocking); -1 and errno.
    int OpenFifo(const std::string& name, int flags) const;

    // A name the other side creates here, removed with the folder.
    void Announce(const std::string& name);
    void Unlink(const std::string& name) const;

private:
    ConnectionFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
    std::vector<std::string> names_;
};

}  // namespace ClientIPC::Internal
