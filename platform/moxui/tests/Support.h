// Helpers of the toolkit's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "moxui/Base.h"
#include "moxui/kalam/RecordingSurface.h"
#include "moxui/ui/Messages.h"
#include "moxui/ui/Node.h"

namespace moxtest {

// Resets the toolkit's process-wide state before and after each test.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

inline moxui::HostU8String U8(const char* text) { return moxui::MakeU8(text); }
inline moxui::HostU16String U16(const char* text) { return moxcore::utility::UTF8to16(text); }

// A handler that appends name to log each time it runs.
boost::shared_ptr<moxui::ui::MessageFunction> Logger(std::vector<std::string>& log, std::string name);

// The calls of one op in a recording.
std::vector<moxui::kalam::RecordedCall> CallsOf(const moxui::kalam::RecordingSurface& surface, const std::string& op);

}  // namespace moxtest

namespace moxtest {
// The minor number of a host error that statement raises, or -1 when it raises none.
template <class F>
int ErrorMinor(F&& statement) {
    try {
        statement();
    } catch (const moxcore::config::Error& e) {
        return e.GetMinor();
    }
    return -1;
}
}  // namespace moxtest

#define EXPECT_CONTRACT_ERROR(statement) EXPECT_EQ(moxtest::ErrorMinor([&] { statement; }), 25)
#define EXPECT_TYPE_ERROR(statement) \
    EXPECT_EQ(moxtest::ErrorMinor([&] { statement; }), moxcore::utility::kInvalidTypeConversionMinor)
