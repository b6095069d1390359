#include "ServerClips.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "TempFiles.h"
#include "moxcore/utility/CPUCount.h"

namespace servertest {

namespace {

std::mutex sClipsLock;

}  // namespace

const std::string& TestClip(const std::string& arguments) {
    static v3atest::TempDir* folder = new v3atest::TempDir;  // kept until the process ends
    static std::map<std::string, std::string> clips;
    std::lock_guard<std::mutex> lock(sClipsLock);
    if (auto found = clips.find(arguments); found != clips.end()) return found->second;
    const std::string into = folder->File("clip" + std::to_string(clips.size()));
    std::filesystem::create_directories(into);
    const std::string command = std::string(DOZ_TEST_CLIP) + " '" + into + "' " + arguments;
    std::string path;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, out)) path = line;
        ::pclose(out);
    }
    while (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) ADD_FAILURE() << "doz-test-clip failed: " << arguments;
    return clips.emplace(arguments, path).first->second;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

moxcore::utility::UTF16String U(const std::string& text) { return moxcore::utility::UTF8to16(text); }

std::vector<int> ChildProcesses() {
    std::vector<int> children;
    const int self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold blanks and parentheses, the last ")" ends it.
        const size_t end = line.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream rest(line.substr(end + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == self) children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

char* HostBlock(const void* bytes, uint32_t size) {
    char* block = velstra::Host::Get().MemoryFuncs()->allocateBlock(size);
    if (block && size > 0) std::memcpy(block, bytes, size);
    return block;
}

}  // namespace servertest

void ServerTest::SetUp() {
    PluginTest::SetUp();
    if (!plugin) return;
    moxcore::utility::SetCPUCount(kPool);
    host.SetWorkerCount(kPool);
    ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    started = true;
}

void ServerTest::ShutDown() {
    if (!started) return;
    started = false;
    EXPECT_EQ(plugin->Call(imShutdown), imNoErr);
    EXPECT_TRUE(servertest::ChildProcesses().empty()) << "a clip server outlived the shut-down";
}

void ServerTest::TearDown() {
    if (plugin) ShutDown();
    PluginTest::TearDown();
}

TrevixClient::VelsR3FileClient* ServerTest::Open(const std::string& path, int32_t fileID, int32_t* answer) {
    const moxcore::utility::UTF16String units = servertest::U(path);
    imFileAccessRec8 record{};
    record.filepath = units.c_str();
    record.fileID = fileID;
    void* fileRef = nullptr;
    const int32_t result =
        plugin->Call(imOpenFile8, reinterpret_cast<intptr_t>(&fileRef), reinterpret_cast<intptr_t>(&record));
    if (answer) *answer = result;
    if (result != imNoErr) {
        EXPECT_EQ(fileRef, nullptr);
        return nullptr;
    }
    EXPECT_EQ(record.privateData, fileRef);
    EXPECT_EQ(record.fileRef, fileRef);
    EXPECT_EQ(record.importerWord36, 32000000);
    return static_cast<TrevixClient::VelsR3FileClient*>(fileRef);
}

void ServerTest::Close(TrevixClient::VelsR3FileClient* clip) {
    EXPECT_EQ(plugin->Call(imCloseFile, 0, reinterpret_cast<intptr_t>(clip)), imNoErr);
}

int32_t ServerTest::Info(TrevixClient::VelsR3FileClient* clip, int32_t stream, char** block, imFileInfoRec8* out) {
    auto record = std::make_unique<imFileInfoRec8>();
    std::memset(record.get(), 0x5A, sizeof *record);
    record->privateData = clip;
    record->prefs = block ? *block : nullptr;
    record->streamIdx = stream;
    const int32_t answer = plugin->Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(record.get()));
    if (block) *block = record->prefs;
    if (out) *out = *record;
    return answer;
}

TrevixClient::ImportOptions_V10 ServerTest::Describe(TrevixClient::VelsR3FileClient* clip) {
    char* block = nullptr;
    Info(clip, 0, &block);
    TrevixClient::ImportOptions_V10 options{};
    if (block) {
        std::memcpy(&options, block, sizeof options);
        host.MemoryFuncs()->disposeBlock(block);
    } else {
        ADD_FAILURE() << "no options block";
    }
    return options;
}
