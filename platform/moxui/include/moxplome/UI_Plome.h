// moxplome: dialogs built from a layout script and run modally.
//
//   script := node                      (the top node's kind is "dialog")
//   node   := KIND {NAME "=" value} ["{" {node} "}"]
//   value  := STRING | NUMBER | true | false | "(" x "," y "," w "," h ")" | "[" STRING {"," STRING} "]"
//
// UTF-8; "#" starts a comment; strings take \" \\ \n. Kinds and attributes are those of the node
// builder, items given as a list; every node has a rect; at most 64 levels and 1 MiB.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "moxui/kalam/Kalam.h"
#include "moxui/ui/DialogView.h"
#include "moxui/ui/Layout.h"

namespace moxplome {

using moxui::HostU16String;
using moxui::HostU8String;

class UI_PlomeDialog : public moxui::ui::UI_DialogViewContainer {
public:
    using PostClosedFunction = boost::function<bool(Response&)>;
    void SetOnHandlePostClosedFnx(boost::shared_ptr<PostClosedFunction> function) { postClosed_ = std::move(function); }
    const boost::shared_ptr<PostClosedFunction>& GetOnHandlePostClosedFnx() const { return postClosed_; }

private:
    boost::shared_ptr<PostClosedFunction> postClosed_;
};

// Parses a script into the toolkit's layout description; false with "line:column: text".
bool ParseScript(const std::string& text, moxui::ui::layout::Description& root, std::string& error);

class UI_Plome {
public:
    UI_Plome(const HostU16String& dialogID, const moxui::kalam::SupplierInterface* supplier,
             moxui::ui::UI_Node* parent);
    // May let an exception of a derived dialog's teardown pass.
    virtual ~UI_Plome() noexcept(false);
    UI_Plome(const UI_Plome&) = delete;
    UI_Plome& operator=(const UI_Plome&) = delete;

    // Called once the script's views exist, before the dialog is shown.
    virtual void Initialize() {}
    // Tears the views down once the dialog has closed.
    virtual void Destruction();
    // Called after Initialize, before the dialog is shown.
    virtual void SetupPostCloseCallback() {}
    // A stream of the layout of that name from elsewhere than the script; none here.
    virtual std::unique_ptr<std::istream> GetLayoutStream(const HostU16String& name);

    // Builds the views from the script (false, nothing built, on a script error), calls
    // Initialize and SetupPostCloseCallback, runs the dialog modally, calls the post-close
    // function with the response, tears the views down and answers true. Exceptions from
    // Initialize or the handlers leave it; the views then go with the object.
    bool ParsePlomeScript(std::stringstream& script, bool reuse);

    // The dialog's view (a UI_PlomeDialog) while it exists, else null.
    moxui::ui::UI_Node* GetView() const { return view_.get(); }
    // The script's node of that id, or null; quiet false logs a missing id.
    moxui::ui::UI_Node* GetUINodePtr(const HostU8String& id, bool quiet) const;
    moxui::ui::UI_Node* GetUINodePtr(const std::string& id, bool quiet) const;
    const moxui::kalam::SupplierInterface* GetDrawSupplier() const { return supplier_; }
    const HostU16String& GetDialogID() const { return dialogID_; }
    moxui::ui::UI_Node* GetParentNode() const { return parent_; }
    const std::string& GetScriptError() const { return error_; }

private:
    HostU16String dialogID_;
    const moxui::kalam::SupplierInterface* supplier_;
    moxui::ui::UI_Node* parent_;
    boost::intrusive_ptr<UI_PlomeDialog> view_;
    moxui::ui::NodeIDMap ids_;
    std::string error_;
};

}  // namespace moxplome
