#pragma once
// The host's point: x, then y.

namespace moxcore::geom {

template <class T>
struct PointT {
    T x = 0;
    T y = 0;
};

}  // namespace moxcore::geom
