/*
 * Supplies one workspace per process, built on first use, with a 1920 by 1080 main window and the
 * standard supplier.
 */
#include "moxworkspace/Workspace.h"

namespace moxworkspace {

Workspace::Workspace() : window_(new moxui::ui::UI_SubView()), supplier_(moxui::kalam::GetStandardSupplier()) {
    window_->UI_SetNodeID(moxui::MakeU8("mainWindow"));
    window_->UI_SetLocalRectF({0.0f, 0.0f, 1920.0f, 1080.0f});
}

Workspace& Workspace::GetMainWorkspace() {
    static Workspace workspace;
    return workspace;
}

}  // namespace moxworkspace
