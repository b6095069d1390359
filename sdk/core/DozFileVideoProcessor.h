#pragma once
// The frame converter: turns a parsed video frame of version 3, 4 or 5 into the wavelet frame payload that
// the decoder and the boards read.
//
// Wavelet frame payload: either one JPEG 2000 codestream (it starts with FF 4F; versions 3 and 4), or a
// big-endian stripe table followed by one codestream per stripe (version 5):
//   0 u8 stripe count N, 1 u8 0, 2 u16 frame width, 4 u16 frame height (sensor pixels),
//   per stripe i at 6 + 10i: u16 position, u32 codestream length, u8 top, bottom, left and right margins,
//   then the N codestreams back to back.

#include "core/DozFileProcessor.h"
#include "core/FrameOutput.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class Buffer;
class MutableMetastore;
struct MetadataStore;

// The payload form a frame read asks for.
enum CsStyle : std::uint32_t {
    CsStyleProcessor = 0,  // software decode
    CsStyleBoard = 1,      // board decode: standard packet headers
    CsStyleBoardHalf = 2,  // board decode at half size (version 5 only)
};

class DozFileVideoProcessor : public DozFileProcessor, private FrameOutput {
public:
    // Both may be null (frame reads); the opening pass passes the clip's record and store.
    DozFileVideoProcessor(MetadataStore* record, MutableMetastore* store);
    ~DozFileVideoProcessor() override;

    // Sets both form flags from the style.
    void SetStyle(CsStyle style);

    // Writes the frame's payload into its output buffer and sets its output length; false on any refusal
    // (the output length is then 0). Without an output buffer, one is made and kept by the processor
    // (TakeOutput). An overrun raised by the metadata mapper in the opening pass passes through.
    bool ProcessVideoFrame(DozFileVideoFrame* frame) override;
    // Maps the item's tagged metadata into the record and the store; answers false.
    bool ProcessMetadataFrame(DozFileFrameMetadata* item) override;

    bool Processv3(DozFileVideoFrame* frame);
    bool Processv4(DozFileVideoFrame* frame);
    bool Processv5(DozFileVideoFrame* frame, bool half);

    // The output buffer made for a frame that had none; the frame's output pointer names it until then.
    std::unique_ptr<Buffer> TakeOutput();

    std::uint8_t boardForm = 0;
    std::uint8_t halfSize = 0;

private:
    Buffer* OutputFor(DozFileVideoFrame* frame, std::uint64_t bound) override;
    void MapFrameMetadata(DozFileVideoFrame* frame, std::uint16_t blackLevel) override;

    MetadataStore* record_;
    MutableMetastore* store_;
    std::unique_ptr<Buffer> madeOutput_;
};

}  // namespace DUROVAV
