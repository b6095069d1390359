#pragma once
// Records the audio facts of a block in the key/value metadata.

#include "core/DozFileProcessor.h"

namespace DUROVAV {

class MutableMetastore;

class DozFileAudioProcessor : public DozFileProcessor {
public:
    explicit DozFileAudioProcessor(MutableMetastore* metastore);
    bool ProcessAudioFrame(DozFileAudioFrame* frame) override;

private:
    MutableMetastore* metastore_;
};

}  // namespace DUROVAV
