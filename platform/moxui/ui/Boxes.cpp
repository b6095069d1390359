/*
 * Answers input, error and message boxes from queues filled in advance and records each box, so
 * dialog code can run without a user. The AnswerNext functions add answers, and each box takes the
 * oldest one of its own kind. A box that finds no answer logs an error and falls back to cancel,
 * the default answer or a plain return. All of this lives in one shared state until ResetBoxes
 * replaces it.
 */
#include "moxui/dialogs/Boxes.h"

#include <deque>

#include "moxui/ui/NodeManager.h"

namespace moxui::dialogs {

namespace {

struct Queues {
    // An entry without a value is a queued cancel, unlike an empty queue, which is logged.
    std::deque<std::optional<HostU16String>> inputs;
    std::deque<int> messages;
    // An error box has just one possible answer, so a count is enough.
    std::size_t errors = 0;
    std::vector<BoxRecord> shown;
};

Queues& State() {
    static Queues queues;
    return queues;
}

void Unanswered(const BoxRecord& box) {
    moxui::ui::UI_NodeManager::Get(false)->Log("error: no answer for the " + box.kind + " box \"" + box.title + "\"");
}

}  // namespace

// Writes ioText only when a text was queued; on cancel the caller's text stays as it was.
bool SimpleInputBox(const HostU16String& title, const HostU16String& label, HostU16String& ioText, bool,
                    moxui::ui::UI_Node*, bool, float, float, int okButton, int) {
    Queues& q = State();
    BoxRecord box{"input", TextOf(title), TextOf(label), okButton, "cancel"};
    bool answered = false;
    if (q.inputs.empty()) {
        Unanswered(box);
    } else {
        // Moved out first, because pop_front destroys the element.
        std::optional<HostU16String> answer = std::move(q.inputs.front());
        q.inputs.pop_front();
        if (answer) {
            ioText = *answer;
            box.answer = TextOf(*answer);
            answered = true;
        }
    }
    q.shown.push_back(std::move(box));
    return answered;
}

void SimpleErrorMessageBox(const HostU16String& title, const HostU16String& text, moxui::ui::UI_Node*) {
    Queues& q = State();
    BoxRecord box{"error", TextOf(title), TextOf(text), 0, "ok"};
    if (q.errors == 0) {
        Unanswered(box);
    } else {
        --q.errors;
    }
    q.shown.push_back(std::move(box));
}

namespace messagebox {

int Messagebox(const HostU16String& title, const HostU16String& text, int buttons, int defaultAnswer, int,
               moxui::ui::UI_Node*) {
    Queues& q = State();
    BoxRecord box{"message", TextOf(title), TextOf(text), buttons, ""};
    int answer = defaultAnswer;
    if (q.messages.empty()) {
        Unanswered(box);
    } else {
        answer = q.messages.front();
        q.messages.pop_front();
    }
    box.answer = std::to_string(answer);
    q.shown.push_back(std::move(box));
    return answer;
}

}  // namespace messagebox

void AnswerNextInput(std::optional<HostU16String> text) { State().inputs.push_back(std::move(text)); }
void AnswerNextMessage(int code) { State().messages.push_back(code); }
void AnswerNextError() { ++State().errors; }
// Refers to the live record, which grows with later boxes and is emptied by ResetBoxes.
const std::vector<BoxRecord>& ShownBoxes() { return State().shown; }
void ResetBoxes() { State() = Queues{}; }

}  // namespace moxui::dialogs
