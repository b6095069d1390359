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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace DUROVAV {

class Buffer;
class MutableMetastore;
struct MetadataStore;

// The payload form a frame read asks for.
enum CsStyle : std::uint32_t {
    CsStyleProcessor = 0, // software decode
    CsStyleBoard = 1,     // board decode: standard packet headers
    CsStyleBoardHalf = 2, // board decode at half size (version 5 only)
};

// One version-5 tile as read from its record. Positions, widths and margins are in sensor pixels.
struct tile {
    struct component {
        std::uint32_t offset = 0;   // from the data start
        std::uint32_t words[9] = {}; // word 0: data length; word 6: bytes the half-size form leaves out
    };
    std::uint16_t position = 0;
    std::uint16_t width = 0;
    std::uint8_t top = 0;
    std::uint8_t bottom = 0;
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    component components[4];
};

inline constexpr std::uint32_t kV5Components = 4;
inline constexpr std::uint32_t kV5QuantisationBytes = 176;

class DozFileVideoProcessor : public DozFileProcessor {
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
    // The given output buffer when it holds at least `bound` bytes, else null; without one, a new buffer of
    // exactly `bound` bytes (null when it cannot be had).
    Buffer* OutputFor(DozFileVideoFrame* frame, std::uint64_t bound);
    // Maps the frame's own metadata item (versions 4 and 5), with the black level the frame header gives.
    void MapFrameMetadata(DozFileVideoFrame* frame, std::uint16_t blackLevel);

    MetadataStore* record_;
    MutableMetastore* store_;
    std::unique_ptr<Buffer> madeOutput_;
};

// One version-5 tile's codestream at destination: main header of 129 + 7 x levels bytes, then one tile-part
// per component. `source` starts at the data start. Answers the bytes written, or -1 when a component's data
// is not inside the source, a tile-part cannot hold its header, or the codestream does not fit.
// The frame width and the board-form flag have no effect.
int Createv5(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination, const tile* tiles,
    std::uint32_t tileIndex, std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t componentCount,
    const std::uint8_t* quantisation, std::uint32_t levels, std::uint32_t layers, bool sqcd, bool board);

} // namespace DUROVAV
