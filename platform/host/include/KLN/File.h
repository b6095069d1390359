#pragma once
// Files of the foundation library: opened, created, read and written, and copied with progress.

#include <cstdint>

#include "FrameworkExport.h"
#include "KLN/Directory.h"
#include "moxcore/utility/Strings.h"

namespace KLN {

class FRAMEWORK_API File {
public:
    // File errors of the foundation library.
    enum FileError : uint32_t {
        kFileNoError = 0,
        kFileErrorSourceUnreadable = 0xA00F0002u,  // missing, not a regular file, or unreadable
        kFileErrorExists = 0xA00F0003u,            // something is already at the destination
        kFileErrorWriteFailed = 0xA00F0004u,
        kFileErrorPermission = 0xA00F0005u,
        kFileErrorCancelled = 0xA00F0007u,  // the progress function answered false
    };

    enum Access : int32_t { kAccessRead = 1, kAccessWrite = 2 };
    // Creation dispositions: a new file only, or a new file or an existing one emptied.
    enum Disposition : int32_t { kCreateNew = 1, kCreateAlways = 2 };
    // Results of Create, Open, Read and Write: 0, or one of these.
    enum Result : int32_t {
        kOK = 0,
        kErrorNotFound = -1,
        kErrorExists = -2,
        kErrorPermission = -3,
        kErrorNotRegular = -4,  // a folder, a link (Create), a FIFO, a device ...
        kErrorIO = -5,
        kErrorInvalid = -6,  // a bad path, access or disposition, or a file not open for that
    };

    // Told the fraction of the file copied so far (0 first, 1 last); false cancels the copy.
    using ProgressFunction = bool (*)(float fraction, void* context);

    // Copies the regular file at source (a link there is not followed) into a new file `name` of the
    // folder: made exclusively, 0600, relative to the folder's descriptor; `name` is a single
    // component. Answers kFileNoError or a FileError; a copy that fails or is cancelled after the new
    // file was made removes it.
    static uint32_t CopyWithProgress(const moxcore::utility::UTF16String& source, const Directory& folder,
                                     const moxcore::utility::UTF16String& name, ProgressFunction progress,
                                     void* context);

    // Opens an existing regular file into `file` (access 1 read, 2 write): the open never waits (a
    // FIFO, a device or a folder at the path is refused) and a link is followed.
    static int32_t Open(const moxcore::utility::UTF16String& path, int32_t access, File& file);

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Creates the file and opens it for writing (access 2), 0600; a link at the path is not
    // followed. The share mode, the attributes and the flag are accepted and change nothing here.
    int32_t Create(const moxcore::utility::UTF16String& path, int32_t access, int32_t shareMode, int32_t disposition,
                   int32_t attributes, bool flag);
    // Reads up to size bytes; transferred is what was read (short at the end of the file).
    int32_t Read(void* buffer, uint32_t size, uint32_t& transferred);
    // Writes size bytes; transferred is what was written.
    int32_t Write(const void* buffer, uint32_t size, uint32_t& transferred);
    // The file's size in bytes; -1 when it is not open.
    int64_t SizeOnDisk() const;
    // Flushes and closes; kErrorIO when what was written did not reach the disk.
    int32_t Close();
    bool IsOpen() const { return mDescriptor >= 0; }

private:
    int mDescriptor = -1;
    int32_t mAccess = 0;
};

}  // namespace KLN
