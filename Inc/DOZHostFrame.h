#pragma once
// One reference to a host frame, disposed at the end of its scope unless handed on.

#include <utility>

#include "PluginSuiteAccess.h"
#include "VelstraSDK/ImporterEntry.h"

class HostFrame {
public:
    HostFrame() = default;
    explicit HostFrame(Zpix** frame) : mFrame(frame) {}
    ~HostFrame() { Dispose(); }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;
    HostFrame(HostFrame&& other) noexcept : mFrame(std::exchange(other.mFrame, nullptr)) {}

    // The handle, for the host calls that fill it.
    Zpix**& Handle() { return mFrame; }
    Zpix** Get() const { return mFrame; }
    explicit operator bool() const { return mFrame != nullptr; }
    // Gives the reference to the caller.
    Zpix** Release() { return std::exchange(mFrame, nullptr); }
    void Dispose() {
        if (!mFrame) return;
        if (const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get()) zpix->Dispose(mFrame);
        mFrame = nullptr;
    }

private:
    Zpix** mFrame = nullptr;
};
