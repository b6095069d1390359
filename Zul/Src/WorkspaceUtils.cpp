/*
 * Forwards both queries to the main workspace on each call and keeps no pointer of its own.
 */
#include "WorkspaceUtils.h"

#include "moxworkspace/Workspace.h"

namespace Zul {

moxui::ui::UI_Node* GetTopLevelMenu() { return moxworkspace::Workspace::GetMainWorkspace().GetTopLevelWindow(); }

const moxui::kalam::SupplierInterface* GetDrawSupplier() {
    return moxworkspace::Workspace::GetMainWorkspace().GetDrawSupplier();
}

}  // namespace Zul
