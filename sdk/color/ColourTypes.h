// Colour records shared by the matrix and white-balance code.
#pragma once

namespace DUROVAV {

struct XYZ_colour {
    float X;
    float Y;
    float Z;
};

struct xy_colour {
    float x;
    float y;
};

}  // namespace DUROVAV
