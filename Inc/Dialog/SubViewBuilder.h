#pragma once
// Builds a tree of toolkit nodes from an XML layout once, and keeps its root and its id map.

#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

class SubViewBuilder : public moxcore::utility::RefCountedObject {
public:
    // The layout's bytes are handed to the toolkit's node builder as they are.
    SubViewBuilder(const moxui::kalam::SupplierInterface* supplier, const std::vector<char>& layout,
                   moxui::ui::NodeFactory factory);
    ~SubViewBuilder() override;

    // A new reference to the root, or null when the build made none.
    boost::intrusive_ptr<moxui::ui::UI_Node> GetRoot();
    // One entry for each node of the layout that carries an id; the tree owns the nodes.
    const moxui::ui::NodeIDMap& GetIDMap() const { return mIDMap; }

private:
    moxui::ui::NodeIDMap mIDMap;
    boost::intrusive_ptr<moxui::ui::UI_Node> mRoot;
};

}  // namespace Dialog
