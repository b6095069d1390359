#include "decode/LineProcessor.h"

namespace DUROVAV {

LineProcessor::~LineProcessor() = default;

bool LineProcessor::Debayer()
{
    return true;
}

} // namespace DUROVAV
