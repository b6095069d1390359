/*
 * Routes mouse, key and timer input on one UI thread and runs dialogs modally. An active capture
 * takes the input ahead of the node tree; without one, a mouse event goes to the hit node and its
 * ancestors, and a key goes to the focused node. The dispatch methods share the capture, the focus
 * and a nesting depth, and they hold their own references because a callback may end the capture
 * or move the focus while it runs.
 */
#include "moxui/ui/NodeManager.h"

#include <atomic>

#include "moxui/ui/DialogView.h"
#include "moxui/ui/UserDriver.h"

namespace moxui::ui {

namespace {
// The constructor adds one and the destructor takes one off, so an ended capture still counts
// until its last reference is dropped.
std::atomic<std::size_t> gLiveCaptures{0};
}

InputCapture::InputCapture(boost::intrusive_ptr<UI_Node> node, const MouseEvent& initialEvent)
    : node_(std::move(node)), initial_(initialEvent) {
    ++gLiveCaptures;
}

InputCapture::~InputCapture() { --gLiveCaptures; }

std::size_t InputCapture::LiveCount() { return gLiveCaptures.load(); }

void ResourceManager::SetCursor(int cursor) {
    cursor_ = cursor;
    history_.push_back(cursor);
}

// Captures ended while input is being handled are released when the outermost handling returns.
struct UI_NodeManager::DispatchScope {
    explicit DispatchScope(UI_NodeManager& m) : manager(m) { ++manager.dispatchDepth_; }
    ~DispatchScope() {
        // Ending a capture from inside a mouse dispatch takes the depth from 1 to 2 and back to 1,
        // which releases nothing; the dispatch itself then reaches 0.
        if (--manager.dispatchDepth_ == 0) manager.ReleaseEnded();
    }
    UI_NodeManager& manager;
};

// Get builds the manager on its first call, so the thread that makes that call becomes the UI
// thread.
UI_NodeManager::UI_NodeManager() : uiThread_(std::this_thread::get_id()) {}

UI_NodeManager* UI_NodeManager::Get(bool) {
    static UI_NodeManager manager;
    return &manager;
}

// The list moves into a local first, so a capture's destructor that reaches the manager again
// meets an empty list and not one being cleared.
void UI_NodeManager::ReleaseEnded() {
    std::vector<boost::intrusive_ptr<InputCapture>> ended;
    ended.swap(ended_);
}

void UI_NodeManager::BeginInputCapture(boost::intrusive_ptr<InputCapture> capture) {
    MOX_INPUT_CONTRACT(capture);
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    DispatchScope scope(*this);
    if (capture_) EndInputCapture(false);
    // Set before Begin runs, so Begin may already end the capture; the parameter keeps the object
    // alive through the call.
    capture_ = capture;
    capture->Begin();
}

// Does nothing without a capture. capture_ is emptied before End runs, so a nested call from End
// returns at once instead of ending the same capture twice.
void UI_NodeManager::EndInputCapture(bool) {
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    if (!capture_) return;
    DispatchScope scope(*this);
    boost::intrusive_ptr<InputCapture> ending = std::move(capture_);
    capture_.reset();
    ended_.push_back(ending);
    ending->End();
}

// True means the event was consumed, which holds for each event that arrives during a capture,
// whatever the capture answers.
bool UI_NodeManager::DispatchMouseEvent(UI_Node& window, const MouseEvent& event) {
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    DispatchScope scope(*this);
    if (capture_) {
        boost::intrusive_ptr<InputCapture> capture = capture_;
        const UI_Node* node = capture->GetNode().get();
        // A capture without a node works in window coordinates.
        const PointT<float> local = node ? node->UI_WindowToLocal(event.GetPosition()) : event.GetPosition();
        if (event.IsAction(MouseEvent::kMove) || event.IsAction(MouseEvent::kDrag)) {
            capture->DoCursor(local, event.GetModKey());
        }
        // DoCursor and DoMouseEvent can end or replace the capture. The comparison is made again
        // after each, so an ended capture gets no further event and its successor is not ended by
        // this release.
        if (capture_ == capture && !capture->DoMouseEvent(event.At(local)) && event.IsAction(MouseEvent::kRelease) &&
            capture_ == capture) {
            EndInputCapture(false);  // a release the capture leaves ends it, as a drag ends
        }
        return true;
    }
    UI_Node* target = UI_HitTest(window, event.GetPosition());
    if (!target) return false;
    // The references keep the path from target to root intact even if a handler takes nodes out of
    // the tree.
    std::vector<boost::intrusive_ptr<UI_Node>> chain;
    for (UI_Node* node = target; node; node = node->UI_GetParentNode()) chain.emplace_back(node);
    // Custom functions get a full pass before the nodes' own handlers, so one on an ancestor goes
    // ahead of the target's own handler.
    for (const auto& node : chain) {
        const boost::shared_ptr<CustomMouseEventFunction> function = node->UI_GetCustomMouseEventFunction();
        if (!function || !*function) continue;
        bool handled = false;
        if ((*function)(node.get(), event.At(node->UI_WindowToLocal(event.GetPosition())), handled)) return true;
    }
    for (const auto& node : chain) {
        if (node->UI_HandleMouseEvent(event.At(node->UI_WindowToLocal(event.GetPosition())))) return true;
    }
    return false;
}

bool UI_NodeManager::DispatchKeyboardEvent(const KeyboardEvent& event) {
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    DispatchScope scope(*this);
    if (capture_) {
        boost::intrusive_ptr<InputCapture> capture = capture_;
        capture->DoKeyboardEvent(event);
        return true;
    }
    if (!focus_) return false;
    boost::intrusive_ptr<UI_Node> focus = focus_;
    return focus->UI_HandleKeyboardEvent(event);
}

bool UI_NodeManager::DispatchTimer(int timer) {
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    DispatchScope scope(*this);
    if (!capture_) return false;
    boost::intrusive_ptr<InputCapture> capture = capture_;
    capture->DoTimerNotify(timer);
    return true;
}

// The new focus is in place before the old node hears of its loss, so that callback sees the
// current state. Null clears the focus.
void UI_NodeManager::SetFocus(UI_Node* node) {
    if (focus_.get() == node) return;
    boost::intrusive_ptr<UI_Node> previous = std::move(focus_);
    focus_ = node;
    if (previous) previous->UI_FocusLost();
}

// Without a driver the dialog is cancelled at once, as it is when a driver leaves it open. The
// response is read before RunScope is destroyed, so a capture ended there can't change the result.
int UI_NodeManager::RunModal(UI_DialogViewContainer& dialog) {
    MOX_INPUT_CONTRACT(std::this_thread::get_id() == uiThread_);
    // Leaves no capture or focus behind, also when a handler throws.
    struct RunScope {
        UI_NodeManager& manager;
        UI_DialogViewContainer* previous;
        ~RunScope() {
            if (manager.capture_) {
                boost::intrusive_ptr<InputCapture> ending = std::move(manager.capture_);
                manager.capture_.reset();
                // An exception that left this destructor would terminate the program, so it is
                // logged instead.
                try {
                    ending->End();
                } catch (...) {
                    manager.Log("error: a capture's End threw when the modal run ended");
                }
            }
            manager.ReleaseEnded();
            manager.focus_.reset();
            manager.modal_ = previous;
        }
    } scope{*this, modal_};
    modal_ = &dialog;
    dialog.Reopen();
    if (driver_) {
        UserDriver driver(dialog);
        driver_(driver);
    }
    if (!dialog.IsClosed()) dialog.Close(UI_DialogViewContainer::kResponseCancel);
    return dialog.GetResponse();
}

void UI_NodeManager::Log(const std::string& line) { log_.push_back(line); }

}  // namespace moxui::ui
