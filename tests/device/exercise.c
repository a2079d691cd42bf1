/* The target tests' operations; see exercise.h. What is printed does not
 * depend on the machine: a framebuffer in native order is taken as its pixel
 * values, high byte first, one as stored as its bytes in memory, and the
 * framebuffer is cleared to pixels whose two bytes are equal. */
#include "exercise.h"

#include <stdio.h>
#include <string.h>

#include "bmp565_device.h"

/* Runs the same list of picture operations twice, first over memory-mapped files and then through
   a read callback, and prints statuses and CRC-32 values as it goes. A draw takes one path
   throughout: the framebuffer is filled with a fixed pattern, the picture is drawn, and the whole
   buffer is folded into a CRC that is printed beside the status. Streamed rows and runs go to
   callbacks that build up a CRC in the same way. Statuses are judged here and counted as failures,
   while the CRCs are only printed, for comparison with another run's output. */
#define KEY 0xF81Fu /* magenta, in the example's colour bars */

/* The context handed to read_flash. One view serves the whole exercise, so reads stays 0 until the
   second pass opens the pair with the callback. */
typedef struct flash_view {
    exercise_copy_fn copy;
    uint32_t reads;
} flash_view;

/* The library's read callback: it passes the position on unchanged, so positions count from the
   start of the block, not of a file. The 0 returned means success. */
static int read_flash(void* context, uint32_t position, void* into, uint32_t length)
{
    flash_view* view = (flash_view*)context;
    view->copy(into, position, length);
    ++view->reads;
    return 0;
}

/* What the stream callbacks add up. It must start zeroed, and each pass over the modes has its
   own. */
typedef struct streamed {
    uint32_t crc, bytes, calls, places;
} streamed;

/* Chains the CRC from call to call, so it depends on the bytes and their order but not on how a
   row was cut into pieces; calls does depend on that. */
static int take_row(void* context, const uint8_t* bytes, uint32_t length)
{
    streamed* s = (streamed*)context;
    s->crc = bmp565_crc32(s->crc, bytes, length);
    s->bytes += length;
    ++s->calls;
    return 0;
}

/* Folds each run's place into a hash that depends on order, then counts its bytes as take_row
   does. From 0, a run at row 2, column 5 gives 2005, and a next one at row 2, column 9 gives 2005
   * 31 + 2009 = 64164. The unsigned casts let it wrap without overflow. */
static int take_run(void* context, int32_t row, int32_t column, const uint8_t* bytes, uint32_t length)
{
    streamed* s = (streamed*)context;
    s->places = s->places * 31u + (uint32_t)row * 1000u + (uint32_t)column;
    return take_row(context, bytes, length);
}

/* Multiplying by 0x101 repeats a value below 256 in both bytes: pixel 0 becomes 0x5A5A, pixel 1
   (151 + 90 = 241) 0xF1F1. The factor 151 is odd, so 256 pixels in a row all differ and a
   misplaced write shows up in the CRC. */
static void clear(uint16_t* framebuffer)
{
    uint32_t i;
    for (i = 0; i < EXERCISE_STRIDE * EXERCISE_HEIGHT; ++i)
        framebuffer[i] = (uint16_t)((i * 151u + 0x5Au) % 256u * 0x101u);
}

/* Covers the whole stride, so a write into the gap after a row changes the result too. Native
   pixel 0xF81F is fed as F8, 1F on a machine of either byte order. */
static uint32_t framebuffer_crc(const uint16_t* framebuffer, int order)
{
    uint32_t i, crc = 0;
    uint8_t bytes[2];
    for (i = 0; i < EXERCISE_STRIDE * EXERCISE_HEIGHT; ++i) {
        if (order == BMP565_ORDER_NATIVE) {
            bytes[0] = (uint8_t)(framebuffer[i] >> 8);
            bytes[1] = (uint8_t)(framebuffer[i] & 0xFFu);
        } else {
            memcpy(bytes, framebuffer + i, 2);
        }
        crc = bmp565_crc32(crc, bytes, 2);
    }
    return crc;
}

/* Returns 1 for an unexpected status and 0 otherwise, so callers add it straight to their failure
   count. */
static int report(const char* what, int status, int expected, uint32_t crc)
{
    printf("%s: %d %s, crc %08lx\n", what, status, bmp565_status_text(status), (unsigned long)crc);
    return status != expected;
}

int exercise(const uint8_t* mapped, exercise_copy_fn copy, uint32_t table_size, uint32_t pixels_size,
             uint16_t* framebuffer)
{
    /* With the default size these are 0,0, then 25,18 and -33,100. The cast to a signed type comes
       before the minus because the size macros are unsigned, and negating them would wrap to a
       huge value. */
    static const int32_t positions[][2] = {
        {0, 0}, {EXERCISE_WIDTH / 8, EXERCISE_HEIGHT / 8}, {-(int32_t)EXERCISE_WIDTH / 6, EXERCISE_HEIGHT * 2 / 3}};
    /* Indexed by the same 0 and 1 that are stored in fb.order, so the names must keep the order of
       the library's constants. */
    static const char* const order_names[] = {"stored", "native"};
    static uint8_t scratch[50]; /* smaller than a row of every example picture */
    const bmp565_rect clip = {EXERCISE_WIDTH / 5, EXERCISE_HEIGHT / 5, EXERCISE_WIDTH / 2, EXERCISE_HEIGHT * 2 / 5};
    const bmp565_rect screen = {0, 0, EXERCISE_WIDTH, EXERCISE_HEIGHT};
    const int32_t stream_x = EXERCISE_WIDTH * 3 / 4, stream_y = EXERCISE_HEIGHT * 2 / 3;
    const uint32_t pixels_at = EXERCISE_PIXELS_AT(table_size);
    flash_view view;
    bmp565_framebuffer fb;
    /* sprintf does not check the length. The stream line is the longest, with 51 fixed characters
       and eight numbers, at most 137 characters for 32-bit values. */
    char what[160];
    int failures = 0, mode;

    fb.pixels = framebuffer;
    fb.width = EXERCISE_WIDTH;
    fb.height = EXERCISE_HEIGHT;
    fb.stride = EXERCISE_STRIDE;
    view.copy = copy;
    view.reads = 0;

    for (mode = 0; mode < 2; ++mode) {
        const char* mode_name = mode == 0 ? "mapped" : "read";
        bmp565_pair pair;
        bmp565_pack_id id;
        uint32_t index, p, table_crc = 0, pixels_crc = 0;
        int status, order;
        streamed s = {0, 0, 0, 0}, runs = {0, 0, 0, 0};
        bmp565_rect visible;

        status =
            mode == 0
                ? bmp565_open_mapped(&pair, mapped + EXERCISE_TABLE_AT, table_size, mapped + pixels_at, pixels_size)
                : bmp565_open_read(&pair, read_flash, &view, EXERCISE_TABLE_AT, table_size, pixels_at, pixels_size);
        printf("%s: open: %d %s, %lu pictures, %lu pixel bytes\n", mode_name, status, bmp565_status_text(status),
               (unsigned long)pair.count, (unsigned long)pair.used);
        /* Opening and the file CRCs fail only on a negative status, while report asks for one
           exact value. */
        failures += status < 0;

        status = bmp565_file_crc32(&pair, BMP565_TABLE_FILE, scratch, sizeof scratch, &table_crc);
        failures += status < 0;
        status = bmp565_file_crc32(&pair, BMP565_PIXELS_FILE, scratch, sizeof scratch, &pixels_crc);
        failures += status < 0;
        printf("%s: crc-32 table %08lx, pixel data %08lx\n", mode_name, (unsigned long)table_crc,
               (unsigned long)pixels_crc);

        /* The pack check against what a generated header would say, then
         * against a pack with a picture more. */
        id.count = pair.count;
        id.table_size = table_size;
        id.table_crc32 = table_crc;
        id.pixels_size = pixels_size;
        id.pixels_crc32 = pixels_crc;
        sprintf(what, "%s: pack check", mode_name);
        failures += report(what, bmp565_check_pack(&pair, &id, scratch, sizeof scratch), BMP565_OK, 0);
        /* Everything else in id still matches, so a mismatch can come only from the count. */
        ++id.count;
        sprintf(what, "%s: pack check, a picture more", mode_name);
        failures += report(what, bmp565_check_pack(&pair, &id, scratch, sizeof scratch), BMP565_ERR_MISMATCH, 0);

        for (index = 0; index < pair.count; ++index) {
            for (p = 0; p < sizeof positions / sizeof positions[0]; ++p) {
                for (order = 0; order < 2; ++order) {
                    fb.order = order;
                    /* Refilled before each draw, so a CRC shows that draw alone and nothing left
                       from the one before. */
                    clear(framebuffer);
                    status = bmp565_draw(&pair, index, &fb, positions[p][0], positions[p][1], NULL);
                    sprintf(what, "%s: draw %lu at %ld,%ld %s", mode_name, (unsigned long)index, (long)positions[p][0],
                            (long)positions[p][1], order_names[order]);
                    failures += report(what, status, BMP565_OK, framebuffer_crc(framebuffer, order));
                }
            }
            fb.order = BMP565_ORDER_NATIVE;
            clear(framebuffer);
            /* By default the picture goes to 10,5 and the clip starts at 40,30, so drawing begins
               at the picture's column 30 and row 25. */
            status = bmp565_draw(&pair, index, &fb, EXERCISE_WIDTH / 20, EXERCISE_HEIGHT / 30, &clip);
            sprintf(what, "%s: draw %lu at %ld,%ld native, clipped", mode_name, (unsigned long)index,
                    (long)(EXERCISE_WIDTH / 20), (long)(EXERCISE_HEIGHT / 30));
            failures += report(what, status, BMP565_OK, framebuffer_crc(framebuffer, fb.order));
            for (order = 0; order < 2; ++order) {
                fb.order = order;
                clear(framebuffer);
                status = bmp565_draw_keyed(&pair, index, &fb, positions[1][0], positions[1][1], &clip, KEY, scratch,
                                           sizeof scratch);
                sprintf(what, "%s: keyed draw %lu %s, clipped", mode_name, (unsigned long)index, order_names[order]);
                failures += report(what, status, BMP565_OK, framebuffer_crc(framebuffer, order));
            }
        }

        /* Picture 1 hanging over the right and bottom edges of the screen;
         * picture 0's opaque runs (the colour bars less magenta). */
        status = bmp565_visible(&pair, 1, stream_x, stream_y, &screen, &visible);
        failures += status < 0;
        status = bmp565_stream(&pair, 1, stream_x, stream_y, &screen, scratch, sizeof scratch, take_row, &s);
        sprintf(what, "%s: stream 1 at %ld,%ld, window %ld,%ld %ldx%ld, %lu bytes in %lu calls", mode_name,
                (long)stream_x, (long)stream_y, (long)visible.x, (long)visible.y, (long)visible.width,
                (long)visible.height, (unsigned long)s.bytes, (unsigned long)s.calls);
        failures += report(what, status, BMP565_OK, s.crc);
        /* At x = -3 the picture's first three columns lie off the screen, so its runs start part
           of the way into each row. */
        status = bmp565_stream_runs(&pair, 0, -3, 1, &screen, KEY, scratch, sizeof scratch, take_run, &runs);
        sprintf(what, "%s: runs of 0 at -3,1, %lu bytes in %lu runs, places %08lx", mode_name,
                (unsigned long)runs.bytes, (unsigned long)runs.calls, (unsigned long)runs.places);
        failures += report(what, status, BMP565_OK, runs.crc);
    }
    /* Only whether the callback ran is printed, so the output does not depend on the number of
       reads. */
    printf("read function called: %s\n", view.reads > 0 ? "yes" : "no");
    printf("failures: %d\n", failures);
    return failures;
}
