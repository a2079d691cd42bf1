/* bmp565 device library; the formats are drawn in bmp565_device.h.
 *
 * Limits: widths and heights are 16-bit, so a picture's 2 x width x height
 * bytes need 33 bits; the checks compare width x height (at most 32 bits)
 * with half the room left instead, and every offset that passes lies inside
 * the pixel data, whose size is 32-bit. Positions and rectangles are 32-bit
 * signed; their sums are formed in 64 bits, so no placement overflows.
 * Where int is 16 bits, a byte or a uint16_t shifted left is first made
 * unsigned or 32-bit, so that no shift reaches a sign bit. */
#include "bmp565_device.h"

#include <string.h>

#define ENTRY_SIZE 16u

/* Where the compiler may make no unaligned load (a Cortex-M0, or a Cortex-M3,
 * M4 or M7 built with -mno-unaligned-access because it traps them), the C
 * library's memcpy may still make them: newlib's, built for the core, does
 * for a source at an odd address. There the library copies from the pair
 * byte by byte, through volatile reads that no compiler turns back into a
 * memcpy call. Elsewhere memcpy is the fastest copy there is. */
#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
#define BYTE_BY_BYTE 1
#else
#define BYTE_BY_BYTE 0
#endif

static void copy_from_pair(void* into, const uint8_t* from, uint32_t length)
{
#if BYTE_BY_BYTE
    const volatile uint8_t* f = from;
    uint8_t* t = (uint8_t*)into;
    while (length-- > 0) *t++ = *f++;
#else
    /* A size_t narrower than 32 bits (AVR) spans the whole memory: a file
     * in it is shorter. */
    memcpy(into, from, (size_t)length);
#endif
}

/* Through a volatile pointer, each byte is a load of its own: a compiler
 * may not merge them into one wider load, which at an odd address faults
 * where unaligned access traps. The table is read 16 bytes a look-up, so
 * the cost is nil. */
static uint32_t get_u16le(const uint8_t* bytes)
{
    const volatile uint8_t* b = bytes;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8;
}

static uint32_t get_u32le(const uint8_t* bytes)
{
    return get_u16le(bytes) | get_u16le(bytes + 2) << 16;
}

/* Bytes [position, position + length) of one file of the pair. */
static int fetch(bmp565_pair* pair, int file, uint32_t position, void* into, uint32_t length)
{
    int error;
    if (pair->read == NULL) {
        copy_from_pair(into, (file == BMP565_TABLE_FILE ? pair->table : pair->pixels) + position, length);
        return BMP565_OK;
    }
    error = pair->read(pair->context, (file == BMP565_TABLE_FILE ? pair->table_start : pair->pixels_start) + position,
                       into, length);
    if (error == 0) return BMP565_OK;
    pair->read_error = error; /* a positive value is a failure too */
    return BMP565_ERR_READ;
}

static int check(bmp565_pair* pair)
{
    uint8_t entry[ENTRY_SIZE];
    uint32_t size = pair->table_size, position, length, k, i, offset, area, expected = 0;
    int status;

    if (size == 0) return BMP565_OK_EMPTY;
    /* Erased flash reads as 0xFF throughout; any other byte ends the scan. */
    for (position = 0; position < size; position += length) {
        length = size - position < ENTRY_SIZE ? size - position : ENTRY_SIZE;
        if ((status = fetch(pair, BMP565_TABLE_FILE, position, entry, length)) != BMP565_OK) return status;
        for (i = 0; i < length && entry[i] == 0xFF; ++i) continue;
        if (i < length) break;
    }
    if (position >= size) return BMP565_ERR_ERASED;
    if (size < ENTRY_SIZE) return BMP565_ERR_TABLE_SHORT;
    if (size % ENTRY_SIZE != 0) return BMP565_ERR_TABLE_SIZE;

    for (k = 0; k < size / ENTRY_SIZE; ++k) {
        pair->bad_entry = k;
        if ((status = fetch(pair, BMP565_TABLE_FILE, k * ENTRY_SIZE, entry, ENTRY_SIZE)) != BMP565_OK) return status;
        if (get_u16le(entry) != k) return BMP565_ERR_INDEX;
        for (i = 10; i < ENTRY_SIZE; ++i)
            if (entry[i] != 0) return BMP565_ERR_RESERVED;
        offset = get_u32le(entry + 6);
        if (offset > expected) return BMP565_ERR_OFFSET_GAP;
        if (offset < expected) return BMP565_ERR_OFFSET_OVERLAP;
        /* expected <= pixels_size holds for every entry checked so far. */
        area = get_u16le(entry + 2) * get_u16le(entry + 4);
        if (area > (pair->pixels_size - expected) / 2) return BMP565_ERR_PAST_DATA;
        expected += 2 * area;
    }
    pair->bad_entry = 0;
    pair->count = size / ENTRY_SIZE;
    pair->used = expected;
    return expected < pair->pixels_size ? BMP565_OK_MORE_DATA : BMP565_OK;
}

int bmp565_open_mapped(bmp565_pair* pair, const void* table, uint32_t table_size, const void* pixels,
                       uint32_t pixels_size)
{
    if (pair == NULL) return BMP565_ERR_ARGUMENT;
    memset(pair, 0, sizeof *pair);
    if ((table == NULL && table_size != 0) || (pixels == NULL && pixels_size != 0)) return BMP565_ERR_ARGUMENT;
    pair->table = (const uint8_t*)table;
    pair->pixels = (const uint8_t*)pixels;
    pair->table_size = table_size;
    pair->pixels_size = pixels_size;
    return check(pair);
}

int bmp565_open_read(bmp565_pair* pair, bmp565_read_fn read, void* context, uint32_t table_start, uint32_t table_size,
                     uint32_t pixels_start, uint32_t pixels_size)
{
    if (pair == NULL) return BMP565_ERR_ARGUMENT;
    memset(pair, 0, sizeof *pair);
    /* Every position handed to the read function must fit in 32 bits: a
     * file's last byte may be at 0xFFFFFFFF, not past it. */
    if (read == NULL || (table_size != 0 && table_size - 1 > UINT32_MAX - table_start) ||
        (pixels_size != 0 && pixels_size - 1 > UINT32_MAX - pixels_start))
        return BMP565_ERR_ARGUMENT;
    pair->read = read;
    pair->context = context;
    pair->table_start = table_start;
    pair->table_size = table_size;
    pair->pixels_start = pixels_start;
    pair->pixels_size = pixels_size;
    return check(pair);
}

int bmp565_picture_at(bmp565_pair* pair, uint32_t index, bmp565_picture* picture)
{
    uint8_t entry[ENTRY_SIZE];
    uint32_t width, height, offset;
    int status;
    if (pair == NULL || picture == NULL) return BMP565_ERR_ARGUMENT;
    if (index >= pair->count) return BMP565_ERR_NO_PICTURE;
    if ((status = fetch(pair, BMP565_TABLE_FILE, index * ENTRY_SIZE, entry, ENTRY_SIZE)) != BMP565_OK) return status;
    width = get_u16le(entry + 2);
    height = get_u16le(entry + 4);
    offset = get_u32le(entry + 6);
    /* The storage may have changed since open: every draw, stream and
     * position below rests on this entry lying inside what open accepted. */
    if (offset > pair->used || width * height > (pair->used - offset) / 2) return BMP565_ERR_CHANGED;
    picture->width = (uint16_t)width;
    picture->height = (uint16_t)height;
    picture->offset = offset;
    picture->pixels = pair->read == NULL && pair->pixels != NULL ? pair->pixels + picture->offset : NULL;
    return BMP565_OK;
}

/* [position, position + length) within [low, low + room): the first
 * position inside, how many pixels before it are left out, and the count
 * inside (0 when none is, or either length is 0 or less). */
static uint32_t span(int32_t position, int32_t length, int32_t low, int32_t room, int32_t* first, uint32_t* skip)
{
    int64_t begin = position, end = (int64_t)position + length, high = (int64_t)low + room;
    if (begin < low) begin = low;
    if (end > high) end = high;
    *first = (int32_t)begin;
    *skip = (uint32_t)(begin - position);
    return end > begin ? (uint32_t)(end - begin) : 0;
}

/* The visible part of a picture at (x, y) in an area: where it goes, where
 * it starts in the picture, and its size (both 0, or both positive). */
typedef struct window {
    int32_t x, y;
    uint32_t skip_x, skip_y, width, height;
} window;

static void place(const bmp565_picture* picture, int32_t x, int32_t y, int32_t area_x, int32_t area_y,
                  int32_t area_width, int32_t area_height, window* w)
{
    w->width = span(x, picture->width, area_x, area_width, &w->x, &w->skip_x);
    w->height = span(y, picture->height, area_y, area_height, &w->y, &w->skip_y);
    if (w->width == 0 || w->height == 0) w->width = w->height = 0;
}

/* Byte of the pixel data where row r of the window starts. */
static uint32_t row_start(const bmp565_picture* picture, const window* w, uint32_t r)
{
    return picture->offset + 2 * ((w->skip_y + r) * picture->width + w->skip_x);
}

static int little_endian(void)
{
    const uint16_t one = 1;
    return *(const uint8_t*)&one == 1;
}

/* A pixel's two bytes as they lie, as a uint16_t: copied where memcpy is
 * sound (GCC then runs the pixel loops on vectors, twice as fast as with the
 * bytes put together), put together where it may not be. */
static uint16_t laid_out(const uint8_t* bytes)
{
#if BYTE_BY_BYTE
    return (uint16_t)(little_endian() ? (unsigned)bytes[0] | (unsigned)bytes[1] << 8
                                      : (unsigned)bytes[0] << 8 | (unsigned)bytes[1]);
#else
    uint16_t v;
    memcpy(&v, bytes, 2);
    return v;
#endif
}

/* A stored pixel's two bytes as an RGB565 value. */
#define STORED_PIXEL(bytes, i) ((uint16_t)((unsigned)(bytes)[2 * (i)] << 8 | (bytes)[2 * (i) + 1]))

/* The framebuffer is never the pixel data: restrict lets the loop run on
 * vectors. The index is a size_t: with a 32-bit one, 2 * i could wrap on a
 * 64-bit machine, and GCC then leaves the loop scalar (six times slower). */
static void to_native(uint16_t* restrict out, const uint8_t* restrict stored, uint32_t count)
{
    size_t i;
    if (!little_endian()) {
        for (i = 0; i < count; ++i) out[i] = STORED_PIXEL(stored, i);
        return;
    }
    /* Each pixel's bytes as they lie, then swapped. */
    for (i = 0; i < count; ++i) {
        const uint16_t v = laid_out(stored + 2 * i);
        out[i] = (uint16_t)((unsigned)v << 8 | (unsigned)v >> 8);
    }
}

/* Pixels read as stored into a row, made native where they stand: a swap
 * on a little-endian machine (a test the compiler folds), nothing on a
 * big-endian one. */
static void to_native_in_place(uint16_t* row, uint32_t count)
{
    uint32_t i;
    if (!little_endian()) return;
    for (i = 0; i < count; ++i) row[i] = (uint16_t)((unsigned)row[i] << 8 | (unsigned)row[i] >> 8);
}

/* The pixels that are not the key, into a framebuffer row in its order. The
 * store is unconditional (the old value where the key is), so that the loop
 * runs on vectors as a select; Clang does so only with the old value read
 * before the comparison (five times faster). */
static void keyed_row(uint16_t* restrict out, const uint8_t* restrict stored, uint32_t count, uint16_t key, int native)
{
    size_t i;
    if (!little_endian()) {
        for (i = 0; i < count; ++i) {
            const uint16_t v = STORED_PIXEL(stored, i), was = out[i];
            out[i] = v == key ? was : v;
        }
    } else if (native) {
        const uint16_t stored_key = (uint16_t)((unsigned)key << 8 | (unsigned)key >> 8);
        for (i = 0; i < count; ++i) {
            const uint16_t v = laid_out(stored + 2 * i), was = out[i];
            out[i] = v == stored_key ? was : (uint16_t)((unsigned)v << 8 | (unsigned)v >> 8);
        }
    } else {
        /* As stored on a little-endian machine: each pixel's bytes as they
         * lie, against the key's bytes swapped (no swap per pixel). */
        const uint16_t stored_key = (uint16_t)((unsigned)key << 8 | (unsigned)key >> 8);
        for (i = 0; i < count; ++i) {
            const uint16_t v = laid_out(stored + 2 * i), was = out[i];
            out[i] = v == stored_key ? was : v;
        }
    }
}

/* Checks a framebuffer, looks the picture up and places it in the
 * framebuffer, clipped. */
static int place_in_framebuffer(bmp565_pair* pair, uint32_t index, const bmp565_framebuffer* framebuffer, int32_t x,
                                int32_t y, const bmp565_rect* clip, bmp565_picture* picture, window* w)
{
    int32_t area_x = 0, area_y = 0, area_width, area_height;
    uint32_t skip;
    int status;
    if (framebuffer == NULL || framebuffer->pixels == NULL || framebuffer->stride < framebuffer->width ||
        (framebuffer->order != BMP565_ORDER_STORED && framebuffer->order != BMP565_ORDER_NATIVE))
        return BMP565_ERR_ARGUMENT;
    if ((status = bmp565_picture_at(pair, index, picture)) != BMP565_OK) return status;
    area_width = framebuffer->width;
    area_height = framebuffer->height;
    if (clip != NULL) {
        area_width = (int32_t)span(clip->x, clip->width, 0, area_width, &area_x, &skip);
        area_height = (int32_t)span(clip->y, clip->height, 0, area_height, &area_y, &skip);
    }
    place(picture, x, y, area_x, area_y, area_width, area_height, w);
    return BMP565_OK;
}

static uint16_t* framebuffer_row(const bmp565_framebuffer* framebuffer, const window* w, uint32_t r)
{
    return framebuffer->pixels + (size_t)((uint32_t)w->y + r) * framebuffer->stride + w->x;
}

int bmp565_draw(bmp565_pair* pair, uint32_t index, const bmp565_framebuffer* framebuffer, int32_t x, int32_t y,
                const bmp565_rect* clip)
{
    bmp565_picture picture;
    window w;
    uint32_t r;
    int status;

    if ((status = place_in_framebuffer(pair, index, framebuffer, x, y, clip, &picture, &w)) != BMP565_OK) return status;
    for (r = 0; r < w.height; ++r) {
        uint16_t* out = framebuffer_row(framebuffer, &w, r);
        const uint32_t at = row_start(&picture, &w, r);
        if (pair->read == NULL) {
            if (framebuffer->order == BMP565_ORDER_NATIVE)
                to_native(out, pair->pixels + at, w.width);
            else
                copy_from_pair(out, pair->pixels + at, 2 * w.width);
        } else {
            /* Read straight into the row; native order is made in place. */
            if ((status = fetch(pair, BMP565_PIXELS_FILE, at, out, 2 * w.width)) != BMP565_OK) return status;
            if (framebuffer->order == BMP565_ORDER_NATIVE) to_native_in_place(out, w.width);
        }
    }
    return BMP565_OK;
}

/* The pixels of a row handed on at a time: the row, or in read mode as many
 * as the scratch buffer holds. */
static int piece_pixels(const bmp565_pair* pair, uint32_t width, const void* scratch, uint32_t scratch_size,
                        uint32_t* piece)
{
    *piece = width;
    if (pair->read != NULL && width != 0) {
        if (scratch == NULL || scratch_size < 2) return BMP565_ERR_SCRATCH;
        if (*piece > scratch_size / 2) *piece = scratch_size / 2;
    }
    return BMP565_OK;
}

/* The `count` pixels at `position` of the pixel data: where they lie, or in
 * read mode read into `scratch`. */
static int piece_at(bmp565_pair* pair, uint32_t position, uint32_t count, void* scratch, const uint8_t** bytes)
{
    int status;
    if (pair->read == NULL) {
        *bytes = pair->pixels + position;
        return BMP565_OK;
    }
    if ((status = fetch(pair, BMP565_PIXELS_FILE, position, scratch, 2 * count)) != BMP565_OK) return status;
    *bytes = (const uint8_t*)scratch;
    return BMP565_OK;
}

int bmp565_draw_keyed(bmp565_pair* pair, uint32_t index, const bmp565_framebuffer* framebuffer, int32_t x, int32_t y,
                      const bmp565_rect* clip, uint16_t key, void* scratch, uint32_t scratch_size)
{
    bmp565_picture picture;
    window w;
    uint32_t r, done, count, piece;
    int status;

    if ((status = place_in_framebuffer(pair, index, framebuffer, x, y, clip, &picture, &w)) != BMP565_OK) return status;
    if ((status = piece_pixels(pair, w.width, scratch, scratch_size, &piece)) != BMP565_OK) return status;
    for (r = 0; r < w.height; ++r) {
        uint16_t* out = framebuffer_row(framebuffer, &w, r);
        const uint32_t at = row_start(&picture, &w, r);
        for (done = 0; done < w.width; done += count) {
            const uint8_t* bytes;
            count = w.width - done < piece ? w.width - done : piece;
            if ((status = piece_at(pair, at + 2 * done, count, scratch, &bytes)) != BMP565_OK) return status;
            keyed_row(out + done, bytes, count, key, framebuffer->order == BMP565_ORDER_NATIVE);
        }
    }
    return BMP565_OK;
}

int bmp565_visible(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area,
                   bmp565_rect* visible)
{
    bmp565_picture picture;
    window w;
    int status;
    if (area == NULL || visible == NULL) return BMP565_ERR_ARGUMENT;
    if ((status = bmp565_picture_at(pair, index, &picture)) != BMP565_OK) return status;
    place(&picture, x, y, area->x, area->y, area->width, area->height, &w);
    visible->x = w.width != 0 ? w.x : area->x;
    visible->y = w.width != 0 ? w.y : area->y;
    visible->width = (int32_t)w.width;
    visible->height = (int32_t)w.height;
    return BMP565_OK;
}

int bmp565_stream(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area, void* scratch,
                  uint32_t scratch_size, bmp565_row_fn row, void* context)
{
    bmp565_picture picture;
    window w;
    uint32_t r, done, count, piece;
    int status;

    if (area == NULL || row == NULL) return BMP565_ERR_ARGUMENT;
    if ((status = bmp565_picture_at(pair, index, &picture)) != BMP565_OK) return status;
    place(&picture, x, y, area->x, area->y, area->width, area->height, &w);
    if ((status = piece_pixels(pair, w.width, scratch, scratch_size, &piece)) != BMP565_OK) return status;

    for (r = 0; r < w.height; ++r) {
        const uint32_t at = row_start(&picture, &w, r);
        for (done = 0; done < w.width; done += count) {
            const uint8_t* bytes;
            count = w.width - done < piece ? w.width - done : piece;
            if ((status = piece_at(pair, at + 2 * done, count, scratch, &bytes)) != BMP565_OK) return status;
            /* The callback's value is kept apart from the statuses: any
             * value it returns, 1 or -1 too, is a stop. */
            if ((status = row(context, bytes, 2 * count)) != 0) {
                pair->stop_value = status;
                return BMP565_STOPPED;
            }
        }
    }
    return BMP565_OK;
}

/* The run stream rides on bmp565_stream: its pieces come in order, whole
 * pixels, never across a row's end, so a count of the bytes handed on so far
 * gives each piece's row and column in the visible part. */
typedef struct runs_in_rows {
    bmp565_run_fn run;
    void* context;
    bmp565_rect visible;
    uint32_t done; /* pixels of the visible part handed on so far */
    uint8_t key_high, key_low;
} runs_in_rows;

static int hand_on_runs(void* context, const uint8_t* bytes, uint32_t length)
{
    runs_in_rows* runs = (runs_in_rows*)context;
    const uint32_t width = (uint32_t)runs->visible.width, height = (uint32_t)runs->visible.height;
    uint32_t count = length / 2, i = 0, first;
    int32_t row, column;
    int value;
    /* bmp565_visible and bmp565_stream each look the picture up: if the
     * storage changed between the two, nothing outside the visible part
     * found first is handed on (and a width of 0 divides nothing). */
    if (width == 0 || runs->done / width >= height) return 0;
    if (count > width - runs->done % width) count = width - runs->done % width;
    /* Both below 2^31: the visible part lies inside a rectangle of int32_t. */
    row = runs->visible.y + (int32_t)(runs->done / width);
    column = runs->visible.x + (int32_t)(runs->done % width);
    runs->done += count;
    while (i < count) {
        while (i < count && bytes[2 * i] == runs->key_high && bytes[2 * i + 1] == runs->key_low) ++i;
        for (first = i; i < count && (bytes[2 * i] != runs->key_high || bytes[2 * i + 1] != runs->key_low);) ++i;
        if (i > first &&
            (value = runs->run(runs->context, row, column + (int32_t)first, bytes + 2 * first, 2 * (i - first))) != 0)
            return value;
    }
    return 0;
}

int bmp565_stream_runs(bmp565_pair* pair, uint32_t index, int32_t x, int32_t y, const bmp565_rect* area, uint16_t key,
                       void* scratch, uint32_t scratch_size, bmp565_run_fn run, void* context)
{
    runs_in_rows runs;
    int status;
    if (run == NULL) return BMP565_ERR_ARGUMENT;
    if ((status = bmp565_visible(pair, index, x, y, area, &runs.visible)) != BMP565_OK) return status;
    runs.run = run;
    runs.context = context;
    runs.done = 0;
    runs.key_high = (uint8_t)(key >> 8);
    runs.key_low = (uint8_t)(key & 0xFFu);
    return bmp565_stream(pair, index, x, y, area, scratch, scratch_size, hand_on_runs, &runs);
}

uint32_t bmp565_crc32(uint32_t crc, const void* bytes, uint32_t length)
{
    /* Four bits at a time: a 64-byte table instead of 1 KiB. */
    static const uint32_t nibble[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
                                        0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                        0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    const uint8_t* b = (const uint8_t*)bytes;
    crc = ~crc;
    while (length-- > 0) {
        crc ^= *b++;
        crc = nibble[crc & 15] ^ crc >> 4;
        crc = nibble[crc & 15] ^ crc >> 4;
    }
    return ~crc;
}

int bmp565_file_crc32(bmp565_pair* pair, int file, void* scratch, uint32_t scratch_size, uint32_t* crc)
{
    uint32_t size, position, length, sum = 0;
    int status;
    if (pair == NULL || crc == NULL || (file != BMP565_TABLE_FILE && file != BMP565_PIXELS_FILE))
        return BMP565_ERR_ARGUMENT;
    size = file == BMP565_TABLE_FILE ? pair->table_size : pair->pixels_size;
    if (pair->read == NULL) {
        sum = bmp565_crc32(0, file == BMP565_TABLE_FILE ? pair->table : pair->pixels, size);
    } else {
        if (size != 0 && (scratch == NULL || scratch_size == 0)) return BMP565_ERR_SCRATCH;
        for (position = 0; position < size; position += length) {
            length = size - position < scratch_size ? size - position : scratch_size;
            if ((status = fetch(pair, file, position, scratch, length)) != BMP565_OK) return status;
            sum = bmp565_crc32(sum, scratch, length);
        }
    }
    *crc = sum;
    return BMP565_OK;
}

int bmp565_check_pack(bmp565_pair* pair, const bmp565_pack_id* expected, void* scratch, uint32_t scratch_size)
{
    uint32_t crc;
    int status;
    if (pair == NULL || expected == NULL) return BMP565_ERR_ARGUMENT;
    if (pair->count != expected->count || pair->table_size != expected->table_size ||
        pair->pixels_size != expected->pixels_size)
        return BMP565_ERR_MISMATCH;
    if ((status = bmp565_file_crc32(pair, BMP565_TABLE_FILE, scratch, scratch_size, &crc)) != BMP565_OK) return status;
    if (crc != expected->table_crc32) return BMP565_ERR_MISMATCH;
    if ((status = bmp565_file_crc32(pair, BMP565_PIXELS_FILE, scratch, scratch_size, &crc)) != BMP565_OK) return status;
    return crc == expected->pixels_crc32 ? BMP565_OK : BMP565_ERR_MISMATCH;
}

const char* bmp565_status_text(int status)
{
    switch (status) {
        case BMP565_OK:
            return "ok";
        case BMP565_OK_MORE_DATA:
            return "ok, pixel data longer than the pictures need";
        case BMP565_OK_EMPTY:
            return "ok, no picture";
        case BMP565_STOPPED:
            return "stopped by the callback";
        case BMP565_ERR_READ:
            return "read failed";
        case BMP565_ERR_ERASED:
            return "table is erased flash";
        case BMP565_ERR_TABLE_SHORT:
            return "table shorter than one entry";
        case BMP565_ERR_TABLE_SIZE:
            return "table size not a multiple of 16";
        case BMP565_ERR_INDEX:
            return "entry index is not its position";
        case BMP565_ERR_RESERVED:
            return "reserved bytes not zero";
        case BMP565_ERR_OFFSET_GAP:
            return "data offset leaves a gap";
        case BMP565_ERR_OFFSET_OVERLAP:
            return "data offset overlaps the picture before";
        case BMP565_ERR_PAST_DATA:
            return "picture ends past the pixel data";
        case BMP565_ERR_NO_PICTURE:
            return "no picture with that index";
        case BMP565_ERR_SCRATCH:
            return "scratch buffer too small";
        case BMP565_ERR_ARGUMENT:
            return "invalid argument";
        case BMP565_ERR_CHANGED:
            return "entry outside what open accepted: storage changed";
        case BMP565_ERR_MISMATCH:
            return "not the pair the firmware was built with";
        default:
            return "unknown status";
    }
}
