#pragma once
// The host's state, shared by its suites: configuration, the ledger and the misuse log.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VelstraHost/Host.h"

namespace velstra::detail {

struct Configuration {
    uint32_t applicationCode = 0x56656C73u;  // 'Vels'
    std::vector<std::pair<std::string, int32_t>> withheld;
    int64_t ticksPerSecond = 705600000;
    int32_t frameRowPad = 0;
    uint8_t frameFillByte = 0xCD;
    int64_t frameCacheBudget = int64_t{1} << 30;
    bool transmitOffered = false;
    int32_t workerCount = 0;
};

// Configuration and logs; each part under its own lock.
class State {
public:
    Configuration Config() const {
        std::lock_guard<std::mutex> lock(mConfigLock);
        return mConfig;
    }
    template <class Change>
    void Configure(Change change) {
        std::lock_guard<std::mutex> lock(mConfigLock);
        change(mConfig);
    }
    void ResetConfig() {
        std::lock_guard<std::mutex> lock(mConfigLock);
        mConfig = Configuration();
        for (auto& failures : mFailNext) failures.store(0);
        for (auto& skips : mSkipNext) skips.store(0);
    }

    // True when this call of the fail point is to fail.
    bool ShouldFail(FailPoint point) {
        std::atomic<int32_t>& skip = mSkipNext[static_cast<int>(point)];
        int32_t skipping = skip.load();
        while (skipping > 0) {
            if (skip.compare_exchange_weak(skipping, skipping - 1)) return false;
        }
        std::atomic<int32_t>& left = mFailNext[static_cast<int>(point)];
        int32_t count = left.load();
        while (count > 0) {
            if (left.compare_exchange_weak(count, count - 1)) return true;
        }
        return false;
    }
    void SetFailNext(FailPoint point, int32_t count, int32_t skip) {
        mSkipNext[static_cast<int>(point)].store(skip);
        mFailNext[static_cast<int>(point)].store(count);
    }

    void RecordMisuse(std::string what) {
        std::lock_guard<std::mutex> lock(mLogLock);
        mMisuse.push_back(std::move(what));
    }
    void RecordError(ErrorReport report) {
        std::lock_guard<std::mutex> lock(mLogLock);
        mErrors.push_back(std::move(report));
    }
    void RecordDelivery(DeliveredFrame frame) {
        std::lock_guard<std::mutex> lock(mLogLock);
        mDelivered.push_back(frame);
    }
    std::vector<std::string> Misuse() const {
        std::lock_guard<std::mutex> lock(mLogLock);
        return mMisuse;
    }
    std::vector<ErrorReport> Errors() const {
        std::lock_guard<std::mutex> lock(mLogLock);
        return mErrors;
    }
    std::vector<DeliveredFrame> Delivered() const {
        std::lock_guard<std::mutex> lock(mLogLock);
        return mDelivered;
    }
    void ClearLogs() {
        std::lock_guard<std::mutex> lock(mLogLock);
        mMisuse.clear();
        mErrors.clear();
        mDelivered.clear();
    }

private:
    mutable std::mutex mConfigLock;
    Configuration mConfig;
    std::atomic<int32_t> mFailNext[3] = {};
    std::atomic<int32_t> mSkipNext[3] = {};
    mutable std::mutex mLogLock;
    std::vector<std::string> mMisuse;
    std::vector<ErrorReport> mErrors;
    std::vector<DeliveredFrame> mDelivered;
};

State& TheState();

// ---- The parts of the host, each in its own unit ----

// Suites by name and version (Suites.cpp).
int32_t AcquireSuite(const char* name, int32_t version, const void** outSuite);
int32_t ReleaseSuite(const char* name, int32_t version);
std::vector<SuiteUse> SuiteUses();
void ForgetSuiteHistory();
extern const TqBasicSuite kBasicSuite;

// Memory blocks (Memory.cpp).
extern const imMemoryFuncs kMemoryFuncs;
int64_t LiveBlocks();

// Frames (Frames.cpp).
struct FrameRecord;
extern const VelsZpixSuite1 kZpixSuite;
extern const VelsZpixCreator2Suite3 kZpixCreatorSuite;
// The record of a live handle, with a reference of the caller's; null (and recorded) otherwise.
FrameRecord* RetainRecordOf(Zpix** handle, const char* operation);
void RetainRecord(FrameRecord* record);
void ReleaseRecord(FrameRecord* record);
// A new handle on the record (a reference of its own).
Zpix** NewHandle(FrameRecord* record);
int32_t RecordWidth(const FrameRecord* record);
int32_t RecordHeight(const FrameRecord* record);
SxPixelFormat RecordFormat(const FrameRecord* record);
int64_t RecordBytes(const FrameRecord* record);
int64_t LiveFrameHandles();
int64_t LiveFrames();
int32_t BytesPerPixel(SxPixelFormat format);  // 0 for a format this host does not make

// The frame cache (FrameCache.cpp).
extern const VelsZpixCacheSuite5 kZpixCacheSuite;
int64_t CachedFrames();
int64_t CachedBytes();
void ClearFrameCache();
int64_t CacheAdds();
bool WaitForCacheAdds(int64_t count);
void ForgetCacheAdds();
CacheAdder CacheAdderOf(int32_t fileID, int32_t stream, int32_t frameNumber, const void* key, int32_t keySize);

// Threaded work (ThreadedWork.cpp).
extern const VelsThreadedWorkSuite2 kThreadedWorkSuite;
int32_t Registrations();
int32_t RunningWorkItems();
int64_t QueuedWorkItems();
void HoldWorkItems(bool held);
bool InWorkItem();  // the calling thread runs a threaded-work item

// Image processing (ImageProcessing.cpp).
extern const VelsImageProcessingSuite2 kImageProcessingSuite;

// The small suites: application information, time, file manager, error (SmallSuites.cpp).
extern const OstrelAppInfoSuite1 kAppInfoSuite;
extern const VelsTimeSuite1 kTimeSuite;
extern const ImporterFileManagerSuite3 kFileManagerSuite;
extern const VelsErrorSuite3 kErrorSuite;

// Transmit (Transmit.cpp).
extern const OstrelTransmitInvocationSuite1 kTransmitSuite;
void ForgetTransmitInstances();
void SetTransmitOutput(int32_t enabled);
void ConfigureTransmit(int32_t registerResult, bool callbackInRegister);
void SetTransmitFolder(const std::string& folder);
void HoldTransmitDeliveries(bool hold);
void WaitForHeldTransmitDelivery();
int32_t TransmitInstances();

}  // namespace velstra::detail
