// Input routing: hit tests, custom mouse functions from the deepest node up, the controls' own
// handling, keyboard focus, and input captures with their deferred release.
#include "Support.h"
#include "moxui/controls/Controls.h"
#include "moxui/ui/DialogView.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/UserDriver.h"

namespace {

using namespace moxui::controls;
using moxtest::U8;
using moxui::ui::InputCapture;
using moxui::ui::KeyboardEvent;
using moxui::ui::MouseEvent;
using moxui::ui::UI_NodeManager;
using moxui::ui::UI_SubView;

// Get's result is dereferenced unchecked, so a manager has to exist before anything below calls
// this.
moxui::ui::UI_NodeManager& Manager() { return *UI_NodeManager::Get(false); }

// Button 1 with one click makes action 1 the single left press that LogCapture looks for. The
// tests also send 0 for a move, 2 for a release and 3 for a drag.
MouseEvent Event(int action, float x, float y, int button = 1, int clicks = 1) {
    return MouseEvent(static_cast<MouseEvent::Action>(action), button, clicks, {x, y}, {}, {}, 0, 1, 0.0f, 0.0f);
}

// window (0, 0, 300, 300) > outer (10, 10, 200, 200) > inner (20, 20, 100, 100) > button (5, 5, 40, 20)
struct Tree {
    // The offsets put the button's corner at window (35, 35), as 10 + 20 + 5 = 35. Window (40, 40)
    // is therefore (30, 30) in outer, (10, 10) in inner and (5, 5) in the button.
    boost::intrusive_ptr<moxui::ui::UI_DialogViewContainer> window{new moxui::ui::UI_DialogViewContainer()};
    boost::intrusive_ptr<UI_SubView> outer{new UI_SubView()};
    boost::intrusive_ptr<UI_SubView> inner{new UI_SubView()};
    boost::intrusive_ptr<UI_Button> button{new UI_Button()};
    // The custom functions write here through a captured this, so a Tree must stay where it was
    // built for as long as events are sent.
    std::vector<std::string> log;

    Tree() {
        window->UI_SetLocalRectF({0, 0, 300, 300});
        outer->UI_SetLocalRectF({10, 10, 200, 200});
        inner->UI_SetLocalRectF({20, 20, 100, 100});
        button->UI_SetLocalRectF({5, 5, 40, 20});
        window->ChildPushBack(outer);
        outer->ChildPushBack(inner);
        inner->ChildPushBack(button);
        button->NotifyWhenChanged(moxtest::Logger(log, "clicked"));
    }

    // A custom function that logs its node, the position it got, and answers answer.
    void Custom(moxui::ui::UI_Node& node, const std::string& name, bool answer) {
        node.UI_SetCustomMouseEventFunction(boost::make_shared<moxui::ui::CustomMouseEventFunction>(
            [this, name, answer](moxui::ui::UI_Node*, const MouseEvent& e, bool& handled) {
                log.push_back(name + " " + std::to_string(static_cast<int>(e.GetPosition().x)) + "," +
                              std::to_string(static_cast<int>(e.GetPosition().y)));
                handled = answer;
                return answer;
            }));
    }

    bool Send(int action, float x, float y) { return Manager().DispatchMouseEvent(*window, Event(action, x, y)); }
};

class Input : public moxtest::ToolkitTest {};

// The walk stops at the first true: outer would accept as well but never reaches the log.
TEST_F(Input, CustomFunctionsAreTriedFromTheDeepestNodeUpUntilOneAnswers) {
    Tree t;
    t.Custom(*t.button, "button", false);
    t.Custom(*t.inner, "inner", true);
    t.Custom(*t.outer, "outer", true);
    EXPECT_TRUE(t.Send(1, 40, 40));  // window (40, 40) = button (5, 5)
    EXPECT_EQ(t.log, (std::vector<std::string>{"button 5,5", "inner 10,10"}));
}

// inner's false lets both the press and the release go on to the button's own handling, which
// clicks on the release.
TEST_F(Input, WithoutAnAnswerTheDeepestControlHandlesTheEvent) {
    Tree t;
    t.Custom(*t.inner, "inner", false);
    t.Send(1, 40, 40);
    t.Send(2, 40, 40);
    EXPECT_EQ(t.log, (std::vector<std::string>{"inner 10,10", "inner 10,10", "clicked"}));
    // A release outside the button after a press on it does not click.
    t.log.clear();
    // With this function gone, only a click can write to the log.
    t.inner->UI_SetCustomMouseEventFunction(nullptr);
    t.Send(1, 40, 40);
    // Sent past the manager's hit test, so (100, 100) is in the button's own coordinates, outside
    // its 40 by 20.
    t.button->UI_HandleMouseEvent(Event(2, 100, 100));
    EXPECT_TRUE(t.log.empty());
}

TEST_F(Input, HiddenDisabledAndClosedNodesAreNotHit) {
    struct {
        const char* name;
        std::function<void(Tree&)> change;
        // inner has no custom function here, so an event that lands on it climbs to outer. That is
        // why hiding the button alone and hiding inner both read outer 30,30.
        const char* reached;
    } const cases[] = {
        {"as built", [](Tree&) {}, "button 5,5"},
        {"button hidden", [](Tree& x) { x.button->UI_Show(false); }, "outer 30,30"},
        {"button disabled", [](Tree& x) { x.button->UI_SetDisabled(true); }, "outer 30,30"},
        {"inner disabled", [](Tree& x) { x.inner->UI_SetDisabled(true); }, "outer 30,30"},
        {"inner hidden", [](Tree& x) { x.inner->UI_Show(false); }, "outer 30,30"},
    };
    for (const auto& c : cases) {
        Tree fresh;
        fresh.Custom(*fresh.outer, "outer", true);
        fresh.Custom(*fresh.button, "button", true);
        c.change(fresh);
        fresh.Send(0, 40, 40);
        // Stops the test before log[0] is read from an empty log; exactly one entry also shows
        // that outer is not asked once the button has answered.
        ASSERT_EQ(fresh.log.size(), 1u) << c.name;
        EXPECT_EQ(fresh.log[0], c.reached) << c.name;
    }
    // A closed section takes the mouse in its header only, and none of its children.
    boost::intrusive_ptr<UI_SectionView> section(new UI_SectionView());
    section->UI_SetLocalRectF({0, 0, 100, 100});
    section->SetHeaderHeight(20);
    boost::intrusive_ptr<UI_Button> inside(new UI_Button());
    inside->UI_SetLocalRectF({0, 30, 50, 20});
    section->ChildPushBack(inside);
    // The button spans y 30 to 50, so (10, 35) is on it while the section is open. Once closed,
    // that point lies below the 20-high header and hits nothing.
    EXPECT_EQ(moxui::ui::UI_HitTest(*section, {10, 35}), inside.get());
    section->SetOpened(false);
    EXPECT_EQ(moxui::ui::UI_HitTest(*section, {10, 35}), nullptr);
    EXPECT_EQ(moxui::ui::UI_HitTest(*section, {10, 10}), section.get());
    // The button itself was not touched; its visibility follows from the closed section above it.
    EXPECT_FALSE(inside->UI_IsVisible());
}

// A capture that logs what it receives.
class LogCapture : public InputCapture {
public:
    // log and alive belong to the test and must outlive the capture, since the destructor still
    // writes through alive. The flag marks the object's destruction, which can come later than
    // End.
    LogCapture(boost::intrusive_ptr<moxui::ui::UI_Node> node, std::vector<std::string>& log, bool* alive)
        : InputCapture(std::move(node), Event(1, 0, 0)), log_(log), alive_(alive) {
        *alive_ = true;
    }
    ~LogCapture() override { *alive_ = false; }
    void Begin() override { log_.push_back("begin"); }
    void End() override { log_.push_back("end"); }
    bool DoMouseEvent(const MouseEvent& e) override {
        log_.push_back("mouse " + std::to_string(e.GetAction()) + " " +
                       std::to_string(static_cast<int>(e.GetPosition().x)) + "," +
                       std::to_string(static_cast<int>(e.GetPosition().y)));
        if (e.IsLeftButtonSingleDown()) {
            // Ends the capture from inside its own handler. The next line still reads alive_ and
            // log_, members of this object, so the manager has to put off the release until the
            // handler has returned.
            Manager().EndInputCapture(false);
            log_.push_back(*alive_ ? "alive after end" : "gone after end");
        }
        return true;
    }
    bool DoKeyboardEvent(const KeyboardEvent& e) override {
        log_.push_back("key " + std::to_string(e.GetOSCode()));
        return true;
    }
    bool DoCursor(const moxui::ui::PointT<float>& p, moxui::ui::ModifierKeys) override {
        log_.push_back("cursor " + std::to_string(static_cast<int>(p.x)));
        return true;
    }
    bool DoTimerNotify(int timer) override {
        log_.push_back("timer " + std::to_string(timer));
        return true;
    }

private:
    std::vector<std::string>& log_;
    bool* alive_;
};

TEST_F(Input, ACaptureTakesAllInputLocallyAndIsReleasedAfterTheHandlerThatEndsIt) {
    Tree t;
    t.Custom(*t.button, "button", true);
    bool alive = false;
    std::vector<std::string> log;
    Manager().BeginInputCapture(new LogCapture(t.inner, log, &alive));
    EXPECT_TRUE(t.Send(0, 250, 250));  // outside the inner node: still the capture's, local to it
    // inner starts at window (30, 30), so this drag arrives as (5, 6) and the move before it as
    // (220, 220).
    EXPECT_TRUE(t.Send(3, 35, 36));
    Manager().DispatchKeyboardEvent(KeyboardEvent(2, 53));
    Manager().DispatchTimer(4);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(t.Send(1, 40, 40));
    EXPECT_FALSE(alive);
    EXPECT_FALSE(Manager().GetActiveCapture());
    // The move and the drag each bring a cursor call first, the press does not. End runs at once
    // inside EndInputCapture; only the destruction waits for the handler.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "cursor 220", "mouse 0 220,220", "cursor 5", "mouse 3 5,6",
                                             "key 53", "timer 4", "mouse 1 10,10", "end", "alive after end"}));
    EXPECT_TRUE(t.log.empty());  // nothing reached the tree meanwhile
    // Afterwards input reaches the tree again.
    t.Send(0, 40, 40);
    EXPECT_EQ(t.log, std::vector<std::string>{"button 5,5"});
    EXPECT_EQ(InputCapture::LiveCount(), 0u);
}

// Takes drags only, as a drag of a point does.
class DragCapture : public InputCapture {
public:
    DragCapture(boost::intrusive_ptr<moxui::ui::UI_Node> node, std::vector<std::string>& log)
        : InputCapture(std::move(node), Event(1, 0, 0)), log_(log) {}
    void End() override { log_.push_back("end"); }
    bool DoMouseEvent(const MouseEvent& e) override {
        log_.push_back("mouse " + std::to_string(e.GetAction()));
        // False leaves the event to the manager, which keeps the capture after a refused move but
        // ends it after a refused release.
        return e.IsAction(MouseEvent::kDrag);
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(Input, AReleaseThatTheCaptureLeavesEndsIt) {
    Tree t;
    std::vector<std::string> log;
    Manager().BeginInputCapture(new DragCapture(t.inner, log));
    t.Send(3, 50, 50);
    t.Send(0, 50, 50);  // a move it leaves: still captured
    EXPECT_TRUE(Manager().GetActiveCapture());
    t.Send(2, 50, 50);
    EXPECT_FALSE(Manager().GetActiveCapture());
    EXPECT_EQ(InputCapture::LiveCount(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 3", "mouse 0", "mouse 2", "end"}));
}

TEST_F(Input, BeginningACaptureEndsTheActiveOne) {
    Tree t;
    bool first = false;
    bool second = false;
    std::vector<std::string> log;
    Manager().BeginInputCapture(new LogCapture(t.inner, log, &first));
    // Both captures write to one log, so its order shows the first one's End coming before the
    // second one's Begin.
    Manager().BeginInputCapture(new LogCapture(t.outer, log, &second));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    Manager().EndInputCapture(false);  // outside any handler: released at once
    EXPECT_FALSE(second);
    Manager().EndInputCapture(false);  // none active
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST_F(Input, AModalRunsEndEndsItsCaptureAndDropsTheFocus) {
    Tree t;
    bool alive = false;
    std::vector<std::string> log;
    // Must be installed before RunModal, which calls it during the run. It leaves a capture and a
    // focus behind, so their absence afterwards is the work of the run's end.
    moxui::ui::InstallDriverHook([&](moxui::ui::UserDriver&) {
        Manager().BeginInputCapture(new LogCapture(t.inner, log, &alive));
        t.button->UI_GainKeyboardFocus(3);
    });
    EXPECT_EQ(Manager().RunModal(*t.window), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(alive);
    EXPECT_FALSE(Manager().GetFocus());
}

TEST_F(Input, KeysGoToTheFocusedNumberEditAndFocusLossCommits) {
    boost::intrusive_ptr<UI_HotTextNumber> a(new UI_HotTextNumber());
    boost::intrusive_ptr<UI_HotTextNumber> b(new UI_HotTextNumber());
    std::vector<std::string> log;
    a->NotifyWhenChanged(moxtest::Logger(log, "a committed"));
    a->UI_GainKeyboardFocus(3);
    // Each character travels as the event's third argument with key code 0, while Return below is
    // a key code alone.
    for (char c : std::string("4.5"))
        Manager().DispatchKeyboardEvent(KeyboardEvent(2, 0, static_cast<unsigned short>(c)));
    EXPECT_TRUE(a->IsEditing());
    // Return commits once for the three typed characters, and the text is rewritten with two
    // decimals.
    Manager().DispatchKeyboardEvent(KeyboardEvent(2, KeyboardEvent::kReturn));
    EXPECT_EQ(a->GetValue(), 4.5);
    EXPECT_EQ(a->GetText(), "4.50");
    a->BeginTyping();
    a->TypeCharacter('7');
    // Moving the focus to b, with no Return, is enough to commit the 7 and end the editing in a.
    b->UI_GainKeyboardFocus(3);
    EXPECT_EQ(a->GetValue(), 7);
    EXPECT_FALSE(a->IsEditing());
    EXPECT_EQ(log, (std::vector<std::string>{"a committed", "a committed"}));
}

TEST_F(Input, TheCursorIsRecorded) {
    auto* resources = Manager().GetResourceManager();
    resources->SetCursor(21);
    resources->SetCursor(0);
    // The last cursor set is the current one, while the history keeps both calls in order.
    EXPECT_EQ(resources->GetCursor(), 0);
    EXPECT_EQ(resources->GetCursorHistory(), (std::vector<int>{21, 0}));
}

}  // namespace
