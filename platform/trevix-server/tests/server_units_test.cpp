// The server's own checks of what it is given: its command line, and the rates it reports.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ClipFacts.h"
#include "FaultPlan.h"
#include "ServerArgs.h"

namespace {

using namespace TrevixServer;

TEST(ServerArgs, TakesExactlyWhatAClientPasses) {
    struct Case {
        std::vector<const char*> argv;
        bool valid;
    };
    // Only the first row is accepted. In the ".." row both folders come out as "/dev/shm/f", so
    // nothing but the check on the last path component refuses it.
    const Case cases[] = {
        {{"s", " 3_412", "/dev/shm/f/request", "/dev/shm/f/answer"}, true},
        {{"s", "3_412", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},    // no blank
        {{"s", " 03_412", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},  // leading zero
        {{"s", " 0_412", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},
        {{"s", " 3_", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},
        {{"s", " 3_41x", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},
        {{"s", " -3_412", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},
        {{"s", " 3_99999999999", "/dev/shm/f/request", "/dev/shm/f/answer"}, false},  // past 32 bits
        {{"s", " 3_412", "/dev/shm/f/request", "/dev/shm/g/answer"}, false},          // two folders
        {{"s", " 3_412", "request", "answer"}, false},                                // relative
        {{"s", " 3_412", "/dev/shm/f/request", "/dev/shm/f/request"}, false},         // one pipe twice
        {{"s", " 3_412", "/dev/shm/f/..", "/dev/shm/f/answer"}, false},
        {{"s", " 3_412", "/dev/shm/f/request"}, false},
    };
    for (const Case& c : cases) {
        // The argument count is taken from the vector, so the last row, which has no answer pipe,
        // tests the count check.
        const auto args = ParseServerArgs(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(args.has_value(), c.valid) << c.argv[1] << " " << c.argv[2];
        if (args) {
            EXPECT_EQ(args->serverId, 3);
            EXPECT_EQ(args->clientPid, 412);
            EXPECT_EQ(args->folder, "/dev/shm/f");
        }
    }
    // The names put the client's pid before the server id, the reverse of the " 3_412" on the
    // command line.
    EXPECT_EQ(CommandMemoryName(412, 3), "Trvx_CmdMap_412_3");
    EXPECT_EQ(ReplyMemoryName(412, 3), "Trvx_DMap_412_3");
}

TEST(ServerRates, WholeAndThousandOverThousandOneRatesAreExact) {
    struct Case {
        double fps;
        uint32_t scale;
        uint32_t duration;
    };
    // A rate is timeScale / frameDuration, so 12.5 must come out as 25 / 2. 24000 / 1001 is about
    // 23.97602, and the float 23.976 lies slightly beside it but must still give the exact pair.
    // Zero, negative and non-finite rates have no fraction and give 0 / 0.
    const Case cases[] = {
        {24.0, 24, 1},
        {double(23.976f), 24000, 1001},  // as the SDK holds it, a float
        {24000.0 / 1001.0, 24000, 1001},
        {25.0, 25, 1},
        {30000.0 / 1001.0, 30000, 1001},
        {double(47.952f), 48000, 1001},
        {60000.0 / 1001.0, 60000, 1001},
        {120.0, 120, 1},
        {12.5, 25, 2},
        {0.0, 0, 0},
        {-24.0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Case& c : cases) {
        const Rate r = RationalRate(c.fps);
        EXPECT_EQ(r.timeScale, c.scale) << c.fps;
        EXPECT_EQ(r.frameDuration, c.duration) << c.fps;
    }
}

TEST(ServerFaults, PlanNamesItsServers) {
    // The second argument is the id of the server asking. Server 5 is in the list, so the fault
    // applies to it, and only at number 3.
    const auto plan = FaultPlan::Parse("ids=2,5;fault=hang;at=3", 5);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->At(Fault::Hang, 3));
    EXPECT_FALSE(plan->At(Fault::Hang, 2));
    // A server that is not listed still gets a plan, one that holds Fault::None.
    EXPECT_TRUE(FaultPlan::Parse("ids=2,5;fault=hang", 4)->Is(Fault::None));
    EXPECT_TRUE(FaultPlan::Parse("ids=*;fault=delay;ms=20", 9)->Is(Fault::Delay));
    EXPECT_TRUE(FaultPlan::Parse("ids=*;fault=time-scale-zero", 1)->Is(Fault::TimeScaleZero));
    EXPECT_TRUE(FaultPlan::Parse("ids=*;fault=fails;at=4", 1)->At(Fault::Fails, 4));
    // An unknown fault name, a missing fault and an id that is no number give no plan at all,
    // which keeps a mistyped plan apart from one meant for other servers.
    EXPECT_FALSE(FaultPlan::Parse("ids=1;fault=explode", 1));
    EXPECT_FALSE(FaultPlan::Parse("ids=1", 1));
    EXPECT_FALSE(FaultPlan::Parse("ids=x;fault=die", 1));
}

}  // namespace
