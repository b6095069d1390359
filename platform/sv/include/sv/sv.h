/* The video-board client library: board open and close, queries, storage layout and the render
 * interface (sessions, board memory, transfers, the command chain and its issue). Here the boards
 * are software boards (see SoftBoards.h). Every call answers 0 or an error code. */
#ifndef SV_SV_H
#define SV_SV_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define SV_EXPORT __attribute__((visibility("default")))
#else
#define SV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Published answers. */
enum {
    SV_OK = 0,
    SV_ERROR_PARAMETER = 1,
    SV_ERROR_MALLOC = 2,
    SV_ERROR_SVNULL = 10,
    SV_ERROR_DRIVER_MISMATCH = 147,
    SV_ERROR_RENDER = 150, /* the issued chain could not be rendered */
    SV_ERROR_DEVICEINUSE = 161,
    SV_ERROR_DEVICENOTFOUND = 162,
    SV_ERROR_USERNOTALLOWED = 179
};

/* A transfer that the board accepted and completes by itself: counts as done. */
#define SV_TRANSFER_QUEUED 0x100000

/* Open flags. */
#define SV_OPEN_PROBE 0x40000
#define SV_OPEN_RENDER 0x100

/* Query codes with a fixed meaning; every other configured code answers its configured value. */
#define SV_QUERY_DRIVER 2    /* d * 2^24 + a * 2^16 + b * 2^8 + c for driver a.b.c.d */
#define SV_QUERY_FIRMWARE 81 /* the same form */
#define SV_QUERY_ALIGNMENT 133
#define SV_QUERY_BUS 181

/* Render options. */
#define SV_RENDER_OPTION_RESILIENCE 2

/* Board modes: the pixel layouts the boards render. */
#define SV_MODE_BGRA8 0x400C0000u         /* B, G, R, 255, rows top-down */
#define SV_MODE_BGR8 0x40040000u          /* B, G, R */
#define SV_MODE_RGB16 0x490B0000u         /* 16-bit R, G, B, native byte order */
#define SV_MODE_DPX10 0x430B0000u         /* one big-endian word R << 22 | G << 12 | B << 2 */
#define SV_MODE_BGRA8_FLIPPED 0xC00C0000u /* B, G, R, 255, rows bottom-up */
#define SV_MODE_RGB12 0x48040000u         /* pairs of pixels in 9 bytes: 12-bit B0 G0 R0 B1 G1 R1 */

/* Board memory types. */
#define SV_MEMORY_COMPRESSED 2
#define SV_MEMORY_OUTPUT 3

/* Transfer directions. */
#define SV_DMA_FROM_BOARD 0
#define SV_DMA_TO_BOARD 1

typedef struct sv_handle sv_handle;
typedef struct sv_render_handle sv_render_handle;
typedef struct sv_render_context sv_render_context;
typedef struct sv_render_memory sv_render_memory;

/* What a memory handle points to: the size in bytes is the third word. */
typedef struct sv_memory_record {
    uint32_t tag;
    uint32_t type;
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t sizeOrMode;
} sv_memory_record;

/* Descriptor of sv_render_malloc: compressed memory {width, height, size}, output memory
 * {width, height, board mode}; the rest zero. */
typedef struct sv_memory_descriptor {
    uint32_t width;
    uint32_t height;
    uint32_t sizeOrMode;
    uint32_t reserved[3];
} sv_memory_descriptor;

/* Host addresses are split: the low word first, the high word at byte 8. */
typedef struct sv_jpeg2000_record {
    uint32_t hostLow;
    uint32_t size; /* bytes of the codestream data in the compressed memory */
    uint32_t hostHigh;
    uint32_t reserved[4];
} sv_jpeg2000_record;

typedef struct sv_debayer_record {
    uint32_t words[3];
} sv_debayer_record;

/* Three rows of coefficients and offsets; offsets in units of full scale. */
typedef struct __attribute__((packed)) sv_matrix_record {
    double coefficients[9];
    double one0;
    double zero0[4];
    double offsets[3];
    double one1;
    uint32_t zero1;
} sv_matrix_record;

/* Four tables of 4096 32-bit entries (red, green, blue, unused) at the host address. */
typedef struct sv_1dlut_record {
    uint32_t hostLow;
    uint32_t size;
    uint32_t hostHigh;
    uint32_t reserved[5];
} sv_1dlut_record;

typedef struct sv_scaler_record {
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
} sv_scaler_record;

/* The storage record of sv_storage_status is 348 bytes; these are the words read from it. */
#define SV_STORAGE_RECORD_SIZE 348
#define SV_STORAGE_BYTES_PER_PIXEL_OFFSET 124 /* B */
#define SV_STORAGE_LINE_MULTIPLE_OFFSET 128   /* L: rows of w pixels need w * B to be a multiple of L */
#define SV_STORAGE_PIXEL_MULTIPLE_OFFSET 232  /* P: widths are multiples of P */

SV_EXPORT int sv_openex(sv_handle** handle, const char* device, int mode, int flags, int reserved1, int reserved2);
SV_EXPORT int sv_close(sv_handle* handle);
SV_EXPORT int sv_query(sv_handle* handle, int code, int index, int* value);
SV_EXPORT int sv_storage_status(sv_handle* handle, int mode, void* in, void* out, int size, int flags);

SV_EXPORT int sv_render_open(sv_handle* handle, sv_render_handle** render);
SV_EXPORT int sv_render_close(sv_handle* handle, sv_render_handle* render);
SV_EXPORT int sv_render_option_set(sv_handle* handle, sv_render_handle* render, int option, int value);
SV_EXPORT int sv_render_begin(sv_handle* handle, sv_render_handle* render, sv_render_context** session);
SV_EXPORT int sv_render_end(sv_handle* handle, sv_render_handle* render, sv_render_context* session);

SV_EXPORT int sv_render_malloc(sv_handle* handle, sv_render_handle* render, sv_render_memory** memory, int type,
                               int descriptorSize, void* descriptor);
SV_EXPORT int sv_render_free(sv_handle* handle, sv_render_handle* render, sv_render_memory* memory);
SV_EXPORT int sv_render_dma(sv_handle* handle, sv_render_handle* render, int toBoard, sv_render_memory* memory,
                            void* host, uint32_t offset, uint32_t count, void* reserved);

SV_EXPORT int sv_render_push_image(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                                   sv_render_memory* memory);
SV_EXPORT int sv_render_push_jpeg2000_decode(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                                             sv_render_memory* memory, int count, int size, void* record);
SV_EXPORT int sv_render_push_debayer(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int count,
                                     int size, void* record);
SV_EXPORT int sv_render_push_matrix(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int kind,
                                    int size, void* record);
SV_EXPORT int sv_render_push_1dlut(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int count,
                                   int size, void* record);
SV_EXPORT int sv_render_push_scaler(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                                    sv_render_memory* memory, int count, int size, void* record);
SV_EXPORT int sv_render_push_render(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                                    sv_render_memory* memory);
SV_EXPORT int sv_render_issue(sv_handle* handle, sv_render_handle* render, sv_render_context* session, void* reserved);
SV_EXPORT int sv_render_reuse(sv_handle* handle, sv_render_handle* render, sv_render_context* session);

#ifdef __cplusplus
}

static_assert(sizeof(sv_memory_record) == 24 && offsetof(sv_memory_record, size) == 8);
static_assert(sizeof(sv_memory_descriptor) == 24);
static_assert(sizeof(sv_jpeg2000_record) == 28 && offsetof(sv_jpeg2000_record, hostHigh) == 8);
static_assert(sizeof(sv_debayer_record) == 12);
static_assert(sizeof(sv_matrix_record) == 148 && offsetof(sv_matrix_record, one0) == 72 &&
              offsetof(sv_matrix_record, offsets) == 112 && offsetof(sv_matrix_record, one1) == 136);
static_assert(sizeof(sv_1dlut_record) == 32 && offsetof(sv_1dlut_record, hostHigh) == 8);
static_assert(sizeof(sv_scaler_record) == 24);
#endif

#endif
