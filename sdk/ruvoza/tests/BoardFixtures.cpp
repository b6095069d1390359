/*
 * Sets up the software boards for a test and reads back their shared call log. The SoftBoards
 * object must live through the board calls under test.
 */
#include "BoardFixtures.h"

#include <cstdlib>

namespace ruvozatest {

SoftBoards::SoftBoards(const std::string& text) {
    std::string error;
    // A rejected configuration fails the test but does not stop it.
    EXPECT_TRUE(sv::soft::Configure(text, &error)) << error;
}

SoftBoards::~SoftBoards() { sv::soft::Reset(); }

std::vector<sv::soft::Event> Calls(const std::string& call) {
    std::vector<sv::soft::Event> out;
    for (const sv::soft::Event& e : sv::soft::Log()) {
        if (call.empty() || e.call == call) out.push_back(e);
    }
    return out;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const sv::soft::Event& e : sv::soft::Log()) names.push_back(e.call);
    return names;
}

double NumberField(const sv::soft::Event& event, const std::string& key) {
    const std::string v = sv::soft::Field(event, key);
    // Text that does not start with a number also gives 0.
    return v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
}

}  // namespace ruvozatest
