// Board memory of any content issued on a software board: the board answers, and reads and writes only
// inside its memories.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sv/SoftBoards.h"
#include "sv/sv.h"

// Takes one input through a whole render: it is uploaded as the codestream, decoded, debayered,
// passed through the matrix, scaled into the output memory and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the board is configured once per process and not for each input.
    static const bool configured = sv::soft::Configure("boards 1\n");
    (void)configured;
    // The first byte is read below, so empty input has to leave here; the upper limit is 1 MiB.
    if (size == 0 || size > (1u << 20)) return 0;
    sv_handle* h = nullptr;
    sv_render_handle* r = nullptr;
    sv_render_context* s = nullptr;
    if (sv_openex(&h, "PCI,card:0", 1, SV_OPEN_RENDER, 0, 0) != SV_OK) return 0;
    sv_render_open(h, &r);
    sv_render_begin(h, r, &s);
    // The first byte chooses the picture's size and layout.
    const uint32_t modes[] = {SV_MODE_BGRA8, SV_MODE_BGR8,          SV_MODE_RGB16,
                              SV_MODE_DPX10, SV_MODE_BGRA8_FLIPPED, SV_MODE_RGB12};
    // The byte 0xFF gives 255 % 6 = 3, so DPX10, with width 16 << 3 = 128 and height 8 << 3 = 64.
    // The byte stays part of the uploaded data.
    const uint32_t mode = modes[data[0] % 6];
    const uint32_t width = 16u << (data[0] >> 6), height = 8u << ((data[0] >> 4) & 3);
    sv_memory_descriptor cd{width, height, uint32_t(size), {0, 0, 0}};
    sv_memory_descriptor od{width, height, mode, {0, 0, 0}};
    sv_render_memory* compressed = nullptr;
    sv_render_memory* output = nullptr;
    sv_render_malloc(h, r, &compressed, SV_MEMORY_COMPRESSED, sizeof cd, &cd);
    sv_render_malloc(h, r, &output, SV_MEMORY_OUTPUT, sizeof od, &od);
    // The transfer takes a non-const pointer, so it gets a copy of the input.
    std::vector<uint8_t> host(data, data + size);
    sv_render_dma(h, r, SV_DMA_TO_BOARD, compressed, host.data(), 0, uint32_t(size), nullptr);
    sv_jpeg2000_record decode{0, uint32_t(size), 0, {0, 0, 0, 0}};
    sv_debayer_record debayer{{1, 1, 1}};
    sv_matrix_record matrix{};
    // Steps of 4 reach 0, 4 and 8, the diagonal, which makes an identity matrix.
    for (int i = 0; i < 9; i += 4) matrix.coefficients[i] = 1.0;
    sv_scaler_record scaler{width, height, {0, 0, 0, 0}};
    sv_render_push_image(h, r, s, compressed);
    sv_render_push_jpeg2000_decode(h, r, s, compressed, 1, sizeof decode, &decode);
    sv_render_push_debayer(h, r, s, 1, sizeof debayer, &debayer);
    sv_render_push_matrix(h, r, s, 2, sizeof matrix, &matrix);
    sv_render_push_scaler(h, r, s, output, 1, sizeof scaler, &scaler);
    sv_render_push_render(h, r, s, output);
    sv_render_issue(h, r, s, nullptr);
    sv_render_reuse(h, r, s);
    // Six bytes per pixel is what RGB16 needs, the widest of the modes above.
    std::vector<uint8_t> picture(size_t(width) * height * 6);
    // The third word of a memory record is its size in bytes, so the whole output is read back.
    sv_render_dma(h, r, SV_DMA_FROM_BOARD, output, picture.data(), 0, reinterpret_cast<const uint32_t*>(output)[2],
                  nullptr);
    // Memories go first, then the session, the render handle and the device they belong to.
    sv_render_free(h, r, compressed);
    sv_render_free(h, r, output);
    sv_render_end(h, r, s);
    sv_render_close(h, r);
    sv_close(h);
    // Keeps events from piling up over many inputs in one process.
    sv::soft::ClearLog();
    return 0;
}
