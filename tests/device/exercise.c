/* The target test's operations; see exercise.h. The framebuffer's CRC is
 * taken over its bytes in memory, so in native order it depends on the
 * machine's byte order: the Cortex-M3 and the hosts that run this test are
 * little-endian. */
#include "exercise.h"

#include <stdio.h>
#include <string.h>

#include "bmp565_device.h"

typedef struct flash_view {
    const uint8_t* flash;
    uint32_t reads;
} flash_view;

static int read_flash(void* context, uint32_t position, void* into, uint32_t length)
{
    flash_view* view = (flash_view*)context;
    memcpy(into, view->flash + position, length);
    ++view->reads;
    return 0;
}

typedef struct streamed {
    uint32_t crc, bytes, calls;
} streamed;

static int take_row(void* context, const uint8_t* bytes, uint32_t length)
{
    streamed* s = (streamed*)context;
    s->crc = bmp565_crc32(s->crc, bytes, length);
    s->bytes += length;
    ++s->calls;
    return 0;
}

static void clear(uint16_t* framebuffer)
{
    uint32_t i;
    for (i = 0; i < EXERCISE_STRIDE * EXERCISE_HEIGHT; ++i) framebuffer[i] = (uint16_t)(0xA5C3u ^ i * 40503u);
}

static uint32_t framebuffer_crc(const uint16_t* framebuffer)
{
    return bmp565_crc32(0, framebuffer, (uint32_t)(sizeof *framebuffer * EXERCISE_STRIDE * EXERCISE_HEIGHT));
}

static int report(const char* what, int status, uint32_t crc)
{
    printf("%s: %d %s, crc %08lx\n", what, status, bmp565_status_text(status), (unsigned long)crc);
    return status < 0;
}

int exercise(const uint8_t* flash, uint32_t table_size, uint32_t pixels_size, uint16_t* framebuffer)
{
    static const int32_t positions[][2] = {{0, 0}, {23, 17}, {-31, 100}};
    static const char* const order_names[] = {"stored", "native"};
    static uint8_t scratch[50]; /* smaller than a row of every example picture */
    const bmp565_rect clip = {40, 30, 100, 60};
    const bmp565_rect screen = {0, 0, EXERCISE_WIDTH, EXERCISE_HEIGHT};
    const uint32_t pixels_at = EXERCISE_PIXELS_AT(table_size);
    flash_view view;
    bmp565_framebuffer fb;
    char what[160];
    int failures = 0, mode;

    fb.pixels = framebuffer;
    fb.width = EXERCISE_WIDTH;
    fb.height = EXERCISE_HEIGHT;
    fb.stride = EXERCISE_STRIDE;
    view.flash = flash;
    view.reads = 0;

    for (mode = 0; mode < 2; ++mode) {
        const char* mode_name = mode == 0 ? "mapped" : "read";
        bmp565_pair pair;
        uint32_t index, p, table_crc = 0, pixels_crc = 0;
        int status, order;
        streamed s = {0, 0, 0};
        bmp565_rect visible;

        status =
            mode == 0
                ? bmp565_open_mapped(&pair, flash + EXERCISE_TABLE_AT, table_size, flash + pixels_at, pixels_size)
                : bmp565_open_read(&pair, read_flash, &view, EXERCISE_TABLE_AT, table_size, pixels_at, pixels_size);
        printf("%s: open: %d %s, %lu pictures, %lu pixel bytes\n", mode_name, status, bmp565_status_text(status),
               (unsigned long)pair.count, (unsigned long)pair.used);
        failures += status < 0;

        status = bmp565_file_crc32(&pair, BMP565_TABLE_FILE, scratch, sizeof scratch, &table_crc);
        failures += status < 0;
        status = bmp565_file_crc32(&pair, BMP565_PIXELS_FILE, scratch, sizeof scratch, &pixels_crc);
        failures += status < 0;
        printf("%s: crc-32 table %08lx, pixel data %08lx\n", mode_name, (unsigned long)table_crc,
               (unsigned long)pixels_crc);

        for (index = 0; index < pair.count; ++index) {
            for (p = 0; p < sizeof positions / sizeof positions[0]; ++p) {
                for (order = 0; order < 2; ++order) {
                    fb.order = order;
                    clear(framebuffer);
                    status = bmp565_draw(&pair, index, &fb, positions[p][0], positions[p][1], NULL);
                    sprintf(what, "%s: draw %lu at %ld,%ld %s", mode_name, (unsigned long)index, (long)positions[p][0],
                            (long)positions[p][1], order_names[order]);
                    failures += report(what, status, framebuffer_crc(framebuffer));
                }
            }
            fb.order = BMP565_ORDER_NATIVE;
            clear(framebuffer);
            status = bmp565_draw(&pair, index, &fb, 10, 5, &clip);
            sprintf(what, "%s: draw %lu at 10,5 native, clipped", mode_name, (unsigned long)index);
            failures += report(what, status, framebuffer_crc(framebuffer));
        }

        /* Picture 1 hanging over the right and bottom edges of the screen. */
        status = bmp565_visible(&pair, 1, 150, 100, &screen, &visible);
        failures += status < 0;
        status = bmp565_stream(&pair, 1, 150, 100, &screen, scratch, sizeof scratch, take_row, &s);
        sprintf(what, "%s: stream 1 at 150,100, window %ld,%ld %ldx%ld, %lu bytes in %lu calls", mode_name,
                (long)visible.x, (long)visible.y, (long)visible.width, (long)visible.height, (unsigned long)s.bytes,
                (unsigned long)s.calls);
        failures += report(what, status, s.crc);
    }
    printf("read function called: %s\n", view.reads > 0 ? "yes" : "no");
    printf("failures: %d\n", failures);
    return failures;
}
