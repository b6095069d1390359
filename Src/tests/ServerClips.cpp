/*
 * Runs the importer against real clip servers and supplies pictures to check its frames against.
 * TestClip has the generator program write a clip, the fixtures start the importer with a pool of
 * two and open that clip through selector calls, and SdkDecode decodes the same file in this
 * process for CompareBGR to match with the importer's frame. ServerTest goes through the loaded
 * plug-in, InProcessTest through the entry function linked into the test. Each session must start
 * before clips are opened, and its shut-down checks that no child process remains.
 */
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

#include "D3UZIRClip.h"
#include "DOZImport.h"
#include "DOZUtils.h"
#include "MR/ImageRenderer.h"
#include "TempFiles.h"
#include "moxcore/utility/CPUCount.h"

namespace servertest {

namespace {

std::mutex sClipsLock;

}  // namespace

// Clips are cached by the exact argument text, so the same keys in another order write another
// clip. The lock is held while the generator runs, so a second caller waits rather than writing
// the clip twice. The returned reference stays good because map entries don't move and none is
// erased.
const std::string& TestClip(const std::string& arguments) {
    static v3atest::TempDir* folder = new v3atest::TempDir;  // kept until the process ends
    static std::map<std::string, std::string> clips;
    std::lock_guard<std::mutex> lock(sClipsLock);
    if (auto found = clips.find(arguments); found != clips.end()) return found->second;
    // The map grows by one entry per clip, failed ones included, so its size gives a fresh folder
    // name each time.
    const std::string into = folder->File("clip" + std::to_string(clips.size()));
    std::filesystem::create_directories(into);
    // The arguments are left unquoted so that the shell splits them into separate KEY=VALUE words.
    const std::string command = std::string(DOZ_TEST_CLIP) + " '" + into + "' " + arguments;
    std::string path;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, out)) path = line;
        ::pclose(out);
    }
    while (!path.empty() && path.back() == '\n') path.pop_back();
    // The failure is cached too: later calls with these arguments return the empty path without
    // reporting again.
    if (path.empty()) ADD_FAILURE() << "doz-test-clip failed: " << arguments;
    return clips.emplace(arguments, path).first->second;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

moxcore::utility::UTF16String U(const std::string& text) { return moxcore::utility::UTF8to16(text); }

// Reads the parent of each process from /proc. A zombie keeps its entry there until it is reaped,
// so it is counted. Without /proc the answer is empty.
std::vector<int> ChildProcesses() {
    std::vector<int> children;
    const int self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        // atoi gives 0 for names that aren't process numbers, such as "self" or "meminfo".
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold blanks and parentheses, the last ")" ends it.
        const size_t end = line.rfind(')');
        if (end == std::string::npos) continue;
        // For "812 (a) b) S 700 ..." the text after the last ")" is " S 700 ...", which gives
        // state S and parent 700.
        std::istringstream rest(line.substr(end + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == self) children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

// The caller owns the block and gives it back with the host's disposeBlock. With size 0 nothing is
// copied, so bytes may be null.
char* HostBlock(const void* bytes, uint32_t size) {
    char* block = velstra::Host::Get().MemoryFuncs()->allocateBlock(size);
    if (block && size > 0) std::memcpy(block, bytes, size);
    return block;
}

Picture SdkDecode(const std::string& path, uint64_t frame, uint32_t mode, uint32_t pixelType,
                  const CLIENTV3A::ImageProcessingSettings& look, uint64_t track) {
    D3UZIR::Clip clip(path.c_str());
    Picture picture;
    if (clip.Status() != D3UZIR::CLIP_LOADED) return picture;
    // Each step halves both sides: a 256x144 clip at quarter resolution has shift 2 and gives
    // 64x36. Modes not named here count as a sixteenth, shift 4.
    const uint32_t shift = mode == CLIENTV3A::DecodeFullResPremium                                           ? 0
                           : mode == CLIENTV3A::DecodeHalfResPremium || mode == CLIENTV3A::DecodeHalfResGood ? 1
                           : mode == CLIENTV3A::DecodeQuarterResGood                                         ? 2
                           : mode == CLIENTV3A::DecodeEighthResGood                                          ? 3
                                                                                                             : 4;
    picture.width = clip.Width() >> shift;
    picture.height = clip.Height() >> shift;
    picture.pixelBytes = pixelType == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4;
    // Rows are rounded up to a multiple of 16 bytes: 65 pixels of 4 bytes are 260, stored as 272.
    picture.rowBytes = (picture.width * picture.pixelBytes + 15) / 16 * 16;
    std::vector<uint8_t> storage(uint64_t(picture.rowBytes) * picture.height + 16);
    // Moves up to the next 16-byte boundary, using the 16 spare bytes above: an address ending in
    // 5 skips 11 bytes. The outer % 16 makes an aligned address skip 0 instead of 16.
    uint8_t* aligned = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
    D3UZIR::ImageProcessingSettings sdkLook = DOZUtils::TranslateImageProcessingSettingsToServer(look);
    D3UZIR::VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = pixelType;
    job.OutputBuffer = aligned;
    job.RowBytes = picture.rowBytes;
    job.OutputBufferSize = picture.rowBytes * picture.height;
    job.ImageProcessing = &sdkLook;
    const D3UZIR::DecodeResult result =
        track == 0 ? clip.DecodeVideoFrame(frame, job) : clip.VideoTrackDecodeFrame(track, frame, job);
    // A fresh Picture, since this one already has its size set; callers recognise a failure by the
    // empty pixels.
    if (result != D3UZIR::DSDecodeOK) return {};
    picture.pixels.assign(aligned, aligned + job.OutputBufferSize);
    return picture;
}

// The copy of a gives the result its size, row length and storage, and the blend then overwrites
// the pixels. Size and format are taken from a alone, so b must match it in both.
Picture Dissolve(const Picture& a, const Picture& b, float amount) {
    Picture out = a;
    const MRPixelFormat format = a.pixelBytes == 16 ? kMRPixelFormat_BGRX_32f : kMRPixelFormat_BGRX_8u;
    MR_CrossDissolve(a.pixels.data(), int32_t(a.rowBytes), format, b.pixels.data(), int32_t(b.rowBytes), format,
                     out.pixels.data(), int32_t(out.rowBytes), format, uint16_t(a.width), uint16_t(a.height), amount,
                     4);
    return out;
}

// The frame must have the picture's pixel format, which isn't checked here. Each side is stepped
// by its own row length, so different padding does no harm.
std::string CompareBGR(Zpix** frame, const Picture& picture, bool mirrorX, bool mirrorY) {
    if (!frame) return "no frame";
    if (picture.pixels.empty()) return "no picture";
    ZpixRect bounds{};
    velstra::Host::Get().Zpix()->GetBounds(frame, &bounds);
    if (uint32_t(bounds.right) != picture.width || uint32_t(bounds.bottom) != picture.height) {
        return "size " + std::to_string(bounds.right) + "x" + std::to_string(bounds.bottom) + " for " +
               std::to_string(picture.width) + "x" + std::to_string(picture.height);
    }
    const char* rows = (*frame)->firstRow;
    const int32_t rowBytes = (*frame)->rowBytes;
    // Bytes per channel: 16-byte float pixels give 4 and 4-byte pixels give 1. The comparison thus
    // covers 12 or 3 bytes and leaves out the fourth channel.
    const uint32_t valueBytes = picture.pixelBytes / 4;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            // In a picture 256 wide, x 0 is compared with column 255. Mirroring both ways is the
            // turn by 180 degrees.
            const uint32_t px = mirrorX ? picture.width - 1 - x : x;
            const uint32_t py = mirrorY ? picture.height - 1 - y : y;
            const char* got = rows + int64_t(y) * rowBytes + uint64_t(x) * picture.pixelBytes;
            const uint8_t* want =
                picture.pixels.data() + uint64_t(py) * picture.rowBytes + uint64_t(px) * picture.pixelBytes;
            if (std::memcmp(got, want, 3 * valueBytes) != 0) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
            }
        }
    }
    return "";
}

}  // namespace servertest

void ServerTest::SetUp() {
    PluginTest::SetUp();
    // A failed assertion in the base SetUp returns only from that function, so a plug-in that
    // didn't load has to be noticed here.
    if (!plugin) return;
    // Both counts are set before start-up, so that the session begins with them.
    moxcore::utility::SetCPUCount(kPool);
    host.SetWorkerCount(kPool);
    StartUp();
}

void ServerTest::StartUp() {
    ASSERT_FALSE(started);
    ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    // Set only after a successful start, so that TearDown doesn't shut down a session that never
    // began.
    started = true;
}

void ServerTest::ShutDown() {
    if (!started) return;
    // Cleared before the call, so the ShutDown in TearDown does nothing after a test has ended the
    // session itself.
    started = false;
    EXPECT_EQ(plugin->Call(imShutdown), imNoErr);
    EXPECT_TRUE(servertest::ChildProcesses().empty()) << "a clip server outlived the shut-down";
}

void ServerTest::TearDown() {
    // The session has to end before the base class unloads the bundle.
    if (plugin) ShutDown();
    PluginTest::TearDown();
}

TrevixClient::VelsR3FileClient* ServerTest::Open(const std::string& path, int32_t fileID, int32_t* answer) {
    // The record points into this string, so it must live until the call returns.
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
    // Filled with a pattern instead of zeros, so a field the importer leaves alone reads as 0x5A
    // bytes and can't pass for a zero it wrote.
    std::memset(record.get(), 0x5A, sizeof *record);
    record->privateData = clip;
    record->prefs = block ? *block : nullptr;
    record->streamIdx = stream;
    const int32_t answer = plugin->Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(record.get()));
    // The call may have put a block into the record, as Describe relies on when it passes a null
    // one. Handing it back leaves the caller to dispose of it.
    if (block) *block = record->prefs;
    if (out) *out = *record;
    return answer;
}

TrevixClient::ImportOptions_V10 ServerTest::Describe(TrevixClient::VelsR3FileClient* clip) {
    char* block = nullptr;
    Info(clip, 0, &block);
    TrevixClient::ImportOptions_V10 options{};
    if (block) {
        // The options are copied out so that the block can go back to the host at once.
        std::memcpy(&options, block, sizeof options);
        host.MemoryFuncs()->disposeBlock(block);
    } else {
        ADD_FAILURE() << "no options block";
    }
    return options;
}

void InProcessTest::SetUp() {
    HostedTest::SetUp();
    moxcore::utility::SetCPUCount(kPool);
    host.SetWorkerCount(kPool);
    ASSERT_EQ(Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    started = true;
}

int32_t InProcessTest::Call(int32_t selector, intptr_t param1, intptr_t param2) {
    return xImportEntry(selector, host.StdParms(), param1, param2);
}

void InProcessTest::ShutDown() {
    if (!started) return;
    started = false;
    EXPECT_EQ(Call(imShutdown), imNoErr);
    EXPECT_TRUE(servertest::ChildProcesses().empty()) << "a clip server outlived the shut-down";
}

void InProcessTest::TearDown() {
    ShutDown();
    HostedTest::TearDown();
}

// Unlike ServerTest::Open, this checks nothing about the record; a failure shows only as null and
// in *answer.
TrevixClient::VelsR3FileClient* InProcessTest::Open(const std::string& path, int32_t fileID, int32_t* answer) {
    const moxcore::utility::UTF16String units = servertest::U(path);
    imFileAccessRec8 record{};
    record.filepath = units.c_str();
    record.fileID = fileID;
    void* fileRef = nullptr;
    const int32_t result = Call(imOpenFile8, reinterpret_cast<intptr_t>(&fileRef), reinterpret_cast<intptr_t>(&record));
    if (answer) *answer = result;
    return result == imNoErr ? static_cast<TrevixClient::VelsR3FileClient*>(fileRef) : nullptr;
}
