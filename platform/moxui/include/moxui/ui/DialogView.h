// The view of a modal dialog: a node that is its own window and ends its modal run when closed.
#pragma once

#include <cstdint>

#include "moxui/controls/Controls.h"

namespace moxui::ui {

class UI_DialogViewContainer : public moxui::controls::UI_ControlView {
public:
    // The close response: 0 and 1 are the host's Cancel and OK; any other value may be used.
    enum Response : std::int32_t { kResponseCancel = 0, kResponseOK = 1 };

    // Ends the modal run after the current action; the first close decides the response.
    void Close(Response response);
    bool IsClosed() const { return closed_; }
    Response GetResponse() const { return response_; }
    // Opens the dialog again for a new run.
    void Reopen() { closed_ = false; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

private:
    bool closed_ = false;
    Response response_ = kResponseCancel;
};

}  // namespace moxui::ui
