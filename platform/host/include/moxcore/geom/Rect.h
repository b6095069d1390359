#pragma once
// The host's rectangle: origin x, origin y, width, height.

namespace moxcore::geom {

template <class T>
struct RectT {
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;
};

}  // namespace moxcore::geom
