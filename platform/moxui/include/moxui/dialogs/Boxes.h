// The toolkit's modal boxes. Headless: each is answered from a queue that the user driver fills
// and recorded. An unanswered box logs an error and gives its default (input: cancelled; message
// box: its default answer).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "moxui/Base.h"

namespace moxui::ui {
class UI_Node;
}

namespace moxui::dialogs {

// Asks for a text; true with ioText replaced when answered, false (ioText kept) when cancelled.
bool SimpleInputBox(const HostU16String& title, const HostU16String& label, HostU16String& ioText, bool selectText,
                    moxui::ui::UI_Node* parent, bool multiLine, float width, float height, int okButton,
                    int cancelButton);

void SimpleErrorMessageBox(const HostU16String& title, const HostU16String& text, moxui::ui::UI_Node* parent);

namespace messagebox {
// The answer code of the button chosen.
int Messagebox(const HostU16String& title, const HostU16String& text, int buttons, int defaultAnswer, int icon,
               moxui::ui::UI_Node* parent);
}  // namespace messagebox

struct BoxRecord {
    std::string kind;    // "input", "error", "message"
    std::string title;   // UTF-8
    std::string text;    // UTF-8: the label, text or message
    int buttons = 0;     // input: the OK button; message: the buttons value
    std::string answer;  // the text given, "cancel", "ok", or the answer code
};

// Answers for the next boxes of each kind, in order.
void AnswerNextInput(std::optional<HostU16String> text);  // empty: cancel
void AnswerNextMessage(int code);
void AnswerNextError();
const std::vector<BoxRecord>& ShownBoxes();
// Forgets the answers not used and the boxes shown.
void ResetBoxes();

}  // namespace moxui::dialogs
