/*
 * Implements the fixture's state resets, a handler that logs a name, and an order-keeping filter
 * over recorded calls.
 */
#include "Support.h"

#include "moxui/ui/UserDriver.h"

namespace moxtest {

void ToolkitTest::SetUp() { moxui::ui::ResetToolkitState(); }
void ToolkitTest::TearDown() { moxui::ui::ResetToolkitState(); }

// The handler keeps a reference to log, so log must outlive it; name is copied into it.
boost::shared_ptr<moxui::ui::MessageFunction> Logger(std::vector<std::string>& log, std::string name) {
    return boost::make_shared<moxui::ui::MessageFunction>(
        [&log, name](moxui::ui::NodeMessage*) { log.push_back(name); });
}

std::vector<moxui::kalam::RecordedCall> CallsOf(const moxui::kalam::RecordingSurface& surface, const std::string& op) {
    std::vector<moxui::kalam::RecordedCall> calls;
    for (const auto& call : surface.Calls()) {
        if (call.op == op) calls.push_back(call);
    }
    return calls;
}

}  // namespace moxtest
