/*
 * Spoils a finished reply in place when its command number matches the plan. It has to run after
 * the last write to the reply, or the handler's values would cover the damage.
 */
#include "ReplyFaults.h"

#include <algorithm>
#include <cstring>

namespace TrevixServer {

namespace {

constexpr uint64_t kShortObject = 20000;  // below the fixed reply size, above the three header words
constexpr uint32_t kCountMax = 0xFFFFFFFF;
constexpr uint32_t kFailed = 0x104;

}  // namespace

void ApplyReplyFaults(const FaultPlan& faults, uint32_t command, Reply& reply) {
    if (faults.at != command) return;
    TrevixClient::DataReturnStruct& fixed = reply.Fixed();
    switch (faults.fault) {
    // Truncate unmaps the memory, so the fixed block must not be touched after this call.
    case Fault::ShortObject: reply.Memory().Truncate(kShortObject); break;
    case Fault::ShortTotal:
        // One byte more than the object holds, capped so that the 32-bit field does not wrap to a
        // small total.
        fixed.TotalSize = static_cast<uint32_t>(std::min<uint64_t>(reply.Memory().Size() + 1, UINT32_MAX));
        break;
    case Fault::TotalMax: fixed.TotalSize = kCountMax; break;
    case Fault::RemapTiny:
        fixed.Remap = 1;
        fixed.TotalSize = 12;
        break;
    case Fault::DataOffsetFar: fixed.DataOffset = 0xFFFFFFF0; break;
    case Fault::RowBytesZero: fixed.RowBytes = 0; break;
    // Reaches 2^32 at a height of 2 and passes it from 3 on.
    case Fault::RowBytesHuge: fixed.RowBytes = 0x80000000; break;
    case Fault::AudioCountLarge: fixed.AudioSampleFrames = 0xFFFFFFF0; break;
    case Fault::UnterminatedTexts:
        // Every byte behind status, total and remap flag: no text of the reply ends.
        std::memset(reply.Memory().Data() + 12, 'A', TrevixClient::kReplyFixedSize - 12);
        break;
    case Fault::LimitsCountsMax:
        fixed.Limits.ISOCount = kCountMax;
        fixed.Limits.GammaCurveCount = kCountMax;
        fixed.Limits.ColorSpaceCount = kCountMax;
        break;
    case Fault::Fails: fixed.Status = kFailed; break;
    case Fault::TimeScaleZero: fixed.Clip.TimeScale = 0; break;
    case Fault::FrameDurationZero: fixed.Clip.FrameDuration = 0; break;
    case Fault::WidthZero: fixed.Clip.Width = 0; break;
    // No fault, or one that Server::Run carries out itself, such as a delay.
    default: break;
    }
}

}  // namespace TrevixServer
