#include "KLN/KLNUnknown.h"

namespace KLN {

KLNUnknown::~KLNUnknown() = default;

}  // namespace KLN
