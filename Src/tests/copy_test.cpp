// Clip copy through the real plug-in: the proposed destination (56) and the copy of a clip's numbered
// files with progress reports (51).

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "D3UZIRClip.h"
#include "DOZCopy.h"
#include "ImporterFixtures.h"
#include "ServerClips.h"
#include "TempFiles.h"
#include "moxcore/utility/Strings.h"

namespace {

namespace fs = std::filesystem;
using moxcore::utility::UTF16String;

UTF16String U(const std::string& text) { return moxcore::utility::UTF8to16(text); }
// Reads up to the first zero unit, so the text must be terminated. The host's blocks hold UTF-16,
// while the tests compare UTF-8.
std::string S(const prUTF16Char* text) {
    UTF16String units;
    for (size_t i = 0; text[i] != 0; ++i) units.push_back(text[i]);
    return moxcore::utility::UTF16toStdString(units);
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next step uses it.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// A file that cannot be opened reads as an empty string, so a comparison of two missing files
// would pass. The tests check the names in the folder first.
std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Sorted, because a directory is listed in no particular order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Copy : public PluginTest {
protected:
    v3atest::TempDir temp;
    // Initialized from the temporary folder, so it has to stay declared after it.
    fs::path root = temp.Path();

    int32_t QueryDestination(const UTF16String& source, const UTF16String& destination, std::string& answer) {
        imQueryDestinationPathRec record{};
        record.sourcePath = source.c_str();
        record.destinationPath = destination.c_str();
        const int32_t result = plugin->Call(imQueryDestinationPath, reinterpret_cast<intptr_t>(&record));
        // The answer is changed only if a block came back, which lets callers detect a refusal
        // that still hands one out. The expected size is two bytes per unit plus the terminator;
        // it equals the string's length only because the test paths are ASCII. The block then
        // belongs to the caller and is released here.
        if (record.outPath) {
            answer = S(record.outPath);
            EXPECT_EQ(host.MemoryFuncs()->blockSize(reinterpret_cast<char*>(record.outPath)),
                      int32_t((answer.size() + 1) * 2));
            host.MemoryFuncs()->disposeBlock(reinterpret_cast<char*>(record.outPath));
        }
        return result;
    }

    // The host's progress reports, and the report at which it asks to stop (-1: never).
    struct Reports {
        std::vector<int32_t> seen;
        int stopAt = -1;
        // A static function fits the plain callback pointer, and the ID brings the object back.
        // Returning 0 asks for a stop and 1 lets the copy go on.
        static int32_t Report(int32_t progress, int32_t total, void* id) {
            auto* self = static_cast<Reports*>(id);
            EXPECT_EQ(total, 1000);
            self->seen.push_back(progress);
            // The report has already been stored when the count is compared, so a stopAt of 2
            // stops at the second report. The count never equals -1.
            return static_cast<int>(self->seen.size()) == self->stopAt ? 0 : 1;
        }
    };

    int32_t CopyFile(const std::string& source, const std::string& destination, Reports* reports = nullptr) {
        // The converted strings are temporaries that live until the whole call has returned, so
        // the pointers placed in the record stay valid.
        return CopyFile(U(source), U(destination), reports);
    }
    int32_t CopyFile(const UTF16String& from, const UTF16String& to, Reports* reports = nullptr) {
        imCopyFileRec record{};
        record.sourcePath = from.c_str();
        record.destinationPath = to.c_str();
        // Without a Reports object the callback is null, and the copy has to run without
        // reporting.
        record.progressCallback = reports ? Reports::Report : nullptr;
        record.progressCallbackID = reports;
        return plugin->Call(imCopyFile, reinterpret_cast<intptr_t>(&record));
    }

    // A clip folder: numbered files, a sidecar, other files, a link and a folder that share the prefix.
    fs::path MakeClipFolder() {
        const fs::path clip = root / "Volumes" / "A" / "CLIP.RDC";
        fs::create_directories(clip);
        Put(clip / "CLIP_001.V3A", "one");
        Put(clip / "CLIP_002.V3A", "two");
        Put(clip / "CLIP.DMD", "sidecar");
        Put(clip / "CLIP_notes.txt", "notes");
        Put(clip / "clip_003.V3A", "lower case");
        Put(clip / "OTHER_001.V3A", "other");
        // The link and the folder below have names that match the clip's pattern, so only their
        // kind can keep them out of the copy.
        fs::create_symlink(clip / "CLIP_001.V3A", clip / "CLIP_004.V3A");
        fs::create_directory(clip / "CLIP_005.V3A");
        return clip;
    }
};

TEST_F(Copy, ProposesAUniqueFolderNamedAfterTheClipsFolder) {
    const std::string r = root.string();
    fs::create_directories(root / "Archive");
    std::string answer;
    // This source is never created on disk, so the proposal has to be worked out from the path
    // text. Only the destination side is looked up.
    const std::string source = r + "/Volumes/A/CLIP.RDC/CLIP_001.V3A";
    ASSERT_EQ(QueryDestination(U(source), U(r + "/Archive/x"), answer), imNoErr);
    // The last part of the destination, "x", is dropped and replaced by the clip's folder and file
    // name.
    EXPECT_EQ(answer, r + "/Archive/CLIP.RDC/CLIP_001.V3A");
    fs::create_directory(root / "Archive" / "CLIP.RDC");
    ASSERT_EQ(QueryDestination(U(source), U(r + "/Archive/x"), answer), imNoErr);
    // The name is taken now, so a number is added before the extension to make it unique.
    EXPECT_EQ(answer, r + "/Archive/CLIP 2.RDC/CLIP_001.V3A");
    // Repeated slashes, leading ones included, must not change the answer.
    ASSERT_EQ(QueryDestination(U("/" + r + "//Volumes/A///CLIP.RDC/CLIP_001.V3A"), U(r + "//Archive/x"), answer),
              imNoErr);
    EXPECT_EQ(answer, r + "/Archive/CLIP 2.RDC/CLIP_001.V3A");
    // Every block handed out by the queries has been released again.
    EXPECT_EQ(host.LiveBlocks(), 0);
}

TEST_F(Copy, RefusesPathsItCannotUse) {
    const std::string r = root.string();
    const UTF16String good = U(r + "/A/CLIP.RDC/CLIP_001.V3A");
    // A low surrogate with no high one before it has no UTF-8 form.
    const UTF16String unpaired = {'/', 't', 'm', 'p', '/', 0xDC00, '/', 'x'};
    const struct {
        const char* name;
        UTF16String source;
        UTF16String destination;
        int32_t copyAnswer;
    } cases[] = {
        {"empty source", U(""), U(r + "/Archive/x"), imServerFailure},
        {"empty destination", good, U(""), imServerFailure},
        {"relative source", U("A/CLIP.RDC/CLIP_001.V3A"), U(r + "/x"), imServerFailure},
        {"relative destination", good, U("Archive/x"), imServerFailure},
        {"dot-dot in the source", U(r + "/A/../CLIP.RDC/CLIP_001.V3A"), U(r + "/x"), imServerFailure},
        {"dot in the destination", good, U(r + "/./x"), imServerFailure},
        {"unpaired surrogate", good, unpaired, imServerFailure},
        {"too long", U(r + "/" + std::string(4096, 'a') + "/CLIP_001.V3A"), U(r + "/x"), imServerFailure},
        // Usable paths, but no clip folder to name the copy after, or no file to copy.
        {"clip file at the root", U("/CLIP_001.V3A"), U(r + "/x"), imCopyFileError},
        {"no file name", U(r + "/A/CLIP.RDC/"), U(r + "/x"), imCopyFileError},
    };
    // The query refuses every row with the same code. The copy tells unusable paths from usable
    // ones that lead to no file to copy.
    for (const auto& c : cases) {
        std::string answer = "untouched";
        EXPECT_EQ(QueryDestination(c.source, c.destination, answer), imServerFailure) << c.name;
        EXPECT_EQ(answer, "untouched") << c.name;
        EXPECT_EQ(CopyFile(c.source, c.destination), c.copyAnswer) << c.name;
    }
    // The record is there, but both of its paths are null.
    imQueryDestinationPathRec nulls{};
    EXPECT_EQ(plugin->Call(imQueryDestinationPath, reinterpret_cast<intptr_t>(&nulls)), imServerFailure);
    EXPECT_EQ(plugin->Call(imQueryDestinationPath, 0), imServerFailure);
    EXPECT_EQ(plugin->Call(imCopyFile, 0), imServerFailure);
    EXPECT_FALSE(fs::exists(root / "x"));

    // A host block that cannot be had.
    host.FailNext(velstra::FailPoint::Allocation, 1);
    std::string answer = "untouched";
    // The paths are good here, so the refusal comes from the failed allocation alone, and no block
    // may be handed back.
    EXPECT_EQ(QueryDestination(good, U(r + "/Archive/x"), answer), imServerFailure);
    EXPECT_EQ(answer, "untouched");
}

TEST_F(Copy, CopiesTheNumberedFilesByteForByte) {
    const fs::path clip = MakeClipFolder();
    // A name with no underscore shares no prefix with other files, so it is copied alone.
    Put(clip / "A.V3A", "short name");
    // Starting from CLIP_002 copies CLIP_001 as well: the whole set is taken, whichever member is
    // named. The rest of the name need not be a number, as CLIP_notes.txt shows, but the prefix is
    // matched by case, so clip_003 stays behind, as do the sidecar, the link and the folder.
    const struct {
        const char* source;
        std::vector<std::string> copied;
    } cases[] = {
        {"CLIP_001.V3A", {"CLIP_001.V3A", "CLIP_002.V3A", "CLIP_notes.txt"}},
        {"CLIP_002.V3A", {"CLIP_001.V3A", "CLIP_002.V3A", "CLIP_notes.txt"}},
        {"A.V3A", {"A.V3A"}},
        {"OTHER_001.V3A", {"OTHER_001.V3A"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own archive folder, because a destination folder that already exists
        // is refused. The folders in between do not exist either and have to be made by the copy.
        const fs::path to = root / ("Archive" + std::to_string(n++)) / "deeper" / "CLIP.RDC";
        Reports reports;
        ASSERT_EQ(CopyFile((clip / c.source).string(), (to / c.source).string(), &reports), imNoErr) << c.source;
        EXPECT_EQ(Names(to), c.copied) << c.source;
        for (const std::string& name : c.copied) EXPECT_EQ(Get(to / name), Get(clip / name)) << name;
        struct stat info;
        ASSERT_EQ(::stat(to.c_str(), &info), 0);
        // The new folder is open to its owner only.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_FALSE(reports.seen.empty());
        EXPECT_EQ(reports.seen.back(), 1000) << c.source;
        // Progress may repeat a value, as at the border between two files, but it must never go
        // back.
        EXPECT_TRUE(std::is_sorted(reports.seen.begin(), reports.seen.end())) << c.source;
    }
}

TEST_F(Copy, ProgressCountsFilesAndTheFractionOfTheCurrentOne) {
    const fs::path clip = root / "CLIP.RDC";
    fs::create_directories(clip);
    for (const char* name : {"CLIP_001.V3A", "CLIP_002.V3A", "CLIP_003.V3A"})
        Put(clip / name, std::string(2 << 20, 'x'));
    Reports reports;
    ASSERT_EQ(CopyFile((clip / "CLIP_001.V3A").string(), (root / "to" / "CLIP_001.V3A").string(), &reports), imNoErr);
    // Halfway through the second of three files the progress is (1 + 0.5) / 3 of 1000, which is
    // 500. Counting finished files alone would give only 333 and 667.
    EXPECT_NE(std::find(reports.seen.begin(), reports.seen.end(), 500), reports.seen.end());
    EXPECT_EQ(reports.seen.front(), 0);
    EXPECT_EQ(reports.seen.back(), 1000);

    // With no callback, or no context at all, there is nobody to ask, so the answer must be to go
    // on.
    CopyProgressContext none{};
    EXPECT_TRUE(MyCopyProgressFunc(0.5f, &none));
    EXPECT_TRUE(MyCopyProgressFunc(0.5f, nullptr));
    // Just one slash is removed, even if there are more.
    EXPECT_EQ(moxcore::utility::UTF16toStdString(RemoveTrailingSlash(U("/a/b//"))), "/a/b/");
    EXPECT_EQ(moxcore::utility::UTF16toStdString(RemoveTrailingSlash(U("/a/b"))), "/a/b");
}

// Files past `bytes` cannot grow while it lives (writes fail instead of raising a signal).
class FileSizeLimit {
public:
    // The limit and the signal handler belong to the whole process, so everything written during
    // the object's life is affected. Keep that scope as small as possible.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the copy can report.
        mHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mOld;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the old handler comes back, so no write can meet the limit
        // with the signal active again.
        setrlimit(RLIMIT_FSIZE, &mOld);
        signal(SIGXFSZ, mHandler);
    }

private:
    rlimit mOld{};
    sighandler_t mHandler;
};

TEST_F(Copy, AFailedCopyStopsWithItsCodeAndLeavesNoPartialFile) {
    const fs::path clip = root / "CLIP.RDC";
    fs::create_directories(clip);
    for (const char* name : {"CLIP_001.V3A", "CLIP_002.V3A"}) Put(clip / name, std::string(2 << 20, 'x'));
    fs::create_symlink(clip / "CLIP_001.V3A", root / "LINK_001.V3A");
    const std::string source = (clip / "CLIP_001.V3A").string();

    // The host stops the copy in the first file, or in the second once the first is copied (reports
    // 0, 250, 500 for the first file, then 500, 750): nothing of the clip, nor the folder, is left.
    for (const int stopAt : {2, 5}) {
        Reports stop;
        stop.stopAt = stopAt;
        const fs::path to = root / ("cancelled" + std::to_string(stopAt));
        EXPECT_EQ(CopyFile(source, (to / "CLIP_001.V3A").string(), &stop), imCopyWriteError) << stopAt;
        // No report may follow the one that asked for the stop.
        EXPECT_EQ(stop.seen.size(), size_t(stopAt));
        EXPECT_FALSE(fs::exists(to)) << stopAt;
    }
    // A write that fails.
    {
        // The limit of 1 MiB is half of a 2 MiB source file, so the first file fails partway. The
        // block ends the limit before the checks that follow.
        FileSizeLimit limit(1 << 20);
        EXPECT_EQ(CopyFile(source, (root / "full" / "CLIP_001.V3A").string()), imCopyWriteError);
    }
    EXPECT_FALSE(fs::exists(root / "full"));
    // Cleaning up after a failure must touch the copies only, so the source files are checked by
    // name and by content.
    EXPECT_EQ(Names(clip), (std::vector<std::string>{"CLIP_001.V3A", "CLIP_002.V3A"}));
    for (const char* name : {"CLIP_001.V3A", "CLIP_002.V3A"}) EXPECT_EQ(Get(clip / name), std::string(2 << 20, 'x'));
    // A folder that is already there, or a link in its place: nothing is copied into it.
    fs::create_directories(root / "exists");
    EXPECT_EQ(CopyFile(source, (root / "exists" / "CLIP_001.V3A").string()), imCopyWriteError);
    EXPECT_TRUE(Names(root / "exists").empty());
    // The link leads to an existing folder, so files written through it would show up there. The
    // check below looks in the real folder.
    fs::create_symlink(root / "exists", root / "linked");
    EXPECT_EQ(CopyFile(source, (root / "linked" / "CLIP_001.V3A").string()), imCopyWriteError);
    EXPECT_TRUE(Names(root / "exists").empty());
    // A source that is missing, a link or a folder: nothing is made.
    EXPECT_EQ(CopyFile((clip / "CLIP_009.V3A").string(), (root / "missing" / "CLIP_009.V3A").string()),
              imCopyFileError);
    // The link points to a good clip file, but its own kind is what counts: it is not followed.
    EXPECT_EQ(CopyFile((root / "LINK_001.V3A").string(), (root / "missing" / "LINK_001.V3A").string()),
              imCopyFileError);
    EXPECT_EQ(CopyFile(clip.string(), (root / "missing" / "CLIP.RDC").string()), imCopyFileError);
    // None of the three refused sources may have caused the destination folder to be created.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(Copy, AFolderThatCannotBeMadeAnswersTheWriteError) {
    ::chmod(root.c_str(), 0755);
    const fs::path clip = root / "CLIP.RDC";
    fs::create_directories(clip);
    ::chmod(clip.c_str(), 0755);
    Put(clip / "CLIP_001.V3A", "one");
    ::chmod((clip / "CLIP_001.V3A").c_str(), 0644);
    fs::create_directories(root / "readonly");
    ::chmod((root / "readonly").c_str(), 0555);
    // Root may write anywhere: act as another user for the copy.
    const uid_t user = ::geteuid();
    // Permission bits do not hold root back, so the read-only folder would be writable. The modes
    // set above let the substitute user reach and read the source, so only the destination can
    // fail.
    if (user == 0) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The answer is stored and not checked yet, because a failing assertion here would leave the
    // test before the user is switched back.
    const int32_t answer =
        CopyFile((clip / "CLIP_001.V3A").string(), (root / "readonly" / "to" / "CLIP_001.V3A").string());
    // The old user is restored before anything else, since the later checks and the removal of the
    // temporary folder need its rights.
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(answer, imCopyWriteError);
    EXPECT_TRUE(Names(root / "readonly").empty());
    ::chmod((root / "readonly").c_str(), 0700);
}

}  // namespace

namespace {

TEST_F(Copy, TheCopyOpensAndDecodesLikeItsSource) {
    const std::string& source = servertest::TestClip("version=5.1 per-file=1 audio=2");
    const fs::path folder = fs::path(source).parent_path();
    const std::string name = fs::path(source).filename().string();
    const fs::path to = root / "Archive" / folder.filename() / name;
    ASSERT_EQ(CopyFile(source, to.string()), imNoErr);
    // Equal lists show that none of the clip's files was left out. A missing one might otherwise
    // go unnoticed until a later frame is read.
    EXPECT_EQ(Names(to.parent_path()), Names(folder));
    D3UZIR::Clip original(source.c_str());
    D3UZIR::Clip copy(to.c_str());
    ASSERT_EQ(copy.Status(), D3UZIR::CLIP_LOADED);
    EXPECT_EQ(copy.VideoFrameCount(), original.VideoFrameCount());
    EXPECT_EQ(copy.AudioSampleCount(), original.AudioSampleCount());
    // Zeroed settings are used for both decodes. Their values do not matter here, only that they
    // are the same on both sides.
    const TrevixClient::ImportOptions_V10 none{};
    for (uint64_t frame = 0; frame < original.VideoFrameCount(); ++frame) {
        const servertest::Picture a = servertest::SdkDecode(source, frame, CLIENTV3A::DecodeQuarterResGood,
                                                            CLIENTV3A::PixelType_8Bit_BGRA, none.ImageProcessing);
        const servertest::Picture b = servertest::SdkDecode(to.string(), frame, CLIENTV3A::DecodeQuarterResGood,
                                                            CLIENTV3A::PixelType_8Bit_BGRA, none.ImageProcessing);
        // Two failed decodes would both give empty pictures and compare equal, so a real picture
        // is required first.
        ASSERT_FALSE(a.pixels.empty());
        EXPECT_EQ(a.pixels, b.pixels) << frame;
    }
}

}  // namespace
