#pragma once
// One open file and the path it was opened from; the handle can be closed for a while and comes back on demand.

#include "core/PAL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace DUROVAV {

class Buffer;

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool OpenFileForRead(const char* path);
    bool OpenFileForWrite(const char* path);
    // Creates a new file exclusively: an existing file is neither opened nor truncated.
    bool CreateFileForWrite(const char* path);
    void CloseFile();

    // Closes the handle of a file opened for reading and keeps the path and the position.
    void CloseHandleForNow();
    // Reopens a handle closed for now, at the position it had.
    bool ReopenHandle();
    bool IsOpen() const { return handle_ != nullptr; }

    std::uint64_t GetFileSize();
    bool ReadFromFile(Buffer& buffer);
    bool ReadFromFile(Buffer& buffer, std::uint32_t n);
    bool WriteToFile(const Buffer& buffer);
    bool WriteToFile(const Buffer& buffer, std::uint32_t n);
    bool WriteToFile(const void* memory, std::uint32_t n);
    bool SeekFromStart(std::uint64_t n);
    bool SeekFromCurrentPosition(std::uint64_t n);
    bool SeekFromEnd(std::uint64_t n);

    // -1: the folder cannot be read; 1: it holds an entry named *.v3a (any case); 0: none.
    static int FindV3As(const char* folder);

private:
    bool EnsureOpen();
    void Release();

    FileHandle handle_;
    std::optional<std::string> path_;
    std::uint64_t positionWhileClosed_ = 0;
};

}  // namespace DUROVAV
