/*
 * Checks the file layer against real files in directories made for each test. The PAL functions
 * work on raw handles, while File also keeps a path and a position, so that a handle opened for
 * reading can be given up and taken back between calls. The File tests write known content, read
 * it back and compare bytes at computed offsets. The remaining checks cover how files are created,
 * which flags their descriptors carry and how the clip files in a directory are counted.
 */
#include "core/Buffer.h"
#include "core/File.h"
#include "core/PAL.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace DUROVAV {
namespace {

using v3atest::Bytes;
using v3atest::Pattern;
using v3atest::TempDir;

TEST(PAL, ProcessorCountIsAtLeastOne) { EXPECT_GE(PAL::GetNumberOfProcessors(), 1u); }

// A null handle or path has to be answered with false, zero or null, so the result of a failed
// open can be handed on to these calls.
TEST(PAL, NullHandlesAnswerFalseOrZero) {
    std::uint8_t byte = 0;
    EXPECT_EQ(PAL::GetFileSize(nullptr), 0u);
    EXPECT_FALSE(PAL::SeekFromStart(nullptr, 1));
    EXPECT_FALSE(PAL::SeekFromEnd(nullptr, 1));
    EXPECT_FALSE(PAL::SeekFromCurrentPosition(nullptr, 1));
    EXPECT_FALSE(PAL::ReadBytes(nullptr, &byte, 1));
    EXPECT_FALSE(PAL::WriteBytes(nullptr, &byte, 1));
    EXPECT_FALSE(PAL::CloseFile(nullptr));
    EXPECT_EQ(PAL::OpenFileForRead(nullptr), nullptr);
}

TEST(File, ReadsWritesAndSeeks) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    const Bytes content = Pattern(5000);
    {
        // The inner block ends the writer's life before the same path is opened for reading.
        File out;
        ASSERT_TRUE(out.OpenFileForWrite(path.c_str()));
        Buffer b(const_cast<std::uint8_t*>(content.data()), static_cast<std::uint32_t>(content.size()));
        // One byte more than the buffer's 5000 is refused before anything reaches the file;
        // otherwise the size checked below would not be 5000.
        EXPECT_FALSE(out.WriteToFile(b, 5001));
        EXPECT_TRUE(out.WriteToFile(b));
    }
    File in;
    ASSERT_TRUE(in.OpenFileForRead(path.c_str()));
    EXPECT_EQ(in.GetFileSize(), 5000u);

    Buffer window(16);
    EXPECT_FALSE(in.ReadFromFile(window, 17));
    // Positions add up across reads and seeks: start at 100, read 4 to 104, skip 6 to 110, read 16
    // from there. SeekFromEnd counts backwards, so 16 lands on 4984 and the full window ends on
    // byte 4999.
    ASSERT_TRUE(in.SeekFromStart(100));
    ASSERT_TRUE(in.ReadFromFile(window, 4));
    EXPECT_EQ(window.GetDataPointer()[0], content[100]);
    ASSERT_TRUE(in.SeekFromCurrentPosition(6));
    ASSERT_TRUE(in.ReadFromFile(window));
    EXPECT_EQ(window.GetDataPointer()[0], content[110]);
    ASSERT_TRUE(in.SeekFromEnd(16));
    ASSERT_TRUE(in.ReadFromFile(window));
    EXPECT_EQ(window.GetDataPointer()[15], content[4999]);
    EXPECT_FALSE(in.ReadFromFile(window, 1)) << "at the end";
    // A file opened for reading cannot be written.
    EXPECT_FALSE(in.WriteToFile(window, 1));
}

TEST(File, LazyReopenContinuesAtTheRememberedPosition) {
    TempDir dir;
    const Bytes content = Pattern(3000, 7);
    const std::string path = dir.Write("clip.v3a", content);
    File file;
    ASSERT_TRUE(file.OpenFileForRead(path.c_str()));
    ASSERT_TRUE(file.SeekFromStart(1234));
    // Just the handle goes. Path and position 1234 stay, and the read below opens the file again
    // by itself.
    file.CloseHandleForNow();
    EXPECT_FALSE(file.IsOpen());

    Buffer b(8);
    ASSERT_TRUE(file.ReadFromFile(b));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), content.data() + 1234, 8)) << "must not read from the start";

    // The first read left the position at 1234 + 8 = 1242. A relative seek without a handle starts
    // from there, so the next 8 bytes come from 1252.
    file.CloseHandleForNow();
    ASSERT_TRUE(file.SeekFromCurrentPosition(10));
    ASSERT_TRUE(file.ReadFromFile(b));
    EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), content.data() + 1252, 8));

    // Asking for the size without a handle must not disturb the position, which now stands at 1252
    // + 8 = 1260.
    file.CloseHandleForNow();
    EXPECT_EQ(file.GetFileSize(), 3000u);
    ASSERT_TRUE(file.ReadFromFile(b));
    EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), content.data() + 1260, 8));
}

TEST(File, HandlesOfWrittenFilesAreNeverClosedForNow) {
    TempDir dir;
    File out;
    ASSERT_TRUE(out.OpenFileForWrite(dir.File("w.bin").c_str()));
    // Has no effect on a file opened for writing, since without a stored path the handle could not
    // be taken back.
    out.CloseHandleForNow();
    EXPECT_TRUE(out.IsOpen());
    out.CloseFile();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.ReopenHandle()) << "no path is kept for written files";
}

TEST(File, MissingFileKeepsThePathAndReopenRetries) {
    TempDir dir;
    const std::string path = dir.File("later.v3a");
    File file;
    // The failed open still stores the path, so ReopenHandle can succeed later without being given
    // the name again.
    EXPECT_FALSE(file.OpenFileForRead(path.c_str()));
    EXPECT_FALSE(file.ReopenHandle());
    v3atest::WriteFile(path, Pattern(10));
    EXPECT_TRUE(file.ReopenHandle());
    EXPECT_EQ(file.GetFileSize(), 10u);
}

TEST(File, CreateIsExclusiveAndNeverTruncates) {
    TempDir dir;
    const std::string path = dir.Write("exists.v3a", Pattern(10));
    File file;
    EXPECT_FALSE(file.CreateFileForWrite(path.c_str()));
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
    const std::string fresh = dir.File("fresh.v3a");
    ASSERT_TRUE(file.CreateFileForWrite(fresh.c_str()));
    file.CloseFile();
    const auto perms = std::filesystem::status(fresh).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// Descriptors of clip files are closed in child processes (a clip server started by the host must not keep the
// host's clips open): every way of opening marks them close-on-exec.
TEST(PAL, OpenedFilesAreNotInheritedByChildProcesses) {
    TempDir dir;
    const std::string existing = dir.Write("read.v3a", Pattern(10));
    const std::string written = dir.File("write.v3a");
    const std::string created = dir.File("create.v3a");
    const struct {
        const char* name;
        FileHandle handle;
    } opened[] = {{"read", PAL::OpenFileForRead(existing.c_str())},
                  {"write", PAL::OpenFileForWrite(written.c_str())},
                  {"create", PAL::CreateFileForWrite(created.c_str())}};
    for (const auto& o : opened) {
        SCOPED_TRACE(o.name);
        ASSERT_NE(o.handle, nullptr);
        const int flags = ::fcntl(::fileno(o.handle->stream), F_GETFD);
        // fcntl returns -1 on failure, which has all bits set and would pass the FD_CLOEXEC check
        // below, so it is ruled out first.
        ASSERT_GE(flags, 0);
        EXPECT_NE(flags & FD_CLOEXEC, 0);
    }
}

TEST(File, FindV3AsMatchesDotV3AInAnyCase) {
    struct Case {
        std::vector<std::string> names;
        int expected;
    };
    // The name has to end in a dot and the three characters. Nothing needs to stand before the
    // dot, so .v3a counts while V3A and av3a do not.
    const std::vector<Case> cases = {
        {{"A001.v3A"}, 1},
        {{"x.V3a"}, 1},
        {{"a.v3a", "notes.txt"}, 1},
        {{".v3a"}, 1},
        {{"V3A"}, 0},
        {{"a.RD3", "b.r3d", "c.R3D"}, 0},
        {{"a.v3ab", "a.v3", "av3a"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string listed;
        for (const std::string& name : c.names) {
            dir.Write(name, Bytes{1});
            listed += name + " ";
        }
        SCOPED_TRACE(listed);
        EXPECT_EQ(File::FindV3As(dir.Path().c_str()), c.expected);
    }
    TempDir dir;
    // -1 sets a missing or null path apart from an empty directory, which gives 0.
    EXPECT_EQ(File::FindV3As(dir.File("missing").c_str()), -1);
    EXPECT_EQ(File::FindV3As(nullptr), -1);
}

}  // namespace
}  // namespace DUROVAV
