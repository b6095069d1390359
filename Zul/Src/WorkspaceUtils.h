#pragma once
// The host workspace as the plug-in sees it: its main top-level window and its draw supplier.

#include "moxui/kalam/Kalam.h"
#include "moxui/ui/Node.h"

namespace Zul {

// The host's main top-level window, or null when there is none.
moxui::ui::UI_Node* GetTopLevelMenu();
// The draw supplier of the main window's workspace.
const moxui::kalam::SupplierInterface* GetDrawSupplier();

}  // namespace Zul
