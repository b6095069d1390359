// moxworkspace: the host's main workspace, its top-level window and its draw supplier.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "moxui/kalam/Kalam.h"
#include "moxui/ui/Node.h"

namespace moxworkspace {

class Workspace {
public:
    // The main workspace: a 1920 x 1080 top-level window and the standard draw supplier.
    static Workspace& GetMainWorkspace();
    // Null when the host has no top-level window.
    moxui::ui::UI_Node* GetTopLevelWindow() const { return window_.get(); }
    const moxui::kalam::SupplierInterface* GetDrawSupplier() const { return supplier_; }
    // For hosts (and tests) without a window or with another one.
    void SetTopLevelWindow(boost::intrusive_ptr<moxui::ui::UI_Node> window) { window_ = std::move(window); }
    void SetDrawSupplier(const moxui::kalam::SupplierInterface* supplier) { supplier_ = supplier; }

private:
    Workspace();
    boost::intrusive_ptr<moxui::ui::UI_Node> window_;
    const moxui::kalam::SupplierInterface* supplier_;
};

}  // namespace moxworkspace
