/*
 * Builds a tree of UI nodes from layout bytes and holds its root and id map until destruction.
 */
#include "Dialog/SubViewBuilder.h"

namespace Dialog {

SubViewBuilder::SubViewBuilder(const moxui::kalam::SupplierInterface* supplier, const std::vector<char>& layout,
                               moxui::ui::NodeFactory factory) {
    // The length is passed along, so the layout needs no terminating zero.
    const moxui::HostU8String text(reinterpret_cast<const unsigned char*>(layout.data()), layout.size());
    const boost::intrusive_ptr<moxui::ui::UI_NodeBuilder> builder(new moxui::ui::UI_NodeBuilder(text));
    mRoot = builder->Build(supplier, mIDMap, factory);
}

SubViewBuilder::~SubViewBuilder() {
    // The nodes' root is released before the id map.
    mRoot.reset();
    mIDMap.clear();
}

boost::intrusive_ptr<moxui::ui::UI_Node> SubViewBuilder::GetRoot() { return mRoot; }

}  // namespace Dialog
