#pragma once
// What the dialog's views read of a host frame record.

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"

namespace Dialog {

struct FrameExtent {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t rowBytes = 0;
    const uint8_t* firstRow = nullptr;
};

// The rows, columns, row bytes and first row of a frame; false for no frame, bounds that do not
// start at 0, 0 or are negative, no pixels, or rows too short for their 4-byte pixels.
inline bool ReadFrameExtent(Zpix** frame, FrameExtent& extent) {
    if (!frame || !*frame) return false;
    const Zpix& record = **frame;
    if (record.boundsTop != 0 || record.boundsLeft != 0 || record.boundsBottom < 0 || record.boundsRight < 0) {
        return false;
    }
    if (!record.firstRow || int64_t{record.rowBytes} < int64_t{4} * record.boundsRight) return false;
    extent.rows = record.boundsBottom;
    extent.columns = record.boundsRight;
    extent.rowBytes = record.rowBytes;
    extent.firstRow = reinterpret_cast<const uint8_t*>(record.firstRow);
    return true;
}

}  // namespace Dialog
