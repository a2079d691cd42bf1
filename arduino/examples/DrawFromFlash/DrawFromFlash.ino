// DrawFromFlash: the bmp565 device library on an Arduino.
//
// Three small pictures made by bmp565 (colour bars, a gradient, and a sprite
// whose magenta corners are see-through) are held in program memory
// (PROGMEM): on an AVR that is not in the data address space, so the pair is
// opened with a read function that copies from it with memcpy_P. Each
// picture is drawn into a small framebuffer in RAM, the sprite once more with
// magenta as the colour key over the colour bars, and the sketch prints over
// Serial (9600 baud) what it did: the CRC-32s of both files are the ones
// bmp565-inspect prints for the same pair. To draw your own pictures, put
// your pair's bytes in pictures.h the same way, within two limits of an AVR:
// - avr-gcc takes no array of more than 32,767 bytes: a larger pair goes
//   into several arrays, and read_pictures picks the one a position is in;
// - memcpy_P reaches only the first 64 KiB of flash: on a board with more
//   (a Mega 2560), a pair that lies past them is read with memcpy_PF from
//   pgm_get_far_address(array) + position.
// On an Arm board memcpy_P is memcpy; where unaligned loads fault there
// (CCR.UNALIGN_TRP, QSPI flash), copy byte by byte here instead. The
// library's README.md, "On an Arduino", says more.
#include <Arduino.h>
#include <bmp565_device.h>
#include <stdio.h>

#include "pictures.h"

static int read_pictures(void* context, uint32_t position, void* into, uint32_t length)
{
    (void)context;
    memcpy_P(into, pictures + position, (size_t)length);
    return 0;  // PROGMEM never fails
}

const uint16_t kWidth = 20, kHeight = 10;  // 400 bytes of the Uno's 2 KiB
static uint16_t framebuffer[kWidth * kHeight];
static uint16_t scratch[16];  // 32 bytes the keyed draw reads pixels through, at an even address
static char line[72];

static uint32_t framebuffer_crc()
{
    uint32_t crc = 0;
    for (uint16_t i = 0; i < kWidth * kHeight; ++i) {
        // As values, high byte first: the same on a machine of either order.
        const uint8_t bytes[2] = {uint8_t(framebuffer[i] >> 8), uint8_t(framebuffer[i] & 0xFF)};
        crc = bmp565_crc32(crc, bytes, 2);
    }
    return crc;
}

void setup()
{
    Serial.begin(9600);
    bmp565_pair pair;
    int status = bmp565_open_read(&pair, read_pictures, NULL, 0, PICTURES_TABLE_SIZE, PICTURES_TABLE_SIZE,
                                  PICTURES_PIXELS_SIZE);
    snprintf(line, sizeof line, "open: %d, %lu pictures", status, (unsigned long)pair.count);
    Serial.println(line);

    uint32_t table_crc = 0, pixels_crc = 0;
    bmp565_file_crc32(&pair, BMP565_TABLE_FILE, scratch, sizeof scratch, &table_crc);
    bmp565_file_crc32(&pair, BMP565_PIXELS_FILE, scratch, sizeof scratch, &pixels_crc);
    snprintf(line, sizeof line, "CRC-32: table %08lx, pixel data %08lx", (unsigned long)table_crc,
             (unsigned long)pixels_crc);
    Serial.println(line);

    const bmp565_framebuffer fb = {framebuffer, kWidth, kHeight, kWidth, BMP565_ORDER_NATIVE};
    for (uint32_t index = 0; index < pair.count; ++index) {
        bmp565_picture picture;
        bmp565_picture_at(&pair, index, &picture);
        memset(framebuffer, 0, sizeof framebuffer);
        status = bmp565_draw(&pair, index, &fb, 2, 2, NULL);
        snprintf(line, sizeof line, "picture %lu: %u x %u, drawn: %d, crc %08lx", (unsigned long)index,
                 picture.width, picture.height, status, (unsigned long)framebuffer_crc());
        Serial.println(line);
    }

    // A sprite over a background: picture 2 keyed (magenta, 0xF81F) over
    // the colour bars.
    memset(framebuffer, 0, sizeof framebuffer);
    bmp565_draw(&pair, 0, &fb, 0, 0, NULL);
    status = bmp565_draw_keyed(&pair, 2, &fb, 5, 2, NULL, 0xF81F, scratch, sizeof scratch);
    snprintf(line, sizeof line, "sprite over the bars: %d, crc %08lx", status, (unsigned long)framebuffer_crc());
    Serial.println(line);
    Serial.println("done");
    Serial.flush();
#ifdef __AVR__
    // Nothing more to do: the board sleeps until it is reset.
    SMCR = (1 << SM1) | (1 << SE);  // power-down
    noInterrupts();
    __asm__ __volatile__("sleep");
#endif
}

void loop() {}
