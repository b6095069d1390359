/*
 * Keeps the response from the first close of a dialog, ignoring later ones, and fills its
 * background with the theme's window colour.
 */
#include "moxui/ui/DialogView.h"

#include "moxui/ui/Theme.h"

namespace moxui::ui {

void UI_DialogViewContainer::Close(Response response) {
    if (closed_) return;
    closed_ = true;
    response_ = response;
}

void UI_DialogViewContainer::UI_Draw(moxui::kalam::Kalam& kalam) {
    kalam.GetSurface()->PaintRect(UI_GetLocalRectF(false), Theme::Get().GetColor(Theme::kColorWindow));
}

}  // namespace moxui::ui
