// Which handlers each user action and each value set from code runs, and what the controls hold.
#include <cmath>
#include <functional>

#include "Support.h"
#include "moxui/controls/Controls.h"

namespace {

using namespace moxui::controls;
using moxtest::Logger;
using moxtest::U16;

// Two handlers on one control: "changed" (committed changes) registered first, "interactive"
// (steps too) second, when the control takes both kinds.
struct Case {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // A factory and not a control, because the parameters are made before any test's SetUp; the
    // control itself is then built after the toolkit state has been reset.
    std::function<boost::intrusive_ptr<UI_ControlView>()> make;
    std::function<void(UI_ControlView&)> act;
    // The exact log expected, in order and with repeats.
    std::vector<std::string> handlers;
};

// A range of 0 to 10 with no value set, so a drag starts from the default value.
boost::intrusive_ptr<UI_Slider> Slider() {
    auto s = boost::intrusive_ptr<UI_Slider>(new UI_Slider());
    s->SetRange(0, 10);
    return s;
}

// The maximum of 100 matters to the case that types "250".
boost::intrusive_ptr<UI_HotTextNumber> Number() {
    auto n = boost::intrusive_ptr<UI_HotTextNumber>(new UI_HotTextNumber());
    n->SetMinValue(0);
    n->SetMaxValue(100);
    return n;
}

// Index 2, "c", is disabled, so a test has a choice that exists but must be refused.
boost::intrusive_ptr<UI_Popup> Popup() {
    auto p = boost::intrusive_ptr<UI_Popup>(new UI_Popup());
    for (const char* item : {"a", "b", "c"}) p->AddItem(U16(item));
    p->DisableItem(2, true);
    return p;
}

template <class T>
T& As(UI_ControlView& c) {
    // A cast to a reference throws std::bad_cast on the wrong kind, so a case whose factory and
    // action do not match fails at once.
    return dynamic_cast<T&>(c);
}

// Sends one character at a time, since each keystroke can run the step handlers. It does not
// commit; a case that wants that calls Commit itself.
void TypeText(UI_HotTextNumber& n, const std::string& text) {
    n.BeginTyping();
    for (char c : text) n.TypeCharacter(c);
}

const std::vector<std::string> kNone;
// A committed change runs both kinds of handler, in the order of registration, while an
// uncommitted step runs only the interactive one.
const std::vector<std::string> kCommit{"changed", "interactive"};
const std::vector<std::string> kStep{"interactive"};

class ControlActions : public moxtest::ToolkitTest, public ::testing::WithParamInterface<Case> {};

// Comparing the whole log catches missing, extra and misordered runs alike.
TEST_P(ControlActions, RunExactlyTheseHandlers) {
    const Case& c = GetParam();
    boost::intrusive_ptr<UI_ControlView> control = c.make();
    std::vector<std::string> log;
    control->NotifyWhenChanged(Logger(log, "changed"));
    // The cast gives null for controls that report no steps. They carry only "changed", which is
    // why the popup, radio, checkbox and button cases expect at most that name.
    if (auto* interactive = dynamic_cast<UI_InteractiveControlView*>(control.get())) {
        interactive->NotifyWhenChangedInteractively(Logger(log, "interactive"));
    }
    c.act(*control);
    EXPECT_EQ(log, c.handlers);
}

// Joins the runs of several steps: three drag steps give kStep, kStep and kCommit, which is four
// entries, because the last step is also the commit.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    KindByAction, ControlActions,
    ::testing::Values(
        Case{"SliderDragThreeSteps", Slider, [](UI_ControlView& c) { As<UI_Slider>(c).Drag(9, 3); },
             Concat({kStep, kStep, kCommit})},
        Case{"SliderDragOneStep", Slider, [](UI_ControlView& c) { As<UI_Slider>(c).Drag(9, 1); }, kCommit},
        Case{"SliderSetFromCode", Slider,
             [](UI_ControlView& c) {
                 // The held 4 lies outside the new range of 5 to 6, so SetRange moves the value as
                 // well, and still no handler may run.
                 As<UI_Slider>(c).SetValue(4);
                 As<UI_Slider>(c).SetRange(5, 6);
                 As<UI_Slider>(c).SetSnapToIntegralValues(true);
             },
             kNone},
        Case{"NumberKeystrokes", Number, [](UI_ControlView& c) { TypeText(As<UI_HotTextNumber>(c), "12"); },
             Concat({kStep, kStep})},
        Case{"NumberKeystrokesThenCommit", Number,
             [](UI_ControlView& c) {
                 // The keystrokes give "2", "25" and "250", and each parses and counts as a step,
                 // the last clamped to 100. The commit then adds both names, so five entries are
                 // expected.
                 TypeText(As<UI_HotTextNumber>(c), "250");
                 As<UI_HotTextNumber>(c).Commit();
             },
             Concat({kStep, kStep, kStep, kCommit})},
        Case{"NumberBadTextCommitsSilently", Number,
             [](UI_ControlView& c) {
                 // "1" parses and runs the step handler once; "1x" does not parse, so neither that
                 // keystroke nor the commit runs anything.
                 TypeText(As<UI_HotTextNumber>(c), "1x");
                 As<UI_HotTextNumber>(c).Commit();
             },
             kStep},
        Case{"NumberCommitWithoutTyping", Number, [](UI_ControlView& c) { As<UI_HotTextNumber>(c).Commit(); }, kNone},
        Case{"NumberSetFromCode", Number,
             [](UI_ControlView& c) {
                 // A value above the maximum of 100 set from code runs no handler either.
                 As<UI_HotTextNumber>(c).SetValue(500);
                 As<UI_HotTextNumber>(c).SetPrecision(0);
             },
             kNone},
        Case{"PopupChooseCurrentItem",
             Popup,
             [](UI_ControlView& c) {
                 // Setting from code is silent, so the one expected entry comes from Choose, which
                 // counts as a user action even when the item is already current.
                 As<UI_Popup>(c).SetValue(1);
                 As<UI_Popup>(c).Choose(1);
             },
             {"changed"}},
        Case{"PopupChooseDisabledOrMissing", Popup,
             [](UI_ControlView& c) {
                 // Index 2 is disabled by Popup(), 3 is one past the last item and -1 lies before
                 // the first. Each is refused with false and runs no handler.
                 EXPECT_FALSE(As<UI_Popup>(c).Choose(2));
                 EXPECT_FALSE(As<UI_Popup>(c).Choose(3));
                 EXPECT_FALSE(As<UI_Popup>(c).Choose(-1));
             },
             kNone},
        Case{"PopupSetFromCode", Popup,
             [](UI_ControlView& c) {
                 As<UI_Popup>(c).SetValue(0);
                 // Removing the items also drops the selection, again without a handler.
                 As<UI_Popup>(c).DeleteAllItems();
                 As<UI_Popup>(c).AddItem(U16("x"));
             },
             kNone},
        Case{"RadioChoose",
             [] {
                 auto r = boost::intrusive_ptr<UI_RadioGroup>(new UI_RadioGroup());
                 r->AddItem(U16("a"));
                 r->AddItem(U16("b"));
                 return r;
             },
             [](UI_ControlView& c) {
                 // The same rule as for the popup: the silent set makes button 1 current, and
                 // choosing it again still runs the handler.
                 As<UI_RadioGroup>(c).SetIndex(1);
                 As<UI_RadioGroup>(c).Choose(1);
             },
             {"changed"}},
        Case{"CheckboxClickAndSet",
             [] { return boost::intrusive_ptr<UI_Checkbox>(new UI_Checkbox()); },
             [](UI_ControlView& c) {
                 // The set is silent. The click flips the box back to 0 and accounts for the
                 // single entry.
                 As<UI_Checkbox>(c).SetValue(1);
                 As<UI_Checkbox>(c).Click();
             },
             {"changed"}},
        Case{"ButtonClickAndSet",
             [] { return boost::intrusive_ptr<UI_Button>(new UI_Button()); },
             [](UI_ControlView& c) {
                 // Only the click may log, whatever value the button was given before.
                 As<UI_Button>(c).SetValue(kButtonOn);
                 As<UI_Button>(c).Click();
             },
             {"changed"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class Controls : public moxtest::ToolkitTest {};

TEST_F(Controls, ClicksFlipTogglesAndCheckboxesBeforeHandlersRun) {
    // Holds the values as the handlers read them, which shows that the flip comes before the
    // handlers and not after.
    std::vector<int> seen;
    boost::intrusive_ptr<UI_Checkbox> box(new UI_Checkbox());
    boost::intrusive_ptr<UI_Button> toggle(new UI_Button());
    boost::intrusive_ptr<UI_Button> spring(new UI_Button());
    // Without this the button springs back and reads 0 in its handler, as spring does below.
    toggle->SetSpringLoaded(false);
    // The pointers are captured by reference. A counted pointer copied into a handler that the
    // control itself holds would keep the control alive for good.
    box->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>(
        [&](moxui::ui::NodeMessage*) { seen.push_back(box->GetValue()); }));
    toggle->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>(
        [&](moxui::ui::NodeMessage*) { seen.push_back(toggle->GetValue()); }));
    spring->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>(
        [&](moxui::ui::NodeMessage*) { seen.push_back(spring->GetValue()); }));
    box->Click();
    box->Click();
    toggle->Click();
    toggle->Click();
    spring->Click();
    // Two clicks on the box, two on the toggle and one on the spring-loaded button, in that order.
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0, 0}));
}

TEST_F(Controls, SlidersClampAndSnap) {
    boost::intrusive_ptr<UI_Slider> s(new UI_Slider());
    s->SetRange(-1, 1);
    // Each row gives the value to set, whether to snap, and the value then held. With snapping 0.6
    // goes to 1 and 0.4 to 0; a NaN ends at the lower limit, -1.
    struct {
        double set;
        bool snap;
        double held;
    } const cases[] = {{0.4, false, 0.4}, {7, false, 1},  {-7, false, -1},
                       {0.6, true, 1},    {0.4, true, 0}, {std::nan(""), false, -1}};
    for (const auto& c : cases) {
        // Set before the value, so that SetValue already works under the row's mode.
        s->SetSnapToIntegralValues(c.snap);
        s->SetValue(c.set);
        EXPECT_EQ(s->GetValue(), c.held) << c.set << " snap " << c.snap;
    }
    // A drag's steps are clamped and snapped as well, the last at the target.
    std::vector<double> steps;
    s->SetSnapToIntegralValues(false);
    // Gives the drag a known start; the last row above left the value at -1.
    s->SetValue(0);
    s->NotifyWhenChangedInteractively(boost::make_shared<moxui::ui::MessageFunction>(
        [&](moxui::ui::NodeMessage*) { steps.push_back(s->GetValue()); }));
    s->Drag(3, 4);
    // From 0 to 3 in four steps the raw values are 0.75, 1.5, 2.25 and 3, and the maximum of 1
    // cuts the last three.
    EXPECT_EQ(steps, (std::vector<double>{0.75, 1, 1, 1}));
    // A narrowed range pulls the value in; a range with the ends swapped holds one value.
    s->SetRange(-5, -2);
    // The value was 1 after the drag, so it lands on the nearer end, -2.
    EXPECT_EQ(s->GetValue(), -2);
    s->SetRange(3, 2);
    // The maximum is raised to the minimum, 3, which leaves 3 as the only possible value.
    EXPECT_EQ(s->GetMaxValue(), 3);
    EXPECT_EQ(s->GetValue(), 3);
}

TEST_F(Controls, NumberEditKeepsItsValueAndClampsOnlyTypedText) {
    boost::intrusive_ptr<UI_HotTextNumber> n(new UI_HotTextNumber());
    n->SetMinValue(-1);
    n->SetMaxValue(1);
    n->SetPrecision(2);
    n->SetValue(5.123456);  // from code: neither clamped nor rounded
    EXPECT_EQ(n->GetValue(), 5.123456);
    // Precision shapes only the text; the value keeps all its digits.
    EXPECT_EQ(n->GetText(), "5.12");

    // The rows run in order on one control, and text that never parses leaves the value of the row
    // before: "inf" expects the 0.1 that "1e-1" committed. Moving a row can therefore change what
    // the next ones must expect.
    struct {
        const char* typed;
        double valueWhileTyping;
        std::string textWhileTyping;
        double committed;
        std::string textAfter;
    } const cases[] = {
        {"0.5", 0.5, "0.5", 0.5, "0.50"},
        {"3", 1, "3", 1, "1.00"},  // clamped at once, the text kept until the commit
        {"-9", -1, "-9", -1, "-1.00"},
        {"0.25x", 0.25, "0.25x", 0.25, "0.25"},  // bad text: the last good value, reformatted
        {"-", 0.25, "-", 0.25, "0.25"},          // never parsed: the value stays
        {"1e-1", 0.1, "1e-1", 0.1, "0.10"},
        {"inf", 0.1, "inf", 0.1, "0.10"},
        {"0x1", 0.0, "0x1", 0.0, "0.00"},  // "0" parses, "0x" and "0x1" do not
    };
    for (const auto& c : cases) {
        // Typing starts from empty text, so what is shown is exactly what was typed and not an
        // addition to the old number.
        n->BeginTyping();
        // Each prefix is tried as it appears. For "1e-1" the first "1" gives 1, "1e" and "1e-" do
        // not parse and leave it, and the full text gives 0.1.
        for (const char* p = c.typed; *p; ++p) n->TypeCharacter(*p);
        EXPECT_EQ(n->GetValue(), c.valueWhileTyping) << c.typed;
        EXPECT_EQ(n->GetText(), c.textWhileTyping) << c.typed;
        // The commit replaces the typed text by the held value in two decimals, so "3" becomes
        // "1.00".
        n->Commit();
        EXPECT_EQ(n->GetValue(), c.committed) << c.typed;
        EXPECT_EQ(n->GetText(), c.textAfter) << c.typed;
    }
}

TEST_F(Controls, PopupsAndRadioGroupsSelectNoneOutsideTheirItems) {
    boost::intrusive_ptr<UI_Popup> p = Popup();
    p->SetValue(1);
    EXPECT_EQ(p->GetValue(), 1);
    EXPECT_EQ(p->GetValueString(), U16("b"));
    for (int index : {3, -1, -7, 1000}) {
        // Goes back to a valid item each time, so the -1 must come from this index and not from
        // the round before.
        p->SetValue(1);
        p->SetValue(index);
        EXPECT_EQ(p->GetValue(), -1) << index;
        EXPECT_TRUE(p->GetValueString().empty());
    }
    EXPECT_EQ(p->FindStringExact(U16("c")), 2);
    // The search minds case, so "C" does not find "c".
    EXPECT_EQ(p->FindStringExact(U16("C")), -1);
    EXPECT_FALSE(p->IsItemEnabled(2));
    p->DisableItem(2, false);
    // The same choice that a disabled item refuses succeeds once the item is enabled.
    EXPECT_TRUE(p->Choose(2));
    p->DeleteAllItems();
    // Item 2 was selected, so deleting the items has to clear the selection.
    EXPECT_EQ(p->GetValue(), -1);

    boost::intrusive_ptr<UI_RadioGroup> r(new UI_RadioGroup());
    r->AddItem(U16("one"));
    r->SetIndex(4);
    // Only index 0 exists, so 4 selects nothing instead of the nearest button.
    EXPECT_EQ(r->GetIndex(), -1);
}

TEST_F(Controls, SectionCallbacksRunOnEveryStateChange) {
    boost::intrusive_ptr<UI_SectionView> s(new UI_SectionView());
    s->UI_SetLocalRectF({0, 0, 100, 80});
    s->SetHeaderHeight(20);
    std::vector<bool> states;
    s->AddOpenedStateChangedCallback(boost::make_shared<SectionStateFunction>(
        [&](boost::intrusive_ptr<UI_SectionView> v) { states.push_back(v->GetOpened()); }));
    // A new section is open, so this call runs no callback: four calls give three entries.
    s->SetOpened(true);   // no change
    s->SetOpened(false);  // from code
    s->Toggle();          // the user
    s->Toggle();
    // The last state is closed, which the checks below depend on.
    EXPECT_EQ(states, (std::vector<bool>{false, true, false}));
    // Closed, the section keeps its extent but is active in its header only.
    EXPECT_EQ(s->UI_GetLocalRectF(false).height, 80);
    EXPECT_EQ(s->UI_GetActiveExtent().height, 20);
    EXPECT_FALSE(s->UI_ChildrenActive());
}

TEST_F(Controls, HandlersRunInOrderAndMaySetOtherControlsWithoutFiringThem) {
    boost::intrusive_ptr<UI_Slider> a = Slider();
    boost::intrusive_ptr<UI_Slider> b = Slider();
    std::vector<std::string> log;
    a->NotifyWhenChangedInteractively(Logger(log, "a1"));
    // Registered between two interactive handlers to show that both kinds share one order of
    // registration.
    a->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>([&](moxui::ui::NodeMessage* m) {
        log.push_back("a2");
        auto* message = moxui::ui::MessageCast<UI_InteractiveControlChangedMessage>(m);
        EXPECT_EQ(message->GetControl(), a.get());
        EXPECT_TRUE(message->IsCommitted());
        // This sets b from code, so neither of b's handlers may add "b" to the log although its
        // value changes.
        b->SetValue(a->GetValue());
    }));
    a->NotifyWhenChangedInteractively(Logger(log, "a3"));
    b->NotifyWhenChanged(Logger(log, "b"));
    b->NotifyWhenChangedInteractively(Logger(log, "b"));
    // One step is also the commit, so each of a's handlers runs exactly once.
    a->Drag(7, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(b->GetValue(), 7);
}

TEST_F(Controls, BoundMessageFunctionsCheckTheMessageType) {
    struct Target {
        int changed = 0;
        void OnChanged(UI_ControlChangedMessage*) { ++changed; }
        void OnPicture(UI_PictureSupplyMessage*) {}
    } target;
    boost::intrusive_ptr<UI_Popup> p = Popup();
    // The binding works through a plain pointer to target, so target must outlive the handler.
    p->NotifyWhenChanged(moxui::ui::BindConstMessageFunction(&target, &Target::OnChanged));
    p->Choose(0);
    EXPECT_EQ(target.changed, 1);
    p->NotifyWhenChanged(moxui::ui::BindConstMessageFunction(&target, &Target::OnPicture));
    // Choosing an item sends a control-changed message, which cannot be cast to the picture
    // message the second method takes, so the call raises the type conversion error.
    EXPECT_TYPE_ERROR(p->Choose(0));
}

TEST_F(Controls, PictureButtonsAskForTheirImageAtEveryDraw) {
    boost::intrusive_ptr<UI_PictureButton> button(new UI_PictureButton());
    button->UI_SetLocalRectF({0, 0, 20, 20});
    const std::uint8_t pixel[4] = {1, 2, 3, 255};
    auto image =
        moxui::kalam::GetStandardSupplier()->CreateImageFromBuffer(1, 1, 4, moxui::kalam::kPixelLayoutBGRX8, pixel);
    int requests = 0;
    button->SetImageSupplyFunction(boost::make_shared<moxui::ui::MessageFunction>([&](moxui::ui::NodeMessage* m) {
        ++requests;
        // The message is given a plain pointer, so image must stay alive while the button is
        // drawn.
        moxui::ui::MessageCast<UI_PictureSupplyMessage>(m)->SetImage(image.get());
    }));
    moxui::kalam::RecordingSurface surface;
    // The surface collects calls over all three draws. Three requests and three "image" calls show
    // that no picture is kept from one draw to the next.
    for (int i = 0; i < 3; ++i) moxui::ui::UI_DrawTree(*button, surface, moxui::kalam::GetStandardSupplier(), {0, 0});
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(moxtest::CallsOf(surface, "image").size(), 3u);
}

}  // namespace
