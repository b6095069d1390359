/*
 * Checks the process-wide settings and error helpers of the core library: debug entries, contract
 * checks, error texts, processor count and application runtime. These values outlive a single
 * test, so the tests put back what they change or compare against a count taken at the start.
 */
#include <gtest/gtest.h>

#include <string>

#include "moxcore/config/Error.h"
#include "moxcore/debug/Contract.h"
#include "moxcore/debug/DebugDatabase.h"
#include "moxcore/utility/CPUCount.h"
#include "QRT/QRT.h"

namespace {

using moxcore::debug::DebugDatabase;

TEST(DebugDatabase, EntriesReadAsTheirTypeOrTheDefault) {
    struct Case {
        const char* text;  // null: no entry
        bool asBool;       // with default true
        int asInt;         // with default -7
    };
    // An integer is plain decimal with an optional minus. A plus sign, spaces, hex or a value past
    // the int range, such as 2147483648, gives the default -7. With a default of true, the
    // lower-case "false" is the one text that changes the bool.
    const Case cases[] = {
        {nullptr, true, -7},      {"true", true, -7}, {"false", false, -7}, {"TRUE", true, -7},
        {"1", true, 1},           {"-1", true, -1},   {"42", true, 42},     {"2147483647", true, 2147483647},
        {"2147483648", true, -7}, {"+3", true, -7},   {"3 ", true, -7},     {" 3", true, -7},
        {"0x10", true, -7},       {"", true, -7},
    };
    DebugDatabase& db = DebugDatabase::Instance();
    for (const Case& c : cases) {
        if (c.text)
            db.SetEntry("HostTestKey", c.text);
        else
            db.RemoveEntry("HostTestKey");
        // A std::string cannot be built from a null pointer, so the row without an entry gets a
        // label of its own.
        const std::string label = c.text ? c.text : "(none)";
        EXPECT_EQ(db.GetEntryAs<bool>("HostTestKey", true), c.asBool) << label;
        EXPECT_EQ(db.GetEntryAs<int>("HostTestKey", -7), c.asInt) << label;
    }
    db.SetEntry("HostTestKey", "false");
    EXPECT_FALSE(db.GetEntryAs<bool>("HostTestKey", true));
    db.RemoveEntry("HostTestKey");
}

TEST(Contracts, AFailedConditionRaisesTheInputContractError) {
    // The count runs for the whole process, so the checks below are relative to it.
    const int dialogs = moxcore::debug::ContractDialogCount();
    int value = 0;
    try {
        MOX_INPUT_CONTRACT(value == 1);
        FAIL() << "no error raised";
    } catch (const moxcore::config::Error& error) {
        EXPECT_EQ(error.GetLevel(), 0);
        EXPECT_EQ(error.GetMajor(), 105);
        EXPECT_EQ(error.GetMinor(), 25);
        EXPECT_STREQ(error.what(), "An input contract violation has occurred!");
    }
    EXPECT_EQ(moxcore::debug::ContractDialogCount(), dialogs + 1);
    // A condition that holds neither throws nor adds to the dialog count.
    EXPECT_NO_THROW(MOX_INPUT_CONTRACT(value == 0));
    EXPECT_EQ(moxcore::debug::ContractDialogCount(), dialogs + 1);
}

TEST(Contracts, ThrowErrorFillsPlaceholders) {
    try {
        moxcore::config::ThrowError(2, "$$$/T/E=@0 of @1, @2", 1, 2, true, {"3"}, {"4"}, {}, {});
    } catch (const moxcore::config::Error& error) {
        // The part up to the equals sign is dropped, @0 and @1 take the first two texts, and @2
        // stays as written because its text is empty.
        EXPECT_STREQ(error.what(), "3 of 4, @2");
        EXPECT_EQ(error.GetLevel(), 2);
    }
}

TEST(HostSettings, ProcessorCountAndApplicationRuntime) {
    const int real = moxcore::utility::CPUCount();
    EXPECT_GE(real, 1);
    moxcore::utility::SetCPUCount(3);
    EXPECT_EQ(moxcore::utility::CPUCount(), 3);
    // Zero lifts the override and brings back the real count.
    moxcore::utility::SetCPUCount(0);
    EXPECT_EQ(moxcore::utility::CPUCount(), real);

    QRT::SetApplicationType(1);
    QRT::SetIsHeadless(true);
    EXPECT_EQ(QRT::GetApplicationType(), 1);
    EXPECT_TRUE(QRT::GetIsHeadless());
    QRT::SetApplicationType(0);
    QRT::SetIsHeadless(false);
}

}  // namespace
