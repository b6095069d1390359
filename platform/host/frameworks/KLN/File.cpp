#include "KLN/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace KLN::File {

using moxcore::utility::UTF16String;

namespace {

constexpr size_t kChunk = 1 << 20;

bool ToNative(const UTF16String& path, std::string& utf8) {
    if (path.empty() || !moxcore::utility::TryUTF16to8(path.data(), path.size(), utf8)) return false;
    return utf8.find('\0') == std::string::npos;
}

// A descriptor closed at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

uint32_t CreateError(int error) {
    switch (error) {
        case EEXIST: return kFileErrorExists;
        case EACCES:
        case EPERM:
        case EROFS: return kFileErrorPermission;
        default: return kFileErrorWriteFailed;
    }
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

uint32_t CopyWithProgress(const UTF16String& source, const Directory& folder, const UTF16String& name,
                          ProgressFunction progress, void* context) {
    std::string from;
    std::string to;
    if (!ToNative(source, from)) return kFileErrorSourceUnreadable;
    if (!ToNative(name, to) || to == "." || to == ".." || to.find('/') != std::string::npos) {
        return kFileErrorWriteFailed;
    }
    Descriptor in;
    in.fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return kFileErrorSourceUnreadable;

    Descriptor out;
    out.fd = ::openat(folder.GetDescriptor(), to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) return CreateError(errno);
    const auto failed = [&](uint32_t error) {
        ::unlinkat(folder.GetDescriptor(), to.c_str(), 0);
        return error;
    };

    const uint64_t total = static_cast<uint64_t>(info.st_size);
    uint64_t done = 0;
    std::vector<char> buffer(kChunk);
    if (progress && !progress(0.0f, context)) return failed(kFileErrorCancelled);
    while (true) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(kFileErrorSourceUnreadable);
        if (got == 0) break;
        if (!WriteAll(out.fd, buffer.data(), static_cast<size_t>(got))) return failed(kFileErrorWriteFailed);
        done += static_cast<uint64_t>(got);
        const float fraction = total == 0 || done >= total ? 1.0f : static_cast<float>(double(done) / double(total));
        if (progress && fraction < 1.0f && !progress(fraction, context)) return failed(kFileErrorCancelled);
    }
    if (::fsync(out.fd) != 0) return failed(kFileErrorWriteFailed);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return failed(kFileErrorWriteFailed);
    if (progress && !progress(1.0f, context)) return failed(kFileErrorCancelled);
    return kFileNoError;
}

}  // namespace KLN::File
