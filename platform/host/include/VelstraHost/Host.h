#pragma once
// The host application stand-in, for velstra and tests: the standard parameters and suites that a
// plug-in receives, their configuration, the ledger of what a plug-in holds, and plug-in loading.
// A plug-in reaches none of this except through xImportEntry's parameters and the suites.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "VelstraSDK/ImporterEntry.h"
#include "VelstraSDK/Suites.h"

#if defined(__GNUC__) || defined(__clang__)
#define VELSTRA_HOST_API __attribute__((visibility("default")))
#else
#define VELSTRA_HOST_API
#endif

namespace velstra {

// Calls that can be made to fail on purpose.
enum class FailPoint {
    Allocation,      // the memory functions' allocate and resize
    FrameCreation,   // both frame-creation functions
    CacheAdd,        // adding a frame to the frame cache
    RecycledBuffer,  // the memory recycler's AllocateBuffer
};

struct SuiteUse {
    std::string name;
    int32_t version;
    int64_t acquired;  // successful acquisitions
    int64_t released;
    int64_t refused;  // acquisitions answered without a suite
};

struct ErrorReport {
    int32_t kind;
    std::string title;        // UTF-8
    std::string description;  // UTF-8
};

// Who last added a frame to the cache under a key: a threaded-work item, another thread, or nobody.
enum class CacheAdder { None, WorkItem, OtherThread };

struct DeliveredFrame {
    int32_t width;
    int32_t height;
    SxPixelFormat format;
    std::string png;  // the file it was written to, empty when no transmit folder is set
};

// The one host of the process.
class VELSTRA_HOST_API Host {
public:
    static Host& Get();

    // Restores the default configuration, empties the frame cache and forgets the history (counts,
    // reports, misuse); what is still held stays counted.
    void Reset();

    // ---- Configuration ----
    void SetApplicationCode(uint32_t code);  // default 'Vels'
    void WithholdSuite(const std::string& name, int32_t version, bool withheld);
    void SetTicksPerSecond(int64_t ticks);    // default 705,600,000
    void SetFrameRowPad(int32_t bytes);       // added to every frame row; a multiple of 16
    void SetFrameFillByte(uint8_t value);     // of new frames' pixels; default 0xCD
    void SetFrameCacheBudget(int64_t bytes);  // default 1 GiB
    // The next count calls fail, after skip calls that succeed (the recycler's buffers: no skip).
    void FailNext(FailPoint point, int32_t count, int32_t skip = 0);
    void OfferTransmit(bool offered);  // the transmit suite; default not offered
    // The host's output state, which the suite's query answers (default 0); a change runs the
    // change callback of every registered instance on the calling thread.
    void SetTransmitQueryAnswer(int32_t enabled);
    // What registration answers (0 registers), and whether it runs the change callback before it
    // returns.
    void ConfigureTransmitRegistration(int32_t result, bool callbackInside);
    // Delivered frames are written there as transmit-0001.png, transmit-0002.png ... (empty: none).
    void SetTransmitFolder(const std::string& folder);
    // While held, a delivery waits before it takes its frame.
    void HoldTransmitDeliveries(bool hold);
    // Returns once a delivery waits on the hold (at once when nothing is held).
    void WaitForHeldTransmitDelivery();
    int32_t TransmitInstances();  // registered now
    // The user's folders that the host's directory registry names, made 0700 when missing, as
    // the host does when it starts; false when one cannot be made.
    bool MakeUserFolders();
    // Worker threads of the threaded-work suite; applies when the first registration is made.
    void SetWorkerCount(int32_t workers);  // 0: the processor count

    // ---- The host's side of the interface ----
    imStdParms* StdParms();
    const TqBasicSuite* BasicSuite();
    const imMemoryFuncs* MemoryFuncs();
    // The suites' tables for the host's own use, without acquiring them.
    const VelsZpixSuite1* Zpix();
    const VelsZpixCreator2Suite3* ZpixCreator();
    const VelsZpixCacheSuite5* ZpixCache();
    const VelsImageProcessingSuite2* ImageProcessing();
    const VelsThreadedWorkSuite2* ThreadedWork();

    // ---- The ledger ----
    std::vector<SuiteUse> SuiteUses();
    SuiteUse SuiteUseOf(const std::string& name, int32_t version);
    int64_t SuitesHeld();        // acquisitions not yet released
    int64_t LiveFrameHandles();  // handles not yet disposed
    int64_t LiveFrames();        // frame records, the cache's included
    int64_t LiveBlocks();        // memory blocks not yet disposed
    int32_t Registrations();     // threaded-work registrations
    int32_t RunningWorkItems();
    // Queued work items that have not started.
    int64_t QueuedWorkItems();
    // While held, queued work items wait to start (those running go on); Reset lets them go.
    void HoldWorkItems(bool held);
    int64_t CachedFrames();
    int64_t CachedBytes();
    void ClearFrameCache();
    // Frames added to the cache since the last Reset; the wait returns once at least count were
    // added (false when that takes more than two minutes).
    int64_t CacheAdds();
    bool WaitForCacheAdds(int64_t count);
    // Since the last Reset.
    CacheAdder CacheAdderOf(int32_t fileID, int32_t stream, int32_t frameNumber, const void* key, int32_t keySize);
    // One line per misuse: a dead handle, an unknown block, a release of a suite not held ...
    std::vector<std::string> Misuse();
    // One line per thing still held (suites, frame handles, blocks, registrations).
    std::vector<std::string> Leftovers();
    std::vector<ErrorReport> ErrorReports();
    std::vector<DeliveredFrame> DeliveredFrames();

private:
    Host() = default;
};

// A plug-in bundle loaded with dlopen: <bundle>/Contents/Linux/<bundle name>.so, its identifier
// (Contents/Identifier) registered for the bundle look-ups. Any thread may call a selector, but
// selectors 0 and 1 never overlap another call.
class VELSTRA_HOST_API Plugin {
public:
    static std::unique_ptr<Plugin> Load(const std::string& bundlePath, std::string* error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    int32_t Call(int32_t selector, intptr_t param1 = 0, intptr_t param2 = 0);

    // Unloads the plug-in; refused (false, recorded as misuse, the plug-in stays loaded) while a
    // threaded-work registration is active. The destructor does the same.
    bool Unload();

    const std::string& Identifier() const { return mIdentifier; }
    const std::string& LibraryPath() const { return mLibraryPath; }

private:
    using Entry = int32_t (*)(int32_t, imStdParms*, intptr_t, intptr_t);
    Plugin() = default;

    std::string mIdentifier;
    std::string mLibraryPath;
    void* mLibrary = nullptr;
    Entry mEntry = nullptr;
    std::shared_mutex mCalls;
};

}  // namespace velstra
