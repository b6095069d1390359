// Selector 25: audio of one channel, read by a clip server from the clip's running position.

#include <cstring>
#include <memory>

#include "DOZImport.h"
#include "DOZServerCommand.h"
#include "KLN/Support.h"

int32_t ImporterImportAudio7(intptr_t param2) {
    auto* record = reinterpret_cast<imImportAudioRec7*>(param2);
    if (!record || !record->privateData) return imFileMissing;
    auto& clip = *static_cast<TrevixClient::VelsR3FileClient*>(record->privateData);
    if (clip.AudioStreamIndex <= 0) return imServerFailure;  // no audio stream described yet
    if (!KLN::SingletonSupport<DOZDecodeQueue>::Get()) return imServerFailure;
    if (!record->buffer || !record->buffer[0]) return imFileMissing;

    // Only position 0 rewinds the clip. Any other position is not used for seeking, so reading
    // carries on where the last successful call ended.
    if (record->position == 0) clip.AudioReadPosition = 0;
    const uint32_t wanted = record->size;
    const std::unique_ptr<TrevixClient::ClientCommandStruct> command =
        NewServerCommand(TrevixClient::kCommandReadAudio);
    PutClip(*command, clip);
    command->Parameters.FirstAudioSampleFrame = clip.AudioReadPosition;
    command->Parameters.AudioSampleFrames = wanted;
    uint32_t delivered = 0;
    if (!SendServerCommand(clip.FileID, ClipPathOf(clip), *command, [&](const TrevixClient::DataReturnStruct& reply) {
            const ClientIPC::AudioSamples samples = ClientIPC::ReadAudioSamples(reply, wanted);
            // The frame count is widened to 64 bits before multiplying, so the byte count cannot
            // wrap at 32 bits. Only the first channel buffer is written.
            std::memcpy(record->buffer[0], samples.first, uint64_t{samples.frames} * sizeof(float));
            delivered = samples.frames;
        })) {
        return imFileMissing;
    }
    // Advances by what arrived, not by what was asked: 600 frames delivered out of 1000 move the
    // position by 600. A failed command returns earlier and leaves it unchanged.
    clip.AudioReadPosition = clip.AudioReadPosition + delivered;
    return imNoErr;
}
