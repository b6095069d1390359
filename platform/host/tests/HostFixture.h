#pragma once
// A host reset before and checked after each test: nothing left held, nothing misused unless the
// test says so.

#include <gtest/gtest.h>

#include "VelstraHost/Host.h"

class HostTest : public ::testing::Test {
protected:
    velstra::Host& host = velstra::Host::Get();

    void SetUp() override { host.Reset(); }
    void TearDown() override {
        host.ClearFrameCache();
        EXPECT_TRUE(host.Leftovers().empty()) << host.Leftovers().front();
        if (!expectMisuse) {
            EXPECT_TRUE(host.Misuse().empty()) << host.Misuse().front();
        }
        host.Reset();
    }

    // Acquires a suite through the basic suite, as a plug-in does.
    template <class Table>
    const Table* Acquire(const char* name, int32_t version) {
        const void* table = nullptr;
        host.BasicSuite()->AcquireSuite(name, version, &table);
        return static_cast<const Table*>(table);
    }

    // A new frame made through the host's own creator table.
    Zpix** NewFrame(SxPixelFormat format, int32_t width, int32_t height) {
        Zpix** frame = nullptr;
        EXPECT_EQ(host.ZpixCreator()->CreateZpix(&frame, kZpixAccess_Write, format, width, height, 0, 0, 1, 1),
                  suiteError_NoError);
        return frame;
    }

    bool expectMisuse = false;
};
