/*
 * Copies a file into an open folder with progress reports, and provides a File object for plain
 * reading or writing. Open and Create check their arguments, close what the object held, open
 * without blocking and make sure a regular file was reached before the object takes the
 * descriptor. Read and Write require the matching access and loop until the full count is moved or
 * they must stop. Close flushes written data before it reports success.
 */
#include "KLN/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "NativePath.h"

namespace KLN {

using moxcore::utility::UTF16String;

namespace {

using detail::ToNative;

constexpr size_t kChunk = 1 << 20;

// A descriptor closed at the end of its scope.
struct Descriptor {
    // -1 means nothing to close; code that passes the descriptor on sets it to -1 so that the
    // destructor leaves it open.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

uint32_t CreateError(int error) {
    switch (error) {
    case EEXIST: return File::kFileErrorExists;
    case EACCES:
    case EPERM:
    case EROFS: return File::kFileErrorPermission;
    default: return File::kFileErrorWriteFailed;
    }
}

// write may take fewer bytes than offered, hence the loop. A result of zero counts as failure,
// since retrying it could go on forever.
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

// The target must not exist yet. Once it has been created, every error or cancellation goes
// through `failed`, which removes the partial copy.
uint32_t File::CopyWithProgress(const UTF16String& source, const Directory& folder, const UTF16String& name,
                                ProgressFunction progress, void* context) {
    std::string from;
    std::string to;
    if (!ToNative(source, from)) return kFileErrorSourceUnreadable;
    // The name must be a single component, otherwise openat could create the file outside
    // `folder`.
    if (!ToNative(name, to) || to == "." || to == ".." || to.find('/') != std::string::npos) {
        return kFileErrorWriteFailed;
    }
    Descriptor in;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
    // refuses it.
    in.fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return kFileErrorSourceUnreadable;

    Descriptor out;
    out.fd = ::openat(folder.GetDescriptor(), to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // `failed` is not used here, because with EEXIST it would delete a file that this call did not
    // create.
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
        // The size was read before copying, so a file that has grown is capped at 1. With full
        // reads, a 3 MiB file reports about 0.33 and 0.67 here; 1.0 is held back until the copy is
        // flushed and closed.
        const float fraction = total == 0 || done >= total ? 1.0f : static_cast<float>(double(done) / double(total));
        if (progress && fraction < 1.0f && !progress(fraction, context)) return failed(kFileErrorCancelled);
    }
    if (::fsync(out.fd) != 0) return failed(kFileErrorWriteFailed);
    const int fd = out.fd;
    // Cleared before close, so that the destructor does not close the number a second time even
    // when close reports an error.
    out.fd = -1;
    if (::close(fd) != 0) return failed(kFileErrorWriteFailed);
    // The final report can still cancel, and then the finished copy is removed too.
    if (progress && !progress(1.0f, context)) return failed(kFileErrorCancelled);
    return kFileNoError;
}

namespace {

// ELOOP comes from a link met under O_NOFOLLOW, EISDIR from opening a folder for writing, and
// ENXIO from a FIFO opened for writing without a reader.
int32_t OpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return File::kErrorNotFound;
    case EEXIST: return File::kErrorExists;
    case EACCES:
    case EPERM:
    case EROFS: return File::kErrorPermission;
    case ELOOP:
    case EISDIR:
    case ENXIO: return File::kErrorNotRegular;
    default: return File::kErrorIO;
    }
}

}  // namespace

File::~File() {
    if (mDescriptor >= 0) ::close(mDescriptor);
}

// Invalid arguments leave `file` as it was; any later failure leaves it closed.
int32_t File::Open(const UTF16String& path, int32_t access, File& file) {
    std::string native;
    if (!ToNative(path, native) || (access != kAccessRead && access != kAccessWrite)) return kErrorInvalid;
    file.Close();
    // Non-blocking, so that opening a FIFO never waits for a writer; refused below.
    const int flags = (access == kAccessRead ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    Descriptor fd;
    fd.fd = ::open(native.c_str(), flags);
    if (fd.fd < 0) return OpenError(errno);
    struct stat info;
    if (::fstat(fd.fd, &info) != 0) return kErrorIO;
    if (!S_ISREG(info.st_mode)) return kErrorNotRegular;
    const int status = ::fcntl(fd.fd, F_GETFL);
    // O_NONBLOCK was needed only for opening, so it is taken off before the object gets the
    // descriptor.
    if (status < 0 || ::fcntl(fd.fd, F_SETFL, status & ~O_NONBLOCK) != 0) return kErrorIO;
    file.mDescriptor = fd.fd;
    file.mAccess = access;
    fd.fd = -1;
    return kOK;
}

// The unnamed parameters have no effect. New files are made with mode 0600, narrowed further by
// the umask.
int32_t File::Create(const UTF16String& path, int32_t access, int32_t, int32_t disposition, int32_t, bool) {
    std::string native;
    if (!ToNative(path, native) || access != kAccessWrite) return kErrorInvalid;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (disposition == kCreateNew) {
        flags |= O_EXCL;
    } else if (disposition != kCreateAlways) {
        return kErrorInvalid;
    }
    Close();
    Descriptor fd;
    fd.fd = ::open(native.c_str(), flags, 0600);
    if (fd.fd < 0) return OpenError(errno);
    struct stat info;
    if (::fstat(fd.fd, &info) != 0) return kErrorIO;
    if (!S_ISREG(info.st_mode)) return kErrorNotRegular;
    // Truncated here rather than by O_TRUNC in the open, so nothing is emptied before it is known
    // to be a regular file.
    if (disposition == kCreateAlways && ::ftruncate(fd.fd, 0) != 0) return OpenError(errno);
    const int status = ::fcntl(fd.fd, F_GETFL);
    if (status < 0 || ::fcntl(fd.fd, F_SETFL, status & ~O_NONBLOCK) != 0) return kErrorIO;
    mDescriptor = fd.fd;
    mAccess = access;
    fd.fd = -1;
    return kOK;
}

// Reaching the end of the file is not an error: asking for 16 bytes with 10 left returns kOK and
// sets `transferred` to 10.
int32_t File::Read(void* buffer, uint32_t size, uint32_t& transferred) {
    transferred = 0;
    if (mDescriptor < 0 || mAccess != kAccessRead || (!buffer && size > 0)) return kErrorInvalid;
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < size) {
        const ssize_t got = ::read(mDescriptor, bytes + transferred, size - transferred);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return kErrorIO;
        if (got == 0) break;
        transferred += static_cast<uint32_t>(got);
    }
    return kOK;
}

// On kErrorIO `transferred` still tells how many bytes were written before the failure.
int32_t File::Write(const void* buffer, uint32_t size, uint32_t& transferred) {
    transferred = 0;
    if (mDescriptor < 0 || mAccess != kAccessWrite || (!buffer && size > 0)) return kErrorInvalid;
    const auto* bytes = static_cast<const char*>(buffer);
    while (transferred < size) {
        const ssize_t written = ::write(mDescriptor, bytes + transferred, size - transferred);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return kErrorIO;
        transferred += static_cast<uint32_t>(written);
    }
    return kOK;
}

// -1 stands for a closed object as well as a failed fstat, which keeps both apart from an empty
// file's 0.
int64_t File::SizeOnDisk() const {
    struct stat info;
    if (mDescriptor < 0 || ::fstat(mDescriptor, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

int32_t File::Close() {
    if (mDescriptor < 0) return kOK;
    const int fd = mDescriptor;
    const bool writing = mAccess == kAccessWrite;
    // The object is reset before the system calls, so it counts as closed even if they fail, and a
    // second Close returns kOK.
    mDescriptor = -1;
    mAccess = 0;
    const bool synced = !writing || ::fsync(fd) == 0;
    // Runs even when the flush failed, so the descriptor is not leaked.
    const bool closed = ::close(fd) == 0;
    return synced && closed ? kOK : kErrorIO;
}

}  // namespace KLN
