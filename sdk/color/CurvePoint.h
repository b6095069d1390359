#pragma once

namespace DUROVAV {

struct curvePoint {
    float x;
    float y;
};

// One user curve: five points (black, toe, mid, knee, white), then the x range they are placed in.
struct DOZCURVESET {
    curvePoint points[5];
    float min;
    float max;
};

static_assert(sizeof(curvePoint) == 8);
static_assert(sizeof(DOZCURVESET) == 48);

}  // namespace DUROVAV
