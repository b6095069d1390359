/*
 * Swaps and gives back the two cache payloads a job can hold, and turns its output row stride from
 * bytes into units.
 */
#include "decode/ImageProcessingJob.h"

#include "color/PayloadCaches.h"

#include <algorithm>

namespace DUROVAV {

ImageProcessingJob::ImageProcessingJob() = default;

ImageProcessingJob::~ImageProcessingJob() {
    if (softwarePayload != nullptr) {
        SoftwarePayloadCache::Instance().ReleaseItem(softwarePayload);
        softwarePayload = nullptr;
    }
    if (boardPayload != nullptr) {
        BoardPayloadCache::Instance().ReleaseItem(boardPayload);
        boardPayload = nullptr;
    }
}

IPPointers* ImageProcessingJob::GetLUTAndMatrix(const ImageProcessingSettingsInt& look) {
    IPPointers* const previous = softwarePayload;
    // The old payload stays held until this fetch returns. If the fetch gives null, the old one is
    // still released and the field stays null, so the destructor releases nothing twice.
    softwarePayload = SoftwarePayloadCache::Instance().GetItemFor(look);
    if (previous != nullptr) {
        SoftwarePayloadCache::Instance().ReleaseItem(previous);
    }
    return softwarePayload;
}

IPPointersRuvoza* ImageProcessingJob::GetRuvozaLUTAndMatrix(const ImageProcessingSettingsInt& look) {
    IPPointersRuvoza* const previous = boardPayload;
    boardPayload = BoardPayloadCache::Instance().GetItemFor(look);
    if (previous != nullptr) {
        BoardPayloadCache::Instance().ReleaseItem(previous);
    }
    return boardPayload;
}

float DetailFactor(std::uint32_t detailCode) {
    switch (detailCode) {
    case 1: return 5.0f;
    case 2: return 10.0f;
    default: return 1.0f;
    }
}

std::uint64_t ConvertRowStride(ImageProcessingJob& job, std::uint32_t width) {
    const std::uint64_t bytes = job.rowStride;
    // The division drops any remainder: with 4-byte units 4098 becomes 1024, while the saved byte
    // count stays 4098. A second call would divide again.
    job.rowStride /= LayoutOf(job.pixelType).unitBytes;
    // A stride of 0 yields to the packed row size.
    return std::max(bytes, RowBytesOf(job.pixelType, width));
}

}  // namespace DUROVAV
