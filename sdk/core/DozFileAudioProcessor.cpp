/*
 * Writes the sample rate, channel mask and sample size of an audio block into the metadata store
 * under fixed keys, and reports success even when the store or the frame is null.
 */
#include "core/DozFileAudioProcessor.h"

#include "core/DozFileAudioFrame.h"
#include "core/Metastore.h"

namespace DUROVAV {

DozFileAudioProcessor::DozFileAudioProcessor(MutableMetastore* metastore) : metastore_(metastore) {}

bool DozFileAudioProcessor::ProcessAudioFrame(DozFileAudioFrame* frame) {
    if (metastore_ != nullptr && frame != nullptr) {
        metastore_->AddInt("samplerate", static_cast<std::int32_t>(frame->sampleRate));
        metastore_->AddInt("channel_mask", frame->channelMask);
        metastore_->AddInt("sample_size", frame->sampleSize);
    }
    return true;
}

}  // namespace DUROVAV
