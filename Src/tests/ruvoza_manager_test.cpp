// The board manager in this process on software boards: how many boards it opens, what it reports, and
// how a changed choice is applied.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DOZRuvozaQueue.h"
#include "RuvozaFixtures.h"

namespace {

using namespace ruvozatest;
using velstra::ErrorReport;

// Takes the board manager through initializing, changing the choice and shutting down, and
// compares the boards opened and closed and the reports the host received. A test describes the
// boards as text, sets the key with the number asked for, calls Initialize and reads the result
// through ViewQueue and the counters. Tests that loop over cases shut down after each pass, so the
// next Initialize starts without a queue. Reports are compared by their exact text; kind 3 is a
// failed initialization and kind 2 the bus warning.
constexpr char kInitTitle[] = "Ruvoza Initialization Failure";

class Manager : public ManagerTest {};

TEST_F(Manager, WithoutKeysAQueueWantsNoBoardAndReportsNothing) {
    Boards("boards 2\n");
    Ruvoza::Initialize();
    const Ruvoza::QueueView view = Ruvoza::ViewQueue();
    EXPECT_TRUE(view.exists);
    EXPECT_EQ(view.wanted, 0);
    EXPECT_TRUE(view.boards.empty());
    EXPECT_TRUE(BoardsOpened().empty());
    EXPECT_TRUE(host.ErrorReports().empty());
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 0);
    // What is present is counted apart from what is wanted: two boards are available although none
    // is asked for or opened.
    EXPECT_EQ(Ruvoza::GetNumberAvailable(), 2);
    EXPECT_EQ(Ruvoza::GetNumberRequested(), 0);
    EXPECT_FALSE(Ruvoza::IsExplicitlyDisabled());
}

TEST_F(Manager, DisabledMakesNoQueueWhateverIsAskedFor) {
    // No key, every board and two boards are tried in turn; being disabled wins over all three.
    for (const char* asked : {"", "-1", "2"}) {
        Boards("boards 2\n");
        ClearManagerKeys();
        if (*asked) SetKey(Ruvoza::kMaximumNumberOfCardsKey, asked);
        // Set again in each pass, after the keys are cleared and before Initialize.
        Ruvoza::SetExplictlyDisabled(true);
        EXPECT_EQ(*moxcore::debug::DebugDatabase::Instance().GetEntryText(Ruvoza::kCompletelyDisabledKey), "true");
        EXPECT_TRUE(Ruvoza::IsExplicitlyDisabled());
        Ruvoza::Initialize();
        EXPECT_FALSE(Ruvoza::ViewQueue().exists) << asked;
        // Two boards are configured, yet a disabled manager counts none as available.
        EXPECT_EQ(Ruvoza::GetNumberAvailable(), 0) << asked;
        EXPECT_EQ(Ruvoza::GetNumberRequestedAsCount(), 0) << asked;
        EXPECT_EQ(Ruvoza::GetNumberInUse(), 0) << asked;
        EXPECT_TRUE(BoardsOpened().empty()) << asked;
        EXPECT_TRUE(host.ErrorReports().empty()) << asked;
        Ruvoza::Shutdown();
    }
    Ruvoza::SetExplictlyDisabled(false);
    // Enabling again writes "false" to the key instead of leaving it without a text.
    EXPECT_EQ(*moxcore::debug::DebugDatabase::Instance().GetEntryText(Ruvoza::kCompletelyDisabledKey), "false");
    EXPECT_FALSE(Ruvoza::IsExplicitlyDisabled());
}

// A positive request is capped by the boards present, so 5 with two boards gives 2. A negative one
// means every board, so -7 with three gives 3. An unset key or a text that is no number, such as
// "two", counts as 0.
TEST_F(Manager, TheBoardsToUseFollowTheRequestAndWhatIsPresent) {
    const struct {
        const char* asked;  // the key's text; empty: not set
        int boards;         // present
        int inUse;
    } cases[] = {
        {"5", 2, 2}, {"-1", 2, 2}, {"-7", 3, 3}, {"1", 2, 1}, {"0", 2, 0}, {"", 3, 0}, {"two", 2, 0}, {"2", 0, 0},
    };
    for (const auto& c : cases) {
        Boards("boards " + std::to_string(c.boards) + "\n");
        ClearManagerKeys();
        if (*c.asked) SetKey(Ruvoza::kMaximumNumberOfCardsKey, c.asked);
        Ruvoza::Initialize();
        EXPECT_EQ(Ruvoza::GetNumberRequestedAsCount(), c.inUse) << c.asked;
        EXPECT_EQ(Ruvoza::GetNumberInUse(), c.inUse) << c.asked;
        std::vector<int32_t> lowest;
        // Boards are taken from index 0 upwards: two in use must be boards 0 and 1, opened in that
        // order.
        for (int32_t b = 0; b < c.inUse; ++b) lowest.push_back(b);
        EXPECT_EQ(BoardsOpened(), lowest) << c.asked;
        // The queue depends on boards being present, not on the request: "0" with two boards still
        // makes one, "2" with no board does not.
        EXPECT_EQ(Ruvoza::ViewQueue().exists, c.boards > 0) << c.asked;
        // Asking for more boards than there are is no failure: 5 with two present is cut to 2 and
        // both open.
        EXPECT_TRUE(host.ErrorReports().empty()) << c.asked;
        Ruvoza::Shutdown();
        EXPECT_EQ(BoardsClosed(), lowest) << c.asked;
        EXPECT_TRUE(sv::soft::LeakReport().empty()) << c.asked;
    }
}

// With two boards present, -1 becomes a request for 2. Board 0 opens and board 1 does not, so the
// text says 2 requested and 1 initialized, and has a device line for the failed board alone.
TEST_F(Manager, ABoardInUseElsewhereIsReportedWithItsStatus) {
    Boards("boards 2\nboard 1\nin-use yes\n");
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "-1");
    Ruvoza::Initialize();
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 1);
    const std::vector<ErrorReport> reports = host.ErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, 3);
    EXPECT_EQ(reports[0].title, kInitTitle);
    EXPECT_EQ(reports[0].description,
              "Unable to initialize the DOZRuvoza(s). 2 requested, 1 initialized. The SDK reports 2 should be "
              "available.\nDevice 1 returned status: Resource in use by another application.");
}

// Each case puts one version below its minimum and leaves the other at it. Either is enough to
// keep the board out, and the line gives all four versions whichever was too old.
TEST_F(Manager, OldVersionsAreReportedWithTheFourVersionTexts) {
    const struct {
        const char* setting;
        const char* line;
    } cases[] = {
        {"driver 1.4.18.0",
         "Device 0 returned status: Old driver or firmware, driver available: 1.4.18.0 (1.4.19.0 required), firmware "
         "available: 1.1.16.5 (1.1.16.5 required)."},
        {"firmware 1.1.15.9",
         "Device 0 returned status: Old driver or firmware, driver available: 1.4.19.0 (1.4.19.0 required), firmware "
         "available: 1.1.15.9 (1.1.16.5 required)."},
    };
    for (const auto& c : cases) {
        Boards(std::string("boards 1\nboard 0\n") + c.setting + "\n");
        // Drops the reports of the pass before, so the single report expected below belongs to
        // this case.
        host.Reset();
        SetKey(Ruvoza::kMaximumNumberOfCardsKey, "1");
        Ruvoza::Initialize();
        EXPECT_EQ(Ruvoza::GetNumberInUse(), 0);
        const std::vector<ErrorReport> reports = host.ErrorReports();
        ASSERT_EQ(reports.size(), 1u) << c.setting;
        EXPECT_EQ(reports[0].description, std::string("Unable to initialize the DOZRuvoza(s). 1 requested, 0 "
                                                      "initialized. The SDK reports 1 should be available.\n") +
                                              c.line);
        Ruvoza::Shutdown();
    }
}

// The warning depends on how many boards are launched, not on how many are present: two slow
// boards with one asked for still warn, with both asked for they do not. A bus setting of 4 counts
// as slow, 8 does not.
TEST_F(Manager, OnlyASingleBoardOnASlowBusIsWarnedAbout) {
    const struct {
        const char* boards;
        const char* asked;
        bool warned;
    } cases[] = {
        {"boards 1\nboard 0\nbus 4\n", "1", true},
        {"boards 2\nboard *\nbus 4\n", "1", true},
        {"boards 2\nboard *\nbus 4\n", "2", false},
        {"boards 1\nboard 0\nbus 8\n", "1", false},
    };
    for (const auto& c : cases) {
        Boards(c.boards);
        host.Reset();
        SetKey(Ruvoza::kMaximumNumberOfCardsKey, c.asked);
        Ruvoza::Initialize();
        const std::vector<ErrorReport> reports = host.ErrorReports();
        ASSERT_EQ(reports.size(), c.warned ? 1u : 0u) << c.boards << c.asked;
        if (c.warned) {
            EXPECT_EQ(reports[0].kind, 2);
            EXPECT_EQ(reports[0].title, "Ruvoza Performance Warning");
            EXPECT_EQ(reports[0].description,
                      "Ruvoza not running in full speed PCI Express bus and will lead to lower performance");
        }
        Ruvoza::Shutdown();
    }
}

// Board 1 fails here as in the test of a board in use elsewhere, which gives one report. The empty
// list therefore comes from the withheld suite and not from a start without failures.
TEST_F(Manager, WithoutTheErrorSuiteNothingIsShownAndTheBoardsStillOpen) {
    Boards("boards 2\nboard 1\nin-use yes\n");
    host.WithholdSuite(kVelsErrorSuite, kVelsErrorSuiteVersion, true);
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "-1");
    Ruvoza::Initialize();
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 1);
    EXPECT_TRUE(host.ErrorReports().empty());
}

// Calls the text functions directly, with no board or queue. Only status 12 uses the versions in
// info; 0, 14 and -1 give an empty text.
TEST_F(Manager, StatusTextsOfTheDeviceLines) {
    D3UZIR::RuvozaInfo info{};
    // The four versions all differ, so any two that changed places would show in the text for
    // status 12.
    const int32_t driver[4] = {1, 4, 18, 0}, minDriver[4] = {1, 4, 19, 0};
    const int32_t firmware[4] = {2, 0, 0, 1}, minFirmware[4] = {1, 1, 16, 5};
    std::copy(driver, driver + 4, info.DriverVersion);
    std::copy(minDriver, minDriver + 4, info.MinimumDriverVersion);
    std::copy(firmware, firmware + 4, info.FirmwareVersion);
    std::copy(minFirmware, minFirmware + 4, info.MinimumFirmwareVersion);
    const struct {
        int32_t status;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Resource not available."},
        {2, "Resource in use by another application."},
        {4, "Unknown error."},
        {11, "Cannot read from file."},
        {12,
         "Old driver or firmware, driver available: 1.4.18.0 (1.4.19.0 required), firmware available: 2.0.0.1 "
         "(1.1.16.5 required)."},
        {13, "Is dropped frame."},
        {14, ""},
        {-1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moxcore::utility::UTF16toStdString(Ruvoza::StatusText(D3UZIR::DozRuvozaStatus(c.status), info)),
                  c.text)
            << c.status;
    }
    EXPECT_EQ(moxcore::utility::UTF16toStdString(Ruvoza::FormatVersion(1, 4, 19, 0)), "1.4.19.0");
    // Parts are printed as signed decimals without padding, down to negative ones and up to the
    // largest 32-bit value.
    EXPECT_EQ(moxcore::utility::UTF16toStdString(Ruvoza::FormatVersion(-3, 0, 2147483647, 10)), "-3.0.2147483647.10");
}

TEST_F(Manager, AFailedEarlierBoardGrowsTheResultsAndIsTriedAgainWhenMoreAreAsked) {
    // Board 0's first decode open fails: one asked for opens board 1 instead.
    Boards("boards 2\nboard 0\nanswer sv_render_open 1 1\n");
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "1");
    Ruvoza::Initialize();
    Ruvoza::QueueView view = Ruvoza::ViewQueue();
    // The view lists board indices in the order they came into use. The launch results also count
    // the failed attempt on board 0, hence two results for one board.
    EXPECT_EQ(view.boards, std::vector<uint32_t>{1});
    EXPECT_EQ(view.launchResults, 2u);
    EXPECT_TRUE(host.ErrorReports().empty());  // every board asked for opened; two results: no bus check

    // The failing answer covers the first open alone, so the second attempt on board 0 succeeds.
    // Board 1 stays open and board 0 is added behind it.
    Ruvoza::SetNumberRequested(2);
    // The new choice is also written to the key, as text.
    EXPECT_EQ(*moxcore::debug::DebugDatabase::Instance().GetEntryText(Ruvoza::kMaximumNumberOfCardsKey), "2");
    view = Ruvoza::ViewQueue();
    EXPECT_EQ(view.boards, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(view.wanted, 2);
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 2);
    EXPECT_TRUE(host.ErrorReports().empty());  // raising reports nothing
}

TEST_F(Manager, AChangedChoiceOpensTheLowestBoardsOrClosesIdleOnes) {
    Boards("boards 3\n");
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "1");
    Ruvoza::Initialize();
    EXPECT_EQ(Ruvoza::ViewQueue().boards, std::vector<uint32_t>{0});
    // Board 0 stays open and the missing boards are added after it, lowest first.
    Ruvoza::SetNumberRequested(-1);
    EXPECT_EQ(Ruvoza::ViewQueue().boards, (std::vector<uint32_t>{0, 1, 2}));
    Ruvoza::SetNumberRequested(2);
    EXPECT_EQ(Ruvoza::ViewQueue().boards, (std::vector<uint32_t>{1, 2}));  // the first idle records go
    EXPECT_EQ(BoardsClosed(), std::vector<int32_t>{0});
    Ruvoza::SetNumberRequested(5);  // 3 present: asks for 3
    // Board 0 was closed by the step before; it is opened again and goes to the end of the list.
    EXPECT_EQ(Ruvoza::ViewQueue().boards, (std::vector<uint32_t>{1, 2, 0}));
    Ruvoza::SetNumberRequested(0);
    EXPECT_TRUE(Ruvoza::ViewQueue().boards.empty());
    EXPECT_TRUE(Ruvoza::ViewQueue().exists);  // a queue without boards stays until shut-down
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 0);
    EXPECT_TRUE(host.ErrorReports().empty());
}

TEST_F(Manager, SettingTheChoiceWithoutAQueueInitializesAndReports) {
    Boards("boards 2\nboard 1\nin-use yes\n");
    // Disabling first makes Initialize leave no queue, which is the state SetNumberRequested has
    // to start from below.
    Ruvoza::SetExplictlyDisabled(true);
    Ruvoza::Initialize();
    EXPECT_FALSE(Ruvoza::ViewQueue().exists);
    Ruvoza::SetExplictlyDisabled(false);
    // Without a queue this goes through a full initialization, so the failure of board 1 is
    // reported; raising the number on an existing queue reports nothing.
    Ruvoza::SetNumberRequested(-1);
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 1);
    ASSERT_EQ(host.ErrorReports().size(), 1u);
    EXPECT_EQ(host.ErrorReports()[0].kind, 3);
}

TEST_F(Manager, ShutdownClosesEveryIdleBoard) {
    Boards("boards 2\n");
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "2");
    Ruvoza::Initialize();
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 2);
    Ruvoza::Shutdown();
    EXPECT_FALSE(Ruvoza::ViewQueue().exists);
    EXPECT_EQ(BoardsClosed(), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(sv::soft::LeakReport().empty());
    Ruvoza::Shutdown();  // a second shut-down finds nothing
}

}  // namespace
