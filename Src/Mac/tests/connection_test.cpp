// One connection's life: start, the hello, shut-down, the server's end when the client goes, and every
// fault of the test build: the call fails, the server is killed and reaped, nothing is left behind, and
// the next server serves.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "D3UZIRClip.h"
#include "ReplyReaders.h"
#include "ServerTestSupport.h"

namespace {

using namespace std::chrono_literals;
using TrevixClient::ClientCommandStruct;
using TrevixClient::DataReturnStruct;
using trevixtest::ClipPath;
using trevixtest::Command;
using trevixtest::Connection;

// No child of this process, running or a zombie.
bool NoChildren() {
    int status = 0;
    // With WNOHANG, waitpid answers 0 while a child still runs and a process id when it collects a
    // zombie, so only -1 with ECHILD means no children. A zombie found here is reaped by the look
    // itself, so a second call could answer differently.
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Connection, HelloCarriesOnlyItsCodeAndTheProcessId) {
    Connection server;
    ASSERT_TRUE(server.Started());
    const auto* bytes = reinterpret_cast<const uint8_t*>(server.Memory());
    int32_t pid = 0;
    std::memcpy(&pid, bytes + 4, 4);
    EXPECT_EQ(pid, getpid());
    for (size_t i = 0; i < TrevixClient::kCommandRecordSize; ++i) {
        // Bytes 4 to 7 hold the process id checked above. The four bytes before it have to be zero
        // as well, like the rest of the record.
        if (i >= 4 && i < 8) continue;
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(Connection, FolderIsPrivateAndHoldsOnlyTheTwoMemoryObjects) {
    Connection server;
    ASSERT_TRUE(server.Started());
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check
    // below.
    ASSERT_EQ(lstat(server.Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.Folder())) {
        names.insert(entry.path().filename().string());
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    // The pipes' names went once both ends were open.
    const std::string pid = std::to_string(getpid()), id = std::to_string(server.Id());
    // The whole set is compared, so an extra entry in the folder fails the test just as a missing
    // one does.
    EXPECT_EQ(names, (std::set<std::string>{"Trvx_CmdMap_" + pid + "_" + id, "Trvx_DMap_" + pid + "_" + id}));
}

TEST(Connection, ShutdownReapsTheServerAndRemovesItsFolder) {
    Connection server;
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(ClientIPC::ServerIsLive(server.Id()));
    EXPECT_TRUE(server.Shutdown());
    EXPECT_TRUE(trevixtest::ProcessGone(server.Pid()));
    EXPECT_TRUE(trevixtest::FolderGone(server.Folder()));
    // The id was used up by the first shut-down: a second one finds no connection and says so.
    EXPECT_FALSE(ClientIPC::ShutdownIPC(server.Id()));
    EXPECT_FALSE(ClientIPC::ServerIsLive(server.Id()));
    EXPECT_TRUE(trevixtest::LeftoverFolders().empty());
    EXPECT_TRUE(NoChildren());
}

TEST(Connection, UnknownIdsTouchNothing) {
    const int32_t id = trevixtest::NextServerId();
    // A marker that is compared but never dereferenced. A failed send has to leave the caller's
    // pointer as it was, and a null written there would show too.
    DataReturnStruct* reply = reinterpret_cast<DataReturnStruct*>(0x1);
    EXPECT_FALSE(ClientIPC::SendCommandToServer(id, *Command(TrevixClient::kCommandLimits), &reply));
    EXPECT_EQ(reply, reinterpret_cast<DataReturnStruct*>(0x1));
    ClientIPC::ReleaseServerData(id);
    EXPECT_FALSE(ClientIPC::ShutdownIPC(id));
    EXPECT_FALSE(ClientIPC::ServerIsLive(id));
}

TEST(Connection, ExecutableIsFoundInTheHostsLayout) { EXPECT_TRUE(ClientIPC::ServerIsAvailable()); }

TEST(Connection, ServerEndsAndCleansUpWhenTheClientGoesAway) {
    // Orphans come back to this process, so that the server can be reaped here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child plays the client and starts the server itself, so the server is a grandchild of
    // this process until the child ends.
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        close(report[0]);
        TrevixClient::ClientCommandStruct* memory = nullptr;
        const int32_t id = trevixtest::NextServerId();
        pid_t server = 0;
        char folder[512] = {};
        // When the start fails, the zeroed server id and folder are still written, so the parent's
        // reads get their full sizes and the test fails at the check for a positive id.
        if (ClientIPC::InitIPC(id, &memory)) {
            server = ClientIPC::Internal::ServerProcessId(id);
            std::strncpy(folder, ClientIPC::Internal::ConnectionFolderPath(id).c_str(), sizeof folder - 1);
        }
        (void)!write(report[1], &server, sizeof server);
        (void)!write(report[1], folder, sizeof folder);
        // _exit runs no exit handlers and no static destructors, so nothing in the child gets a
        // chance to end the connection in an orderly way.
        _exit(0);  // gone without a word to the server
    }
    // An open write end in this process would keep the pipe alive, and a client that died before
    // its report would leave the reads below waiting for ever.
    close(report[1]);
    pid_t server = 0;
    char folder[512] = {};
    ASSERT_EQ(read(report[0], &server, sizeof server), ssize_t(sizeof server));
    ASSERT_EQ(read(report[0], folder, sizeof folder), ssize_t(sizeof folder));
    close(report[0]);
    int status = 0;
    // The client is reaped first. By then it has ended and its orphan has passed to this process,
    // without which the wait for the server would fail with ECHILD.
    ASSERT_EQ(waitpid(client, &status, 0), client);
    // The check must come before the wait: waitpid with 0 would mean any child in this process
    // group, not the server.
    ASSERT_GT(server, 0);
    ASSERT_EQ(waitpid(server, &status, 0), server);
    // The server must have left by itself with status 0; an end by a signal does not count.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(trevixtest::FolderGone(folder)) << folder;
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Connection, ServerHoldsNoneOfTheClientsDescriptors) {
    // A clip open in this process and a pipe, both inheritable: the server must not keep either, or the
    // clip's file stays open in it whatever the server is told.
    const std::string& path = ClipPath("v5");
    const D3UZIR::Clip clip(path.c_str());
    ASSERT_EQ(clip.Status(), D3UZIR::CLIP_LOADED);
    // The path is made canonical so that it can match the resolved names of open files.
    const std::string file = std::filesystem::canonical(path).string();
    const auto mine = trevixtest::OpenFiles(getpid());
    // This shows that the comparison finds the file where it is known to be open. Without it, the
    // count of 0 for the server could come from a path that never matches.
    ASSERT_EQ(std::count(mine.begin(), mine.end(), file), 1);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // On Linux both ends of a pipe link to the same name, so one name covers both descriptors.
    const std::string pipeName = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ends[0])).string();

    // The server starts only now, while the clip and both pipe ends are open, or there would be
    // nothing for it to inherit.
    Connection server;
    ASSERT_TRUE(server.Started());
    const auto held = trevixtest::OpenFiles(server.Pid());
    EXPECT_EQ(std::count(held.begin(), held.end(), file), 0);
    EXPECT_EQ(std::count(held.begin(), held.end(), pipeName), 0);
    close(ends[0]);
    close(ends[1]);
}

// StartFails means that no connection comes about; CommandFails, that the start works and the one
// command sent gets no reply; Succeeds, that a reply comes, even if its contents were spoilt.
enum class Outcome { StartFails, CommandFails, Succeeds };

struct FaultCase {
    const char* fault;  // the plan's fault and its parameters, without the ids
    // Rows that fail at the start carry 0 here, as no command is sent for them.
    uint32_t command;
    Outcome outcome;
};

// A command for the fault table: what each reply fault needs to strike.
std::unique_ptr<ClientCommandStruct> FaultCommand(uint32_t code) {
    const std::string& path = ClipPath("v5");
    auto command = Command(code, path, 9);
    if (code == TrevixClient::kCommandDecodeFrame) {
        command->Parameters.DecodeJob.DecodeMode = CLIENTV3A::DecodeSixteenthResGood;
        command->Parameters.DecodeJob.PixelType = CLIENTV3A::PixelType_8Bit_BGRA;
        command->Parameters.Width = 16;
        command->Parameters.Height = 9;
    }
    if (code == TrevixClient::kCommandReadAudio) {
        // Past the end: the server sends the last ten sample frames, far fewer than wanted.
        D3UZIR::Clip clip(path.c_str());
        command->Clip.AudioStreamIndex = 1;
        // With 48000 sample frames in the clip, for instance, the request starts at 47990 and asks
        // for 100000, of which 10 exist.
        command->Parameters.FirstAudioSampleFrame = int64_t(clip.AudioSampleCount()) - 10;
        command->Parameters.AudioSampleFrames = 100000;
    }
    return command;
}

// What the readers make of a reply the test build spoilt on purpose.
void CheckReadersOn(const DataReturnStruct& reply, uint32_t code) {
    if (code == TrevixClient::kCommandOpenClip) {
        const TrevixClient::VelsR3FileClient record = ClientIPC::ReadClipRecord(reply);
        // The text fills the field up to its last byte, which the reader must have made the
        // terminator.
        EXPECT_EQ(strnlen(record.Path, sizeof record.Path), sizeof record.Path - 1);
        EXPECT_EQ(std::string(record.CameraFirmwareVersion).size(), 511u);
    } else if (code == TrevixClient::kCommandTimecode) {
        char text[256];
        ClientIPC::ReadTimecodeText(reply, text);
        EXPECT_EQ(std::string(text).size(), 255u);
    } else if (code == TrevixClient::kCommandLimits) {
        const TrevixClient::LimitsBlock limits = ClientIPC::ReadLimits(reply);
        // These are upper bounds, not exact counts, because the delay row also comes here with a
        // reply whose counts were not spoilt.
        EXPECT_LE(uint32_t{limits.ISOCount}, 26u);
        EXPECT_LE(uint32_t{limits.GammaCurveCount}, 25u);
        EXPECT_LE(uint32_t{limits.ColorSpaceCount}, 25u);
        // Index 24 is the last of the 25 names allowed above; it too must end within its 256
        // bytes.
        EXPECT_LT(strnlen(limits.GammaCurveNames[24], 256), 256u);
    }
}

TEST(ConnectionFaults, EveryFaultOfTheTestBuild) {
    // The hello counts as the first message: at=1 spoils the start, while at=2 lets it pass and
    // strikes the command sent after it. The same fault can also end differently by command:
    // remap-tiny fails the timecode but not the quiet command.
    const FaultCase cases[] = {
        {"fault=exit-before-pipes", 0, Outcome::StartFails},
        {"fault=exit-after-request-pipe", 0, Outcome::StartFails},
        {"fault=short-greeting", 0, Outcome::StartFails},
        {"fault=die;at=1", 0, Outcome::StartFails},
        {"fault=hang;at=1", 0, Outcome::StartFails},
        {"fault=die;at=2", TrevixClient::kCommandLimits, Outcome::CommandFails},
        {"fault=hang;at=2", TrevixClient::kCommandLimits, Outcome::CommandFails},
        {"fault=no-reply-memory", TrevixClient::kCommandLimits, Outcome::CommandFails},
        {"fault=short-object", TrevixClient::kCommandQuietFile, Outcome::CommandFails},
        {"fault=short-total", TrevixClient::kCommandQuietFile, Outcome::CommandFails},
        {"fault=total-max", TrevixClient::kCommandQuietFile, Outcome::CommandFails},
        {"fault=remap-tiny", TrevixClient::kCommandTimecode, Outcome::CommandFails},
        {"fault=data-offset-far", TrevixClient::kCommandDecodeFrame, Outcome::CommandFails},
        {"fault=data-offset-far", TrevixClient::kCommandReadAudio, Outcome::CommandFails},
        {"fault=row-bytes-zero", TrevixClient::kCommandDecodeFrame, Outcome::CommandFails},
        {"fault=row-bytes-huge", TrevixClient::kCommandDecodeFrame, Outcome::CommandFails},
        {"fault=audio-count-large", TrevixClient::kCommandReadAudio, Outcome::CommandFails},
        {"fault=remap-tiny", TrevixClient::kCommandQuietFile, Outcome::Succeeds},
        {"fault=unterminated-texts", TrevixClient::kCommandOpenClip, Outcome::Succeeds},
        {"fault=unterminated-texts", TrevixClient::kCommandTimecode, Outcome::Succeeds},
        {"fault=unterminated-texts", TrevixClient::kCommandLimits, Outcome::Succeeds},
        {"fault=limits-counts-max", TrevixClient::kCommandLimits, Outcome::Succeeds},
        {"fault=delay;ms=300", TrevixClient::kCommandLimits, Outcome::Succeeds},
    };
    // A hung server is given up on soon; the delay stays well inside the answer time.
    const trevixtest::ShortTimeouts timeouts({2000ms, 2000ms, 2000ms});
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " command " + std::to_string(c.command));
        // If this call takes id 7, the plan names 8, the Connection below gets 8 and the one after
        // it a later id, which the plan does not touch. Another id taken in between would break
        // this, hence the check of server.Id().
        const int32_t faulty = trevixtest::NextServerId() + 1;  // the id Connection takes next
        {
            const trevixtest::FaultServer faults("ids=" + std::to_string(faulty) + ";" + c.fault);
            // Declared after the fault plan, so that the server starts under it and is destroyed
            // before the plan is lifted.
            Connection server;
            ASSERT_EQ(server.Id(), faulty);
            if (c.outcome == Outcome::StartFails) {
                EXPECT_FALSE(server.Started());
                EXPECT_FALSE(ClientIPC::ServerIsLive(server.Id()));
            } else {
                ASSERT_TRUE(server.Started());
                const DataReturnStruct* reply = server.Send(*FaultCommand(c.command));
                if (c.outcome == Outcome::CommandFails) {
                    EXPECT_EQ(reply, nullptr);
                    EXPECT_FALSE(ClientIPC::ServerIsLive(server.Id()));
                    // The failed command alone must have ended the process; Shutdown has not been
                    // called yet.
                    EXPECT_TRUE(trevixtest::ProcessGone(server.Pid()));
                    // Dead: every later command fails at once.
                    EXPECT_EQ(server.Send(*FaultCommand(TrevixClient::kCommandLimits)), nullptr);
                } else {
                    ASSERT_NE(reply, nullptr);
                    CheckReadersOn(*reply, c.command);
                }
                // A connection whose server is already dead still has to be shut down, and that
                // must succeed and remove the folder.
                EXPECT_TRUE(server.Shutdown());
                EXPECT_TRUE(trevixtest::ProcessGone(server.Pid()));
                EXPECT_TRUE(trevixtest::FolderGone(server.Folder()));
            }
            // The fixture still lives here, so its destructor cannot have done the tidying: the
            // failed start or the Shutdown above did.
            EXPECT_TRUE(trevixtest::LeftoverFolders().empty());
            EXPECT_TRUE(NoChildren());
        }
        // The fault build without a fault for the next id serves.
        const trevixtest::FaultServer faults("ids=" + std::to_string(faulty) + ";" + c.fault);
        // The same plan is set again, but this connection has a later id, so the fault must not
        // reach it.
        Connection next;
        ASSERT_TRUE(next.Started());
        const DataReturnStruct* reply = next.Send(*FaultCommand(TrevixClient::kCommandLimits));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(ClientIPC::ReplyStatus(*reply), 0u);
    }
}

}  // namespace
