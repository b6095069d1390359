#include "DOZDecodeQueue.h"

#include "KLN/Support.h"
#include "PluginSuiteAccess.h"

namespace {

using Support = KLN::SingletonSupport<DOZDecodeQueue>;

const VelsThreadedWorkSuite2* ThreadedWork() {
    const VelsThreadedWorkSuite2* suite = nullptr;
    if (Zul::LoadSuite(kVelsThreadedWorkSuite, kVelsThreadedWorkSuiteVersion, &suite) != 0) return nullptr;
    return suite;
}

}  // namespace

const KLN::InterfaceID DOZDecodeQueue::kIID = {{0xc3, 0x82, 0x1f, 0xb1, 0xa4, 0xcb, 0x45, 0x3b, 0xb1,
                                                0x52, 0x9d, 0x9c, 0xa7, 0xb8, 0xde, 0xf3}};

DOZDecodeQueue::DOZDecodeQueue() {
    if (const VelsThreadedWorkSuite2* work = ThreadedWork()) {
        int32_t id = 0;
        if (work->RegisterForThreadedWork(&DOZDecodeQueue::HostCallback, this, &id) == 0) {
            mThreadedWorkID = id;
        }
    }
}

DOZDecodeQueue::~DOZDecodeQueue() {
    const VelsThreadedWorkSuite2* work = ThreadedWork();
    if (work && mThreadedWorkID != 0) work->UnregisterForThreadedWork(mThreadedWorkID);
}

uint32_t DOZDecodeQueue::AddRef() { return Support::AddRef(); }

uint32_t DOZDecodeQueue::Release() { return Support::Release(this); }

int32_t DOZDecodeQueue::QueryInterface(const KLN::InterfaceID& id, void** out) {
    if (!out) return KLN::kNoInterface;
    if (id == kIID || id == KLN::kKLNUnknownIID) {
        AddRef();
        *out = this;
        return 0;
    }
    *out = nullptr;
    return KLN::kNoInterface;
}

DOZDecodeQueue::operator KLN::InterfaceRef<KLN::KLNUnknown>() {
    return KLN::InterfaceRef<KLN::KLNUnknown>(this);
}

void DOZDecodeQueue::QuietFileInIdleServers(TrevixClient::VelsR3FileClient*) {}

void DOZDecodeQueue::HostCallback(void* userData) {
    if (userData) static_cast<DOZDecodeQueue*>(userData)->ProcessCallback();
}

void DOZDecodeQueue::ProcessCallback() {}
