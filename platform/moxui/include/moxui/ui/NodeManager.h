// The process's node manager: input routing, input captures, keyboard focus, the cursor, modal
// runs and the toolkit's log.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "moxui/ui/Events.h"
#include "moxui/ui/Node.h"

namespace moxui::ui {

class UI_DialogViewContainer;
class UserDriver;

// Receives all mouse, keyboard, cursor and timer input while it is the active capture.
class InputCapture : public moxcore::utility::RefCountedObject {
public:
    InputCapture(boost::intrusive_ptr<UI_Node> node, const MouseEvent& initialEvent);
    ~InputCapture() override;
    static std::size_t LiveCount();

    virtual void Begin() {}
    virtual void End() {}
    // Positions are local to the capture's node.
    virtual bool DoMouseEvent(const MouseEvent&) { return false; }
    virtual bool DoKeyboardEvent(const KeyboardEvent&) { return false; }
    virtual bool DoCursor(const PointT<float>&, ModifierKeys) { return false; }
    virtual bool DoTimerNotify(int) { return false; }

    const boost::intrusive_ptr<UI_Node>& GetNode() const { return node_; }
    const MouseEvent& GetInitialEvent() const { return initial_; }

private:
    boost::intrusive_ptr<UI_Node> node_;
    MouseEvent initial_;
};

class ResourceManager {
public:
    void SetCursor(int cursor);
    int GetCursor() const { return cursor_; }
    const std::vector<int>& GetCursorHistory() const { return history_; }
    void ClearCursorHistory() { history_.clear(); }

private:
    int cursor_ = 0;
    std::vector<int> history_;
};

class UI_NodeManager {
public:
    // The one manager of the process (the flag is kept for the host's signature).
    static UI_NodeManager* Get(bool create = false);

    // The UI thread: the first thread that used the toolkit, unless set.
    std::thread::id GetUIThread() const { return uiThread_; }
    void SetUIThread(std::thread::id id) { uiThread_ = id; }

    // Ends an active capture first, then makes this one active and calls its Begin.
    void BeginInputCapture(boost::intrusive_ptr<InputCapture> capture);
    // Calls the active capture's End; its reference is dropped once the running handler returns.
    void EndInputCapture(bool reason);
    InputCapture* GetActiveCapture() const { return capture_.get(); }

    // Input in window coordinates of window (a root node). A release that the active capture does
    // not take ends the capture.
    bool DispatchMouseEvent(UI_Node& window, const MouseEvent& event);
    bool DispatchKeyboardEvent(const KeyboardEvent& event);
    bool DispatchTimer(int timer);

    void SetFocus(UI_Node* node);
    UI_Node* GetFocus() const { return focus_.get(); }

    ResourceManager* GetResourceManager() { return &resources_; }

    // Runs the dialog modally: the installed driver acts on it; when the driver is done and the
    // dialog is still open it is closed with response 0. Ends the run's capture and focus.
    int RunModal(UI_DialogViewContainer& dialog);
    UI_DialogViewContainer* GetModalDialog() const { return modal_; }
    // What drives the next modal runs: a C++ hook, or nothing (the run closes at once with 0).
    void SetModalDriver(std::function<void(UserDriver&)> driver) { driver_ = std::move(driver); }
    bool HasModalDriver() const { return static_cast<bool>(driver_); }

    void Log(const std::string& line);
    const std::vector<std::string>& GetLog() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    UI_NodeManager();
    struct DispatchScope;
    void ReleaseEnded();

    std::thread::id uiThread_;
    boost::intrusive_ptr<InputCapture> capture_;
    std::vector<boost::intrusive_ptr<InputCapture>> ended_;
    int dispatchDepth_ = 0;
    boost::intrusive_ptr<UI_Node> focus_;
    ResourceManager resources_;
    UI_DialogViewContainer* modal_ = nullptr;
    std::function<void(UserDriver&)> driver_;
    std::vector<std::string> log_;
};

}  // namespace moxui::ui
