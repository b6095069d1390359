// The user driver: script actions on a modal dialog, refused actions, box answers, monitors,
// snapshots and recordings.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Support.h"
#include "moxplome/UI_Plome.h"
#include "moxui/dialogs/Boxes.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/UserDriver.h"
#include "moxui/utility/MonitorInfo.h"

namespace {

using namespace moxui::controls;
using moxtest::U16;
using moxui::ui::UserDriver;

// One dialog for nearly all tests here, with nodes that must be refused for different reasons:
// "off" is disabled, "ghost" is hidden and "inner" is disabled only through its parent "box".
// Rects are relative to the parent. A change to positions, ranges or the number of nodes affects
// numbers expected below.
const char* const kLayout = R"(
dialog id = "win" rect = (0, 0, 320, 240) {
  button id = "ok" rect = (230, 200, 80, 24) label = "OK"
  button id = "off" rect = (140, 200, 80, 24) disabled = true
  button id = "ghost" rect = (0, 0, 10, 10) hidden = true
  button id = "pin" rect = (10, 200, 20, 20) value = 0
  checkbox id = "tick" rect = (40, 200, 80, 20) label = "Tick"
  popup id = "mode" rect = (10, 10, 120, 20) items = ["a", "b", "c"]
  radiogroup id = "radio" rect = (140, 10, 100, 40) items = ["x", "y"]
  slider id = "level" rect = (10, 40, 120, 16) min = 0 max = 10
  number id = "count" rect = (10, 60, 60, 18) min = 0 max = 50 precision = 1
  subview id = "box" rect = (10, 90, 300, 100) disabled = true {
    button id = "inner" rect = (0, 0, 40, 20)
  }
  section id = "sec" rect = (150, 60, 160, 40) header = 16 {
    button id = "deep" rect = (0, 20, 40, 16)
  }
}
)";

// A dialog whose every control logs its handlers to the log.
class LoggingDialog : public moxplome::UI_Plome {
public:
    explicit LoggingDialog(std::vector<std::string>& log)
        : UI_Plome(U16("win"), moxui::kalam::GetStandardSupplier(), nullptr), log_(log) {}
    // ParsePlomeScript calls this once the ids are known and before the dialog runs, so each
    // handler is in place for the first action.
    void Initialize() override {
        for (const char* id : {"ok", "pin", "tick", "mode", "radio", "level", "count", "deep"}) {
            auto* control = dynamic_cast<UI_ControlView*>(GetUINodePtr(id, true));
            // A failed ASSERT leaves only this function; the dialog still runs, without the
            // remaining handlers.
            ASSERT_TRUE(control) << id;
            const std::string name = id;
            // A committed change logs "name=value" and the interactive handler "name~value". This
            // one is registered first, so a commit reads "level=8" and then "level~8".
            control->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>(
                [this, name, control](moxui::ui::NodeMessage*) { log_.push_back(name + "=" + Value(*control)); }));
            if (auto* interactive = dynamic_cast<UI_InteractiveControlView*>(control)) {
                interactive->NotifyWhenChangedInteractively(boost::make_shared<moxui::ui::MessageFunction>(
                    [this, name, control](moxui::ui::NodeMessage*) { log_.push_back(name + "~" + Value(*control)); }));
            }
        }
        // Turns "pin" into a toggle, which the "toggle pin" action needs. "ok" stays spring-loaded
        // and therefore logs 0 when clicked.
        dynamic_cast<UI_Button*>(GetUINodePtr("pin", true))->SetSpringLoaded(false);
    }

    // Tries the known kinds in turn; a control of none of them gives an empty string.
    static std::string Value(UI_ControlView& c) {
        std::ostringstream out;
        if (auto* s = dynamic_cast<UI_Slider*>(&c)) out << s->GetValue();
        if (auto* n = dynamic_cast<UI_HotTextNumber*>(&c)) out << n->GetValue();
        if (auto* p = dynamic_cast<UI_Popup*>(&c)) out << p->GetValue();
        if (auto* r = dynamic_cast<UI_RadioGroup*>(&c)) out << r->GetIndex();
        if (auto* b = dynamic_cast<UI_Button*>(&c)) out << b->GetValue();
        if (auto* x = dynamic_cast<UI_Checkbox*>(&c)) out << x->GetValue();
        return out.str();
    }

private:
    // Owned by the test and must outlive the dialog, whose handlers write to it.
    std::vector<std::string>& log_;
};

// Runs the dialog under the installed driver; the handlers' log, then the driver's refusals.
void RunDialog(std::vector<std::string>& log) {
    // The driver script or hook must be installed before this point, because ParsePlomeScript runs
    // the whole dialog and returns only after it has closed.
    LoggingDialog dialog(log);
    std::stringstream stream;
    stream << kLayout;
    EXPECT_TRUE(dialog.ParsePlomeScript(stream, false));
    // Read after the run, so refusals follow all handler entries even when they happened earlier.
    for (const auto& line : moxui::ui::UI_NodeManager::Get(false)->GetLog()) {
        // The prefix "driver: " is eight characters long, so what is left is the bare message.
        if (line.rfind("driver: ", 0) == 0) log.push_back(line.substr(8));
    }
}

class Driver : public moxtest::ToolkitTest {};

TEST_F(Driver, ScriptActionsRunTheHandlersAUserWould) {
    std::vector<std::string> log;
    // A good script gives no errors here; its actions run later, inside RunDialog.
    const auto errors = moxui::ui::InstallDriverScript(R"(# every action once
choose mode 2
choose mode 1
radio radio 1
toggle pin
click pin
click tick
drag level 8 4
type count 12.5
key 36
type count 99
click sec
click ok
close 1
)");
    EXPECT_TRUE(errors.empty());
    RunDialog(log);
    // The drag to 8 in four steps logs 2, 4 and 6 as steps and 8 as the commit. Typing "12.5" logs
    // 12 twice, because "12." still parses as 12. Of "99" the first 9 is within the range and the
    // second keystroke is cut to 50. Clicking the section adds no entry of its own.
    EXPECT_EQ(log,
              (std::vector<std::string>{"mode=2",   "mode=1",   "radio=1",    "pin=1",      "pin=0",      "tick=1",
                                        "level~2",  "level~4",  "level~6",    "level=8",    "level~8",    "count~1",
                                        "count~12", "count~12", "count~12.5", "count=12.5", "count~12.5", "count~9",
                                        "count~50",              // "99" clamps while typing
                                        "count=50", "count~50",  // focus moves to the section: the edit commits
                                        "ok=0"}));
}

// The script line and the message it must produce, without the "driver: " prefix.
struct RefusedAction {
    const char* line;
    const char* error;
};

TEST_F(Driver, RefusesActionsOnHiddenDisabledMissingOrOtherTargets) {
    // Two groups: lines that can be read but whose target or argument is refused, and lines with
    // missing or unreadable arguments, which are reported as malformed with their line number.
    const RefusedAction cases[] = {
        {"click ghost", "click ghost: hidden"},
        {"click off", "click off: disabled"},
        {"click inner", "click inner: disabled"},  // disabled by its parent
        {"click nowhere", "click nowhere: no such node"},
        {"drag mode 3", "drag mode: not a slider"},
        {"type level 3", "type level: not a number edit"},
        {"choose level 1", "choose level: not a popup"},
        {"choose mode 3", "choose mode: no enabled item 3"},
        {"radio radio -1", "radio radio: no enabled button -1"},
        {"toggle ok", "toggle ok: not a toggle button, checkbox or section"},
        {"click level", "click level: not a button, checkbox or section"},
        {"drag level 3 0", "drag level: steps below 1"},
        {"mouse ok 7 1 1", "mouse ok: bad action"},
        {"drag level x", "line 1: malformed \"drag level x\""},
        {"choose mode", "line 1: malformed \"choose mode\""},
        {"mouse ok 1 2", "line 1: malformed \"mouse ok 1 2\""},
        {"answer message x", "line 1: malformed \"answer message x\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        // RunDialog copies the driver's messages from the whole manager log, so without this the
        // refusals of earlier cases would turn up again.
        moxui::ui::UI_NodeManager::Get(false)->ClearLog();
        moxui::ui::InstallDriverScript(c.line);
        RunDialog(log);
        // A log of exactly one entry also shows that the refused action ran no handler.
        EXPECT_EQ(log, std::vector<std::string>{c.error}) << c.line;
    }
}

TEST_F(Driver, ControlsInAClosedSectionAreHiddenAndActionsAfterTheCloseAreRefused) {
    std::vector<std::string> log;
    // The hook runs while the dialog is open and calls the driver directly, so the result of each
    // action can be checked on the spot.
    moxui::ui::InstallDriverHook([](UserDriver& d) {
        EXPECT_TRUE(d.Click("sec"));  // closes it
        EXPECT_FALSE(d.Click("deep"));
        EXPECT_TRUE(d.Click("sec"));  // opens it again
        EXPECT_TRUE(d.Click("deep"));
        EXPECT_TRUE(d.Close(5));
        // A second close is refused and must not replace the response, which stays 5.
        EXPECT_FALSE(d.Close(6));
        EXPECT_FALSE(d.Click("ok"));
        EXPECT_FALSE(d.Key(36));
        EXPECT_EQ(d.GetWindow().GetResponse(), 5);
    });
    RunDialog(log);
    // "deep=0" comes first although the refused click on "deep" happened before it, because
    // RunDialog adds the refusals at the end.
    EXPECT_EQ(log, (std::vector<std::string>{"deep=0", "click deep: hidden", "close: the window is closed",
                                             "click ok: the window is closed", "key: the window is closed"}));
}

TEST_F(Driver, UnknownActionsAreReportedWhenTheScriptIsInstalled) {
    const auto errors =
        moxui::ui::InstallDriverScript("click ok\n\n  # note\nwiggle ok\nmonitors 800x600 fail\nmonitors 9\n");
    EXPECT_EQ(errors, (std::vector<std::string>{"line 4: unknown action \"wiggle\"", "line 6: bad monitor \"9\""}));
}

TEST_F(Driver, MonitorsLinesTakeEffectWhenTheScriptIsInstalled) {
    // The literal is split after \x97 because a hex escape takes all hex digits that follow and
    // would swallow "1001". The two bytes are the UTF-8 multiplication sign, accepted between
    // width and height just like "x".
    moxui::ui::InstallDriverScript(
        "monitors fail 1301\xC3\x97"
        "1001 640x480\n");
    moxui::utility::OS_MonitorInfo info(false);
    // The "fail" entry counts as a monitor too; its rect just cannot be read.
    ASSERT_EQ(info.GetMonitorCount(), 3u);
    // Filled with 9 so that the check after the failed call can tell that r was left alone.
    moxcore::geom::RectT<int> r{9, 9, 9, 9};
    EXPECT_FALSE(info.GetMonitorRect(0, r));
    EXPECT_EQ(r.x, 9);
    EXPECT_TRUE(info.GetMonitorRect(1, r));
    EXPECT_EQ(r.width, 1301);
    EXPECT_EQ(r.height, 1001);
    // Three monitors have the indices 0 to 2, so 3 is refused.
    EXPECT_FALSE(info.GetMonitorRect(3, r));
    // Drops the configured list; a newly made info object then reports the single default monitor
    // of 1920 by 1080.
    moxui::utility::ResetMonitorConfiguration();
    moxui::utility::OS_MonitorInfo fallback(false);
    ASSERT_EQ(fallback.GetMonitorCount(), 1u);
    EXPECT_TRUE(fallback.GetMonitorRect(0, r));
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
}

TEST_F(Driver, BoxesAreAnsweredInOrderAndRecorded) {
    namespace dialogs = moxui::dialogs;
    moxui::ui::InstallDriverHook([](UserDriver& d) {
        // Queues one answer for each of the first four boxes below, in the order in which they
        // appear.
        d.RunScript("answer input Night Sky\nanswer input cancel\nanswer message 16\nanswer error\n");
        moxui::HostU16String text = U16("old");
        EXPECT_TRUE(
            dialogs::SimpleInputBox(U16("Choose Name"), U16("Name:"), text, true, nullptr, false, 0, 0, 1, 0x800));
        EXPECT_EQ(text, U16("Night Sky"));
        EXPECT_FALSE(
            dialogs::SimpleInputBox(U16("Choose Name"), U16("Name:"), text, true, nullptr, false, 0, 0, 1, 0x800));
        // A cancelled box must leave the text as it was.
        EXPECT_EQ(text, U16("Night Sky"));
        EXPECT_EQ(dialogs::messagebox::Messagebox(U16("Exists"), U16("Overwrite?"), 0x50, 0x40, 1, nullptr), 16);
        dialogs::SimpleErrorMessageBox(U16("Invalid"), U16("Bad name"), nullptr);
        // Unanswered: input cancels, the message box gives its default, the error box is logged.
        EXPECT_FALSE(dialogs::SimpleInputBox(U16("Again"), U16("Name:"), text, true, nullptr, false, 0, 0, 1, 0x800));
        // With no answer queued the box returns 0x40, the value passed as its default. It is
        // recorded in decimal, hence "64" in the list of answers.
        EXPECT_EQ(dialogs::messagebox::Messagebox(U16("Exists"), U16("Overwrite?"), 0x50, 0x40, 1, nullptr), 0x40);
        dialogs::SimpleErrorMessageBox(U16("Invalid"), U16("Bad name"), nullptr);
        // The byte 0xFF never occurs in UTF-8, so the answer is refused and not queued.
        EXPECT_FALSE(d.AnswerInput("\xFF"));
    });
    std::vector<std::string> log;
    RunDialog(log);
    // The record can still be read after the dialog has closed.
    const auto& shown = dialogs::ShownBoxes();
    // Four answered boxes and three unanswered ones. This is an ASSERT because the loop indexes
    // lists of seven entries.
    ASSERT_EQ(shown.size(), 7u);
    const std::vector<std::string> kinds = {"input", "input", "message", "error", "input", "message", "error"};
    const std::vector<std::string> answers = {"Night Sky", "cancel", "16", "ok", "cancel", "64", "ok"};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].kind, kinds[i]) << i;
        EXPECT_EQ(shown[i].answer, answers[i]) << i;
    }
    EXPECT_EQ(shown[2].title, "Exists");
    EXPECT_EQ(shown[2].text, "Overwrite?");
    EXPECT_EQ(shown[2].buttons, 0x50);
    const auto& managerLog = moxui::ui::UI_NodeManager::Get(false)->GetLog();
    int unanswered = 0;
    // Adds 1 for each line that begins with this text. The three come from one unanswered input,
    // one message and one error box.
    for (const auto& line : managerLog) unanswered += line.rfind("error: no answer for the ", 0) == 0;
    EXPECT_EQ(unanswered, 3);
}

TEST_F(Driver, MouseActionsArePlacedLocallyToTheirTarget) {
    moxui::ui::InstallDriverHook([](UserDriver& d) {
        UI_Node* level = d.Find("level");
        std::vector<moxui::ui::PointT<float>> seen;
        // The custom function sees each event first. Returning true ends the handling there; false
        // passes the event on to the slider.
        level->UI_SetCustomMouseEventFunction(boost::make_shared<moxui::ui::CustomMouseEventFunction>(
            [&](UI_Node*, const moxui::ui::MouseEvent& e, bool&) {
                seen.push_back(e.GetPosition());
                return e.GetButton() == 2;
            }));
        // Only this call is made with button 2, which the function answers, so it reaches seen but
        // changes no value.
        EXPECT_TRUE(d.Mouse("level", 1, 30, 8, 2, 1, 0));  // answered by the custom function
        EXPECT_TRUE(d.Mouse("level", 1, 60, 8));           // the slider's own handling
        EXPECT_TRUE(d.Mouse("level", 2, 60, 8));
        ASSERT_EQ(seen.size(), 3u);
        // "level" stands at (10, 40) in the window, so a window position would read (40, 48) here.
        EXPECT_EQ(seen[0].x, 30);
        EXPECT_EQ(seen[0].y, 8);
        // The slider is 120 wide and runs from 0 to 10, so x = 60 gives 5.
        EXPECT_EQ(dynamic_cast<UI_Slider*>(level)->GetValue(), 5);
    });
    std::vector<std::string> log;
    RunDialog(log);
    // The first handled event is a step; the second commits and so runs both handlers.
    EXPECT_EQ(log, (std::vector<std::string>{"level~5", "level=5", "level~5"}));
}

TEST_F(Driver, TargetsInsideAScrollViewAreScrolledIntoView) {
    boost::intrusive_ptr<moxui::ui::UI_DialogViewContainer> window(new moxui::ui::UI_DialogViewContainer());
    window->UI_SetLocalRectF({0, 0, 200, 200});
    boost::intrusive_ptr<moxui::ui::UI_SubView> content(new moxui::ui::UI_SubView());
    content->UI_SetLocalRectF({0, 0, 180, 1000});
    boost::intrusive_ptr<UI_Button> far(new UI_Button());
    far->UI_SetNodeID(moxtest::U8("far"));
    // Far below the 100 units that the scroll view shows, so a click can reach it only after
    // scrolling.
    far->UI_SetLocalRectF({10, 900, 50, 20});
    content->ChildPushBack(far);
    boost::intrusive_ptr<UI_ScrollView> scroll(new UI_ScrollView(UI_ScrollView::kVertical, content));
    scroll->UI_SetLocalRectF({10, 10, 180, 100});
    window->ChildPushBack(scroll);
    scroll->Update();
    // Made directly on the window, with no script and no modal run.
    UserDriver driver(*window);
    EXPECT_TRUE(driver.Click("far"));
    // Scrolls just far enough: the button ends at 920, and 920 less the view's height of 100 is
    // 820.
    EXPECT_EQ(scroll->GetViewableRectF().y, 820);
    // The view's top of 10, plus 900, less the 820 scrolled.
    EXPECT_EQ(far->UI_LocalToWindow({0, 0}).y, 90);
    EXPECT_EQ(moxui::ui::UI_HitTest(*window, {30, 95}), far.get());
    // Scrolling stays within the content.
    scroll->ScrollTo(0, 5000);
    // The furthest position is the content's height of 1000 less the view's 100.
    EXPECT_EQ(scroll->GetViewableRectF().y, 900);
    scroll->ScrollTo(0, -3);
    EXPECT_EQ(scroll->GetViewableRectF().y, 0);
}

std::string TempPath(const char* name) {
    // The process id keeps test processes that run at the same time from writing to the same file.
    return ::testing::TempDir() + "moxui_" + std::to_string(::getpid()) + "_" + name;
}

TEST_F(Driver, SnapshotsAndRecordingsOfTheWindow) {
    const std::string png = TempPath("window.png");
    const std::string recording = TempPath("window.txt");
    // The last path lies in a directory that does not exist, to show that a failed write is
    // reported as a refusal.
    moxui::ui::InstallDriverScript("snapshot " + png + "\nrecord " + recording + "\nsnapshot /nonexistent/dir/x.png\n");
    std::vector<std::string> log;
    RunDialog(log);
    EXPECT_EQ(log, std::vector<std::string>{"snapshot /nonexistent/dir/x.png: not written"});
    std::ifstream in(png, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    moxui::kalam::FileImageP image(moxui::kalam::GetStandardSupplier(), moxui::kalam::kImageFileTypePNG, bytes.data(),
                                   bytes.size());
    // An ASSERT, since the next lines use the pointer.
    ASSERT_TRUE(image.Get());
    EXPECT_EQ(image.Get()->GetWidth(), 320);
    EXPECT_EQ(image.Get()->GetHeight(), 240);
    std::ifstream text(recording);
    std::string first;
    std::getline(text, first);
    EXPECT_EQ(first, "node win 0 0 320 240 clip 0 0 320 240");
    std::string line;
    // Starts at 1 for the "node win" line already read above.
    int nodes = 1;
    bool sawGhost = false;
    while (std::getline(text, line)) {
        nodes += line.rfind("node ", 0) == 0;
        sawGhost = sawGhost || line.rfind("node ghost", 0) == 0;
    }
    // kLayout describes 14 nodes including the dialog, and one of them is hidden. Disabled nodes
    // are drawn and count.
    EXPECT_EQ(nodes, 13);  // every shown node, hidden "ghost" left out
    EXPECT_FALSE(sawGhost);
    std::remove(png.c_str());
    std::remove(recording.c_str());
}

}  // namespace
