/*
 * Defines the pure virtual destructor that derived classes need, plus do-nothing defaults.
 */
#include "decode/LineProcessor.h"

namespace DUROVAV {

LineProcessor::~LineProcessor() = default;

void LineProcessor::ColumnsDelivered(std::uint32_t) {}

bool LineProcessor::Debayer() { return true; }

}  // namespace DUROVAV
