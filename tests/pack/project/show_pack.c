/* Opens the pack linked in, checks it against the header bmp565_add_pack()
 * made, and prints its count and CRC-32s as bmp565-inspect prints them. */
#include <stdio.h>

#include "bmp565_device.h"
#include "images.h"

int main(void)
{
    bmp565_pair pair;
    const int status = bmp565_open_mapped(&pair, images_table, images_table_size, images_pixels, images_pixels_size);
    const uint32_t table_crc = bmp565_crc32(0, images_table, images_table_size);
    const uint32_t pixels_crc = bmp565_crc32(0, images_pixels, images_pixels_size);
    static const bmp565_pack_id built_with = IMAGES_PACK_ID;
    if (status != BMP565_OK || bmp565_check_pack(&pair, &built_with, NULL, 0) != BMP565_OK) {
        printf("the pack does not match its header: %s\n", bmp565_status_text(status));
        return 1;
    }
    printf("%lu pictures\nCRC-32: table %08lx, pixel data %08lx\n", (unsigned long)pair.count,
           (unsigned long)table_crc, (unsigned long)pixels_crc);
    return 0;
}
