/*
 * Wraps one platform file handle that can be given up for a while and regained at the same
 * position. CloseHandleForNow saves the position, and the next size, read, write or seek call
 * reopens the file through EnsureOpen. This works only for files opened for reading, because only
 * they keep their path. The folder search at the end is independent of any open file.
 */
#include "core/File.h"

#include "core/Buffer.h"

#include <cstring>
#include <dirent.h>

namespace DUROVAV {

File::~File() { Release(); }

// Also forgets the path and the saved position, so after CloseFile no later call can reopen the
// file by itself.
void File::Release() {
    if (handle_ != nullptr) {
        PAL::CloseFile(std::move(handle_));
    }
    handle_.reset();
    path_.reset();
    positionWhileClosed_ = 0;
}

bool File::OpenFileForRead(const char* path) {
    Release();
    if (path == nullptr) {
        return false;
    }
    // The path is kept even when opening fails, so a later read or seek tries to open the file
    // again.
    path_ = std::string(path);
    handle_ = PAL::OpenFileForRead(path);
    return handle_ != nullptr;
}

bool File::OpenFileForWrite(const char* path) {
    Release();
    // No path is stored for writing. CloseHandleForNow therefore leaves such a handle open, as
    // ReopenHandle could only bring it back for reading.
    handle_ = PAL::OpenFileForWrite(path);
    return handle_ != nullptr;
}

bool File::CreateFileForWrite(const char* path) {
    Release();
    handle_ = PAL::CreateFileForWrite(path);
    return handle_ != nullptr;
}

void File::CloseFile() { Release(); }

void File::CloseHandleForNow() {
    if (handle_ == nullptr || !path_) {
        return;
    }
    std::uint64_t position = 0;
    // If the position cannot be read, the file resumes from its start.
    positionWhileClosed_ = PAL::GetPosition(handle_.get(), position) ? position : 0;
    PAL::CloseFile(std::move(handle_));
    handle_.reset();
}

bool File::ReopenHandle() {
    if (handle_ != nullptr) {
        return true;
    }
    if (!path_) {
        return false;
    }
    // The new handle stays local until the seek has succeeded. On failure the object remains
    // closed with its saved position, and a later call can try again.
    FileHandle reopened = PAL::OpenFileForRead(path_->c_str());
    if (reopened == nullptr) {
        return false;
    }
    if (positionWhileClosed_ != 0 && !PAL::SeekFromStart(reopened.get(), positionWhileClosed_)) {
        PAL::CloseFile(std::move(reopened));
        return false;
    }
    handle_ = std::move(reopened);
    positionWhileClosed_ = 0;
    return true;
}

bool File::EnsureOpen() { return ReopenHandle(); }

// 0 means either an empty file or one that could not be opened.
std::uint64_t File::GetFileSize() { return EnsureOpen() ? PAL::GetFileSize(handle_.get()) : 0; }

bool File::ReadFromFile(Buffer& buffer) { return ReadFromFile(buffer, buffer.GetBufferSize()); }

bool File::ReadFromFile(Buffer& buffer, std::uint32_t n) {
    // Asking for more than the buffer's size is refused before anything is read, rather than cut
    // down to fit.
    if (!EnsureOpen() || n > buffer.GetBufferSize()) {
        return false;
    }
    return PAL::ReadBytes(handle_.get(), buffer.GetDataPointer(), n);
}

bool File::WriteToFile(const Buffer& buffer) { return WriteToFile(buffer, buffer.GetBufferSize()); }

bool File::WriteToFile(const Buffer& buffer, std::uint32_t n) {
    if (n > buffer.GetBufferSize()) {
        return false;
    }
    return WriteToFile(buffer.GetDataPointer(), n);
}

bool File::WriteToFile(const void* memory, std::uint32_t n) {
    if (!EnsureOpen()) {
        return false;
    }
    return PAL::WriteBytes(handle_.get(), memory, n);
}

bool File::SeekFromStart(std::uint64_t n) { return EnsureOpen() && PAL::SeekFromStart(handle_.get(), n); }

bool File::SeekFromCurrentPosition(std::uint64_t n) {
    return EnsureOpen() && PAL::SeekFromCurrentPosition(handle_.get(), n);
}

bool File::SeekFromEnd(std::uint64_t n) { return EnsureOpen() && PAL::SeekFromEnd(handle_.get(), n); }

namespace {

// Compares the last four characters, with either case for the letters: "clip.v3a" and ".V3A"
// match, while "x.v3" does not.
bool IsV3AName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 4) {
        return false;
    }
    const char* tail = name + length - 4;
    return tail[0] == '.' && (tail[1] == 'V' || tail[1] == 'v') && tail[2] == '3' && (tail[3] == 'A' || tail[3] == 'a');
}

}  // namespace

// Answers -1 for a null or unreadable folder, 1 when a name matches and 0 when none does. Only
// names directly in the folder are tested, not what kind of entry they belong to.
int File::FindV3As(const char* folder) {
    if (folder == nullptr) {
        return -1;
    }
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    int found = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsV3AName(entry->d_name)) {
            // The first match settles the answer, so the result is not a count.
            found = 1;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace DUROVAV
