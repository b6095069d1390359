#pragma once
// Platform layer: stdio files with 64-bit positions, and the processor count.

#include <cstdint>
#include <cstdio>
#include <memory>

namespace DUROVAV {

struct FileHandleStr {
    std::FILE* stream = nullptr;

    FileHandleStr() = default;
    FileHandleStr(const FileHandleStr&) = delete;
    FileHandleStr& operator=(const FileHandleStr&) = delete;
    ~FileHandleStr();
};

using FileHandle = std::unique_ptr<FileHandleStr>;

class PAL {
public:
    // Opened with a fully buffered 32768-byte stdio buffer; null when the open fails.
    static FileHandle OpenFileForRead(const char* path);
    static FileHandle OpenFileForWrite(const char* path);
    // Creates the file exclusively (fails when it exists), private to the user.
    static FileHandle CreateFileForWrite(const char* path);
    static bool CloseFile(FileHandle handle);
    // True when anything (a file, a folder, a dangling link) is at the path.
    static bool PathExists(const char* path);

    static std::uint64_t GetFileSize(FileHandleStr* handle);
    static bool GetPosition(FileHandleStr* handle, std::uint64_t& position);
    static bool SeekFromStart(FileHandleStr* handle, std::uint64_t n);
    static bool SeekFromEnd(FileHandleStr* handle, std::uint64_t n);
    static bool SeekFromCurrentPosition(FileHandleStr* handle, std::uint64_t n);
    static bool ReadBytes(FileHandleStr* handle, void* memory, std::uint32_t n);
    static bool WriteBytes(FileHandleStr* handle, const void* memory, std::uint32_t n);

    static std::uint32_t GetNumberOfProcessors();

    // 4096-byte aligned storage; null on failure.
    static void* AllocateAligned(std::size_t size);
    static void FreeAligned(void* memory);
};

}  // namespace DUROVAV
