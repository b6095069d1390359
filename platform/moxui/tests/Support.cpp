#include "Support.h"

#include "moxui/dialogs/Boxes.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/Theme.h"
#include "moxui/ui/UserDriver.h"
#include "moxui/utility/MonitorInfo.h"

namespace moxtest {

namespace {
void ResetToolkit() {
    auto* manager = moxui::ui::UI_NodeManager::Get(false);
    manager->EndInputCapture(false);
    manager->SetFocus(nullptr);
    manager->ClearLog();
    manager->GetResourceManager()->ClearCursorHistory();
    moxui::ui::ClearDriver();
    moxui::dialogs::ResetBoxes();
    moxui::utility::ResetMonitorConfiguration();
    moxui::ui::Theme::Get().Reset();
}
}  // namespace

void ToolkitTest::SetUp() { ResetToolkit(); }
void ToolkitTest::TearDown() { ResetToolkit(); }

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
