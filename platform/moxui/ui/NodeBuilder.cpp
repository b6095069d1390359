/*
 * Reads a layout written as XML and builds the nodes it describes. BuildFrom rejects unsuitable
 * text before parsing, has XmlReader turn the elements into a Description tree, and passes that to
 * layout::Build, so no node is made until the whole document has been read. UI_NodeBuilder logs a
 * failure and keeps its message in error_.
 */
#include "moxui/ui/NodeBuilder.h"

#include <algorithm>
#include <tinyxml.h>

#include "moxui/ui/NodeManager.h"

namespace moxui::ui {

namespace {

// The XML parser recurses once per nesting level; every level needs a '<', so a bound on them
// bounds its depth.
constexpr std::size_t kMaxMarkup = 2048;
constexpr std::size_t kMaxText = 1 << 20;

class XmlReader {
public:
    // Fills d from the element and recurses into its children with depth plus one; false means
    // error is set. Attributes are given the element's position, so an attribute error points at
    // the element that carries it.
    bool Element(const TiXmlElement& element, layout::Description& d, int depth) {
        d.kind = element.ValueStr();
        d.line = element.Row();
        d.column = element.Column();
        if (depth > layout::kMaxDepth) return Fail(d.line, d.column, "nodes nested deeper than 64");
        for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            layout::Attribute attribute;
            attribute.name = a->NameTStr();
            attribute.line = d.line;
            attribute.column = d.column;
            layout::ValueType type;
            // Lists have no attribute form in XML; their entries come from item elements.
            if (!layout::AttributeType(attribute.name, type) || type == layout::ValueType::kList) {
                return Fail(d.line, d.column, "unknown attribute \"" + attribute.name + "\" for \"" + d.kind + "\"");
            }
            if (!layout::ParseValueText(type, a->ValueStr(), attribute.value)) {
                return Fail(d.line, d.column, "bad value \"" + a->ValueStr() + "\" of \"" + attribute.name + "\"");
            }
            d.attributes.push_back(std::move(attribute));
        }
        for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
            if (child->ToComment()) continue;
            if (const TiXmlText* text = child->ToText()) {
                const std::string& value = text->ValueStr();
                if (value.find_first_not_of(" \t\r\n") == std::string::npos) continue;
                return Fail(child->Row(), child->Column(), "text inside \"" + d.kind + "\"");
            }
            const TiXmlElement* sub = child->ToElement();
            if (!sub) return Fail(child->Row(), child->Column(), "unexpected markup inside \"" + d.kind + "\"");
            // Caught before the recursion, so a nested item adds a string to its parent's list and
            // does not become a node. An empty item adds an empty string; one with a comment
            // beside its text has two child nodes and is refused.
            if (sub->ValueStr() == "item") {
                if (sub->FirstAttribute() || (sub->FirstChild() && !sub->FirstChild()->ToText()) ||
                    (sub->FirstChild() && sub->FirstChild()->NextSibling())) {
                    return Fail(sub->Row(), sub->Column(), "an item holds only its text");
                }
                d.hasItems = true;
                d.items.push_back(sub->GetText() ? sub->GetText() : "");
                continue;
            }
            layout::Description description;
            if (!Element(*sub, description, depth + 1)) return false;
            d.children.push_back(std::move(description));
        }
        return true;
    }

    bool Fail(int line, int column, const std::string& text) {
        error = std::to_string(line) + ":" + std::to_string(column) + ": " + text;
        return false;
    }

    std::string error;
};

boost::intrusive_ptr<UI_Node> BuildFrom(const std::string& text, NodeIDMap& ids, NodeFactory factory,
                                        std::string& error_) {
    XmlReader reader;
    if (text.size() > kMaxText) {
        error_ = "1:1: layout over 1 MiB";
        return nullptr;
    }
    // Parse takes a C string and would stop at the first NUL, silently ignoring the rest.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        error_ = "1:1: NUL byte at offset " + std::to_string(nul);
        return nullptr;
    }
    // Converted only to test the encoding; units is discarded.
    if (HostU16String units; !moxcore::utility::TryUTF8to16(text, units)) {
        error_ = "1:1: malformed UTF-8";
        return nullptr;
    }
    // Closing tags and comments count as well, so 1024 elements that each have a closing tag
    // already use up the limit.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > kMaxMarkup) {
        error_ = "1:1: more than 2048 markup openings";
        return nullptr;
    }
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        error_ = std::to_string(document.ErrorRow()) + ":" + std::to_string(document.ErrorCol()) + ": " +
                 document.ErrorDesc();
        return nullptr;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) {
        error_ = "1:1: no element";
        return nullptr;
    }
    // RootElement gives only the first top element, so a further one has to be looked for here;
    // comments after the root are let through.
    for (const TiXmlNode* node = root->NextSibling(); node; node = node->NextSibling()) {
        if (node->ToElement()) {
            error_ = std::to_string(node->Row()) + ":" + std::to_string(node->Column()) + ": a second top element";
            return nullptr;
        }
    }
    layout::Description description;
    if (!reader.Element(*root, description, 1)) {
        error_ = reader.error;
        return nullptr;
    }
    layout::Options options;
    options.factory = std::move(factory);
    return layout::Build(description, ids, options, error_);
}

}  // namespace

UI_NodeBuilder::UI_NodeBuilder(const HostU8String& text) : text_(text) {}

// The supplier argument is not used. On failure the result is null and ids is unchanged; error_ is
// cleared on entry, so it describes only the latest call.
boost::intrusive_ptr<UI_Node> UI_NodeBuilder::Build(const kalam::SupplierInterface*, NodeIDMap& ids,
                                                    NodeFactory factory) const {
    error_.clear();
    boost::intrusive_ptr<UI_Node> node = BuildFrom(ToStd(text_), ids, std::move(factory), error_);
    if (!node) UI_NodeManager::Get(false)->Log("node builder: " + error_);
    return node;
}

}  // namespace moxui::ui
