#pragma once
// Fixtures of the board manager's tests: software boards configured per test, the manager's keys cleared
// around each test, and the board calls read back from the software boards' log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DOZRuvoza.h"
#include "ImporterFixtures.h"
#include "moxcore/debug/DebugDatabase.h"
#include "sv/SoftBoards.h"

namespace ruvozatest {

inline void ClearManagerKeys() {
    auto& database = moxcore::debug::DebugDatabase::Instance();
    database.RemoveEntry(Ruvoza::kCompletelyDisabledKey);
    database.RemoveEntry(Ruvoza::kMaximumNumberOfCardsKey);
}

inline void SetKey(const char* key, const std::string& text) {
    moxcore::debug::DebugDatabase::Instance().SetEntry(key, text);
}

// The boards opened for decoding and closed again, in the order the log has them.
inline std::vector<int32_t> BoardsOpened() {
    std::vector<int32_t> boards;
    for (const sv::soft::Event& event : sv::soft::Log()) {
        if (event.call == "sv_openex" && sv::soft::Field(event, "flags") == "0x100" && event.answer == 0) {
            boards.push_back(event.board);
        }
    }
    return boards;
}

inline std::vector<int32_t> BoardsClosed() {
    std::vector<int32_t> boards;
    for (const sv::soft::Event& event : sv::soft::Log()) {
        if (event.call == "sv_render_close" && event.answer == 0) boards.push_back(event.board);
    }
    return boards;
}

// The manager on the host's suites, in this process: shut down and every board released at the end.
class ManagerTest : public SuiteLayerTest {
protected:
    void SetUp() override {
        SuiteLayerTest::SetUp();
        ClearManagerKeys();
    }
    void TearDown() override {
        Ruvoza::Shutdown();
        for (const std::string& line : sv::soft::LeakReport()) ADD_FAILURE() << "boards: " << line;
        sv::soft::Reset();
        ClearManagerKeys();
        SuiteLayerTest::TearDown();
    }
    void Boards(const std::string& text) {
        std::string error;
        ASSERT_TRUE(sv::soft::Configure(text, &error)) << error;
    }
};

}  // namespace ruvozatest
