// The host: its standard parameters, configuration and ledger.

#include <sstream>

#include "HostState.h"
#include "KLN/DirectoryRegistry.h"
#include "KLN/MemoryRecycler.h"

namespace velstra {

namespace detail {

// Passes the calls on Host to the parts that do the work. Settings are written into one State
// under its configuration lock, and the suites read them from there; counts, switches and
// histories come from functions of the separate suites. A plug-in starts from sStdParms, whose
// utility functions lead to the basic suite and so to the other suites by name. Reset puts
// settings and logs back to their start, and Leftovers lists what was not given back. The State is
// never deleted, so code that runs at exit can still use it.
State& TheState() {
    static State* state = new State;
    return *state;
}

namespace {

const TqBasicSuite* GetBasicSuite() { return &kBasicSuite; }

const imUtilityFuncs kUtilityFuncs = {{}, GetBasicSuite};
// Filled by position, so the two nulls must stay between the memory and the utility functions.
// Only addresses of tables from other units are taken, so the order in which units are initialized
// does not matter.
const imSuiteTable kSuiteTable = {1, &kMemoryFuncs, nullptr, nullptr, &kUtilityFuncs};
imStdParms sStdParms = {1, 0, &kSuiteTable};

}  // namespace
}  // namespace detail

using detail::TheState;

Host& Host::Get() {
    static Host* host = new Host;
    return *host;
}

// Held work items are let go first, so no worker stays blocked, but Reset does not wait for them:
// a callback that is still running can write to the logs after they are cleared. Live memory
// blocks and registrations are left alone and still count.
void Host::Reset() {
    detail::HoldWorkItems(false);
    TheState().ResetConfig();
    TheState().ClearLogs();
    detail::ClearFrameCache();
    detail::ForgetCacheAdds();
    detail::ForgetSuiteHistory();
    detail::ForgetTransmitInstances();
    KLN::MemoryRecycler::Instance().Reset();
}

void Host::SetApplicationCode(uint32_t code) {
    TheState().Configure([&](detail::Configuration& c) { c.applicationCode = code; });
}

void Host::WithholdSuite(const std::string& name, int32_t version, bool withheld) {
    // Erasing first keeps at most one entry per suite, so repeated calls do no harm and one call
    // with false lifts the ban. A table already acquired stays usable, but further acquisitions
    // are refused.
    TheState().Configure([&](detail::Configuration& c) {
        const auto key = std::make_pair(name, version);
        std::erase(c.withheld, key);
        if (withheld) c.withheld.push_back(key);
    });
}

void Host::SetTicksPerSecond(int64_t ticks) {
    TheState().Configure([&](detail::Configuration& c) { c.ticksPerSecond = ticks; });
}

void Host::SetFrameRowPad(int32_t bytes) {
    // Rounds up to a multiple of 16 and takes a negative pad as none: 1 gives 16, 16 stays 16, 17
    // gives 32.
    TheState().Configure([&](detail::Configuration& c) { c.frameRowPad = bytes < 0 ? 0 : (bytes + 15) / 16 * 16; });
}

void Host::SetFrameFillByte(uint8_t value) {
    TheState().Configure([&](detail::Configuration& c) { c.frameFillByte = value; });
}

void Host::SetFrameCacheBudget(int64_t bytes) {
    TheState().Configure([&](detail::Configuration& c) { c.frameCacheBudget = bytes; });
}

void Host::FailNext(FailPoint point, int32_t count, int32_t skip) {
    // The recycler keeps its own failure count, so this point never reaches the counters in State.
    // For the others, a count of 2 with a skip of 3 lets three calls pass, fails the next two and
    // then lets calls pass again.
    if (point == FailPoint::RecycledBuffer) {
        KLN::MemoryRecycler::Instance().FailNext(count);
        return;
    }
    TheState().SetFailNext(point, count, skip);
}

void Host::OfferTransmit(bool offered) {
    TheState().Configure([&](detail::Configuration& c) { c.transmitOffered = offered; });
}

void Host::SetTransmitQueryAnswer(int32_t enabled) { detail::SetTransmitOutput(enabled); }

void Host::ConfigureTransmitRegistration(int32_t result, bool callbackInside) {
    detail::ConfigureTransmit(result, callbackInside);
}

void Host::SetTransmitFolder(const std::string& folder) { detail::SetTransmitFolder(folder); }

void Host::HoldTransmitDeliveries(bool hold) { detail::HoldTransmitDeliveries(hold); }

void Host::WaitForHeldTransmitDelivery() { detail::WaitForHeldTransmitDelivery(); }

int32_t Host::TransmitInstances() { return detail::TransmitInstances(); }

bool Host::MakeUserFolders() { return KLN::DirectoryRegistry::MakeRegisteredDirectories(); }

// Takes effect only before the first threaded-work registration, which makes the pool; the pool is
// then kept, even across Reset. Zero or less means one worker per CPU as counted by CPUCount.
void Host::SetWorkerCount(int32_t workers) {
    TheState().Configure([&](detail::Configuration& c) { c.workerCount = workers; });
}

imStdParms* Host::StdParms() { return &detail::sStdParms; }
const TqBasicSuite* Host::BasicSuite() { return &detail::kBasicSuite; }
const imMemoryFuncs* Host::MemoryFuncs() { return &detail::kMemoryFuncs; }
const VelsZpixSuite1* Host::Zpix() { return &detail::kZpixSuite; }
const VelsZpixCreator2Suite3* Host::ZpixCreator() { return &detail::kZpixCreatorSuite; }
const VelsZpixCacheSuite5* Host::ZpixCache() { return &detail::kZpixCacheSuite; }
const VelsImageProcessingSuite2* Host::ImageProcessing() { return &detail::kImageProcessingSuite; }
const VelsThreadedWorkSuite2* Host::ThreadedWork() { return &detail::kThreadedWorkSuite; }

std::vector<SuiteUse> Host::SuiteUses() { return detail::SuiteUses(); }

SuiteUse Host::SuiteUseOf(const std::string& name, int32_t version) {
    for (const SuiteUse& use : detail::SuiteUses()) {
        if (use.name == name && use.version == version) return use;
    }
    // No entry means that the suite was neither acquired nor refused since its history was last
    // forgotten, so all counts are zero.
    return {name, version, 0, 0, 0};
}

int64_t Host::SuitesHeld() {
    int64_t held = 0;
    // Stays right across Reset, because forgetting the history lowers both counts by the same
    // amount.
    for (const SuiteUse& use : detail::SuiteUses()) held += use.acquired - use.released;
    return held;
}

int64_t Host::LiveFrameHandles() { return detail::LiveFrameHandles(); }
int64_t Host::LiveFrames() { return detail::LiveFrames(); }
int64_t Host::LiveBlocks() { return detail::LiveBlocks(); }
int32_t Host::Registrations() { return detail::Registrations(); }
int32_t Host::RunningWorkItems() { return detail::RunningWorkItems(); }
int64_t Host::QueuedWorkItems() { return detail::QueuedWorkItems(); }
void Host::HoldWorkItems(bool held) { detail::HoldWorkItems(held); }
int64_t Host::CachedFrames() { return detail::CachedFrames(); }
int64_t Host::CachedBytes() { return detail::CachedBytes(); }
void Host::ClearFrameCache() { detail::ClearFrameCache(); }
int64_t Host::CacheAdds() { return detail::CacheAdds(); }
bool Host::WaitForCacheAdds(int64_t count) { return detail::WaitForCacheAdds(count); }
CacheAdder Host::CacheAdderOf(int32_t fileID, int32_t stream, int32_t frameNumber, const void* key, int32_t keySize) {
    return detail::CacheAdderOf(fileID, stream, frameNumber, key, keySize);
}
std::vector<std::string> Host::Misuse() {
    std::vector<std::string> lines = TheState().Misuse();
    // The recycler's lines follow the host's own, so the order of the result is not the order in
    // time.
    for (std::string& line : KLN::MemoryRecycler::Instance().Misuse()) lines.push_back(std::move(line));
    return lines;
}
std::vector<ErrorReport> Host::ErrorReports() { return TheState().Errors(); }
std::vector<DeliveredFrame> Host::DeliveredFrames() { return TheState().Delivered(); }

// An empty result means that nothing counted here is outstanding. Each count is read under its own
// lock at a different moment, so the list is one consistent picture only while no plug-in work
// runs.
std::vector<std::string> Host::Leftovers() {
    std::vector<std::string> lines;
    for (const SuiteUse& use : detail::SuiteUses()) {
        if (use.acquired != use.released) {
            std::ostringstream line;
            line << "suite \"" << use.name << "\" " << use.version << " held " << use.acquired - use.released
                 << " time(s)";
            lines.push_back(line.str());
        }
    }
    if (const int64_t handles = LiveFrameHandles()) {
        lines.push_back(std::to_string(handles) + " frame handle(s) not disposed");
    }
    if (const int64_t blocks = LiveBlocks()) {
        lines.push_back(std::to_string(blocks) + " memory block(s) not disposed");
    }
    if (const size_t buffers = KLN::MemoryRecycler::Instance().LiveBuffers()) {
        lines.push_back(std::to_string(buffers) + " recycler buffer(s) not handed back");
    }
    if (const int32_t registrations = Registrations()) {
        lines.push_back(std::to_string(registrations) + " threaded-work registration(s) active");
    }
    return lines;
}

}  // namespace velstra
