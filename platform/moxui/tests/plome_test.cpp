// Layout scripts: the language, its errors, and the modal run of a dialog built from one.
#include <stdexcept>

#include "Support.h"
#include "moxplome/UI_Plome.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/UserDriver.h"

namespace {

using namespace moxui::controls;
using moxtest::U16;
using moxtest::U8;
using moxui::ui::UI_DialogViewContainer;
using moxui::ui::UI_Node;

const char* const kScript = R"(# a small dialog
dialog id = "small" rect = (0, 0, 400, 300) label = "Small" {
  button id = "ok" rect = (300, 260, 80, 24) label = "OK"
  popup id = "mode" rect = (10, 10, 120, 20) items = ["One", "Two \"2\"", "Back\\slash"] value = 1
  section id = "sec" rect = (10, 40, 380, 100) header = 20 opened = true {
    number id = "n" rect = (10, 30, 60, 18) min = -1.5 max = 2e1 precision = 3 value = -0.25
    checkbox id = "c" rect = (80, 30, 60, 18) value = 1 disabled = true
  }
  text id = "t" rect = (10, 150, 200, 18) label = "line\nbreak" hidden = false
}
)";

class Script : public moxtest::ToolkitTest {};

TEST_F(Script, ParsesEveryValueForm) {
    moxui::ui::layout::Description root;
    std::string error;
    ASSERT_TRUE(moxplome::ParseScript(kScript, root, error)) << error;
    EXPECT_EQ(root.kind, "dialog");
    EXPECT_EQ(root.line, 2);
    ASSERT_EQ(root.children.size(), 4u);
    const auto& popup = root.children[1];
    // Attributes keep the order of the script: for the popup, id is 0, rect 1, items 2 and value
    // 3.
    EXPECT_EQ(popup.attributes[2].name, "items");
    EXPECT_EQ(popup.attributes[2].value.list, (std::vector<std::string>{"One", "Two \"2\"", "Back\\slash"}));
    const auto& number = root.children[2].children[0];
    // 2e1 is the fourth attribute of the number node, after id, rect and min, and must be read as
    // an exponent form.
    EXPECT_EQ(number.attributes[3].value.number, 20.0);
    EXPECT_EQ(number.attributes[5].value.number, -0.25);
    // The script holds a backslash and an n here; the parser has to turn the pair into one newline
    // character.
    EXPECT_EQ(root.children[3].attributes[2].value.text, "line\nbreak");
    EXPECT_EQ(root.attributes[1].value.rect.width, 400.0f);
}

// One row of the failure table. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits.
struct Bad {
    const char* name;
    std::string script;
    const char* message;  // "line:column: text"
};

class BadScripts : public moxtest::ToolkitTest, public ::testing::WithParamInterface<Bad> {};

// A script may fail in the parser or, if it parses, in the builder. Both report through the same
// error string, so one check at the end serves either case.
TEST_P(BadScripts, FailAtTheirPositionAndBuildNothing) {
    const Bad& c = GetParam();
    moxui::ui::layout::Description root;
    std::string error;
    bool parsed = moxplome::ParseScript(c.script, root, error);
    if (parsed) {
        // Vocabulary errors are the builder's, with the same positions.
        moxui::ui::NodeIDMap ids;
        moxui::ui::layout::Options options;
        options.script = true;
        // The builder takes its top container from this function, so the dialog made here counts
        // as a live node as well and has to be gone after a failed build.
        options.makeDialog = [] {
            return boost::intrusive_ptr<moxui::ui::UI_Container>(new moxplome::UI_PlomeDialog());
        };
        // Taken just before Build: nodes made and then released cancel out, while a node that
        // outlives the failure leaves the count higher.
        const std::size_t before = UI_Node::LiveCount();
        EXPECT_FALSE(moxui::ui::layout::Build(root, ids, options, error));
        // No id may stay in the map, as it would name a node of a tree that was given up.
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(UI_Node::LiveCount(), before);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the message may go on after the expected text.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
}

// Builds a dialog with depth - 1 subviews nested inside it, so the dialog itself is level one.
// Deep(2) gives one dialog holding one subview, with its brace closed.
std::string Deep(int depth) {
    std::string s = "dialog rect = (0,0,1,1)";
    for (int i = 1; i < depth; ++i) s += " { subview rect = (0,0,1,1)";
    for (int i = 1; i < depth; ++i) s += " }";
    return s;
}

// Lines and columns count from 1 and point at the start of the offending token: "dialog rect =
// (0,0,1,1) " is 24 characters long, so the next attribute is at 1:25. In the TooDeep row the
// dialog takes 23 characters and each subview 27 including its brace, so the 64th subview, which
// is level 65, starts at 23 + 63 * 27 + 3 + 1 = 1728. In the TooLarge row the label alone is
// exactly 1 MiB, and the text around it takes the script over the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScripts,
    ::testing::Values(
        Bad{"Empty", "", "1:1: expected a node kind"},
        Bad{"NotADialog", "subview rect = (0,0,1,1)", "1:1: the script's top node must be a dialog"},
        Bad{"NestedDialog", "dialog rect = (0,0,1,1) {\n  dialog rect = (0,0,1,1)\n}",
            "2:3: a dialog can only be the top node"},
        Bad{"UnknownKind", "dialog rect = (0,0,1,1) {\n  gauge rect = (0,0,1,1)\n}", "2:3: unknown kind \"gauge\""},
        Bad{"UnknownAttribute", "dialog rect = (0,0,1,1) colour = \"red\"", "1:25: unknown attribute \"colour\""},
        Bad{"AttributeOfAnotherKind", "dialog rect = (0,0,1,1) { slider rect=(0,0,1,1) items=[\"a\"] }",
            "1:49: unknown attribute \"items\""},
        Bad{"WrongType", "dialog rect = (0,0,1,1) label = 5", "1:25: \"label\" takes a string"},
        Bad{"WrongTypeRect", "dialog rect = \"0 0 1 1\"", "1:8: \"rect\" takes a rectangle"},
        Bad{"WrongTypeBool", "dialog rect = (0,0,1,1) hidden = 1", "1:25: \"hidden\" takes true or false"},
        Bad{"NoRect", "dialog rect = (0,0,1,1) {\n  slider id = \"s\"\n}", "2:3: \"slider\" has no rect"},
        Bad{"DuplicateId",
            "dialog rect=(0,0,1,1) {\n slider id=\"s\" rect=(0,0,1,1)\n popup id=\"s\" rect=(0,0,1,1)\n}",
            "3:8: duplicate id \"s\""},
        Bad{"GivenTwice", "dialog rect=(0,0,1,1) rect=(0,0,2,2)", "1:23: \"rect\" given twice"},
        Bad{"ShortRect", "dialog rect = (0, 0, 1)", "1:23: expected \",\""},
        Bad{"EmptyList", "dialog rect=(0,0,1,1) { popup rect=(0,0,1,1) items=[] }", "1:53: expected a string"},
        Bad{"ListOfNumbers", "dialog rect=(0,0,1,1) { popup rect=(0,0,1,1) items=[1] }", "1:53: expected a string"},
        Bad{"MissingValue", "dialog rect =", "1:14: expected a value"},
        Bad{"UnclosedBrace", "dialog rect=(0,0,1,1) {\n", "2:1: expected \"}\""},
        Bad{"MoreAfterTop", "dialog rect=(0,0,1,1)\ndialog rect=(0,0,1,1)", "2:1: more after the top node"},
        Bad{"UnterminatedString", "dialog label = \"abc\nrect=(0,0,1,1)", "1:16: unterminated string"},
        Bad{"UnknownEscape", "dialog label = \"a\\tb\" rect=(0,0,1,1)", "1:18: unknown escape"},
        Bad{"BadNumber", "dialog rect = (0, 0, 1., 1)", "1:22: malformed number"},
        Bad{"StrayCharacter", "dialog rect = (0,0,1,1) ;", "1:25: unexpected character"},
        Bad{"MalformedUtf8", "dialog rect=(0,0,1,1)\n# \xC0\xAF\n", "2:1: malformed UTF-8"},
        Bad{"TooDeep", Deep(65), "1:1728: nodes nested deeper than 64"},
        Bad{"TooLarge", "dialog rect=(0,0,1,1) label=\"" + std::string(1 << 20, 'a') + "\"", "1:1: script over 1 MiB"}),
    [](const ::testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

// The other side of the TooDeep row: the limit includes the dialog, so 63 nested subviews still
// parse.
TEST_F(Script, SixtyFourLevelsAreAllowed) {
    moxui::ui::layout::Description root;
    std::string error;
    EXPECT_TRUE(moxplome::ParseScript(Deep(64), root, error)) << error;
}

// A dialog that logs the base's calls.
class LoggingDialog : public moxplome::UI_Plome {
public:
    // The log is held by reference and must outlive the dialog, so the tests declare it first.
    explicit LoggingDialog(std::vector<std::string>& log)
        : UI_Plome(U16("small"), moxui::kalam::GetStandardSupplier(), nullptr), log_(log) {}
    // Attaches the handlers that the driver later triggers. It can look nodes up by id because the
    // view has already been built when this is called.
    void Initialize() override {
        log_.push_back("Initialize");
        EXPECT_TRUE(GetView());
        auto* ok = dynamic_cast<UI_Button*>(GetUINodePtr("ok", true));
        ASSERT_TRUE(ok);
        // The handler captures this, which is fine because it runs inside ParsePlomeScript while
        // the dialog object is alive. It closes with 7, a value that is neither 0 nor 1, so the
        // log shows that the response reached the post-close function.
        ok->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>([this](moxui::ui::NodeMessage*) {
            log_.push_back("OK");
            static_cast<UI_DialogViewContainer*>(GetView())->Close(static_cast<UI_DialogViewContainer::Response>(7));
        }));
        auto* mode = dynamic_cast<UI_Popup*>(GetUINodePtr("mode", true));
        // Throws out of a notification to test how an exception travels through the modal run.
        mode->NotifyWhenChanged(boost::make_shared<moxui::ui::MessageFunction>(
            [](moxui::ui::NodeMessage*) { throw std::runtime_error("handler failed"); }));
    }
    void SetupPostCloseCallback() override {
        log_.push_back("SetupPostCloseCallback");
        auto* dialog = dynamic_cast<moxplome::UI_PlomeDialog*>(GetView());
        ASSERT_TRUE(dialog);
        // The function answers true only for response 1. The runs in these tests end with 7 or 0,
        // so it answers false in them.
        dialog->SetOnHandlePostClosedFnx(boost::make_shared<moxplome::UI_PlomeDialog::PostClosedFunction>(
            [this](UI_DialogViewContainer::Response& r) {
                log_.push_back("PostClose " + std::to_string(r));
                return r == 1;
            }));
    }

private:
    std::vector<std::string>& log_;
};

// Returns only after the modal run has ended, or at once when the script is bad; a handler's
// exception passes through to the caller.
bool RunScript(moxplome::UI_Plome& dialog, const std::string& script) {
    std::stringstream stream;
    stream << script;
    return dialog.ParsePlomeScript(stream, false);
}

TEST_F(Script, RunsInitializeSetupTheModalRunAndThePostCloseFunction) {
    const std::size_t before = UI_Node::LiveCount();
    std::vector<std::string> log;
    // The hook is called from within the modal run, so "run" lands in the log after the two setup
    // calls.
    moxui::ui::InstallDriverHook([&](moxui::ui::UserDriver& driver) {
        log.push_back("run");
        EXPECT_TRUE(driver.Click("ok"));
        EXPECT_FALSE(driver.Click("ok"));  // the run has ended
    });
    LoggingDialog dialog(log);
    EXPECT_TRUE(RunScript(dialog, kScript));
    // "OK" comes before "PostClose 7" because the handler runs during the click, whereas the
    // post-close function waits for the close.
    EXPECT_EQ(log, (std::vector<std::string>{"Initialize", "SetupPostCloseCallback", "run", "OK", "PostClose 7"}));
    // The view is released by the time the call returns, although the dialog object itself still
    // exists; hence the node count is back at its start too.
    EXPECT_FALSE(dialog.GetView());
    EXPECT_EQ(UI_Node::LiveCount(), before);
}

TEST_F(Script, ADriverThatLeavesTheDialogOpenClosesItWithZero) {
    std::vector<std::string> log;
    LoggingDialog dialog(log);  // no driver installed
    EXPECT_TRUE(RunScript(dialog, kScript));
    EXPECT_EQ(log.back(), "PostClose 0");
    // Cleared so that the last entry can only come from the second run, whose script acts on the
    // section but never closes the dialog.
    log.clear();
    moxui::ui::InstallDriverScript("toggle sec\n");
    EXPECT_TRUE(RunScript(dialog, kScript));
    EXPECT_EQ(log.back(), "PostClose 0");
}

// The parse error comes first, so neither Initialize nor the post-close setup is reached and the
// log stays empty.
TEST_F(Script, AScriptErrorAnswersFalseAndBuildsNothing) {
    std::vector<std::string> log;
    LoggingDialog dialog(log);
    EXPECT_FALSE(RunScript(dialog, "dialog rect = (0, 0, 1)"));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(dialog.GetView());
    // Column 23 is the closing parenthesis, found where the comma before the height was expected.
    EXPECT_EQ(dialog.GetScriptError(), "1:23: expected \",\"");
    EXPECT_EQ(moxui::ui::UI_NodeManager::Get(false)->GetLog().back(), "plome: 1:23: expected \",\"");
}

// Choosing in the popup throws, so the click on the second script line is never carried out: the
// log has no "OK" and no "PostClose".
TEST_F(Script, AHandlerExceptionEndsTheRunAndLeavesParsePlomeScript) {
    std::vector<std::string> log;
    moxui::ui::InstallDriverScript("choose mode 0\nclick ok\n");
    {
        LoggingDialog dialog(log);
        EXPECT_THROW(RunScript(dialog, kScript), std::runtime_error);
        EXPECT_EQ(log, (std::vector<std::string>{"Initialize", "SetupPostCloseCallback"}));
        // The manager must let go of the modal dialog during unwinding as well, or it would still
        // name a dialog whose run is over.
        EXPECT_FALSE(moxui::ui::UI_NodeManager::Get(false)->GetModalDialog());
    }
}

}  // namespace
