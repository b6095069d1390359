/*
 * Turns a description tree into a tree of UI nodes, checking kinds, attributes and ids on the way.
 * Build starts a Builder whose Node method recurses down the description: it picks a maker for the
 * kind, has Apply check and set the attributes, then builds and appends the children. The first
 * error stops the whole build and is reported as line:column: text. AttributeType and
 * ParseValueText share the same value types, so a reader can turn attribute text into typed values
 * beforehand.
 */
#include "moxui/ui/Layout.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "moxui/controls/Controls.h"

namespace moxui::ui::layout {

namespace {

using namespace moxui::controls;

struct AttributeSpec {
    const char* name;
    ValueType type;
};

// Gives an attribute name one value type whatever node it sits on. Which nodes may carry it is
// decided separately, by kCommon and KindSpec::extra, so a new attribute needs an entry here and
// in one of those.
constexpr AttributeSpec kAttributes[] = {
    {"id", ValueType::kString},    {"rect", ValueType::kRect},        {"label", ValueType::kString},
    {"value", ValueType::kNumber}, {"min", ValueType::kNumber},       {"max", ValueType::kNumber},
    {"hidden", ValueType::kBool},  {"disabled", ValueType::kBool},    {"header", ValueType::kNumber},
    {"opened", ValueType::kBool},  {"precision", ValueType::kNumber}, {"items", ValueType::kList},
};

// Accepted on every node, including dialogs and factory-made nodes, which have no KindSpec.
const char* const kCommon[] = {"id", "rect", "label", "hidden", "disabled"};

// A built-in kind; extra lists the attributes it takes beyond kCommon.
struct KindSpec {
    const char* name;
    bool container;
    std::set<std::string> extra;
    boost::intrusive_ptr<UI_Node> (*make)();
};

template <class T>
boost::intrusive_ptr<UI_Node> Make() {
    return new T();
}

// Built once on first use and not changed afterwards, so the pointers FindKind hands out stay
// valid.
const std::vector<KindSpec>& Kinds() {
    static const std::vector<KindSpec> kinds = {
        {"subview", true, {}, &Make<UI_SubView>},
        {"group", true, {}, &Make<UI_Group>},
        {"section", true, {"header", "opened"}, &Make<UI_SectionView>},
        {"text", false, {}, &Make<UI_StaticText>},
        {"image", false, {}, &Make<UI_StaticImage>},
        {"button", false, {"value"}, &Make<UI_Button>},
        {"picturebutton", false, {"value"}, &Make<UI_PictureButton>},
        {"checkbox", false, {"value"}, &Make<UI_Checkbox>},
        {"popup", false, {"items", "value"}, &Make<UI_Popup>},
        {"radiogroup", false, {"items", "value"}, &Make<UI_RadioGroup>},
        {"slider", false, {"min", "max", "value"}, &Make<UI_Slider>},
        {"number", false, {"min", "max", "value", "precision"}, &Make<UI_HotTextNumber>},
    };
    return kinds;
}

// Null means the kind is not built in; Builder::Node then turns to the factory, or fails in script
// mode.
const KindSpec* FindKind(const std::string& name) {
    for (const KindSpec& kind : Kinds()) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

bool IsCommon(const std::string& name) {
    for (const char* common : kCommon) {
        if (name == common) return true;
    }
    return false;
}

const char* TypeName(ValueType type) {
    switch (type) {
    case ValueType::kString: return "a string";
    case ValueType::kNumber: return "a number";
    case ValueType::kBool: return "true or false";
    case ValueType::kRect: return "a rectangle";
    case ValueType::kList: return "a list of strings";
    }
    return "";
}

// Holds the options and the existing ids by reference, so both must outlive it. Use one Builder
// per tree, as ids_ and error_ carry over between calls to Node.
class Builder {
public:
    Builder(const Options& options, const NodeIDMap& existing) : options_(options), existing_(existing) {}

    boost::intrusive_ptr<UI_Node> Node(const Description& d, int depth) {
        if (depth > kMaxDepth) return Fail(d.line, d.column, "nodes nested deeper than 64");
        const bool dialog = d.kind == "dialog" && options_.script;
        // In script mode a dialog is required at depth 1 and refused elsewhere: a button at depth
        // 1 gives true != false and fails, as does a dialog at depth 3 with false != true.
        if (options_.script && (depth == 1) != dialog) {
            return Fail(d.line, d.column,
                        depth == 1 ? "the script's top node must be a dialog" : "a dialog can only be the top node");
        }
        const KindSpec* kind = FindKind(d.kind);
        boost::intrusive_ptr<UI_Node> node;
        // Dialogs and factory nodes have no KindSpec to ask, so for them the cast to UI_Container
        // below decides alone.
        bool container = true;
        if (dialog) {
            node = options_.makeDialog ? options_.makeDialog() : nullptr;
        } else if (kind) {
            node = kind->make();
            container = kind->container;
        } else if (options_.script) {
            return Fail(d.line, d.column, "unknown kind \"" + d.kind + "\"");
        } else if (!options_.factory) {
            return Fail(d.line, d.column, "no factory for \"" + d.kind + "\"");
        } else {
            node = options_.factory(moxcore::utility::UTF8to16(d.kind));
            if (!node) return Fail(d.line, d.column, "the factory makes no \"" + d.kind + "\"");
        }
        if (!node) return Fail(d.line, d.column, "no node for \"" + d.kind + "\"");
        // Runs before the children are built, so when a child repeats its parent's id, the child
        // is the one reported.
        if (!Apply(*node, d, kind)) return nullptr;
        if (!d.children.empty()) {
            auto* parent = dynamic_cast<UI_Container*>(node.get());
            if (!container || !parent) return Fail(d.line, d.column, "\"" + d.kind + "\" holds no other nodes");
            for (const Description& child : d.children) {
                boost::intrusive_ptr<UI_Node> made = Node(child, depth + 1);
                if (!made) return nullptr;
                parent->ChildPushBack(made);
            }
        }
        return node;
    }

    const NodeIDMap& Ids() const { return ids_; }
    const std::string& Error() const { return error_; }

private:
    // Keeps the first message only. The nullptr_t result lets Node return a failure directly as
    // its null pointer.
    std::nullptr_t Fail(int line, int column, const std::string& text) {
        if (error_.empty()) error_ = std::to_string(line) + ":" + std::to_string(column) + ": " + text;
        return nullptr;
    }

    // Checks that attributes are permitted, correctly typed and not repeated before it touches the
    // node. The later checks on id and precision can still fail with the node partly set up; Node
    // then returns null instead of it.
    bool Apply(UI_Node& node, const Description& d, const KindSpec* kind) {
        std::map<std::string, const Attribute*> given;
        for (const Attribute& a : d.attributes) {
            ValueType type;
            const bool known = AttributeType(a.name, type);
            // A known name on the wrong kind is refused too: header has a type, but slider does
            // not list it in extra.
            const bool allowed = known && (IsCommon(a.name) || (kind && kind->extra.count(a.name)));
            if (!allowed) {
                Fail(a.line, a.column, "unknown attribute \"" + a.name + "\" for \"" + d.kind + "\"");
                return false;
            }
            if (a.value.type != type) {
                Fail(a.line, a.column, "\"" + a.name + "\" takes " + TypeName(type));
                return false;
            }
            if (given.count(a.name)) {
                Fail(a.line, a.column, "\"" + a.name + "\" given twice");
                return false;
            }
            given[a.name] = &a;
        }
        if (d.hasItems && !(kind && kind->extra.count("items"))) {
            Fail(d.line, d.column, "items in \"" + d.kind + "\"");
            return false;
        }
        if (options_.script && !given.count("rect")) {
            Fail(d.line, d.column, "\"" + d.kind + "\" has no rect");
            return false;
        }
        const auto number = [&](const char* name, double& out) {
            const auto it = given.find(name);
            if (it == given.end()) return false;
            out = it->second->value.number;
            return true;
        };
        if (const auto it = given.find("id"); it != given.end()) {
            const HostU8String id = MakeU8(it->second->value.text);
            if (id.empty()) {
                Fail(it->second->line, it->second->column, "empty id");
                return false;
            }
            if (ids_.count(id) || existing_.count(id)) {
                Fail(it->second->line, it->second->column, "duplicate id \"" + it->second->value.text + "\"");
                return false;
            }
            node.UI_SetNodeID(id);
            ids_.emplace(id, &node);
        }
        if (const auto it = given.find("rect"); it != given.end()) node.UI_SetLocalRectF(it->second->value.rect);
        if (const auto it = given.find("hidden"); it != given.end()) node.UI_Show(!it->second->value.flag);
        if (const auto it = given.find("disabled"); it != given.end()) node.UI_SetDisabled(it->second->value.flag);
        if (auto* control = dynamic_cast<UI_ControlView*>(&node)) {
            if (const auto it = given.find("label"); it != given.end()) {
                control->SetLabel(moxcore::utility::UTF8to16(it->second->value.text));
            }
        }
        double v = 0.0;
        double lo = 0.0;
        double hi = 0.0;
        // Kind-specific attributes. Factory nodes and dialogs get nothing here, since without a
        // KindSpec the checks above let none of these names through.
        if (auto* section = dynamic_cast<UI_SectionView*>(&node)) {
            if (number("header", v)) section->SetHeaderHeight(static_cast<float>(v));
            if (const auto it = given.find("opened"); it != given.end()) section->SetOpened(it->second->value.flag);
        } else if (auto* list = dynamic_cast<UI_ItemList*>(&node)) {
            std::vector<std::string> items = d.items;
            // An items attribute replaces the list from d.items instead of adding to it.
            if (const auto it = given.find("items"); it != given.end()) items = it->second->value.list;
            for (const std::string& item : items) list->AddItem(moxcore::utility::UTF8to16(item));
            if (number("value", v)) {
                // The items must be added first, as the index is checked against their count. The
                // fraction is cut off and anything out of range becomes -1: with three items, 1.7
                // selects 1, while 3 and -0.5 give -1. Testing before the cast keeps huge values
                // out of the int conversion.
                const int index = v >= 0 && v < list->GetItemCount() ? static_cast<int>(v) : -1;
                if (auto* popup = dynamic_cast<UI_Popup*>(list)) popup->SetValue(index);
                if (auto* radio = dynamic_cast<UI_RadioGroup*>(list)) radio->SetIndex(index);
            }
        } else if (auto* slider = dynamic_cast<UI_Slider*>(&node)) {
            const bool hasLo = number("min", lo);
            const bool hasHi = number("max", hi);
            // SetRange takes both limits, so a limit that was not given keeps the slider's current
            // one. The value follows once the range is set.
            if (hasLo || hasHi)
                slider->SetRange(hasLo ? lo : slider->GetMinValue(), hasHi ? hi : slider->GetMaxValue());
            if (number("value", v)) slider->SetValue(v);
        } else if (auto* edit = dynamic_cast<UI_HotTextNumber*>(&node)) {
            if (number("min", lo)) edit->SetMinValue(lo);
            if (number("max", hi)) edit->SetMaxValue(hi);
            if (number("precision", v)) {
                // The floor test refuses 2.5, and also NaN, which gets past the two range tests
                // but is unequal to itself.
                if (v < 0 || v > 10 || v != std::floor(v)) {
                    const Attribute* a = given["precision"];
                    Fail(a->line, a->column, "precision takes a whole number from 0 to 10");
                    return false;
                }
                edit->SetPrecision(static_cast<int>(v));
            }
            if (number("value", v)) edit->SetValue(v);
        } else if (auto* checkbox = dynamic_cast<UI_Checkbox*>(&node)) {
            if (number("value", v)) checkbox->SetValue(v != 0 ? 1 : 0);
        } else if (auto* button = dynamic_cast<UI_Button*>(&node)) {
            if (number("value", v)) button->SetValue(v != 0 ? kButtonOn : kButtonOff);
        }
        return true;
    }

    const Options& options_;
    const NodeIDMap& existing_;
    NodeIDMap ids_;
    std::string error_;
};

}  // namespace

// Leaves type unset when the name is unknown, so callers must test the result before reading it.
bool AttributeType(const std::string& name, ValueType& type) {
    for (const AttributeSpec& spec : kAttributes) {
        if (name == spec.name) {
            type = spec.type;
            return true;
        }
    }
    return false;
}

// Resets value first, so its earlier content is gone even after a failure. Lists have no text form
// and fail.
bool ParseValueText(ValueType type, const std::string& text, Value& value) {
    value = Value{};
    value.type = type;
    switch (type) {
    case ValueType::kString: value.text = text; return true;
    case ValueType::kNumber: return ParseDecimal(text, value.number);
    case ValueType::kBool:
        if (text != "true" && text != "false") return false;
        value.flag = text == "true";
        return true;
    case ValueType::kRect: {
        std::istringstream in(text);
        std::string part;
        double v[4];
        int count = 0;
        // Expects four numbers split by white space, in the order x, y, width, height: "10 20 100
        // 50" gives a 100 by 50 rectangle at 10,20. The count is tested first so that a fifth part
        // is refused before it could be written past the end of v.
        while (in >> part) {
            if (count == 4 || !ParseDecimal(part, v[count])) return false;
            ++count;
        }
        if (count != 4) return false;
        value.rect = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                      static_cast<float>(v[3])};
        return true;
    }
    case ValueType::kList: return false;
    }
    return false;
}

boost::intrusive_ptr<UI_Node> Build(const Description& root, NodeIDMap& ids, const Options& options,
                                    std::string& error) {
    Builder builder(options, ids);
    boost::intrusive_ptr<UI_Node> node = builder.Node(root, 1);
    if (!node) {
        error = builder.Error().empty() ? "nothing built" : builder.Error();
        return nullptr;
    }
    // Reached only on success, so a failed build leaves the caller's map as it was.
    for (const auto& [id, n] : builder.Ids()) ids.emplace(id, n);
    return node;
}

}  // namespace moxui::ui::layout
