#pragma once
// Fixtures of the importer's tests: the host stand-in reset and checked around each test, the suite
// layer started on it for tests of the units, and the real plug-in loaded for tests of the module.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PluginSuiteAccess.h"
#include "VelstraHost/Host.h"

// The host reset before each test; afterwards nothing may be left held or misused.
class HostedTest : public ::testing::Test {
protected:
    velstra::Host& host = velstra::Host::Get();
    bool expectMisuse = false;

    void SetUp() override { host.Reset(); }
    void TearDown() override {
        host.ClearFrameCache();
        for (const std::string& line : host.Leftovers()) ADD_FAILURE() << "left held: " << line;
        if (!expectMisuse) {
            for (const std::string& line : host.Misuse()) ADD_FAILURE() << "misuse: " << line;
        }
        host.Reset();
    }
};

// The importer's suite layer started on the host, as start-up does, and shut down afterwards.
class SuiteLayerTest : public HostedTest {
protected:
    void SetUp() override {
        HostedTest::SetUp();
        Zul::Startup(nullptr, host.BasicSuite());
    }
    void TearDown() override {
        Zul::Shutdown();
        HostedTest::TearDown();
    }
};

// The plug-in bundle of the build tree, loaded for each test.
class PluginTest : public HostedTest {
protected:
    std::unique_ptr<velstra::Plugin> plugin;

    void SetUp() override {
        HostedTest::SetUp();
        std::string error;
        plugin = velstra::Plugin::Load(DOZ_IMPORTER_BUNDLE, &error);
        ASSERT_TRUE(plugin) << error;
    }
    void TearDown() override {
        if (plugin) {
            EXPECT_TRUE(plugin->Unload());
        }
        plugin.reset();
        HostedTest::TearDown();
    }
};

// The plug-in loaded and started (selector 0), shut down (selector 1) at the end.
class StartedPluginTest : public PluginTest {
protected:
    imImportInfoRec info{};

    void SetUp() override {
        PluginTest::SetUp();
        if (plugin) {
            ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
        }
    }
    void TearDown() override {
        if (plugin) {
            EXPECT_EQ(plugin->Call(imShutdown), imNoErr);
        }
        PluginTest::TearDown();
    }
};
