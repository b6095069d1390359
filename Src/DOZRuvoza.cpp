#include "DOZRuvoza.h"

namespace Ruvoza {

void Initialize() {}

void Shutdown() {}

}  // namespace Ruvoza
