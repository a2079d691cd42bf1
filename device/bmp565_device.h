/* bmp565 device library: finds, checks and draws the pictures of a
 * TABLE.BIN / BMPDATA.BIN pair on a microcontroller (or any host).
 *
 * TABLE.BIN, one 16-byte entry per picture, integers little-endian:
 *
 *   byte  0  1 | 2  3  | 4  5   | 6  7  8  9  | 10 ... 15
 *         index| width | height | data offset | reserved, 0
 *
 * Entry k describes picture k and its index is k. The first data offset is 0;
 * each next one is the previous one plus 2 x width x height. The table has
 * no header and no count: its size is 16 x the number of pictures. Never
 * overlay a C struct on an entry: a struct of three uint16_t, a uint32_t and
 * six bytes is padded to 20 bytes with the offset at byte 8.
 *
 * BMPDATA.BIN: every picture's pixels, top row first, no fill; each pixel an
 * RGB565 value, high byte first (red in bits 7-3 of the first byte).
 *
 * The library needs nothing but memcpy and memset: no allocation, no
 * standard I/O, no floating point, no global state. Every integer is
 * assembled from single bytes, so tables and pixels may start at any
 * address and the machine's byte order does not matter; the arithmetic is
 * defined where int is 16 bits (AVR, MSP430). The caller owns every buffer;
 * the pair is a plain struct the caller keeps (on the stack, in a static,
 * anywhere).
 *
 * Unaligned loads: the table's integers are read a byte at a time through
 * volatile reads, which no compiler may merge. The pixel loops read bytes
 * plainly, so that they run on vectors; on an Arm core that allows
 * unaligned access (Cortex-M3/M4/M7, A) GCC and Clang may merge two byte
 * reads into one halfword load, which faults where unaligned access traps
 * (CCR.UNALIGN_TRP, some memory-mapped QSPI regions). device/CMakeLists.txt
 * builds the library with -mno-unaligned-access on Arm for that reason; a
 * firmware that compiles the two files itself (the Arduino IDE does) and
 * sets the trap passes the same option. Built so, the library also copies
 * from the pair byte by byte instead of through the C library's memcpy,
 * which may make unaligned loads of its own (newlib's does on a Cortex-M3).
 * Without the option, read mode is safe too: the pixel loops then read only
 * the caller's buffers, given a read function that copies byte by byte and
 * a scratch buffer at an even address.
 *
 * The storage is checked at open and trusted for nothing after it: every
 * look-up checks its entry again against what open accepted, so a pair
 * that changes in storage after open (a RAM pair rewritten, flash being
 * updated, a bit flipped on a bus) gives BMP565_ERR_CHANGED and no call
 * reads outside the two files.
 *
 * Statuses: 0 and positive values are success, negative values errors. */
#ifndef BMP565_DEVICE_H
#define BMP565_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum bmp565_status {
    BMP565_OK = 0,
    BMP565_OK_MORE_DATA = 1, /* valid; the pixel data holds more bytes than the entries need */
    BMP565_OK_EMPTY = 2,     /* valid; the table is empty: no picture */
    BMP565_STOPPED = 3,      /* a callback stopped the stream; its value is in pair->stop_value */

    BMP565_ERR_READ = -1,           /* the read function failed; its value is in pair->read_error */
    BMP565_ERR_ERASED = -2,         /* the table is erased flash: every byte 0xFF */
    BMP565_ERR_TABLE_SHORT = -3,    /* the table is shorter than one entry */
    BMP565_ERR_TABLE_SIZE = -4,     /* the table's size is not a multiple of 16 */
    BMP565_ERR_INDEX = -5,          /* an entry's index is not its position */
    BMP565_ERR_RESERVED = -6,       /* an entry's reserved bytes are not 0 */
    BMP565_ERR_OFFSET_GAP = -7,     /* a data offset leaves a gap after the picture before */
    BMP565_ERR_OFFSET_OVERLAP = -8, /* a data offset overlaps the picture before */
    BMP565_ERR_PAST_DATA = -9,      /* a picture ends past the pixel data */
    BMP565_ERR_NO_PICTURE = -10,    /* no picture has that index */
    BMP565_ERR_SCRATCH = -11,       /* the scratch buffer cannot hold one pixel */
    BMP565_ERR_ARGUMENT = -12,      /* a null pointer, a framebuffer whose stride is below its width or whose
                                       order is neither value, or a file number that names neither file */
    BMP565_ERR_CHANGED = -13,       /* an entry no longer lies inside the pixel data open accepted: the storage
                                       changed after open */
    BMP565_ERR_MISMATCH = -14       /* the pair is not the one the firmware was built with */
};

/* Values of these statuses never change: firmware may store them. New ones
 * are added past the last. */

/* A short English text for a status, never NULL. */
const char* bmp565_status_text(int status);

/* Reads `length` bytes at `position` of the storage into `into`. Returns 0,
 * or anything else (negative or positive) when the read failed. */
typedef int (*bmp565_read_fn)(void* context, uint32_t position, void* into, uint32_t length);

/* An opened pair. The fields are filled by the open functions; read them,
 * do not change them. */
typedef struct bmp565_pair {
    const uint8_t* table; /* memory-mapped: the files' first bytes; NULL in read mode */
    const uint8_t* pixels;
    bmp565_read_fn read; /* read mode: the storage, with where each file starts */
    void* context;
    uint32_t table_start, pixels_start;
    uint32_t table_size, pixels_size; /* bytes of each file */
    uint32_t count;                   /* pictures */
    uint32_t used;                    /* pixel bytes the entries take */
    uint32_t bad_entry;               /* the entry a check failed at */
    int read_error;                   /* what the read function returned when it failed */
    int stop_value;                   /* what a callback returned when it stopped a stream */
} bmp565_pair;

/* Opens and checks a pair in memory (flash or RAM). Returns BMP565_OK,
 * BMP565_OK_MORE_DATA, BMP565_OK_EMPTY, or the error of the first check that
 * fails. */
int bmp565_open_mapped(bmp565_pair* pair, const void* table, uint32_t table_size, const void* pixels,
                       uint32_t pixels_size);

/* Opens and checks a pair behind a read function: TABLE.BIN is the
 * `table_size` bytes at `table_start`, BMPDATA.BIN the `pixels_size` bytes
 * at `pixels_start`. Each file must end at or before position 0xFFFFFFFF. */
int bmp565_open_read(bmp565_pair* pair, bmp565_read_fn read, void* context, uint32_t table_start, uint32_t table_size,
                     uint32_t pixels_start, uint32_t pixels_size);

typedef struct bmp565_picture {
    uint16_t width, height;
    uint32_t offset;       /* of its first pixel in BMPDATA.BIN */
    const uint8_t* pixels; /* memory-mapped: its first pixel; NULL in read mode */
} bmp565_picture;

/* Looks up picture `index` of an opened pair, and checks its entry again:
 * BMP565_ERR_CHANGED when it no longer lies inside the pixel data open
 * accepted. */
int bmp565_picture_at(bmp565_pair* pair, uint32_t index, bmp565_picture* picture);

enum bmp565_order {
    BMP565_ORDER_STORED = 0, /* as in BMPDATA.BIN: high byte first */
    BMP565_ORDER_NATIVE = 1  /* a uint16_t in the machine's own byte order */
};

/* A framebuffer of 16-bit pixels: row r starts at pixels + r * stride. */
typedef struct bmp565_framebuffer {
    uint16_t* pixels;
    uint16_t width, height;
    uint32_t stride; /* pixels from one row's start to the next, at least width */
    int order;       /* enum bmp565_order */
} bmp565_framebuffer;

/* A rectangle; a width or height of 0 or less holds nothing. */
typedef struct bmp565_rect {
    int32_t x, y, width, height;
} bmp565_rect;

/* Draws picture `index` with its top left pixel at (x, y) of the
 * framebuffer; what falls outside the framebuffer, or outside `clip` when
 * it is not NULL, is left out. In read mode the rows are read straight into
 * the framebuffer. */
int bmp565_draw(bmp565_pair* pair, uint32_t index, const bmp565_framebuffer* framebuffer, int32_t x, int32_t y,
                const bmp565_rect* clip);

/* As bmp565_draw, but the picture's pixels equal to `key` (an RGB565 value,
 * 0xF81F for magenta say) leave the framebuffer's pixel as it is: a sprite
 * over a background. Memory-mapped, `scratch` may be NULL; in read mode the
 * rows are read through it (a piece of whole pixels at a time), so it must
 * hold one pixel, 2 bytes. */
int bmp565_draw_keyed(bmp565_pair* pair, uint32_t index, const bmp565_framebuffer* framebuffer, int32_t x, int32_t y,
                      const bmp565_rect* clip, uint16_t key, void* scratch, uint32_t scratch_size);

/* The part of picture `index` at (x, y) that lies inside `area` (a
 * display's bounds, say): its position in the same coordinates as x, y and
 * the area (where its top left pixel goes, not an offset from the area's
 * corner), and its size. That is the window to set on a display controller
 * before bmp565_stream. When nothing is visible its width and height are 0
 * and its position is the area's top left corner. */
int bmp565_visible(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area,
                   bmp565_rect* visible);

/* Receives `length` bytes (whole pixels, high byte first) of the visible
 * part. Returns 0 to go on; anything else stops the stream. */
typedef int (*bmp565_row_fn)(void* context, const uint8_t* bytes, uint32_t length);

/* Hands the visible part (as bmp565_visible gives it) to `row`, top row
 * first, left to right. Memory-mapped, each row is handed on from the
 * pixel data itself and `scratch` may be NULL. In read mode each row is read
 * into `scratch`; a buffer smaller than a row hands the row on in pieces of
 * whole pixels. When the callback stops the stream, returns BMP565_STOPPED
 * with the callback's value in pair->stop_value. */
int bmp565_stream(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area, void* scratch,
                  uint32_t scratch_size, bmp565_row_fn row, void* context);

/* Receives one run of opaque pixels (none equal to the key) of the visible
 * part: `length` bytes (whole pixels, high byte first) that go at `row`,
 * from `column` rightwards, in the area's coordinates (those of x and y).
 * Returns 0 to go on; anything else stops the stream. */
typedef int (*bmp565_run_fn)(void* context, int32_t row, int32_t column, const uint8_t* bytes, uint32_t length);

/* Hands the opaque runs of the visible part to `run`, top row first, left to
 * right: for a display without a framebuffer, which sets a window per run
 * and leaves the keyed pixels as the display shows them. Memory-mapped,
 * every run is as long as it can be and `scratch` may be NULL; in read mode
 * the rows are read through `scratch`, and a run is handed on in two where a
 * piece of the row ends. Stops as bmp565_stream does. */
int bmp565_stream_runs(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area, uint16_t key,
                       void* scratch, uint32_t scratch_size, bmp565_run_fn run, void* context);

/* CRC-32 (reflected polynomial 0xEDB88320, as zlib and `crc32` compute it).
 * Start with crc = 0; pass the result back in to continue over more bytes. */
uint32_t bmp565_crc32(uint32_t crc, const void* bytes, uint32_t length);

enum bmp565_file { BMP565_TABLE_FILE = 0, BMP565_PIXELS_FILE = 1 };

/* CRC-32 of the whole of one file of the pair (the sizes it was opened
 * with), whether or not its checks passed: compare it with what
 * bmp565-inspect prints. In read mode the file is read through `scratch`. */
int bmp565_file_crc32(bmp565_pair* pair, int file, void* scratch, uint32_t scratch_size, uint32_t* crc);

/* What a generated header (bmp565-inspect --header) says of the pair the
 * firmware was built with: PREFIX_PACK_ID initialises one, in this order. */
typedef struct bmp565_pack_id {
    uint32_t count, table_size, table_crc32, pixels_size, pixels_crc32;
} bmp565_pack_id;

/* Compares the opened pair with `expected`: BMP565_OK when its count, both
 * sizes and both CRC-32s are equal, BMP565_ERR_MISMATCH when one is not. The
 * CRC-32s are computed as bmp565_file_crc32 does (in read mode through
 * `scratch`), only when the sizes and the count agree. */
int bmp565_check_pack(bmp565_pair* pair, const bmp565_pack_id* expected, void* scratch, uint32_t scratch_size);

#ifdef __cplusplus
}
#endif

#endif
