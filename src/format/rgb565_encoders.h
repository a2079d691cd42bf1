// The RGB565 encoding of whole runs of pixels, one copy of the loops for
// each CPU extension worth it, chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmp565 {

// What the fourth bytes of a run of four-byte pixels held: how many are
// 0xFF (opaque, where that byte is alpha), and the OR of them all.
struct AlphaTally {
    std::uint32_t opaque = 0;
    std::uint32_t any = 0;
};

// The copies of the pixel encoding loops this machine can run (the plain
// ones first, then those built for CPU extensions it has), so that tests can
// hold each of them to the same bytes. The reader uses the last.
struct PixelEncoder {
    const char* name;
    // `count` pixels of blue, green, red bytes into RGB565, high byte first.
    void (*encode_bgr)(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count);
    // The same from pixels of four bytes: blue, green, red, unused.
    void (*encode_bgrx)(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count);
    // The same, tallying the fourth bytes as alpha on the way (at most
    // 65535 pixels).
    void (*encode_bgra)(const std::uint8_t* bgra, std::uint8_t* out, std::size_t count, AlphaTally& tally);
    // `count` 8-bit indexes through a table of 256 RGB565 values, each
    // already held in output order (its two bytes as they go out).
    void (*look_up)(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count);
    // The largest of `count` 8-bit indexes (0 for none): whether a short
    // palette names them all, before they are looked up.
    std::uint8_t (*largest_index)(const std::uint8_t* indexes, std::size_t count);
    // `count` 5-6-5 pixels stored low byte first into RGB565 high byte
    // first: each pixel's two bytes turned round.
    void (*swap_rgb565)(const std::uint8_t* stored, std::uint8_t* out, std::size_t count);
};
std::vector<PixelEncoder> available_pixel_encoders();
// The copy the reader uses: the last of those available. Functions below go
// through it at each call; a loop over many rows takes it once.
const PixelEncoder& chosen_pixel_encoder();
void encode_bgr_pixels(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count);
void look_up_colours(const std::uint16_t* table, const std::uint8_t* indexes, std::uint8_t* out, std::size_t count);
std::uint8_t largest_index(const std::uint8_t* indexes, std::size_t count);

}  // namespace bmp565
