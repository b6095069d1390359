// Layout scripts of any content: the parser and builder answer nodes or a "line:column: text"
// message, never crash, and build nothing on an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "moxplome/UI_Plome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    moxui::ui::layout::Description root;
    std::string error;
    if (!moxplome::ParseScript(text, root, error)) {
        if (error.find(':') == std::string::npos) std::abort();
        return 0;
    }
    moxui::ui::NodeIDMap ids;
    moxui::ui::layout::Options options;
    options.script = true;
    options.makeDialog = [] { return boost::intrusive_ptr<moxui::ui::UI_Container>(new moxplome::UI_PlomeDialog()); };
    const std::size_t before = moxui::ui::UI_Node::LiveCount();
    boost::intrusive_ptr<moxui::ui::UI_Node> node = moxui::ui::layout::Build(root, ids, options, error);
    if (!node && (!ids.empty() || moxui::ui::UI_Node::LiveCount() != before)) std::abort();
    return 0;
}
