/*
 * Maps color numbers to RGBA values in one process-wide table that starts with the built-in set
 * and returns to it on Reset.
 */
#include "moxui/ui/Theme.h"

namespace moxui::ui {

Theme& Theme::Get() {
    static Theme theme;
    return theme;
}

Theme::Theme() { Reset(); }

void Theme::Reset() {
    colors_ = {
        {kColorFrame, {0.55f, 0.55f, 0.55f, 1.0f}},       {kColorViewBackground, {0.12f, 0.12f, 0.12f, 1.0f}},
        {kColorWindow, {0.2f, 0.2f, 0.2f, 1.0f}},         {kColorControl, {0.3f, 0.3f, 0.3f, 1.0f}},
        {kColorControlActive, {0.35f, 0.5f, 0.8f, 1.0f}}, {kColorText, {0.9f, 0.9f, 0.9f, 1.0f}},
        {kColorTextDisabled, {0.5f, 0.5f, 0.5f, 1.0f}},   {kColorHeader, {0.26f, 0.26f, 0.3f, 1.0f}},
    };
}

// A number without an entry gives opaque mid-grey, and the lookup adds nothing to the table.
moxui::kalam::ColorRGBA Theme::GetColor(int number) const {
    const auto it = colors_.find(number);
    return it != colors_.end() ? it->second : moxui::kalam::ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f};
}

}  // namespace moxui::ui
