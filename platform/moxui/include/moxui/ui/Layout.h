// The one vocabulary of both layout languages (the node builder's XML and the layout script):
// a parsed description of nodes, checked and turned into toolkit nodes here.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>

#include "moxui/ui/Node.h"

namespace moxui::ui {

using NodeIDMap = std::map<const HostU8String, UI_Node*>;
using NodeFactory = boost::function<boost::intrusive_ptr<UI_Node>(const HostU16String&)>;

namespace layout {

constexpr int kMaxDepth = 64;

enum class ValueType { kString, kNumber, kBool, kRect, kList };

struct Value {
    ValueType type = ValueType::kString;
    std::string text;
    double number = 0.0;
    bool flag = false;
    RectT<float> rect;
    std::vector<std::string> list;
};

struct Attribute {
    std::string name;
    Value value;
    int line = 0;
    int column = 0;
};

struct Description {
    std::string kind;
    std::vector<Attribute> attributes;
    std::vector<std::string> items;  // the XML form's <item> texts
    bool hasItems = false;
    std::vector<Description> children;
    int line = 0;
    int column = 0;
};

// The type an attribute's value must have, or false for a name outside the vocabulary.
bool AttributeType(const std::string& name, ValueType& type);
// Parses the XML form of a value of that type.
bool ParseValueText(ValueType type, const std::string& text, Value& value);

struct Options {
    bool script = false;  // the layout script: "dialog" at the top only, rect required, no factory
    std::function<boost::intrusive_ptr<UI_Container>()> makeDialog;
    NodeFactory factory;  // kinds outside the vocabulary (XML form)
};

// The nodes of a description, their ids added to ids; null with error "line:column: text" (ids
// unchanged) when the description does not fit the vocabulary.
boost::intrusive_ptr<UI_Node> Build(const Description& root, NodeIDMap& ids, const Options& options,
                                    std::string& error);

}  // namespace layout
}  // namespace moxui::ui
