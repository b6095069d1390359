// Paths, folders and file copies of the foundation library.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KLN/CaseInsensitive.h"
#include "KLN/Directory.h"
#include "KLN/DirectoryRegistry.h"
#include "KLN/File.h"
#include "KLN/PathUtils.h"
#include "TempFiles.h"
#include "moxcore/utility/Strings.h"

namespace {

namespace fs = std::filesystem;
using moxcore::utility::UTF16String;
using namespace KLN;

// The library's paths are UTF-16; these two convert from and to the UTF-8 used in the tests.
UTF16String U(const std::string& text) { return moxcore::utility::UTF8to16(text); }
std::string S(const UTF16String& text) { return moxcore::utility::UTF16toStdString(text); }

// Replaces any existing content. The temporary stream closes at the end of the statement, so the
// file is complete on return.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads the whole file; one that cannot be opened reads as empty.
std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted, because directory iteration has no fixed order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The split looks at the text alone: "/Volumes/A/CLIP.RDC" ends in a file part even if it names a
// folder. Directory part and full file part joined give the path again. The file part loses just
// its last extension, and a leading dot as in ".hidden" does not start one.
TEST(PathUtils, Parts) {
    const struct {
        const char* path;
        const char* directory;
        const char* fullFile;
        const char* file;
    } cases[] = {
        {"/Volumes/A/CLIP.RDC/CLIP_001.V3A", "/Volumes/A/CLIP.RDC/", "CLIP_001.V3A", "CLIP_001"},
        {"/Volumes/A/CLIP.RDC/", "/Volumes/A/CLIP.RDC/", "", ""},
        {"/Volumes/A/CLIP.RDC", "/Volumes/A/", "CLIP.RDC", "CLIP"},
        {"name", "", "name", "name"},
        {"/a/.hidden", "/a/", ".hidden", ".hidden"},
        {"/a/b.tar.gz", "/a/", "b.tar.gz", "b.tar"},
        {"/", "/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(PathUtils::GetDirectoryPart(U(c.path))), c.directory) << c.path;
        EXPECT_EQ(S(PathUtils::GetFullFilePart(U(c.path))), c.fullFile) << c.path;
        EXPECT_EQ(S(PathUtils::GetFilePart(U(c.path))), c.file) << c.path;
    }
    EXPECT_EQ(S(PathUtils::AddTrailingSlash(U("/a"))), "/a/");
    EXPECT_EQ(S(PathUtils::AddTrailingSlash(U("/a/"))), "/a/");
}

TEST(PathUtils, ExtensionsAndFileNames) {
    // The extension runs from the last dot of the last path component and includes the dot. So a
    // dot in a folder name does not count, a name that merely starts with a dot has none, and "x."
    // has ".".
    for (const auto& [path, extension] : std::vector<std::pair<const char*, const char*>>{{"/p/Night.rpr", ".rpr"},
                                                                                          {"/p/Night.rpr.bak", ".bak"},
                                                                                          {"/p/.rpr", ""},
                                                                                          {"/p.d/Night", ""},
                                                                                          {"x.", "."}}) {
        EXPECT_EQ(S(PathUtils::GetExtensionPart(U(path))), extension) << path;
    }
    for (const char* name : {"Night", "Day 2", "a.b", "..x", "\u00e9t\u00e9"})
        EXPECT_TRUE(PathUtils::IsValidFileName(U(name))) << name;
    // The reserved names and the separator and wildcard characters are refused, including those
    // that a Linux file system would accept.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "a:b", "a*", "a?", "a\"b", "<a", "a>", "a|b"}) {
        EXPECT_FALSE(PathUtils::IsValidFileName(U(name))) << name;
    }
    // Built unit by unit, because a C string would end at the zero and test just "a".
    EXPECT_FALSE(PathUtils::IsValidFileName(UTF16String{'a', 0, 'b'}));
}

TEST(CaseInsensitive, FoldsLatinLettersOnly) {
    EXPECT_TRUE(CaseInsensitive::EqualString(U("NIGHT"), U("night")));
    EXPECT_TRUE(CaseInsensitive::EqualString(U("\u00c9T\u00c9"), U("\u00e9t\u00e9")));
    // These two signs lie 0x20 apart, as the upper and lower case of accented Latin letters do, so
    // folding by offset alone would make them equal.
    EXPECT_FALSE(CaseInsensitive::EqualString(U("\u00d7"), U("\u00f7")));  // the multiplication and division signs
    EXPECT_FALSE(CaseInsensitive::EqualString(U("Night"), U("Nights")));
    // The same trap in ASCII: '[' and '{', and '@' and '`', are 0x20 apart but are not letters.
    EXPECT_FALSE(CaseInsensitive::EqualString(U("[@"), U("{`")));
}

// A free path comes back unchanged. A taken one gets a number before its extension, starting at 2
// and rising until a name is free.
TEST(PathUtils, UniqueNames) {
    v3atest::TempDir dir;
    const std::string base = dir.Path().string();
    EXPECT_EQ(S(PathUtils::MakeUniqueFilename(U(base + "/CLIP.RDC"))), base + "/CLIP.RDC");
    fs::create_directory(dir.Path() / "CLIP.RDC");
    // The trailing slash is dropped before the number is put in, so the result names a sibling and
    // not something inside the folder.
    EXPECT_EQ(S(PathUtils::MakeUniqueFilename(U(base + "/CLIP.RDC/"))), base + "/CLIP 2.RDC");
    fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "CLIP 2.RDC");  // a dangling link is taken
    Put(dir.Path() / "CLIP 3.RDC", "x");
    // 2 is held by the link and 3 by a file. A check that followed links would have called 2 free,
    // as its target does not exist.
    EXPECT_EQ(S(PathUtils::MakeUniqueFilename(U(base + "/CLIP.RDC"))), base + "/CLIP 4.RDC");
    // 0xD800 is the first half of a surrogate pair with no second half after it, so the path is
    // not valid UTF-16 and the answer is empty.
    const UTF16String unpaired = {'/', 't', 0xD800, 'x'};
    EXPECT_TRUE(PathUtils::MakeUniqueFilename(unpaired).empty());
}

TEST(Directory, MadeOnlyWhenNew) {
    v3atest::TempDir dir;
    const fs::path made = dir.Path() / "one" / "two" / "three";
    EXPECT_FALSE(Directory::CreateOnDisk(U(made.string()), false));  // parents missing
    EXPECT_TRUE(Directory::CreateOnDisk(U(made.string() + "/"), true));
    // The folders made on the way get the private mode 0700 too, not just the last one.
    for (const fs::path& p : {made, made.parent_path(), made.parent_path().parent_path()}) {
        struct stat info;
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << p;
    }
    // False here means that nothing new was made, so a caller cannot read it as "the folder is
    // missing".
    EXPECT_FALSE(Directory::CreateOnDisk(U(made.string()), true));  // exists
    // A link to a real folder is not accepted as a folder: its name is taken for creation, and no
    // Directory object is made from it.
    fs::create_symlink(made, dir.Path() / "link");
    EXPECT_FALSE(Directory::CreateOnDisk(U((dir.Path() / "link").string()), true));
    EXPECT_FALSE(Directory::ConstructDirectory(U((dir.Path() / "link").string())));
    EXPECT_FALSE(Directory::ConstructDirectory(U((dir.Path() / "missing").string())));
    Put(dir.Path() / "file", "x");
    // A regular file stands where a parent folder would be needed, so even making parents cannot
    // help.
    EXPECT_FALSE(Directory::CreateOnDisk(U((dir.Path() / "file" / "below").string()), true));
}

// The listing holds regular files directly in the folder. Left out are the subfolder and the file
// within it, the link even though its target is a regular file, and the fifo.
TEST(Directory, ListsItsOwnRegularFiles) {
    v3atest::TempDir dir;
    Put(dir.Path() / "A_001.V3A", "a");
    Put(dir.Path() / "A_002.V3A", "b");
    fs::create_directory(dir.Path() / "A_003.V3A");
    Put(dir.Path() / "A_003.V3A" / "inner", "c");
    fs::create_symlink(dir.Path() / "A_001.V3A", dir.Path() / "A_004.V3A");
    ASSERT_EQ(::mkfifo((dir.Path() / "A_005.V3A").c_str(), 0600), 0);
    // The trailing slash must not show up doubled in the listed paths, which are compared as whole
    // strings below.
    const ObjectPtr<Directory> folder = Directory::ConstructDirectory(U(dir.Path().string() + "/"));
    ASSERT_TRUE(folder);
    std::vector<std::string> paths;
    for (const UTF16String& p : folder->GetContainedFilePaths()) paths.push_back(S(p));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{(dir.Path() / "A_001.V3A").string(), (dir.Path() / "A_002.V3A").string()}));
}

TEST(File, OpensOnlyRegularFilesAndNeverWaits) {
    v3atest::TempDir dir;
    Put(dir.Path() / "preset", "DOZQMV");
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait
    fs::create_directory(dir.Path() / "folder");
    fs::create_symlink(dir.Path() / "preset", dir.Path() / "link");
    const struct {
        const char* name;
        int32_t result;
    } cases[] = {{"preset", File::kOK},
                 {"link", File::kOK},
                 {"fifo", File::kErrorNotRegular},
                 {"folder", File::kErrorNotRegular},
                 {"missing", File::kErrorNotFound}};
    // Opening for reading follows a link to a regular file, while a fifo or folder is turned away
    // with its own code. After a failure the object must not be left open.
    for (const auto& c : cases) {
        File file;
        EXPECT_EQ(File::Open(U((dir.Path() / c.name).string()), File::kAccessRead, file), c.result) << c.name;
        EXPECT_EQ(file.IsOpen(), c.result == File::kOK) << c.name;
    }
    File file;
    ASSERT_EQ(File::Open(U((dir.Path() / "preset").string()), File::kAccessRead, file), File::kOK);
    EXPECT_EQ(file.SizeOnDisk(), 6);
    char bytes[10] = {};
    uint32_t got = 0;
    EXPECT_EQ(file.Read(bytes, 4, got), File::kOK);
    EXPECT_EQ(got, 4u);
    // Six bytes are asked for but two remain. That is still a success, so callers must go by the
    // returned count.
    EXPECT_EQ(file.Read(bytes + 4, 6, got), File::kOK);
    EXPECT_EQ(got, 2u);  // short at the end
    EXPECT_EQ(std::string(bytes, 6), "DOZQMV");
    uint32_t written = 0;
    EXPECT_EQ(file.Write("x", 1, written), File::kErrorInvalid);  // opened for reading
    EXPECT_EQ(file.Close(), File::kOK);
    EXPECT_FALSE(file.IsOpen());
    // Once the file is closed there is no size to give, and -1 stands for that.
    EXPECT_EQ(file.SizeOnDisk(), -1);
}

TEST(File, CreatesNewOrReplacesButNeverWritesThroughALink) {
    v3atest::TempDir dir;
    const std::string path = (dir.Path() / "state").string();
    File file;
    ASSERT_EQ(file.Create(U(path), File::kAccessWrite, 7, File::kCreateNew, 1, false), File::kOK);
    uint32_t written = 0;
    EXPECT_EQ(file.Write("0123456789", 10, written), File::kOK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(file.Close(), File::kOK);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Create-new refuses a path that exists, whereas create-always below empties it: the ten
    // digits are gone and just "ab" remains.
    EXPECT_EQ(file.Create(U(path), File::kAccessWrite, 7, File::kCreateNew, 1, false), File::kErrorExists);
    ASSERT_EQ(file.Create(U(path), File::kAccessWrite, 7, File::kCreateAlways, 1, false), File::kOK);
    EXPECT_EQ(file.Write("ab", 2, written), File::kOK);
    EXPECT_EQ(file.Close(), File::kOK);
    EXPECT_EQ(Get(path), "ab");
    Put(dir.Path() / "target", "kept");
    fs::create_symlink(dir.Path() / "target", dir.Path() / "link");
    // Following the link would empty its target, so the call fails and the target keeps its
    // content.
    EXPECT_EQ(file.Create(U((dir.Path() / "link").string()), File::kAccessWrite, 7, File::kCreateAlways, 1, false),
              File::kErrorNotRegular);
    EXPECT_EQ(Get(dir.Path() / "target"), "kept");
    // Creating needs write access, and the fourth argument must be a known creation mode; either
    // mistake is reported as invalid.
    EXPECT_EQ(file.Create(U(path), File::kAccessRead, 7, File::kCreateAlways, 1, false), File::kErrorInvalid);
    EXPECT_EQ(file.Create(U(path), File::kAccessWrite, 7, 3, 1, false), File::kErrorInvalid);
}

TEST(DirectoryRegistry, TheDocumentsFolderFollowsTheUsersDataFolder) {
    v3atest::TempDir dir;
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // Copied, because the pointer from getenv may no longer be valid after setenv. From here on
    // savedData just tells whether the variable was set.
    const std::string saved = savedData ? savedData : "";
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    const std::string documents = dir.Path().string() + "/Velstra/Documents";
    EXPECT_EQ(S(DirectoryRegistry::FindDirectory("velstradocuments")), documents);
    EXPECT_TRUE(DirectoryRegistry::FindDirectory("elsewhere").empty());
    // Looking up a registered folder works out its path without making it; that is left to
    // MakeRegisteredDirectories.
    EXPECT_FALSE(Directory::IsDirectory(U(documents)));
    EXPECT_TRUE(DirectoryRegistry::MakeRegisteredDirectories());
    EXPECT_TRUE(DirectoryRegistry::MakeRegisteredDirectories());  // already there
    struct stat info;
    ASSERT_EQ(::stat(documents.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: the home folder's
    const char* home = std::getenv("HOME");
    if (home)
        EXPECT_EQ(S(DirectoryRegistry::FindDirectory("velstradocuments")),
                  std::string(home) + "/.local/share/Velstra/Documents");
    // An unset variable and an empty one are different states, so each is restored in its own way.
    if (savedData) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(Directory, WriteableAsTheEffectiveUser) {
    v3atest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    // The outer folder was opened to 0755 above, since the other user must be able to pass through
    // it to reach these two.
    fs::create_directory(dir.Path() / "open");
    fs::create_directory(dir.Path() / "closed");
    ::chmod((dir.Path() / "open").c_str(), 0777);
    ::chmod((dir.Path() / "closed").c_str(), 0555);
    const ObjectPtr<Directory> open = Directory::ConstructDirectory(U((dir.Path() / "open").string()));
    const ObjectPtr<Directory> closed = Directory::ConstructDirectory(U((dir.Path() / "closed").string()));
    ASSERT_TRUE(open && closed);
    EXPECT_TRUE(Directory::IsDirectory(U((dir.Path() / "closed").string())));
    // Root may write anywhere: ask as another user.
    const uid_t user = ::geteuid();
    if (user == 0) {
        // This changes the effective user and leaves the real one as root, which is what allows
        // the way back below. It also means that a check by real user would wrongly report the
        // closed folder as writeable.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The answers are kept and judged after the switch back, so the rest of the test runs as the
    // original user.
    const bool openWriteable = open->IsDirectoryWriteable();
    const bool closedWriteable = closed->IsDirectoryWriteable();
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_TRUE(openWriteable);
    EXPECT_FALSE(closedWriteable);
    ::chmod((dir.Path() / "closed").c_str(), 0700);
}

// Collects the reported fractions and can stop a copy. cancelAt counts reports from 1: with 2, the
// first report returns true and the second false. The default -1 never equals a count, so nothing
// is cancelled.
struct Progress {
    std::vector<float> seen;
    int cancelAt = -1;
    static bool Report(float fraction, void* context) {
        auto* self = static_cast<Progress*>(context);
        self->seen.push_back(fraction);
        return static_cast<int>(self->seen.size()) != self->cancelAt;
    }
};

TEST(FileCopy, CopiesWithProgress) {
    v3atest::TempDir dir;
    const std::string bytes(3 << 20, 'v');  // three chunks
    Put(dir.Path() / "source.V3A", bytes);
    fs::create_directory(dir.Path() / "to");
    const ObjectPtr<Directory> folder = Directory::ConstructDirectory(U((dir.Path() / "to").string()));
    ASSERT_TRUE(folder);
    Progress progress;
    EXPECT_EQ(File::CopyWithProgress(U((dir.Path() / "source.V3A").string()), *folder, U("copy.V3A"), Progress::Report,
                                     &progress),
              File::kFileNoError);
    EXPECT_EQ(Get(dir.Path() / "to" / "copy.V3A"), bytes);
    struct stat info;
    ASSERT_EQ(::stat((dir.Path() / "to" / "copy.V3A").c_str(), &info), 0);
    // The copy is readable and writeable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Reports start at 0, end at exactly 1 and never go backwards.
    ASSERT_GE(progress.seen.size(), 3u);
    EXPECT_EQ(progress.seen.front(), 0.0f);
    EXPECT_EQ(progress.seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    // A second copy to the same name fails and leaves the first intact. It also shows that
    // progress reporting may be left out.
    EXPECT_EQ(File::CopyWithProgress(U((dir.Path() / "source.V3A").string()), *folder, U("copy.V3A"), nullptr, nullptr),
              File::kFileErrorExists);
    EXPECT_EQ(Get(dir.Path() / "to" / "copy.V3A"), bytes);
}

// Files past `bytes` cannot grow while it lives (writes fail instead of raising a signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, so an
        // oversized write returns an error instead.
        mHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mOld;
        // Lowers the soft limit alone; the hard limit stays, so the old value can be restored
        // without privileges. The limit holds for the whole process, so keep the object's scope
        // small.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the signal stays ignored until the old limit is back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mOld);
        signal(SIGXFSZ, mHandler);
    }

private:
    rlimit mOld{};
    sighandler_t mHandler;
};

TEST(FileCopy, FailuresAnswerTheirCodeAndLeaveNoFile) {
    v3atest::TempDir dir;
    Put(dir.Path() / "source", std::string(2 << 20, 's'));
    fs::create_symlink(dir.Path() / "source", dir.Path() / "link");
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.Path() / "to");
    const ObjectPtr<Directory> folder = Directory::ConstructDirectory(U((dir.Path() / "to").string()));
    ASSERT_TRUE(folder);
    // Runs one copy into the folder "to"; without a Progress object no callback is passed.
    const auto copy = [&](const std::string& source, const std::string& name, Progress* progress = nullptr) {
        return File::CopyWithProgress(U((dir.Path() / source).string()), *folder, U(name),
                                      progress ? Progress::Report : nullptr, progress);
    };
    EXPECT_EQ(copy("missing", "a"), File::kFileErrorSourceUnreadable);
    // Unlike File::Open, a copy refuses a link as its source, even one to a readable regular file.
    EXPECT_EQ(copy("link", "a"), File::kFileErrorSourceUnreadable);
    EXPECT_EQ(copy("fifo", "a"), File::kFileErrorSourceUnreadable);
    EXPECT_EQ(copy("to", "a"), File::kFileErrorSourceUnreadable);
    // The name must stay a single component within the folder; one that climbs out of it is
    // answered as a failed write.
    EXPECT_EQ(copy("source", "../escape"), File::kFileErrorWriteFailed);
    EXPECT_EQ(copy("source", ".."), File::kFileErrorWriteFailed);
    Progress cancel;
    // The copy is stopped at its second report, after it has begun.
    cancel.cancelAt = 2;
    EXPECT_EQ(copy("source", "cancelled", &cancel), File::kFileErrorCancelled);
    {
        // The source is 2 MiB and the limit 1 MiB, so writing fails partway. The braces lift the
        // limit before the remaining checks.
        FileSizeLimit limit(1 << 20);
        EXPECT_EQ(copy("source", "short"), File::kFileErrorWriteFailed);
    }
    // Neither the cancelled nor the cut-off copy may leave a partial file behind.
    EXPECT_TRUE(Names(dir.Path() / "to").empty());
    // The destination name is a link back to the source. It counts as taken; writing through it
    // would overwrite the source, whose full size is checked last.
    fs::create_symlink(dir.Path() / "source", dir.Path() / "to" / "taken");
    EXPECT_EQ(copy("source", "taken"), File::kFileErrorExists);
    EXPECT_EQ(Get(dir.Path() / "source").size(), size_t(2 << 20));
}

TEST(FileCopy, AFolderThatDoesNotLetUsWriteAnswersPermission) {
    v3atest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    // The source is made readable for the other user by the mode set next; otherwise the copy
    // would fail on reading and never reach the folder's permission.
    Put(dir.Path() / "source", "s");
    ::chmod((dir.Path() / "source").c_str(), 0644);
    fs::create_directory(dir.Path() / "to");
    ::chmod((dir.Path() / "to").c_str(), 0555);
    const ObjectPtr<Directory> folder = Directory::ConstructDirectory(U((dir.Path() / "to").string()));
    ASSERT_TRUE(folder);
    // Root may write anywhere: act as another user for the copy.
    const uid_t user = ::geteuid();
    if (user == 0) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The copy runs as the other user, and its answer is judged after the switch back.
    const uint32_t answer =
        File::CopyWithProgress(U((dir.Path() / "source").string()), *folder, U("a"), nullptr, nullptr);
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(answer, File::kFileErrorPermission);
    ::chmod((dir.Path() / "to").c_str(), 0700);
    EXPECT_TRUE(Names(dir.Path() / "to").empty());
}

}  // namespace
