// The suite layer on the host stand-in: caching by name address and version, counted start-ups,
// the accessors, and host identification.

#include <atomic>
#include <thread>
#include <vector>

#include "HostApplication.h"
#include "ImporterFixtures.h"

namespace {

using SuiteAccess = HostedTest;

// No Startup has run, so LoadSuite must answer its error code and leave out alone. A suite the
// host refuses after start-up sets out to null instead.
TEST_F(SuiteAccess, LoadingBeforeStartUpAnswersNoBasicSuite) {
    const void* out = reinterpret_cast<const void*>(0x1234);
    EXPECT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &out), 0x21416371);
    EXPECT_EQ(out, reinterpret_cast<const void*>(0x1234));
    EXPECT_EQ(Zul::GetTqBasic(), nullptr);
    EXPECT_EQ(Zul::TimeSuite::Get(), nullptr);
}

// Two Startup calls need two Shutdown calls before anything is released, and two loads of the same
// name and version share one acquisition.
TEST_F(SuiteAccess, OnlyTheLastShutDownReleasesEachSuiteOnce) {
    Zul::Startup(nullptr, host.BasicSuite());
    Zul::Startup(nullptr, host.BasicSuite());
    const void* time = nullptr;
    const void* again = nullptr;
    ASSERT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &time), 0);
    ASSERT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &again), 0);
    EXPECT_EQ(time, again);
    EXPECT_NE(Zul::ZpixSuite::Get(), nullptr);
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).acquired, 1);

    Zul::Shutdown();
    // Time and Zpix are the two still held, because the first Shutdown only brings the count from
    // 2 to 1.
    EXPECT_EQ(host.SuitesHeld(), 2);
    Zul::Shutdown();
    EXPECT_EQ(host.SuitesHeld(), 0);
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).released, 1);
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixSuite, 1).released, 1);
    EXPECT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &time), 0x21416371);

    // A shut-down with no start-up outstanding changes nothing: the next start-up counts from 0.
    Zul::Shutdown();
    // Had the extra Shutdown taken the count to -1, this Startup would only bring it back to 0 and
    // the load below would fail.
    Zul::Startup(nullptr, host.BasicSuite());
    ASSERT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &time), 0);
    Zul::Shutdown();
    EXPECT_EQ(host.SuitesHeld(), 0);
    // The host's totals run on across start-ups: one release from the first round and one from
    // this.
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).released, 2);
}

// A refusal is cached like a table. The first load answers an error, but the next answers 0 with a
// null pointer, so a caller must test the pointer and not only the result.
TEST_F(SuiteAccess, ARefusedSuiteIsAskedForOnce) {
    host.WithholdSuite(kVelsZpixCacheSuite, 5, true);
    Zul::Startup(nullptr, host.BasicSuite());
    const void* out = nullptr;
    EXPECT_NE(Zul::LoadSuite(kVelsZpixCacheSuite, 5, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Zul::LoadSuite(kVelsZpixCacheSuite, 5, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Zul::ZpixCacheSuite::Get(), nullptr);
    // Two loads and one accessor call lead to a single request to the host.
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixCacheSuite, 5).refused, 1);
    Zul::Shutdown();  // nothing to release for the refused suite
}

TEST_F(SuiteAccess, EqualTextsAtTwoAddressesAreTwoSuites) {
    // An array has storage of its own, while a pointer to an equal literal could be merged with
    // the other name.
    static const char kOtherName[] = "Velstra Time Suite";
    ASSERT_NE(static_cast<const void*>(kOtherName), static_cast<const void*>(kVelsTimeSuite));
    Zul::Startup(nullptr, host.BasicSuite());
    const void* first = nullptr;
    const void* second = nullptr;
    ASSERT_EQ(Zul::LoadSuite(kVelsTimeSuite, 1, &first), 0);
    ASSERT_EQ(Zul::LoadSuite(kOtherName, 1, &second), 0);
    // The cache goes by address and keeps two entries, while the host counts both under the one
    // text. Each entry needs its own release, hence the 2 below.
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).acquired, 2);
    Zul::Shutdown();
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).released, 2);
}

// After the last shut-down the host frees the tables it gave; the accessors must not hand them out
// after the next start-up (the sanitizers report a call through a freed table).
TEST_F(SuiteAccess, AccessorsForgetTheirSuitesAtTheLastShutDown) {
    // Only the second round can show a table kept from the first.
    for (int round = 0; round < 2; ++round) {
        Zul::Startup(nullptr, host.BasicSuite());
        const VelsTimeSuite1* time = Zul::TimeSuite::Get();
        ASSERT_NE(time, nullptr);
        int64_t ticks = 0;
        EXPECT_EQ(time->GetTicksPerSecond(&ticks), 0);
        EXPECT_EQ(ticks, 705600000);
        EXPECT_TRUE(Zul::HasErrorSuite());
        Zul::Shutdown();
        EXPECT_EQ(Zul::TimeSuite::Get(), nullptr);
    }
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).acquired, 2);
    // HasErrorSuite was true in both rounds, so a remembered answer would show up here as a wrong
    // true.
    host.WithholdSuite(kVelsErrorSuite, 3, true);
    Zul::Startup(nullptr, host.BasicSuite());
    EXPECT_FALSE(Zul::HasErrorSuite());
    Zul::Shutdown();
}

TEST_F(SuiteAccess, ConcurrentLoadsShareOneAcquisition) {
    Zul::Startup(nullptr, host.BasicSuite());
    std::atomic<const void*> seen{nullptr};
    std::atomic<int> different{0};
    std::vector<std::thread> threads;
    // Eight threads make 800 calls in all, racing for the first load.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const void* zpix = Zul::ZpixSuite::Get();
                const void* expected = nullptr;
                // The first caller stores its table. For later callers the exchange fails and
                // loads the stored pointer into expected, which is then compared with their own.
                if (!seen.compare_exchange_strong(expected, zpix) && expected != zpix) ++different;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(different, 0);
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixSuite, 1).acquired, 1);
    Zul::Shutdown();
}

// The application code is fetched once per process, so each case runs in a process of its own.
struct Identity {
    const char* name;
    uint32_t code;
    // When true, the host refuses the application info suite, so its code cannot be read.
    bool withheld;
    bool vels;
    bool kw;
};

class Identification : public HostedTest, public ::testing::WithParamInterface<Identity> {};

// The body runs in a child process, whose failed expectations would not reach the parent, so every
// check is folded into the exit code. It is 0 only when no thread saw a wrong answer, the suite
// was asked for once, whether given or refused, and no suite is still held.
TEST_P(Identification, TheHostIsAskedForItsCode) {
    const Identity identity = GetParam();
    EXPECT_EXIT(
        {
            host.SetApplicationCode(identity.code);
            host.WithholdSuite(kOstrelAppInfoSuite, 1, identity.withheld);
            Zul::Startup(nullptr, host.BasicSuite());
            // Concurrent first callers agree.
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                threads.emplace_back([&] {
                    if (HostApplicationIsVels() != identity.vels || HostApplicationIsKw() != identity.kw) ++wrong;
                });
            }
            for (std::thread& thread : threads) thread.join();
            Zul::Shutdown();
            const bool asked =
                host.SuiteUseOf(kOstrelAppInfoSuite, 1).acquired + host.SuiteUseOf(kOstrelAppInfoSuite, 1).refused == 1;
            std::exit(wrong == 0 && asked && host.SuitesHeld() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The none case carries the same code as Vels but withholds the suite, so both answers must be
// false. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Hosts, Identification,
                         ::testing::Values(Identity{"Vels", 0x56656C73u, false, true, false},
                                           Identity{"KWMP", 0x4B574D50u, false, false, true},
                                           Identity{"other", 0x41424344u, false, false, false},
                                           Identity{"none", 0x56656C73u, true, false, false}),
                         [](const ::testing::TestParamInfo<Identity>& info) { return std::string(info.param.name); });

}  // namespace
