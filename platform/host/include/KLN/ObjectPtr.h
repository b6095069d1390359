#pragma once
// Shared handles on the foundation library's plain objects.

#include <memory>

namespace KLN {

template <class T>
using ObjectPtr = std::shared_ptr<T>;

}  // namespace KLN
