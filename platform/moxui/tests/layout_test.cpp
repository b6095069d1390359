// The node builder's XML layouts: what they build, the typed lookup, and the layouts it refuses.
#include "Support.h"
#include "moxui/controls/Controls.h"
#include "moxui/ui/NodeBuilder.h"

namespace {

using namespace moxui::controls;
using moxtest::U16;
using moxtest::U8;
using moxui::ui::NodeIDMap;
using moxui::ui::UI_Node;
using moxui::ui::UI_NodeBuilder;

// root owns the tree, while ids holds plain pointers that keep nothing alive: its entries are good
// only as long as the nodes are held.
struct Built {
    boost::intrusive_ptr<UI_Node> root;
    NodeIDMap ids;
    std::string error;
};

Built BuildXml(const std::string& xml, moxui::ui::NodeFactory factory = {}) {
    Built b;
    boost::intrusive_ptr<UI_NodeBuilder> builder(new UI_NodeBuilder(moxui::MakeU8(xml)));
    b.root = builder->Build(moxui::kalam::GetStandardSupplier(), b.ids, factory);
    b.error = builder->GetErrorMessage();
    return b;
}

class NodeBuilder : public moxtest::ToolkitTest {};

TEST_F(NodeBuilder, BuildsEveryKindWithItsAttributes) {
    // The raw string opens directly with the XML declaration, since XML allows nothing before it,
    // not even a line break.
    const Built b = BuildXml(R"(<?xml version="1.0"?>
<subview id="root" rect="0 0 300 400">
  <!-- a comment -->
  <section id="sec" rect="0 4 300 120" header="18" opened="false" label="Decoding">
    <popup id="pop" rect="10 20 100 20" value="1"><item>One</item><item>Two</item><item/></popup>
    <radiogroup id="radio" rect="10 44 100 40" value="7"><item>A</item><item>B</item></radiogroup>
    <slider id="sl" rect="10 90 100 16" min="-1" max="1" value="5"/>
    <number id="num" rect="120 90 60 16" min="0" max="10" value="12.5" precision="0"/>
  </section>
  <group id="grp" rect="0 130 300 60" label="Group">
    <checkbox id="cb" rect="4 10 100 16" value="1" label="Tick"/>
    <button id="bt" rect="110 10 60 20" label="Go" disabled="true"/>
    <picturebutton id="pb" rect="180 10 20 20"/>
    <text id="tx" rect="4 30 100 16" label="Caf&#233;" hidden="true"/>
    <image id="im" rect="110 30 20 20"/>
  </group>
  <subview rect="0 200 10 10"/>
</subview>)");
    ASSERT_TRUE(b.root) << b.error;
    // Twelve of the thirteen nodes carry an id; the last subview has none and is simply absent
    // from the map.
    EXPECT_EQ(b.ids.size(), 12u);
    EXPECT_EQ(b.ids.at(U8("root")), b.root.get());

    auto sec = UI_NodeBuilder::GetTypedControlForID<UI_SectionView>(b.ids, "sec");
    EXPECT_FALSE(sec->GetOpened());
    EXPECT_EQ(sec->GetHeaderHeight(), 18);
    EXPECT_EQ(sec->GetLabel(), U16("Decoding"));
    const auto rect = sec->UI_GetLocalRectF(true);
    EXPECT_EQ(rect.y, 4);
    // The section is closed, yet the height read here is the layout's 120 and not the header's 18.
    EXPECT_EQ(rect.height, 120);

    auto pop = UI_NodeBuilder::GetTypedControlForID<UI_Popup>(b.ids, "pop");
    EXPECT_EQ(pop->GetItemCount(), 3);
    EXPECT_EQ(pop->GetValue(), 1);
    EXPECT_EQ(pop->GetItemText(2), U16(""));
    EXPECT_EQ(pop->UI_GetParentNode(), sec.get());
    // The value 7 matches neither of the two items, and -1 stands for no selection.
    EXPECT_EQ(UI_NodeBuilder::GetTypedControlForID<UI_RadioGroup>(b.ids, "radio")->GetIndex(), -1);
    // The 5 from the layout is brought down to the slider's maximum of 1, unlike the number
    // control's value below.
    EXPECT_EQ(UI_NodeBuilder::GetTypedControlForID<UI_Slider>(b.ids, "sl")->GetValue(), 1);
    auto num = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(b.ids, "num");
    EXPECT_EQ(num->GetValue(), 12.5);  // set, not typed: kept outside the range
    // Precision 0 shapes only the text, and 12.5 shows as 12, not 13.
    EXPECT_EQ(num->GetText(), "12");
    EXPECT_EQ(UI_NodeBuilder::GetTypedControlForID<UI_Checkbox>(b.ids, "cb")->GetValue(), 1);
    EXPECT_TRUE(UI_NodeBuilder::GetTypedControlForID<UI_Button>(b.ids, "bt")->UI_IsDisabled());
    EXPECT_TRUE(UI_NodeBuilder::GetTypedControlForID<UI_Button>(b.ids, "pb"));  // a picture button is a button
    auto tx = UI_NodeBuilder::GetTypedControlForID<UI_StaticText>(b.ids, "tx");
    EXPECT_FALSE(tx->UI_IsShown());
    EXPECT_EQ(tx->GetValue(), moxcore::utility::UTF8to16("Caf\xC3\xA9"));
    EXPECT_TRUE(UI_NodeBuilder::GetTypedControlForID<UI_StaticImage>(b.ids, "im"));
    // Direct children only: the section, the group and the last subview. The comment and the line
    // breaks between elements add no nodes.
    EXPECT_EQ(b.root->UI_GetChildCount(), 3u);
}

TEST_F(NodeBuilder, TypedLookupRaisesTheConversionErrorForMissingOrOtherKinds) {
    const Built b = BuildXml(R"(<subview id="root"><slider id="s"/></subview>)");
    ASSERT_TRUE(b.root);
    // A wrong kind and a missing id raise the same error, so a caller gets no null to test for.
    EXPECT_TYPE_ERROR(UI_NodeBuilder::GetTypedControlForID<UI_Popup>(b.ids, "s"));
    EXPECT_TYPE_ERROR(UI_NodeBuilder::GetTypedControlForID<UI_Slider>(b.ids, "missing"));
    EXPECT_TYPE_ERROR(UI_NodeBuilder::GetTypedControlForID<UI_ControlView>(b.ids, "root"));
    // A base class of the node's own type is accepted, as a slider is an interactive control view;
    // the plain subview above is not a control view at all.
    EXPECT_TRUE(UI_NodeBuilder::GetTypedControlForID<UI_InteractiveControlView>(b.ids, "s"));
}

TEST_F(NodeBuilder, UnknownElementsGoToTheFactory) {
    std::vector<moxui::HostU16String> asked;
    auto factory = [&](const moxui::HostU16String& kind) -> boost::intrusive_ptr<UI_Node> {
        asked.push_back(kind);
        // Null means that the factory does not know the kind, which fails the whole build with a
        // message naming it.
        if (kind == U16("meter")) return new moxui::ui::UI_SubView();
        return nullptr;
    };
    Built b = BuildXml(R"(<subview><meter id="m" rect="1 2 3 4"><slider id="in"/></meter></subview>)", factory);
    ASSERT_TRUE(b.root) << b.error;
    EXPECT_EQ(asked, std::vector<moxui::HostU16String>{U16("meter")});
    EXPECT_EQ(b.ids.at(U8("in"))->UI_GetParentNode(), b.ids.at(U8("m")));

    b = BuildXml(R"(<subview><gauge/></subview>)", factory);
    EXPECT_FALSE(b.root);
    EXPECT_NE(b.error.find("the factory makes no \"gauge\""), std::string::npos) << b.error;
}

struct Refused {
    const char* name;
    // A std::string rather than a char pointer, so that NulByte can carry a zero byte in the
    // middle.
    std::string xml;
    const char* message;
};

class RefusedLayouts : public moxtest::ToolkitTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedLayouts, GiveNoRootAMessageAndNoIds) {
    const Refused& c = GetParam();
    NodeIDMap ids;
    // An entry that was in the map before the build. A refused layout must leave just this one,
    // even where valid ids came before the fault, as a and the first b do in DuplicateId.
    // IdAlreadyInTheMap collides with it.
    ids.emplace(U8("earlier"), nullptr);
    boost::intrusive_ptr<UI_NodeBuilder> builder(new UI_NodeBuilder(moxui::MakeU8(c.xml)));
    EXPECT_FALSE(builder->Build(moxui::kalam::GetStandardSupplier(), ids, {}));
    EXPECT_NE(builder->GetErrorMessage().find(c.message), std::string::npos) << builder->GetErrorMessage();
    EXPECT_EQ(ids.size(), 1u);
}

// Gives 2 x depth tags: 65 levels make 130, well under the markup limit of 2048, while 1025 make
// 2050 and exceed it. That layout is too deep as well, yet the message expected is the one about
// markup, so that limit takes effect first.
std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<subview>";
    for (int i = 0; i < depth; ++i) xml += "</subview>";
    return xml;
}

// The name field becomes the test's name, so it must be unique and hold only letters and digits.
// NulByte passes its length, 10 + 1 + 4 = 15, because a string built from the pointer alone would
// end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLayouts,
    ::testing::Values(Refused{"Empty", "", "empty"}, Refused{"Malformed", "<subview><slider></subview>", "1:"},
                      Refused{"UnclosedRoot", "<subview id='a'>", ""},
                      Refused{"UnknownAttribute", "<subview colour='red'/>", "1:1: unknown attribute \"colour\""},
                      Refused{"AttributeOfAnotherKind", "<subview><slider precision='2'/></subview>",
                              "unknown attribute \"precision\""},
                      Refused{"ItemsAttributeInXml", "<popup items='a'/>", "unknown attribute \"items\""},
                      Refused{"BadNumber", "<slider min='1,5'/>", "bad value \"1,5\" of \"min\""},
                      Refused{"BadRect", "<subview rect='1 2 3'/>", "bad value"},
                      Refused{"BadBool", "<subview hidden='yes'/>", "bad value"},
                      Refused{"FractionalPrecision", "<number precision='1.5'/>", "precision takes a whole number"},
                      Refused{"DuplicateId", "<subview id='a'><slider id='b'/><popup id='b'/></subview>",
                              "duplicate id \"b\""},
                      Refused{"IdAlreadyInTheMap", "<subview id='earlier'/>", "duplicate id \"earlier\""},
                      Refused{"EmptyId", "<subview id=''/>", "empty id"},
                      Refused{"NoFactory", "<subview><gauge/></subview>", "no factory for \"gauge\""},
                      Refused{"ChildrenOfAControl", "<slider><slider/></slider>", "holds no other nodes"},
                      Refused{"ItemsOutsideAList", "<subview><item>x</item></subview>", "items in \"subview\""},
                      Refused{"ItemWithMarkup", "<popup><item><b/></item></popup>", "an item holds only its text"},
                      Refused{"TextInsideANode", "<subview>words</subview>", "text inside \"subview\""},
                      Refused{"TwoRoots", "<subview/><subview/>", "a second top element"},
                      Refused{"NulByte", std::string("<subview/>\0<x/>", 15), "NUL byte"},
                      Refused{"MalformedUtf8", "<subview label='\xC3'/>", "malformed UTF-8"},
                      Refused{"TooDeep", Nested(65), "deeper than 64"},
                      Refused{"TooMuchMarkup", Nested(1025), "more than 2048 markup openings"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// The root counts as the first level, so this is the deepest layout accepted; TooDeep has one
// more.
TEST_F(NodeBuilder, SixtyFourLevelsAreAllowed) {
    const Built b = BuildXml(Nested(64));
    EXPECT_TRUE(b.root) << b.error;
}

TEST_F(NodeBuilder, TreeLivesWhileItsRootIsHeld) {
    // Counts are compared with this baseline, so nodes that were already alive do not disturb the
    // test.
    const std::size_t before = UI_Node::LiveCount();
    {
        Built b = BuildXml("<subview id='r'><slider id='s'/><popup id='p'/></subview>");
        EXPECT_EQ(UI_Node::LiveCount(), before + 3);
        // A reference of its own lets the slider outlive the tree.
        boost::intrusive_ptr<UI_Node> slider(b.ids.at(U8("s")));
        // The root takes the popup with it. ids keeps its entries but not the nodes, so r and p
        // must not be used from here on.
        b.root.reset();
        EXPECT_EQ(UI_Node::LiveCount(), before + 1);  // the slider, detached
        EXPECT_EQ(slider->UI_GetParentNode(), nullptr);
    }
    EXPECT_EQ(UI_Node::LiveCount(), before);
}

}  // namespace
