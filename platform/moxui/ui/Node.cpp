/*
 * Keeps the tree of UI nodes and does its geometry, drawing, hit testing and searching. A parent
 * holds its children through intrusive pointers, while parent_ is a plain back pointer that
 * ChildInsert, ChildRemove and the destructor keep in step. Each rectangle is stored in its
 * parent's coordinates, so converting between node and window means summing offsets up the tree.
 * Setters and tree changes call UI_CheckThread first.
 */
#include "moxui/ui/Node.h"

#include <algorithm>
#include <atomic>

#include "moxui/ui/NodeManager.h"

namespace moxui::ui {

namespace {

std::atomic<std::size_t> gLiveNodes{0};

// The left and top edges are inside, the right and bottom ones outside, so neighbours that touch
// do not both claim the shared edge: with x 10 and width 5, 10 hits and 15 does not.
bool Contains(const RectT<float>& r, PointT<float> p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

std::string IdText(const UI_Node& node) {
    return node.UI_GetNodeID().empty() ? std::string("-") : ToStd(node.UI_GetNodeID());
}

// corner is the node's top left on the surface. A child's offset is added to it: a child at 10,20
// in a parent drawn at 100,50 lands at 110,70. Children are drawn after their parent and in order,
// so later ones lie on top.
void DrawAt(UI_Node& node, kalam::SurfaceInterface& surface, const kalam::SupplierInterface* supplier,
            PointT<float> corner) {
    if (!node.UI_IsShown()) return;
    const RectT<float> extent = node.UI_GetLocalRectF(false);
    surface.BeginNode(IdText(node), {corner.x, corner.y, extent.width, extent.height}, node.UI_GetActiveExtent());
    if (node.UI_SupportsKalam()) {
        kalam::Kalam context(supplier, &surface);
        node.UI_Draw(context);
    }
    if (node.UI_ChildrenActive()) {
        for (std::size_t i = 0; i < node.UI_GetChildCount(); ++i) {
            UI_Node* child = node.UI_GetChild(i);
            const RectT<float> r = child->UI_GetLocalRectF(true);
            DrawAt(*child, surface, supplier, {corner.x + r.x, corner.y + r.y});
        }
    }
    surface.EndNode();
}

// p is in the node's own coordinates. Children are tried last to first, the reverse of drawing, so
// the topmost wins; a hidden or disabled one returns null and the search goes on to those beneath
// it.
UI_Node* HitAt(UI_Node& node, PointT<float> p) {
    if (!node.UI_IsShown() || node.UI_IsDisabled()) return nullptr;
    if (!Contains(node.UI_GetActiveExtent(), p)) return nullptr;
    if (node.UI_ChildrenActive()) {
        for (std::size_t i = node.UI_GetChildCount(); i-- > 0;) {
            UI_Node* child = node.UI_GetChild(i);
            const RectT<float> r = child->UI_GetLocalRectF(true);
            if (UI_Node* hit = HitAt(*child, {p.x - r.x, p.y - r.y})) return hit;
        }
    }
    return &node;
}

}  // namespace

UI_Node::UI_Node() {
    UI_NodeManager::Get(false);
    ++gLiveNodes;
}

UI_Node::~UI_Node() {
    // A child may outlive its parent if something else holds a reference, so its back pointer must
    // not be left dangling.
    for (auto& child : children_) child->parent_ = nullptr;
    --gLiveNodes;
}

std::size_t UI_Node::LiveCount() { return gLiveNodes.load(); }

void UI_Node::UI_CheckThread() const {
    if (std::this_thread::get_id() != UI_NodeManager::Get(false)->GetUIThread()) {
        moxcore::debug::InputContractFailed("toolkit call on the UI thread", __FILE__, __LINE__);
    }
}

void UI_Node::UI_SetNodeID(const HostU8String& id) {
    UI_CheckThread();
    id_ = id;
}

int UI_Node::UI_GetIndex() const {
    if (!parent_) return -1;
    const auto& siblings = parent_->children_;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

UI_Node* UI_Node::UI_GetChild(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

UI_Node* UI_Node::UI_GetRootNode() {
    UI_Node* node = this;
    while (node->parent_) node = node->parent_;
    return node;
}

RectT<float> UI_Node::UI_GetLocalRectF(bool inParent) const {
    if (inParent) return rect_;
    return {0.0f, 0.0f, rect_.width, rect_.height};
}

void UI_Node::UI_SetLocalRectF(const RectT<float>& rect) {
    UI_CheckThread();
    rect_ = rect;
}

// Stops at the root without adding its offset, so the result is relative to the root's corner
// whatever the root's own rectangle says.
PointT<float> UI_Node::UI_LocalToWindow(PointT<float> p) const {
    for (const UI_Node* node = this; node->parent_; node = node->parent_) {
        p.x += node->rect_.x;
        p.y += node->rect_.y;
    }
    return p;
}

PointT<float> UI_Node::UI_WindowToLocal(PointT<float> p) const {
    const PointT<float> origin = UI_LocalToWindow({0.0f, 0.0f});
    return {p.x - origin.x, p.y - origin.y};
}

void UI_Node::UI_Show(bool show) {
    UI_CheckThread();
    shown_ = show;
}

bool UI_Node::UI_IsVisible() const {
    for (const UI_Node* node = this; node; node = node->parent_) {
        if (!node->shown_) return false;
        if (node->parent_ && !node->parent_->UI_ChildrenActive()) return false;
    }
    return true;
}

void UI_Node::UI_SetDisabled(bool disabled) {
    UI_CheckThread();
    disabled_ = disabled;
}

bool UI_Node::UI_IsEnabled() const {
    for (const UI_Node* node = this; node; node = node->parent_) {
        if (node->disabled_) return false;
    }
    return true;
}

void UI_Node::UI_Invalidate(const RectT<float>*, unsigned) {
    UI_CheckThread();
    ++invalidations_;
}

// Redraws this subtree on the nearest surface held by the node itself or an ancestor, summing
// offsets on the way; with none, nothing is drawn. repaints_ also counts calls on a hidden node.
void UI_Node::UI_UpdateNow(unsigned) {
    UI_CheckThread();
    ++repaints_;
    if (!UI_IsVisible()) return;
    PointT<float> corner{0.0f, 0.0f};
    for (UI_Node* node = this; node; node = node->parent_) {
        if (node->surface_) {
            UI_DrawTree(*this, *node->surface_, node->surfaceSupplier_, corner);
            return;
        }
        corner.x += node->rect_.x;
        corner.y += node->rect_.y;
    }
}

// The surface is shared, but supplier is kept as a plain pointer and must stay valid while
// attached.
void UI_Node::UI_AttachSurface(std::shared_ptr<kalam::SurfaceInterface> surface,
                               const kalam::SupplierInterface* supplier) {
    UI_CheckThread();
    surface_ = std::move(surface);
    surfaceSupplier_ = supplier;
}

void UI_Node::UI_SetCustomMouseEventFunction(boost::shared_ptr<CustomMouseEventFunction> function) {
    UI_CheckThread();
    mouseFn_ = std::move(function);
}

void UI_Node::UI_GainKeyboardFocus(int) {
    UI_CheckThread();
    UI_NodeManager::Get(false)->SetFocus(this);
}

bool UI_Node::UI_HasKeyboardFocus() const { return UI_NodeManager::Get(false)->GetFocus() == this; }

void UI_Container::ChildInsert(std::size_t index, boost::intrusive_ptr<UI_Node> node) {
    UI_CheckThread();
    MOX_INPUT_CONTRACT(node);
    // Guards against putting a node into itself or its own subtree, a cycle that the loops over
    // parent_ would never leave.
    for (const UI_Node* up = this; up; up = up->parent_) MOX_INPUT_CONTRACT(up != node.get());
    if (node->parent_) static_cast<UI_Container*>(node->parent_)->ChildRemove(node.get());
    UI_Node* raw = node.get();
    // A node already under this parent was removed above, so the index applies to the shortened
    // list and is clamped to it: moving A to 3 in A, B, C gives B, C, A.
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                     std::move(node));
    raw->parent_ = this;
}

void UI_Container::ChildPushBack(boost::intrusive_ptr<UI_Node> node) { ChildInsert(children_.size(), std::move(node)); }

void UI_Container::ChildRemove(UI_Node* node) {
    UI_CheckThread();
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == node) {
            // Without this reference, erase could destroy the node before its parent_ is cleared.
            boost::intrusive_ptr<UI_Node> keep = *it;
            children_.erase(it);
            keep->parent_ = nullptr;
            return;
        }
    }
}

void UI_DrawTree(UI_Node& node, kalam::SurfaceInterface& surface, const kalam::SupplierInterface* supplier,
                 PointT<float> origin) {
    DrawAt(node, surface, supplier, origin);
}

UI_Node* UI_HitTest(UI_Node& root, PointT<float> point) { return HitAt(root, point); }

// Checks a node before its children, so if an id repeats, the first match in drawing order is
// returned.
UI_Node* UI_FindNode(UI_Node& root, const HostU8String& id) {
    if (root.UI_GetNodeID() == id) return &root;
    for (std::size_t i = 0; i < root.UI_GetChildCount(); ++i) {
        if (UI_Node* found = UI_FindNode(*root.UI_GetChild(i), id)) return found;
    }
    return nullptr;
}

}  // namespace moxui::ui
