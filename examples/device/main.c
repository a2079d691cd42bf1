/* The firmware: opens the pictures linked into its flash, checks that they
 * are the pair it was built with (pictures.h, which bmp565_add_pack()
 * made from them), draws two into a framebuffer and prints the CRC-32s.
 * The same file builds for the build machine (FIRMWARE_ON_HOST), which
 * must print the same lines. */
#include <stdio.h>

#include "bmp565_device.h"
#include "pictures.h"

#define SCREEN_WIDTH 176
#define SCREEN_HEIGHT 132

static uint16_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];
static const bmp565_pack_id built_with = PICTURES_PACK_ID;

int main(void)
{
    bmp565_pair pair;
    const bmp565_framebuffer framebuffer = {screen, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, BMP565_ORDER_NATIVE};
    uint32_t table_crc = 0, pixels_crc = 0;
    int status = bmp565_open_mapped(&pair, pictures_table, pictures_table_size, pictures_pixels, pictures_pixels_size);
    printf("pictures: %s, %lu pictures\n", bmp565_status_text(status), (unsigned long)pair.count);
    if (status != BMP565_OK) return 1;

    bmp565_file_crc32(&pair, BMP565_TABLE_FILE, NULL, 0, &table_crc);
    bmp565_file_crc32(&pair, BMP565_PIXELS_FILE, NULL, 0, &pixels_crc);
    printf("CRC-32: table %08lx, pixel data %08lx\n", (unsigned long)table_crc, (unsigned long)pixels_crc);

    /* The pair in flash against the one the firmware was built with: its
     * count, sizes and CRC-32s as pictures.h states them. Memory-mapped,
     * the check needs no scratch buffer. */
    status = bmp565_check_pack(&pair, &built_with, NULL, 0);
    if (status != BMP565_OK) {
        printf("not the pair this firmware was built with: %s\n", bmp565_status_text(status));
        return 1;
    }
    printf("the pair pictures.h names\n");

    /* The logo at the top left, the badge partly off the screen's bottom
     * right corner (clipped). */
    status = bmp565_draw(&pair, PICTURES_LOGO, &framebuffer, 8, 6, NULL);
    if (status == BMP565_OK) status = bmp565_draw(&pair, PICTURES_BADGE, &framebuffer, 120, 90, NULL);
    printf("drew logo (%u x %u) and badge (%u x %u): %s\n", PICTURES_LOGO_WIDTH, PICTURES_LOGO_HEIGHT,
           PICTURES_BADGE_WIDTH, PICTURES_BADGE_HEIGHT, bmp565_status_text(status));
    printf("framebuffer %u x %u: CRC-32 %08lx\n", SCREEN_WIDTH, SCREEN_HEIGHT,
           (unsigned long)bmp565_crc32(0, screen, (uint32_t)sizeof screen));
    return status == BMP565_OK ? 0 : 1;
}
