/*
 * Tests how the host offers suites to a plug-in and keeps account of their use. A suite is
 * acquired by exact name and version, used through the returned table and released again; the host
 * counts acquisitions, releases and refusals for each name and version. Further tests read the
 * standard parameters, the application code and the error reports. Each successful acquisition
 * here is paired with a release.
 */
#include <string>

#include "HostFixture.h"

namespace {

struct Offered {
    const char* name;
    int32_t version;
};

// Holds what is offered without any setup. The transmit suite is left out because it becomes
// available only after OfferTransmit(true).
const Offered kOffered[] = {
    {kOstrelAppInfoSuite, 1},    {kVelsTimeSuite, 1},      {kImporterFileManagerSuite, 3}, {kVelsZpixSuite, 1},
    {kVelsZpixCreator2Suite, 3}, {kVelsZpixCacheSuite, 5}, {kVelsImageProcessingSuite, 2}, {kVelsThreadedWorkSuite, 2},
    {kVelsErrorSuite, 3},
};

using Suites = HostTest;

TEST_F(Suites, OnlyTheExactNameAndVersionAreOffered) {
    for (const Offered& offered : kOffered) {
        const void* table = nullptr;
        ASSERT_EQ(host.BasicSuite()->AcquireSuite(offered.name, offered.version, &table), 0) << offered.name;
        EXPECT_NE(table, nullptr) << offered.name;
        EXPECT_EQ(host.BasicSuite()->ReleaseSuite(offered.name, offered.version), 0);
        // Neighbouring versions are refused, older as well as newer: for version 3 both 2 and 4
        // fail, so there is no fallback to a close match.
        for (const int32_t other : {offered.version - 1, offered.version + 1}) {
            // The preset non-null pointer proves that a refusal clears the output.
            table = reinterpret_cast<const void*>(1);
            EXPECT_NE(host.BasicSuite()->AcquireSuite(offered.name, other, &table), 0) << offered.name << other;
            EXPECT_EQ(table, nullptr);
        }
        // The name with one blank added must not match, which rules out comparing by prefix or
        // trimming.
        const std::string lower = std::string(offered.name) + " ";
        table = reinterpret_cast<const void*>(1);
        EXPECT_NE(host.BasicSuite()->AcquireSuite(lower.c_str(), offered.version, &table), 0);
        EXPECT_EQ(table, nullptr);
    }
    // The transmit suite only when configured.
    const void* table = reinterpret_cast<const void*>(1);
    EXPECT_NE(host.BasicSuite()->AcquireSuite(kOstrelTransmitInvocationSuite, 1, &table), 0);
    EXPECT_EQ(table, nullptr);
    host.OfferTransmit(true);
    EXPECT_EQ(host.BasicSuite()->AcquireSuite(kOstrelTransmitInvocationSuite, 1, &table), 0);
    EXPECT_NE(table, nullptr);
    host.BasicSuite()->ReleaseSuite(kOstrelTransmitInvocationSuite, 1);
}

TEST_F(Suites, WithheldSuitesAreRefusedAndCounted) {
    host.WithholdSuite(kVelsZpixCacheSuite, 5, true);
    const void* table = reinterpret_cast<const void*>(1);
    EXPECT_EQ(host.BasicSuite()->AcquireSuite(kVelsZpixCacheSuite, 5, &table), suiteError_SuiteUnavailable);
    EXPECT_EQ(table, nullptr);
    // A refusal is counted separately and does not show up as an acquisition.
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixCacheSuite, 5).refused, 1);
    EXPECT_EQ(host.SuiteUseOf(kVelsZpixCacheSuite, 5).acquired, 0);
    host.WithholdSuite(kVelsZpixCacheSuite, 5, false);
    EXPECT_EQ(host.BasicSuite()->AcquireSuite(kVelsZpixCacheSuite, 5, &table), 0);
    host.BasicSuite()->ReleaseSuite(kVelsZpixCacheSuite, 5);
}

TEST_F(Suites, TheLedgerCountsEachAcquisitionAndRelease) {
    const auto* first = Acquire<VelsTimeSuite1>(kVelsTimeSuite, 1);
    const auto* second = Acquire<VelsTimeSuite1>(kVelsTimeSuite, 1);
    EXPECT_EQ(first, second);  // one table while held
    // Counts acquisitions, not different suites: one suite taken twice gives 2 here but a single
    // line in Leftovers.
    EXPECT_EQ(host.SuitesHeld(), 2);
    ASSERT_EQ(host.Leftovers().size(), 1u);
    EXPECT_EQ(host.Leftovers()[0], "suite \"Velstra Time Suite\" 1 held 2 time(s)");
    int64_t ticks = 0;
    EXPECT_EQ(first->GetTicksPerSecond(&ticks), 0);
    EXPECT_EQ(ticks, 705600000);
    // Set while the table is held: the same table has to report the new rate. The value is larger
    // than 32 bits can hold, so it needs the int64_t.
    host.SetTicksPerSecond(254016000000);
    first->GetTicksPerSecond(&ticks);
    EXPECT_EQ(ticks, 254016000000);
    host.BasicSuite()->ReleaseSuite(kVelsTimeSuite, 1);
    host.BasicSuite()->ReleaseSuite(kVelsTimeSuite, 1);
    const velstra::SuiteUse use = host.SuiteUseOf(kVelsTimeSuite, 1);
    EXPECT_EQ(use.acquired, 2);
    EXPECT_EQ(use.released, 2);
    EXPECT_EQ(host.SuitesHeld(), 0);

    // A release of a suite not held is misuse, and counts nothing.
    expectMisuse = true;
    EXPECT_NE(host.BasicSuite()->ReleaseSuite(kVelsTimeSuite, 1), 0);
    // The refused release leaves the counter at 2, so acquired and released still balance.
    EXPECT_EQ(host.SuiteUseOf(kVelsTimeSuite, 1).released, 2);
    ASSERT_EQ(host.Misuse().size(), 1u);
    EXPECT_EQ(host.Misuse()[0], "release of a suite not held: \"Velstra Time Suite\" 1");
}

TEST_F(Suites, ApplicationCodeAndStandardParameters) {
    const auto* appInfo = Acquire<OstrelAppInfoSuite1>(kOstrelAppInfoSuite, 1);
    uint32_t code = 0;
    EXPECT_EQ(appInfo->GetAppInfo(0, &code), 0);
    EXPECT_EQ(code, 0x56656C73u);  // 'Vels'
    host.SetApplicationCode(0x4B574D50u);
    appInfo->GetAppInfo(0, &code);
    EXPECT_EQ(code, 0x4B574D50u);  // 'KWMP'
    // Selector 0 asks for the application code; 1 is answered with an error.
    EXPECT_NE(appInfo->GetAppInfo(1, &code), 0);
    host.BasicSuite()->ReleaseSuite(kOstrelAppInfoSuite, 1);

    // The basic suite as a plug-in finds it: the suite table's fifth word, its eighth function.
    const imStdParms* std = host.StdParms();
    ASSERT_NE(std->suites, nullptr);
    // Both routes must lead to the same objects, or a suite acquired through one would be missing
    // from the account of the other.
    EXPECT_EQ(std->suites->utilityFuncs->getBasicSuite(), host.BasicSuite());
    EXPECT_EQ(std->suites->memoryFuncs, host.MemoryFuncs());
}

TEST_F(Suites, ErrorReportsAreRecorded) {
    const auto* errors = Acquire<VelsErrorSuite3>(kVelsErrorSuite, 3);
    // Both texts are UTF-16 and end with a zero unit, since the call takes no length.
    const uint16_t title[] = {'T', 0xE9, 0};
    const uint16_t description[] = {'a', 0xD800, 0};  // an unpaired surrogate
    EXPECT_EQ(errors->ReportEvent(3, title, description), 0);
    host.BasicSuite()->ReleaseSuite(kVelsErrorSuite, 3);
    // The reports belong to the host, so they can still be read after the suite is released.
    ASSERT_EQ(host.ErrorReports().size(), 1u);
    EXPECT_EQ(host.ErrorReports()[0].kind, 3);
    EXPECT_EQ(host.ErrorReports()[0].title, "T\xC3\xA9");
    // The host keeps reports as UTF-8 and puts a question mark for a lone surrogate. Here a
    // damaged text is still worth recording, unlike in TryUTF16to8, which refuses it.
    EXPECT_EQ(host.ErrorReports()[0].description, "a?");
}

}  // namespace
