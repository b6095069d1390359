// Nodes: the toolkit's counted tree of views. A node has a float rectangle in its parent, may be
// hidden or disabled (both inherited by its children), counts its invalidations and repaints, and
// may carry a custom mouse function. Every call belongs on the UI thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "moxui/Base.h"
#include "moxui/kalam/Kalam.h"
#include "moxui/ui/Events.h"

namespace moxui::ui {

using moxcore::geom::PointT;
using moxcore::geom::RectT;

class UI_Node;
using CustomMouseEventFunction = boost::function<bool(UI_Node*, const MouseEvent&, bool&)>;

class UI_Node : public moxcore::utility::RefCountedObject {
public:
    UI_Node();
    ~UI_Node() override;
    UI_Node(const UI_Node&) = delete;
    UI_Node& operator=(const UI_Node&) = delete;

    // Nodes alive in the process.
    static std::size_t LiveCount();

    const HostU8String& UI_GetNodeID() const { return id_; }
    void UI_SetNodeID(const HostU8String& id);

    UI_Node* UI_GetParentNode() const { return parent_; }
    // Position among the parent's children; -1 without a parent.
    int UI_GetIndex() const;
    std::size_t UI_GetChildCount() const { return children_.size(); }
    UI_Node* UI_GetChild(std::size_t index) const;
    UI_Node* UI_GetRootNode();

    // true: the rectangle that places the node in its parent; false: its own extent (origin 0, 0).
    RectT<float> UI_GetLocalRectF(bool inParent) const;
    void UI_SetLocalRectF(const RectT<float>& rect);
    // Between the node's own coordinates and those of its root.
    PointT<float> UI_LocalToWindow(PointT<float> p) const;
    PointT<float> UI_WindowToLocal(PointT<float> p) const;

    void UI_Show(bool show);
    bool UI_IsShown() const { return shown_; }
    // Shown, with every ancestor shown and no ancestor a closed section.
    bool UI_IsVisible() const;
    void UI_SetDisabled(bool disabled);
    bool UI_IsDisabled() const { return disabled_; }
    // Neither it nor any ancestor disabled.
    bool UI_IsEnabled() const;

    virtual bool UI_SupportsKalam() const { return false; }
    virtual void UI_Draw(kalam::Kalam&) {}
    // Counts; nothing is drawn until a repaint.
    void UI_Invalidate(const RectT<float>* rect = nullptr, unsigned flags = 0);
    // Counts and, when an ancestor (or the node) has a surface attached, draws the node there now.
    void UI_UpdateNow(unsigned flags);
    unsigned UI_GetInvalidationCount() const { return invalidations_; }
    unsigned UI_GetRepaintCount() const { return repaints_; }
    void UI_AttachSurface(std::shared_ptr<kalam::SurfaceInterface> surface, const kalam::SupplierInterface* supplier);

    void UI_SetCustomMouseEventFunction(boost::shared_ptr<CustomMouseEventFunction> function);
    const boost::shared_ptr<CustomMouseEventFunction>& UI_GetCustomMouseEventFunction() const { return mouseFn_; }
    void UI_GainKeyboardFocus(int reason);
    bool UI_HasKeyboardFocus() const;

    // How the toolkit hands the node input it did not route elsewhere; true when taken.
    virtual bool UI_HandleMouseEvent(const MouseEvent&) { return false; }
    virtual bool UI_HandleKeyboardEvent(const KeyboardEvent&) { return false; }
    // Called when the keyboard focus moves away from the node.
    virtual void UI_FocusLost() {}
    // The part of the node that draws and takes the mouse (its extent; a closed section's header).
    virtual RectT<float> UI_GetActiveExtent() const { return UI_GetLocalRectF(false); }
    virtual bool UI_ChildrenActive() const { return true; }

protected:
    void UI_CheckThread() const;

private:
    friend class UI_Container;
    HostU8String id_;
    UI_Node* parent_ = nullptr;
    std::vector<boost::intrusive_ptr<UI_Node>> children_;
    RectT<float> rect_;
    bool shown_ = true;
    bool disabled_ = false;
    unsigned invalidations_ = 0;
    unsigned repaints_ = 0;
    std::shared_ptr<kalam::SurfaceInterface> surface_;
    const kalam::SupplierInterface* surfaceSupplier_ = nullptr;
    boost::shared_ptr<CustomMouseEventFunction> mouseFn_;
};

class UI_Container : public UI_Node {
public:
    // Inserts at index (at the end when past it); the node leaves its former parent first.
    void ChildInsert(std::size_t index, boost::intrusive_ptr<UI_Node> node);
    void ChildPushBack(boost::intrusive_ptr<UI_Node> node);
    void ChildRemove(UI_Node* node);
};

class UI_SubView : public UI_Container {};

// Draws the node and its active, shown children onto the surface, the node's corner at origin.
void UI_DrawTree(UI_Node& node, kalam::SurfaceInterface& surface, const kalam::SupplierInterface* supplier,
                 PointT<float> origin);

// The deepest shown, enabled node under a point given in root's coordinates, or null.
UI_Node* UI_HitTest(UI_Node& root, PointT<float> point);

// The first node with this id in the tree below root (root included), or null.
UI_Node* UI_FindNode(UI_Node& root, const HostU8String& id);

}  // namespace moxui::ui
