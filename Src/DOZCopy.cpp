/*
 * Copies a clip, with the numbered files that belong to it, into a folder, and proposes a
 * destination for such a copy. ImporterQueryDestinationPath builds a unique folder name from the
 * source's folder and returns the full path in a block from the host's allocator; ImporterCopyFile
 * creates the destination's folder and copies the files one after another, reporting progress in
 * thousandths. Both first pass the host's paths through CheckedCopyPath. CopyDestination undoes an
 * unfinished copy when it goes out of scope, unless Keep was called.
 */
#include "DOZCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "DOZImport.h"
#include "KLN/Directory.h"
#include "KLN/File.h"
#include "KLN/PathUtils.h"
#include "color/NumericConvert.h"

namespace {

using moxcore::utility::UTF16String;
namespace PathUtils = KLN::PathUtils;

constexpr size_t kLongestPathBytes = 4096;  // terminator included
constexpr size_t kLongestPathUnits = 1 << 16;

// The numbered files of a clip share their name but its last three characters.
constexpr size_t kSequenceDigits = 3;
// A shorter name would leave nothing after its last three characters are dropped, and an empty
// prefix matches every file in the folder.
constexpr size_t kShortestSequenceName = 4;

bool IsDotComponent(const UTF16String& component) {
    return component.size() == 1 ? component[0] == '.'
                                 : component.size() == 2 && component[0] == '.' && component[1] == '.';
}

// True when a regular file (not a link) is at the path.
bool IsRegularFile(const UTF16String& path) {
    std::string utf8;
    struct stat info;
    // lstat looks at the link itself, where stat would follow it and report the target as a
    // regular file.
    return moxcore::utility::TryUTF16to8(path.data(), path.size(), utf8) && ::lstat(utf8.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

bool StartsWith(const UTF16String& text, const UTF16String& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The source file alone, or every file of its folder whose name without extension begins with the
// source's name less its last three characters.
std::vector<UTF16String> FilesToCopy(const UTF16String& source) {
    const UTF16String name = PathUtils::GetFilePart(source);
    if (name.size() < kShortestSequenceName) return {source};
    // "A001_C002_003" gives the prefix "A001_C002_", which also finds "A001_C002_001". Extensions
    // play no part, so other files with that prefix are copied too.
    const UTF16String prefix = name.substr(0, name.size() - kSequenceDigits);
    const KLN::ObjectPtr<KLN::Directory> folder =
        KLN::Directory::ConstructDirectory(PathUtils::GetDirectoryPart(source));
    std::vector<UTF16String> files;
    // An unreadable folder yields an empty list, which ImporterCopyFile reports as a file error.
    if (!folder) return files;
    for (const UTF16String& path : folder->GetContainedFilePaths()) {
        if (StartsWith(PathUtils::GetFilePart(path), prefix)) files.push_back(path);
    }
    return files;
}

// The folder a copy made: unless the copy is kept, the files copied into it and then the folder go
// again, so a copy that stops leaves no part of the clip behind.
class CopyDestination {
public:
    explicit CopyDestination(UTF16String path) : mPath(std::move(path)) {}
    ~CopyDestination() {
        if (!mKept) Remove();
    }
    CopyDestination(const CopyDestination&) = delete;
    CopyDestination& operator=(const CopyDestination&) = delete;

    bool Open() {
        mFolder = KLN::Directory::ConstructDirectory(mPath);
        return static_cast<bool>(mFolder);
    }
    const KLN::Directory& Folder() const { return *mFolder; }
    // To be called only after a file was copied in full, since Remove deletes exactly the names
    // recorded here.
    void Copied(const UTF16String& name) { mNames.push_back(name); }
    void Keep() { mKept = true; }

private:
    void Remove() {
        std::string native;
        if (mFolder) {
            // The files go first because rmdir removes only an empty folder. They are named
            // relative to the open folder, not by its path, so they are deleted from the folder
            // they were copied into even if the path has since come to mean another one.
            for (const UTF16String& name : mNames) {
                if (moxcore::utility::TryUTF16to8(name.data(), name.size(), native)) {
                    ::unlinkat(mFolder->GetDescriptor(), native.c_str(), 0);
                }
            }
        }
        // If the folder holds anything this copy did not record, rmdir fails and the folder stays.
        if (moxcore::utility::TryUTF16to8(mPath.data(), mPath.size(), native)) ::rmdir(native.c_str());
    }

    UTF16String mPath;
    KLN::ObjectPtr<KLN::Directory> mFolder;
    std::vector<UTF16String> mNames;
    bool mKept = false;
};

// Answer of a copy that stopped with a file error.
int32_t CopyFailure(uint32_t fileError) {
    // Only an unreadable source counts as a read error; every other failure is reported as a write
    // error.
    return fileError == KLN::File::kFileErrorSourceUnreadable ? imCopyFileError : imCopyWriteError;
}

}  // namespace

UTF16String RemoveTrailingSlash(const UTF16String& path) {
    // Drops one separator at most, and turns the root path "/" into an empty one.
    if (!path.empty() && path.back() == PathUtils::kPathSeparator) return path.substr(0, path.size() - 1);
    return path;
}

// Accepts only an absolute path without "." or ".." components and joins repeated separators:
// "/a//b" becomes "/a/b", while the closing slash of "/a/" is kept. out is written only on
// success.
bool CheckedCopyPath(const prUTF16Char* path, UTF16String& out) {
    if (!path) return false;
    size_t length = 0;
    while (path[length] != 0) {
        if (++length > kLongestPathUnits) return false;
    }
    if (length == 0 || path[0] != PathUtils::kPathSeparator) return false;
    std::string utf8;
    // The limit applies to the UTF-8 bytes of the path as given, before separators are joined, and
    // leaves room for a terminator.
    if (!moxcore::utility::TryUTF16to8(path, length, utf8) || utf8.size() >= kLongestPathBytes) return false;
    UTF16String checked;
    UTF16String component;
    // Runs one step past the last unit, so the final component is checked and added as if a
    // separator followed it.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && path[i] != PathUtils::kPathSeparator) {
            component.push_back(path[i]);
            continue;
        }
        if (IsDotComponent(component)) return false;
        checked += component;
        const bool separatorEnds = !checked.empty() && checked.back() == PathUtils::kPathSeparator;
        if (i < length && !separatorEnds) checked.push_back(PathUtils::kPathSeparator);
        component.clear();
    }
    out = checked;
    return true;
}

// Turns the progress within one file into progress over the whole copy. Without a host callback it
// returns true, the same answer as when the callback returns nonzero.
bool MyCopyProgressFunc(float fraction, void* context) {
    const auto* progress = static_cast<const CopyProgressContext*>(context);
    if (!progress || !progress->copyRecord || !progress->copyRecord->progressCallback || progress->fileCount == 0) {
        return true;
    }
    const float files = static_cast<float>(progress->fileCount);
    // With 4 files, 1 of them copied and the next half done, this is (0.5 / 4 + 1 / 4) * 1000 =
    // 375.
    const float overall = (fraction / files + static_cast<float>(progress->copiedCount) / files) * 1000.0f;
    const int32_t done = DUROVAV::TruncToInt<int32_t>(overall);
    return progress->copyRecord->progressCallback(done, 1000, progress->copyRecord->progressCallbackID) != 0;
}

int32_t ImporterQueryDestinationPath(imStdParms* stdParms, intptr_t param1) {
    auto* record = reinterpret_cast<imQueryDestinationPathRec*>(param1);
    UTF16String source;
    UTF16String destination;
    if (!record || !CheckedCopyPath(record->sourcePath, source) ||
        !CheckedCopyPath(record->destinationPath, destination)) {
        return imServerFailure;
    }
    // For a source "/media/A001/A001_001.ext" and a destination "/project/clip.ext" the candidate
    // folder is "/project/A001", and the answer is "/project/A001/A001_001.ext" when that folder
    // name is still free.
    const UTF16String clipFolder = PathUtils::GetFullFilePart(RemoveTrailingSlash(PathUtils::GetDirectoryPart(source)));
    const UTF16String fileName = PathUtils::GetFullFilePart(source);
    // A source directly under the root has no folder to take a name from and is refused.
    if (clipFolder.empty() || IsDotComponent(clipFolder) || fileName.empty()) return imServerFailure;
    const UTF16String candidate = PathUtils::AddTrailingSlash(PathUtils::GetDirectoryPart(destination)) + clipFolder;
    const UTF16String unique = PathUtils::MakeUniqueFilename(candidate);
    if (unique.empty()) return imServerFailure;
    const UTF16String answer = PathUtils::AddTrailingSlash(unique) + fileName;

    const imMemoryFuncs* memory = stdParms && stdParms->suites ? stdParms->suites->memoryFuncs : nullptr;
    // Counts the terminator, and works in 64 bits so that the comparison with UINT32_MAX below
    // sees the true size.
    const uint64_t bytes = (uint64_t(answer.size()) + 1) * sizeof(prUTF16Char);
    if (!memory || !memory->allocateBlock || bytes > UINT32_MAX) return imServerFailure;
    char* block = memory->allocateBlock(static_cast<uint32_t>(bytes));
    if (!block) return imServerFailure;
    auto* out = reinterpret_cast<prUTF16Char*>(block);
    answer.copy(out, answer.size());
    out[answer.size()] = 0;
    // The block is handed over to the host through the record and is not freed here.
    record->outPath = out;
    return imNoErr;
}

int32_t ImporterCopyFile(intptr_t param1) {
    const auto* record = reinterpret_cast<const imCopyFileRec*>(param1);
    UTF16String source;
    UTF16String destination;
    if (!record || !CheckedCopyPath(record->sourcePath, source) ||
        !CheckedCopyPath(record->destinationPath, destination)) {
        return imServerFailure;
    }
    // The source is checked and its files are listed before anything is created, so a missing
    // source leaves no empty folder.
    if (!IsRegularFile(source)) return imCopyFileError;
    const std::vector<UTF16String> files = FilesToCopy(source);
    if (files.empty()) return imCopyFileError;

    const UTF16String folderPath = PathUtils::AddTrailingSlash(PathUtils::GetDirectoryPart(destination));
    if (!KLN::Directory::CreateOnDisk(folderPath, true)) return imCopyWriteError;
    // Set up as soon as the folder exists, so that each failing return from here on triggers the
    // removal.
    CopyDestination made(folderPath);
    if (!made.Open()) return imCopyWriteError;

    CopyProgressContext progress{record, static_cast<uint32_t>(files.size()), 0};
    for (const UTF16String& file : files) {
        const UTF16String name = PathUtils::GetFullFilePart(file);
        const uint32_t result = KLN::File::CopyWithProgress(file, made.Folder(), name, MyCopyProgressFunc, &progress);
        if (result != KLN::File::kFileNoError) return CopyFailure(result);
        made.Copied(name);
        // MyCopyProgressFunc reads this count through the context, so it may rise only after the
        // file is finished; otherwise that file would be counted twice.
        ++progress.copiedCount;
    }
    // Reached only when every file was copied; without it the destructor would delete the finished
    // copy.
    made.Keep();
    return imNoErr;
}
