/* Built by the tests as C99 and as C++ with the header and the C source
 * bmp565-inspect wrote for a pair: checks every macro of the header against
 * the arrays, as the device library reads them, and writes the arrays back
 * out (to compare with the pair's files byte for byte).
 *   PACK: the prefix, PACK_UPPER: its macros' prefix, NAMED: --names was
 *   first,second,third. */
#include <stdio.h>

#include "bmp565_device.h"
#include "pack.h"

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define M(name) JOIN(PACK_UPPER, name)
#define A(name) JOIN(PACK, name)

static int failures = 0;

static void expect(int ok, const char* what)
{
    if (!ok) {
        printf("wrong: %s\n", what);
        ++failures;
    }
}

static int write_out(const char* name, const uint8_t* bytes, uint32_t size)
{
    FILE* f = fopen(name, "wb");
    int ok = f != NULL && fwrite(bytes, 1, size, f) == size;
    if (f != NULL && fclose(f) != 0) ok = 0;
    return ok;
}

int main(void)
{
    static const bmp565_pack_id id = M(_PACK_ID);
    const uint32_t widths[] = {M(_0_WIDTH), M(_1_WIDTH), M(_2_WIDTH)};
    const uint32_t heights[] = {M(_0_HEIGHT), M(_1_HEIGHT), M(_2_HEIGHT)};
    const uint32_t offsets[] = {M(_0_OFFSET), M(_1_OFFSET), M(_2_OFFSET)};
    bmp565_pair pair;
    uint32_t k;
    const int status = bmp565_open_mapped(&pair, A(_table), A(_table_size), A(_pixels), A(_pixels_size));

    expect(status == BMP565_OK, "the arrays open as a pair");
    expect(pair.count == M(_COUNT) && M(_COUNT) == 3, "COUNT");
    expect(A(_table_size) == M(_TABLE_SIZE) && A(_pixels_size) == M(_PIXELS_SIZE), "TABLE_SIZE, PIXELS_SIZE");
    expect(bmp565_crc32(0, A(_table), A(_table_size)) == M(_TABLE_CRC32), "TABLE_CRC32");
    expect(bmp565_crc32(0, A(_pixels), A(_pixels_size)) == M(_PIXELS_CRC32), "PIXELS_CRC32");
    expect(id.count == M(_COUNT) && id.table_size == M(_TABLE_SIZE) && id.table_crc32 == M(_TABLE_CRC32) &&
               id.pixels_size == M(_PIXELS_SIZE) && id.pixels_crc32 == M(_PIXELS_CRC32),
           "PACK_ID");
    expect(bmp565_check_pack(&pair, &id, NULL, 0) == BMP565_OK, "bmp565_check_pack with PACK_ID");
    for (k = 0; k < 3; ++k) {
        bmp565_picture picture;
        expect(bmp565_picture_at(&pair, k, &picture) == BMP565_OK && picture.width == widths[k] &&
                   picture.height == heights[k] && picture.offset == offsets[k],
               "a picture's WIDTH, HEIGHT, OFFSET");
    }
#ifdef NAMED
    expect(M(_FIRST) == 0 && M(_SECOND) == 1 && M(_THIRD) == 2, "the names' indexes");
    expect(M(_THIRD_WIDTH) == M(_2_WIDTH) && M(_THIRD_HEIGHT) == M(_2_HEIGHT) && M(_THIRD_OFFSET) == M(_2_OFFSET),
           "a name's WIDTH, HEIGHT, OFFSET");
#endif
    expect(write_out("table.out", A(_table), A(_table_size)), "table.out written");
    expect(write_out("pixels.out", A(_pixels), A(_pixels_size)), "pixels.out written");
    printf("failures: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
