/*
 * Operates a dialog from a text script, with clicks, typing, drags and raw events on nodes found
 * by id. InstallDriverScript checks the verbs, applies monitor settings at once and leaves a hook
 * that RunModal calls with a driver for the open dialog. RunLine parses one line and calls the
 * matching action; actions on a node pass through Target, which refuses closed windows and hidden
 * or disabled nodes. A refusal is recorded and the script goes on. The hook stays in place after a
 * run, so a later modal dialog starts the script again from its first line.
 */
#include "moxui/ui/UserDriver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "moxui/dialogs/Boxes.h"
#include "moxui/kalam/CairoSurface.h"
#include "moxui/kalam/RecordingSurface.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/Theme.h"
#include "moxui/utility/MonitorInfo.h"

namespace moxui::ui {

using namespace moxui::controls;

namespace {

// Rest reads the original line because joining the words would lose their spacing: for "type name
// a  b" and n = 2 it returns "a  b" with both blanks. Trailing blanks stay as well.
struct Words {
    std::vector<std::string> words;
    // The text after the first n words, leading blanks dropped.
    std::string Rest(const std::string& line, std::size_t n) const {
        std::size_t pos = 0;
        for (std::size_t i = 0; i < n; ++i) {
            pos = line.find_first_not_of(" \t", pos);
            pos = line.find_first_of(" \t", pos);
            if (pos == std::string::npos) return {};
        }
        pos = line.find_first_not_of(" \t", pos);
        return pos == std::string::npos ? std::string() : line.substr(pos);
    }
};

Words Split(const std::string& line) {
    Words w;
    std::istringstream in(line);
    std::string word;
    while (in >> word) w.words.push_back(word);
    return w;
}

// Accepts the text only if the whole of it is a number, so "12x" fails. On failure out is left as
// it was.
bool Integer(const std::string& text, long& out) {
    // For empty text strtol stops at the terminator, which would pass the check below as a valid
    // 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

bool Int(const std::string& text, int& out) {
    long v;
    // Where long is wider than int, this range check keeps the cast from changing the value.
    if (!Integer(text, v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Replaces the monitor list only when each word is good; a bad word leaves the present list alone.
// "1920x1080" is cut at index 4 into 1920 and 1080, and the monitors all get the origin 0, 0. No
// words at all sets an empty list.
bool ConfigureMonitors(const std::vector<std::string>& words, std::string& error) {
    std::vector<std::optional<moxcore::geom::RectT<int>>> monitors;
    for (const std::string& word : words) {
        if (word == "fail") {
            // An empty entry still counts as a monitor, but asking for its rectangle fails.
            monitors.emplace_back();
            continue;
        }
        std::size_t cut = word.find('x');
        std::size_t skip = 1;
        if (cut == std::string::npos) {
            cut = word.find("\xC3\x97");  // the multiplication sign
            // The sign takes two bytes in UTF-8, so both have to be skipped to reach the height.
            skip = 2;
        }
        int w = 0;
        int h = 0;
        if (cut == std::string::npos || !Int(word.substr(0, cut), w) || !Int(word.substr(cut + skip), h) || w < 0 ||
            h < 0) {
            error = "bad monitor \"" + word + "\"";
            return false;
        }
        monitors.push_back(moxcore::geom::RectT<int>{0, 0, w, h});
    }
    moxui::utility::SetMonitorConfiguration(std::move(monitors));
    return true;
}

UserDriver::UserDriver(UI_DialogViewContainer& window) : window_(window) {}

// Returns false so that an action can refuse and return in one statement. The driver made by
// RunModal is gone when the run ends, while the manager's log still has the text.
bool UserDriver::Refuse(const std::string& text) {
    errors_.push_back(text);
    UI_NodeManager::Get(false)->Log("driver: " + text);
    return false;
}

UI_Node* UserDriver::Find(const std::string& id) const { return UI_FindNode(window_, MakeU8(id)); }

// Finds the node an action works on and prepares it, scrolled into view and focused. On null the
// refusal is already recorded, so callers just return false.
UI_Node* UserDriver::Target(const std::string& action, const std::string& id) {
    if (window_.IsClosed()) {
        Refuse(action + " " + id + ": the window is closed");
        return nullptr;
    }
    UI_Node* node = Find(id);
    if (!node) {
        Refuse(action + " " + id + ": no such node");
        return nullptr;
    }
    if (!node->UI_IsVisible()) {
        Refuse(action + " " + id + ": hidden");
        return nullptr;
    }
    if (!node->UI_IsEnabled()) {
        Refuse(action + " " + id + ": disabled");
        return nullptr;
    }
    // Goes from the innermost scroll view outwards. Positions are measured again at each level
    // because scrolling an inner view moves the node within the outer ones.
    for (UI_Node* up = node->UI_GetParentNode(); up; up = up->UI_GetParentNode()) {
        auto* scroll = dynamic_cast<UI_ScrollView*>(up);
        if (!scroll || !scroll->GetContent()) continue;
        const PointT<float> corner = node->UI_LocalToWindow({0.0f, 0.0f});
        const PointT<float> content = scroll->GetContent()->UI_LocalToWindow({0.0f, 0.0f});
        const RectT<float> extent = node->UI_GetLocalRectF(false);
        const RectT<float> viewable = scroll->GetViewableRectF();
        // The rectangle is the node's offset from the content's corner, moved by the viewable
        // origin. With the node at y 530, the content at y 30 and a viewable y of 0, it starts at
        // 500.
        scroll->ScrollRectIntoView(
            {corner.x - content.x + viewable.x, corner.y - content.y + viewable.y, extent.width, extent.height});
    }
    // Moving the focus runs the previous node's UI_FocusLost, so that handling is over before the
    // action itself begins.
    UI_NodeManager::Get(false)->SetFocus(node);
    return node;
}

bool UserDriver::Click(const std::string& id) {
    UI_Node* node = Target("click", id);
    if (!node) return false;
    if (auto* button = dynamic_cast<UI_Button*>(node)) {
        button->Click();
    } else if (auto* checkbox = dynamic_cast<UI_Checkbox*>(node)) {
        checkbox->Click();
    } else if (auto* section = dynamic_cast<UI_SectionView*>(node)) {
        section->Toggle();
    } else {
        return Refuse("click " + id + ": not a button, checkbox or section");
    }
    return true;
}

// Stricter than Click for buttons: a spring-loaded one fails the first test, matches neither cast
// after it and ends in the refusal.
bool UserDriver::Toggle(const std::string& id) {
    UI_Node* node = Target("toggle", id);
    if (!node) return false;
    auto* button = dynamic_cast<UI_Button*>(node);
    if (button && !button->IsSpringLoaded()) {
        button->Click();
    } else if (auto* checkbox = dynamic_cast<UI_Checkbox*>(node)) {
        checkbox->Click();
    } else if (auto* section = dynamic_cast<UI_SectionView*>(node)) {
        section->Toggle();
    } else {
        return Refuse("toggle " + id + ": not a toggle button, checkbox or section");
    }
    return true;
}

// Shared by Choose and Radio, which differ in the list type to cast to; kind and entry serve the
// refusal texts alone. The list itself decides whether the item can be chosen.
template <class List>
bool UserDriver::ChooseIn(const char* action, const std::string& id, int item, const char* kind, const char* entry) {
    UI_Node* node = Target(action, id);
    if (!node) return false;
    auto* list = dynamic_cast<List*>(node);
    const std::string what = std::string(action) + " " + id + ": ";
    if (!list) return Refuse(what + "not a " + kind);
    if (!list->Choose(item)) return Refuse(what + "no enabled " + entry + " " + std::to_string(item));
    return true;
}

bool UserDriver::Choose(const std::string& id, int item) {
    return ChooseIn<UI_Popup>("choose", id, item, "popup", "item");
}

bool UserDriver::Radio(const std::string& id, int item) {
    return ChooseIn<UI_RadioGroup>("radio", id, item, "radio group", "button");
}

bool UserDriver::Drag(const std::string& id, double value, int steps) {
    UI_Node* node = Target("drag", id);
    if (!node) return false;
    auto* slider = dynamic_cast<UI_Slider*>(node);
    if (!slider) return Refuse("drag " + id + ": not a slider");
    if (steps < 1) return Refuse("drag " + id + ": steps below 1");
    slider->Drag(value, steps);
    return true;
}

bool UserDriver::Type(const std::string& id, const std::string& text) {
    UI_Node* node = Target("type", id);
    if (!node) return false;
    auto* edit = dynamic_cast<UI_HotTextNumber*>(node);
    if (!edit) return Refuse("type " + id + ": not a number edit");
    edit->BeginTyping();
    for (char c : text) {
        edit->TypeCharacter(c);
        // A typed character may close the window. The remaining text is then dropped, and the call
        // still counts as done.
        if (window_.IsClosed()) break;
    }
    return true;
}

// x and y are local to the node and are converted because dispatching starts from window
// coordinates. The node only supplies the position: an active capture, or whichever node is hit at
// that point, gets the event. The result is true even if nobody handles it.
bool UserDriver::Mouse(const std::string& id, int action, float x, float y, int button, int clicks, unsigned mods) {
    // Checked before the cast below, since the number comes straight from a script or hook.
    if (action < MouseEvent::kMove || action > MouseEvent::kDrag) return Refuse("mouse " + id + ": bad action");
    UI_Node* node = Target("mouse", id);
    if (!node) return false;
    const MouseEvent event(static_cast<MouseEvent::Action>(action), button, clicks, node->UI_LocalToWindow({x, y}),
                           ModifierKeys(static_cast<unsigned char>(mods)), OS_Event{}, 0, 1, 0.0f, 0.0f);
    UI_NodeManager::Get(false)->DispatchMouseEvent(*node->UI_GetRootNode(), event);
    return true;
}

// Sends a key-down to the capture or the focused node, which is usually the node of the last
// action because Target moved the focus there. An unhandled key is not a refusal.
bool UserDriver::Key(int code) {
    if (window_.IsClosed()) return Refuse("key: the window is closed");
    UI_NodeManager::Get(false)->DispatchKeyboardEvent(KeyboardEvent(KeyboardEvent::kKeyDown, code));
    return true;
}

// Timers reach captures only, so without one a tick changes nothing and still succeeds.
bool UserDriver::Tick() {
    if (window_.IsClosed()) return Refuse("tick: the window is closed");
    UI_NodeManager::Get(false)->DispatchTimer(0);
    return true;
}

// Needs no open window, and succeeds when there is no capture to end.
bool UserDriver::EndCapture() {
    UI_NodeManager::Get(false)->EndInputCapture(false);
    return true;
}

// The text is converted first, so malformed UTF-8 is refused before any answer is handed over. A
// cancelled box is expressed by nullopt instead of a text.
bool UserDriver::AnswerInput(const std::string& text) {
    HostU16String units;
    if (!moxcore::utility::TryUTF8to16(text, units)) return Refuse("answer input: malformed UTF-8");
    moxui::dialogs::AnswerNextInput(units);
    return true;
}
void UserDriver::AnswerInputCancel() { moxui::dialogs::AnswerNextInput(std::nullopt); }
void UserDriver::AnswerMessage(int code) { moxui::dialogs::AnswerNextMessage(code); }
void UserDriver::AnswerError() { moxui::dialogs::AnswerNextError(); }

bool UserDriver::Snapshot(const std::string& path) {
    const RectT<float> r = window_.UI_GetLocalRectF(false);
    // Adding 0.5 before the cast rounds to the nearest pixel: 300.6 becomes 301 and 300.4 becomes
    // 300.
    moxui::kalam::CairoSurface surface(static_cast<int>(r.width + 0.5f), static_cast<int>(r.height + 0.5f));
    UI_DrawTree(window_, surface, moxui::kalam::GetStandardSupplier(), {0.0f, 0.0f});
    if (!surface.WritePNG(path)) return Refuse("snapshot " + path + ": not written");
    return true;
}

bool UserDriver::Record(const std::string& path) {
    moxui::kalam::RecordingSurface surface;
    UI_DrawTree(window_, surface, moxui::kalam::GetStandardSupplier(), {0.0f, 0.0f});
    if (!surface.WriteFile(path)) return Refuse("record " + path + ": not written");
    return true;
}

// A closed window is refused, so a second close can't replace the response already given.
bool UserDriver::Close(int response) {
    if (window_.IsClosed()) return Refuse("close: the window is closed");
    window_.Close(static_cast<UI_DialogViewContainer::Response>(response));
    return true;
}

// Tests each verb together with its word count, so a known verb with the wrong number of words
// falls through to the malformed refusal at the end. Blank and comment lines succeed. The line
// number appears in malformed-line messages, not in the refusals of the actions.
bool UserDriver::RunLine(const std::string& line, int number) {
    const Words w = Split(line);
    const std::vector<std::string>& a = w.words;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (a.empty() || a[0][0] == '#') return true;
    const std::string& verb = a[0];
    const auto bad = [&] { return Refuse(where + "malformed \"" + line + "\""); };
    int n = 0;
    double v = 0.0;
    if (verb == "click" && a.size() == 2) return Click(a[1]);
    if (verb == "toggle" && a.size() == 2) return Toggle(a[1]);
    if (verb == "choose" && a.size() == 3) return Int(a[2], n) ? Choose(a[1], n) : bad();
    if (verb == "radio" && a.size() == 3) return Int(a[2], n) ? Radio(a[1], n) : bad();
    if (verb == "drag" && (a.size() == 3 || a.size() == 4)) {
        int steps = 1;
        if (!ParseDecimal(a[2], v) || (a.size() == 4 && !Int(a[3], steps))) return bad();
        return Drag(a[1], v, steps);
    }
    // Takes the rest of the line and not the third word, so typed text may contain blanks.
    if (verb == "type" && a.size() >= 3) return Type(a[1], w.Rest(line, 2));
    // The short form leaves the last three values at their defaults: "mouse ok 1 10 5" means
    // button 1, one click and no modifiers. The long form has to give all three.
    if (verb == "mouse" && (a.size() == 5 || a.size() == 8)) {
        int action = 0;
        int button = 1;
        int clicks = 1;
        int mods = 0;
        double x = 0.0;
        double y = 0.0;
        if (!Int(a[2], action) || !ParseDecimal(a[3], x) || !ParseDecimal(a[4], y)) return bad();
        // Mouse narrows the modifiers to one byte, so a value such as 256 would turn into 0 if it
        // got through.
        if (a.size() == 8 && (!Int(a[5], button) || !Int(a[6], clicks) || !Int(a[7], mods) || mods < 0 || mods > 255)) {
            return bad();
        }
        return Mouse(a[1], action, static_cast<float>(x), static_cast<float>(y), button, clicks,
                     static_cast<unsigned>(mods));
    }
    if (verb == "key" && a.size() == 2) return Int(a[1], n) ? Key(n) : bad();
    if (verb == "tick" && a.size() == 1) return Tick();
    if (verb == "endcapture" && a.size() == 1) return EndCapture();
    if (verb == "close" && a.size() == 2) return Int(a[1], n) ? Close(n) : bad();
    // A path may contain blanks, hence the rest of the line here and for record.
    if (verb == "snapshot" && a.size() >= 2) return Snapshot(w.Rest(line, 1));
    if (verb == "record" && a.size() >= 2) return Record(w.Rest(line, 1));
    if (verb == "monitors") return true;  // taken when the script was installed
    if (verb == "answer" && a.size() >= 2) {
        if (a[1] == "input" && a.size() >= 3) {
            const std::string text = w.Rest(line, 2);
            // The exact text "cancel" is taken as the command, so a script can't give that word as
            // an answer.
            if (text != "cancel") return AnswerInput(text);
            AnswerInputCancel();
            return true;
        }
        if (a[1] == "message" && a.size() == 3) {
            if (!Int(a[2], n)) return bad();
            AnswerMessage(n);
            return true;
        }
        if (a[1] == "error" && a.size() == 2) {
            AnswerError();
            return true;
        }
    }
    return bad();
}

// Stops at the first line that finds the window closed, without a refusal for what is left.
// Results of RunLine are ignored, so a refused line does not end the script.
void UserDriver::RunScript(const std::string& script) {
    std::istringstream in(script);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (window_.IsClosed()) break;
        RunLine(line, number);
    }
}

// RunModal calls the hook after reopening the dialog. A dialog still open when the hook returns is
// cancelled.
void InstallDriverHook(std::function<void(UserDriver&)> hook) {
    UI_NodeManager::Get(false)->SetModalDriver(std::move(hook));
}

// Checks verbs but not their arguments, which are refused only when the line runs. The script is
// installed even when errors are returned. Monitor lines take effect here, before a dialog opens,
// and the last good one wins.
std::vector<std::string> InstallDriverScript(const std::string& script) {
    std::vector<std::string> errors;
    std::istringstream in(script);
    std::string line;
    int number = 0;
    // Has to list the same verbs as RunLine; a verb added only there would run but be reported as
    // unknown here.
    static const char* const kVerbs[] = {"click",  "choose",   "drag",   "type",  "radio",
                                         "toggle", "mouse",    "key",    "tick",  "endcapture",
                                         "answer", "snapshot", "record", "close", "monitors"};
    while (std::getline(in, line)) {
        ++number;
        const Words w = Split(line);
        if (w.words.empty() || w.words[0][0] == '#') continue;
        bool known = false;
        for (const char* verb : kVerbs) known = known || w.words[0] == verb;
        if (!known) errors.push_back("line " + std::to_string(number) + ": unknown action \"" + w.words[0] + "\"");
        if (w.words[0] == "monitors") {
            std::string error;
            if (!ConfigureMonitors({w.words.begin() + 1, w.words.end()}, error)) {
                errors.push_back("line " + std::to_string(number) + ": " + error);
            }
        }
    }
    // Captures a copy of the script, since the hook outlives the caller's string.
    InstallDriverHook([script](UserDriver& driver) { driver.RunScript(script); });
    return errors;
}

void ClearDriver() { UI_NodeManager::Get(false)->SetModalDriver(nullptr); }

// Brings the shared toolkit state back to its start, for instance between two scripts. The capture
// and the focus go first because their callbacks may still log or set a cursor; clearing the log
// and cursor history afterwards removes those traces too. Ending a capture requires the UI thread.
void ResetToolkitState() {
    UI_NodeManager* manager = UI_NodeManager::Get(false);
    manager->EndInputCapture(false);
    manager->SetFocus(nullptr);
    manager->ClearLog();
    manager->GetResourceManager()->ClearCursorHistory();
    ClearDriver();
    moxui::dialogs::ResetBoxes();
    moxui::utility::ResetMonitorConfiguration();
    Theme::Get().Reset();
}

}  // namespace moxui::ui
