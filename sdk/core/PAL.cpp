/*
 * Wraps stdio streams, a few POSIX calls and aligned allocation behind static functions that
 * report failure by null, false or 0 and do not throw on a failed system call. An open function
 * hands out an owning handle, the read, write and seek functions borrow it as a raw pointer, and
 * it is closed by CloseFile or by its destructor. The position belongs to the stream, so every
 * user of one handle shares it.
 */
#include "core/PAL.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace DUROVAV {

namespace {

constexpr std::size_t kReadBufferSize = 32768;
constexpr std::size_t kStorageAlignment = 4096;

bool Usable(FileHandleStr* handle) { return handle != nullptr && handle->stream != nullptr; }

// off_t is signed, so a larger value would turn negative in the cast and seek the wrong way.
bool FitsOffT(std::uint64_t n) { return n <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()); }

}  // namespace

FileHandleStr::~FileHandleStr() {
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

FileHandle PAL::OpenFileForRead(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    auto handle = std::make_unique<FileHandleStr>();
    handle->stream = std::fopen(path, "rbe");  // "e": not inherited by child processes
    if (handle->stream == nullptr) {
        return nullptr;
    }
    // setvbuf has to come before any other operation on the stream; with a null buffer the library
    // allocates the storage itself.
    std::setvbuf(handle->stream, nullptr, _IOFBF, kReadBufferSize);
    return handle;
}

FileHandle PAL::OpenFileForWrite(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    auto handle = std::make_unique<FileHandleStr>();
    handle->stream = std::fopen(path, "wbe");
    if (handle->stream == nullptr) {
        return nullptr;
    }
    return handle;
}

FileHandle PAL::CreateFileForWrite(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    // O_EXCL makes the existence test and the creation one step, so no other process can create
    // the file in between.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    auto handle = std::make_unique<FileHandleStr>();
    handle->stream = ::fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds; on failure it is still open and must
    // be closed here.
    if (handle->stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return handle;
}

bool PAL::CloseFile(FileHandle handle) {
    if (!Usable(handle.get())) {
        return false;
    }
    std::fclose(handle->stream);
    // Cleared so that the handle's destructor, which runs when this call ends, does not close the
    // stream a second time.
    handle->stream = nullptr;
    return true;
}

bool PAL::PathExists(const char* path) {
    struct stat info {};
    return path != nullptr && ::lstat(path, &info) == 0;
}

bool PAL::GetPosition(FileHandleStr* handle, std::uint64_t& position) {
    if (!Usable(handle)) {
        return false;
    }
    const off_t at = ::ftello(handle->stream);
    if (at < 0) {
        return false;
    }
    position = static_cast<std::uint64_t>(at);
    return true;
}

// Measures by seeking to the end and then back to the remembered position. A result of 0 can mean
// an empty file or a failure.
std::uint64_t PAL::GetFileSize(FileHandleStr* handle) {
    std::uint64_t remembered = 0;
    if (!GetPosition(handle, remembered)) {
        return 0;
    }
    if (::fseeko(handle->stream, 0, SEEK_END) != 0) {
        return 0;
    }
    std::uint64_t size = 0;
    const bool known = GetPosition(handle, size);
    ::fseeko(handle->stream, static_cast<off_t>(remembered), SEEK_SET);
    return known ? size : 0;
}

bool PAL::SeekFromStart(FileHandleStr* handle, std::uint64_t n) {
    return Usable(handle) && FitsOffT(n) && ::fseeko(handle->stream, static_cast<off_t>(n), SEEK_SET) == 0;
}

// n counts backwards from the end: 16 lands 16 bytes before it.
bool PAL::SeekFromEnd(FileHandleStr* handle, std::uint64_t n) {
    return Usable(handle) && FitsOffT(n) && ::fseeko(handle->stream, -static_cast<off_t>(n), SEEK_END) == 0;
}

bool PAL::SeekFromCurrentPosition(FileHandleStr* handle, std::uint64_t n) {
    return Usable(handle) && FitsOffT(n) && ::fseeko(handle->stream, static_cast<off_t>(n), SEEK_CUR) == 0;
}

// A short read answers false, but the bytes that did arrive are in memory and the position has
// moved.
bool PAL::ReadBytes(FileHandleStr* handle, void* memory, std::uint32_t n) {
    if (!Usable(handle) || (memory == nullptr && n != 0)) {
        return false;
    }
    return std::fread(memory, 1, n, handle->stream) == n;
}

bool PAL::WriteBytes(FileHandleStr* handle, const void* memory, std::uint32_t n) {
    if (!Usable(handle) || (memory == nullptr && n != 0)) {
        return false;
    }
    return std::fwrite(memory, 1, n, handle->stream) == n;
}

std::uint32_t PAL::GetNumberOfProcessors() {
    // sysconf gives -1 when the count is unknown; callers then get 1, never 0.
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0) {
        return 1;
    }
    return count > static_cast<long>(std::numeric_limits<std::uint32_t>::max())
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(count);
}

void* PAL::AllocateAligned(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    void* memory = nullptr;
    // Failure is told by the return value, not by errno. The storage must go back through
    // FreeAligned.
    if (::posix_memalign(&memory, kStorageAlignment, size) != 0) {
        return nullptr;
    }
    return memory;
}

void PAL::FreeAligned(void* memory) { std::free(memory); }

}  // namespace DUROVAV
