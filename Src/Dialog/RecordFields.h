#pragma once
// Fields of the packed options record, read and written by their byte offsets.

#include <cstddef>
#include <cstring>

#include "TrevixClient.h"

namespace Dialog {

// The offset in the options record of a field of its look.
constexpr size_t LookField(size_t offsetInLook) {
    return offsetof(TrevixClient::ImportOptions_V10, ImageProcessing) + offsetInLook;
}

using Look = CLIENTV3A::ImageProcessingSettings;

template <class T>
T RecordValue(const TrevixClient::ImportOptions_V10& record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}

template <class T>
void SetRecordValue(TrevixClient::ImportOptions_V10& record, size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, sizeof value);
}

}  // namespace Dialog
