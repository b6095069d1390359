// Theme colours by number.
#pragma once

#include <map>

#include "moxui/kalam/Kalam.h"

namespace moxui::ui {

class Theme {
public:
    enum : int {
        kColorFrame = 208,
        kColorViewBackground = 277,
        kColorWindow = 1,
        kColorControl = 2,
        kColorControlActive = 3,
        kColorText = 4,
        kColorTextDisabled = 5,
        kColorHeader = 6,
    };
    static Theme& Get();
    // The colour of a number; mid grey for a number without one.
    moxui::kalam::ColorRGBA GetColor(int number) const;
    void SetColor(int number, const moxui::kalam::ColorRGBA& color) { colors_[number] = color; }
    void Reset();

private:
    Theme();
    std::map<int, moxui::kalam::ColorRGBA> colors_;
};

}  // namespace moxui::ui
