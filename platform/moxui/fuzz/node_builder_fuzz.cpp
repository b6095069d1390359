// XML layouts of any content: the node builder answers a tree or a message, never crashes, and a
// tree it answers holds exactly the ids it entered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "moxui/ui/NodeBuilder.h"

namespace {

std::size_t CountIds(moxui::ui::UI_Node& node, int depth) {
    if (depth > moxui::ui::layout::kMaxDepth) std::abort();
    std::size_t ids = node.UI_GetNodeID().empty() ? 0 : 1;
    for (std::size_t i = 0; i < node.UI_GetChildCount(); ++i) ids += CountIds(*node.UI_GetChild(i), depth + 1);
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const moxui::HostU8String text(data, data + size);
    boost::intrusive_ptr<moxui::ui::UI_NodeBuilder> builder(new moxui::ui::UI_NodeBuilder(text));
    moxui::ui::NodeIDMap ids;
    const moxui::ui::NodeFactory factory =
        [](const moxui::HostU16String& kind) -> boost::intrusive_ptr<moxui::ui::UI_Node> {
        if (kind.size() == 3) return new moxui::ui::UI_SubView();
        return nullptr;
    };
    boost::intrusive_ptr<moxui::ui::UI_Node> root =
        builder->Build(moxui::kalam::GetStandardSupplier(), ids, size % 2 ? factory : moxui::ui::NodeFactory());
    if (root) {
        if (CountIds(*root, 1) != ids.size()) std::abort();
    } else if (!ids.empty() || builder->GetErrorMessage().empty()) {
        std::abort();
    }
    return 0;
}
