// Builds a node tree from an XML layout, for example
//   <subview id="root" rect="0 0 300 200">
//     <popup id="mode" rect="10 10 120 20"><item>One</item><item>Two</item></popup>
//   </subview>
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

#include <boost/intrusive_ptr.hpp>

#include "moxui/ui/Layout.h"

namespace moxui::ui {

class UI_NodeBuilder : public moxcore::utility::RefCountedObject {
public:
    explicit UI_NodeBuilder(const HostU8String& text);

    // The root of a new tree, every node with an id entered in ids; null, with the message in
    // GetErrorMessage and ids unchanged, for malformed XML, an attribute outside the vocabulary, a
    // duplicate id, or an element of another kind than the vocabulary's without a factory that
    // makes it.
    boost::intrusive_ptr<UI_Node> Build(const kalam::SupplierInterface* supplier, NodeIDMap& ids,
                                        NodeFactory factory) const;
    const std::string& GetErrorMessage() const { return error_; }

    // The node of that id as T; the type-conversion error when there is none or it is another kind.
    template <class T>
    static boost::intrusive_ptr<T> GetTypedControlForID(const NodeIDMap& ids, const HostU8String& id) {
        const auto it = ids.find(id);
        T* typed = it != ids.end() ? dynamic_cast<T*>(it->second) : nullptr;
        if (!typed) {
            moxcore::utility::ThrowInvalidTypeConversion("node \"" + ToStd(id) + "\" is " +
                                                         (it == ids.end() ? "missing" : "not a ") +
                                                         (it == ids.end() ? "" : typeid(T).name()));
        }
        return boost::intrusive_ptr<T>(typed);
    }
    template <class T>
    static boost::intrusive_ptr<T> GetTypedControlForID(const NodeIDMap& ids, std::string_view id) {
        return GetTypedControlForID<T>(ids, MakeU8(id));
    }

private:
    HostU8String text_;
    mutable std::string error_;
};

}  // namespace moxui::ui
