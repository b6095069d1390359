// Acts as the user on a modal window: in C++ or through a script of one action a line.
//   click ID | choose ID N | drag ID V [STEPS] | type ID TEXT | radio ID N | toggle ID
//   mouse ID ACTION X Y [BUTTON CLICKS MODS]      (X, Y local to ID)
//   key CODE | tick | endcapture | close RESPONSE
//   answer input TEXT|cancel | answer message CODE | answer error
//   snapshot PNG | record FILE | monitors WxH|fail ...
// Ids are found in the whole window and scrolled into view; hidden or disabled targets are
// refused. A refused or malformed action is logged and the script goes on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "moxui/ui/DialogView.h"

namespace moxui::ui {

class UserDriver {
public:
    explicit UserDriver(UI_DialogViewContainer& window);

    bool Click(const std::string& id);
    bool Choose(const std::string& id, int item);
    bool Drag(const std::string& id, double value, int steps = 1);
    // Types the text into a number edit (left focused, uncommitted).
    bool Type(const std::string& id, const std::string& text);
    bool Radio(const std::string& id, int item);
    bool Toggle(const std::string& id);
    bool Mouse(const std::string& id, int action, float x, float y, int button = 1, int clicks = 1, unsigned mods = 0);
    bool Key(int code);
    bool Tick();
    bool EndCapture();
    // false for text that is not UTF-8.
    bool AnswerInput(const std::string& text);
    void AnswerInputCancel();
    void AnswerMessage(int code);
    void AnswerError();
    bool Snapshot(const std::string& path);
    bool Record(const std::string& path);
    bool Close(int response);

    // Runs one script line (1-based number for messages); false when refused or malformed.
    bool RunLine(const std::string& line, int number);
    // Runs lines until the window closes.
    void RunScript(const std::string& script);

    // The node that an action on id would reach, or null (nothing is logged).
    UI_Node* Find(const std::string& id) const;
    UI_DialogViewContainer& GetWindow() const { return window_; }
    const std::vector<std::string>& GetErrors() const { return errors_; }

private:
    UI_Node* Target(const std::string& action, const std::string& id);
    template <class List>
    bool ChooseIn(const char* action, const std::string& id, int item, const char* kind, const char* entry);
    bool Refuse(const std::string& text);

    UI_DialogViewContainer& window_;
    std::vector<std::string> errors_;
};

// The modal runs from now on are driven by this hook, or by this script; the script's monitors
// lines take effect at once. Answers the script's syntax errors ("line N: ...").
void InstallDriverHook(std::function<void(UserDriver&)> hook);
std::vector<std::string> InstallDriverScript(const std::string& script);
void ClearDriver();

// Back to a fresh toolkit, for tests: no driver, capture, focus, box answers or log; the default
// monitor and theme.
void ResetToolkitState();

// Parses "WxH" ("×" also) or "fail" words into the monitor configuration.
bool ConfigureMonitors(const std::vector<std::string>& words, std::string& error);

}  // namespace moxui::ui
