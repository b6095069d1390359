/*
 * Separates the work done on parsed items from the item classes: an item's Accept calls the
 * matching operation here, as a video frame calls ProcessVideoFrame with itself.
 */
#pragma once
// The visitor over parsed items; every operation answers true unless a visitor overrides it.

namespace DUROVAV {

// Only pointers to the items are passed, so these declarations are enough and the item headers
// need not be included.
class DozFileHeader;
class DozFileFooter;
class DozFileIndex;
class DozFileVideoFrame;
class DozFileAudioFrame;
class DozFileFrameMetadata;

class DozFileProcessor {
public:
    DozFileProcessor() = default;
    DozFileProcessor(const DozFileProcessor&) = delete;
    DozFileProcessor& operator=(const DozFileProcessor&) = delete;
    virtual ~DozFileProcessor() = default;

    virtual bool ProcessHeader(DozFileHeader*) { return true; }
    virtual bool ProcessFooter(DozFileFooter*) { return true; }
    virtual bool ProcessIndex(DozFileIndex*) { return true; }
    virtual bool ProcessVideoFrame(DozFileVideoFrame*) { return true; }
    virtual bool ProcessAudioFrame(DozFileAudioFrame*) { return true; }
    virtual bool ProcessMetadataFrame(DozFileFrameMetadata*) { return true; }
};

}  // namespace DUROVAV
