#pragma once
// Software boards for the tests: a configuration for the length of a test, and the event log read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sv/SoftBoards.h"

namespace ruvozatest {

// Configures the software boards for the life of the object; everything is reset afterwards.
class SoftBoards {
public:
    explicit SoftBoards(const std::string& text);
    ~SoftBoards();
    SoftBoards(const SoftBoards&) = delete;
    SoftBoards& operator=(const SoftBoards&) = delete;
};

// The logged calls of one kind (all kinds for an empty name), in the order they answered.
std::vector<sv::soft::Event> Calls(const std::string& call = "");
// The names of the logged calls, in order.
std::vector<std::string> CallNames();
// A field of an event's record as a number (0 when absent).
double NumberField(const sv::soft::Event& event, const std::string& key);

}  // namespace ruvozatest
