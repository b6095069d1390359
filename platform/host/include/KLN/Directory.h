#pragma once
// Folders of the foundation library: made on disk, opened, and listed.

#include <string>
#include <vector>

#include "FrameworkExport.h"
#include "KLN/ObjectPtr.h"
#include "moxcore/utility/Strings.h"

namespace KLN {

// An open folder. Files are made inside it through its descriptor, so a folder renamed or replaced
// after it was opened is never written through its old path.
class FRAMEWORK_API Directory {
public:
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Makes the folder, 0700: true only when this call made it (an existing folder, or a link or a
    // file at its place, answers false). With createParents, missing folders above it are made too
    // (0700); existing ones are used as they are.
    static bool CreateOnDisk(const moxcore::utility::UTF16String& path, bool createParents);

    // Whether a folder is at the path (a link to one counts).
    static bool IsDirectory(const moxcore::utility::UTF16String& path);

    // Opens an existing folder; null when there is none at the path, or a link is at its place.
    static ObjectPtr<Directory> ConstructDirectory(const moxcore::utility::UTF16String& path);

    // The paths of the folder's own regular files, in the order the listing gives them: links,
    // folders and other kinds are skipped, nothing below is visited.
    std::vector<moxcore::utility::UTF16String> GetContainedFilePaths() const;

    // Whether this user may make files in the folder.
    bool IsDirectoryWriteable() const;

    const moxcore::utility::UTF16String& GetPath() const { return mPath; }
    int GetDescriptor() const { return mDescriptor; }

private:
    Directory(moxcore::utility::UTF16String path, int descriptor);

    moxcore::utility::UTF16String mPath;
    int mDescriptor;
};

}  // namespace KLN
