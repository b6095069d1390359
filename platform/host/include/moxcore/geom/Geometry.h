#pragma once
// The host's points and rectangles: origin x, origin y, width, height, in this order.

namespace moxcore::geom {

template <class T>
struct PointT {
    T x{};
    T y{};
};

template <class T>
struct RectT {
    T x{};
    T y{};
    T width{};
    T height{};
};

}  // namespace moxcore::geom
