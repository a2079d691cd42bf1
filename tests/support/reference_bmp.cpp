/*
 * Decodes a BMP held in memory: header fields first, then channel masks and palette, then RLE
 * codes or plain rows, with the pixels stored as RGB565. reference_decode stops at the first
 * broken rule and returns what refuse builds. The byte reads check no bounds themselves, so the
 * size checks must stay ahead of the reads they cover. For masked pixels, mask_of works out each
 * channel's position once per file, and channel then extracts and scales the value for each pixel.
 */
#include "reference_bmp.h"

#include <cstdlib>

#include "format/device_files.h"

namespace bmp565::testkit {

namespace {

struct Bytes {
    const std::vector<std::uint8_t>& v;
    // Little-endian: the loop starts at the highest byte, so 28 00 00 00 (hex) gives 40. The
    // caller must have checked that at + n lies within the file.
    std::uint64_t u(std::uint64_t at, int n) const
    {
        std::uint64_t r = 0;
        for (int i = n - 1; i >= 0; --i) r = r << 8 | v[at + static_cast<std::uint64_t>(i)];
        return r;
    }
    // The cast through 32 bits keeps the sign: FF FF FF FF gives -1, which is how a top-down
    // height is recognised.
    std::int64_t s32(std::uint64_t at) const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u(at, 4))); }
};

// Builds a fresh picture, so a refusal halfway through the pixels hands back no partly decoded
// ones.
ReferencePicture refuse(const char* why)
{
    ReferencePicture p;
    p.why = why;
    return p;
}

struct Mask {
    std::uint64_t mask = 0;
    unsigned shift = 0, bits = 0;
    bool ok = true;
};

// Finds the mask's lowest set bit and the length of its run: 0x7C00 gives shift 10 and bits 5. A
// bit above the pixel's depth, or a second run after a gap, clears ok.
Mask mask_of(std::uint64_t m, unsigned pixel_bits)
{
    Mask r;
    r.mask = m;
    if (m >> pixel_bits != 0) r.ok = false;
    // A zero mask is allowed and leaves bits at 0. It must return here, as the search for a set
    // bit below would never end.
    if (m == 0) return r;
    while (!(m >> r.shift & 1)) ++r.shift;
    while (m >> (r.shift + r.bits) & 1) ++r.bits;
    if ((m >> (r.shift + r.bits)) != 0) r.ok = false;
    return r;
}

std::uint8_t channel(std::uint64_t word, const Mask& m)
{
    if (m.bits == 0) return 0;
    return reference_widen((word & m.mask) >> m.shift, m.bits);
}

}  // namespace

// Rounds with integers only. For value 16 of 5 bits, 16 * 255 = 4080, and 4080 / 31 is 131 with
// remainder 19; twice 19 exceeds 31, so the result is 132. The divisor is odd, so an exact half
// cannot occur.
std::uint8_t reference_widen(std::uint64_t value, unsigned bits)
{
    if (bits == 0) return 0;
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t scaled = value * 255;
    std::uint64_t q = scaled / top;
    if ((scaled % top) * 2 > top) ++q;
    return static_cast<std::uint8_t>(q);
}

ReferencePicture reference_decode(const std::vector<std::uint8_t>& file, std::uint64_t max_pixels)
{
    const Bytes b{file};
    const std::uint64_t size = file.size();
    if (size < 18) return refuse("too short");
    if (file[0] != 'B' || file[1] != 'M') return refuse("signature");
    const std::uint64_t offset = b.u(10, 4);
    const std::uint64_t hs = b.u(14, 4);
    const bool core = hs == 12, os2 = hs == 16 || hs == 64;
    if (!core && !os2 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124) return refuse("header size");
    // How much of the header must be present: at most 56 bytes, which covers the masks at 54, and
    // 40 for the 64-byte header.
    const std::uint64_t read = hs == 64 ? 40 : hs < 56 ? hs : 56;
    if (size < 14 + read) return refuse("too short");

    std::int64_t w, h;
    std::uint64_t planes, bits, comp = 0, used = 0;
    if (core) {
        w = static_cast<std::int64_t>(b.u(18, 2));
        h = static_cast<std::int64_t>(b.u(20, 2));
        planes = b.u(22, 2);
        bits = b.u(24, 2);
    } else {
        w = b.s32(18);
        h = b.s32(22);
        planes = b.u(26, 2);
        bits = b.u(28, 2);
        if (hs > 16) {
            comp = b.u(30, 4);
            used = b.u(46, 4);
        }
    }
    if (planes != 1) return refuse("planes");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuse("depth");
    if (os2 && comp != 0) return refuse("OS/2 compression");
    const bool rle8 = comp == 1, rle4 = comp == 2, fields = comp == 3 || comp == 6;
    if (comp > 6 || comp == 4 || comp == 5) return refuse("compression");
    if ((rle8 && bits != 8) || (rle4 && bits != 4) || (fields && bits != 16 && bits != 32))
        return refuse("compression and depth");
    // These limits also keep the later size products well inside 64 bits.
    if (w < 0 || w > 65535 || std::llabs(h) > 65535) return refuse("size");
    const bool top_down = h < 0;
    const std::uint64_t width = static_cast<std::uint64_t>(w), height = static_cast<std::uint64_t>(std::llabs(h));
    if ((rle8 || rle4) && top_down) return refuse("top-down RLE");

    std::uint64_t end = 14 + hs;
    std::uint64_t masks_at = 54;
    // With a header too short to contain them, the masks follow it: three for compression 3, four
    // for 6. The fourth is stepped over but not read.
    if (fields && hs < 52) {
        masks_at = end;
        end += comp == 6 ? 16 : 12;
    }
    if (offset < end) return refuse("pixels inside headers");
    std::vector<std::uint16_t> palette;
    if (bits <= 8) {
        const std::uint64_t most = std::uint64_t{1} << bits;
        // A count of zero, or one larger than the depth can index, means the full palette: 16
        // entries at 4 bits.
        const std::uint64_t n = used == 0 || used > most ? most : used;
        const std::uint64_t entry = core ? 3 : 4;
        if (end + n * entry > size || end + n * entry > offset) return refuse("palette");
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t e = end + i * entry;
            palette.push_back(rgb565(file[e], file[e + 1], file[e + 2]));
        }
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 gives 12
    // bytes.
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    if (rle8 || rle4) {
        // The length of RLE data is unknown until it is decoded, so only its start is checked here
        // and each code checks its own bytes.
        if (offset > size) return refuse("pixels cut short");
    } else if (offset + height * stride > size) {
        return refuse("pixels cut short");
    }
    Mask red, green, blue;
    if (bits == 16 || bits == 32) {
        if (fields) {
            // Safe to read without another check: the masks end at or before the pixel offset,
            // which was just found to be within the file.
            red = mask_of(b.u(masks_at, 4), unsigned(bits));
            green = mask_of(b.u(masks_at + 4, 4), unsigned(bits));
            blue = mask_of(b.u(masks_at + 8, 4), unsigned(bits));
        } else if (bits == 16) {
            red = mask_of(0x7C00, 16), green = mask_of(0x3E0, 16), blue = mask_of(0x1F, 16);
        } else {
            red = mask_of(0xFF0000, 32), green = mask_of(0xFF00, 32), blue = mask_of(0xFF, 32);
        }
        if (!red.ok || !green.ok || !blue.ok) return refuse("mask not one run");
        if ((red.mask & green.mask) || (red.mask & blue.mask) || (green.mask & blue.mask))
            return refuse("masks overlap");
    }

    ReferencePicture p;
    p.width = static_cast<std::uint32_t>(width);
    p.height = static_cast<std::uint32_t>(height);
    const bool held = width * height <= max_pixels;
    // Pixels that RLE data skips or never reaches keep this fill, the colour of palette entry 0.
    if (held) p.pixels.assign(width * height, palette.empty() ? 0 : palette[0]);
    std::uint16_t dropped = 0;
    // (x, row from the bottom) to the picture's top-down order
    auto at = [&](std::uint64_t x, std::uint64_t y) -> std::uint16_t& {
        // When the picture is not held, writes land in one dummy value, so decoding still runs in
        // full and finds the same errors.
        return held ? p.pixels[(height - 1 - y) * width + x] : dropped;
    };

    if (rle8 || rle4) {
        if (width == 0) {
            p.accepted = true;
            return p;
        }
        std::uint64_t pos = offset, x = 0, y = 0;
        // A pixel past the right edge is ignored, even when its index is outside the palette, but
        // x still advances.
        auto paint = [&](std::uint64_t index) {
            if (x < width && y < height) {
                if (index >= palette.size()) return false;
                at(x, y) = palette[index];
            }
            ++x;
            return true;
        };
        // Ends once the top row is passed, so data without an end-of-picture code is accepted if
        // it ends the last row.
        while (y < height) {
            if (pos + 2 > size) return refuse("RLE cut short");
            const std::uint64_t n = file[pos], v = file[pos + 1];
            pos += 2;
            if (n > 0) {
                // In RLE4 the two halves of v alternate, high one first: n = 3 with v = 0x5A
                // paints 5, A, 5.
                for (std::uint64_t i = 0; i < n; ++i)
                    if (!paint(rle4 ? (i % 2 ? v & 15 : v >> 4) : v)) return refuse("index outside palette");
            } else if (v == 0) {
                ++y;
                x = 0;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                if (pos + 2 > size) return refuse("RLE cut short");
                // A jump moves right and up from the current position. One that passes the top row
                // ends the loop.
                x += file[pos];
                y += file[pos + 1];
                pos += 2;
            } else {
                // Literal pixels are padded to an even number of bytes: 5 pixels in RLE4 take 3
                // bytes, padded to 4.
                const std::uint64_t count = rle4 ? (v + 1) / 2 : v;
                const std::uint64_t padded = count + count % 2;
                if (pos + padded > size) return refuse("RLE cut short");
                for (std::uint64_t i = 0; i < v; ++i) {
                    const std::uint64_t byte = file[pos + (rle4 ? i / 2 : i)];
                    if (!paint(rle4 ? (i % 2 ? byte & 15 : byte >> 4) : byte)) return refuse("index outside palette");
                }
                pos += padded;
            }
        }
        p.accepted = true;
        return p;
    }

    for (std::uint64_t s = 0; s < height; ++s) {
        const std::uint64_t row = offset + s * stride;
        const std::uint64_t y = top_down ? height - 1 - s : s;  // from the bottom
        for (std::uint64_t x = 0; x < width; ++x) {
            if (bits <= 8) {
                const std::uint64_t bit = x * bits;
                // The leftmost pixel sits in the highest bits. At 2 bits, x = 5 starts at bit 10,
                // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
                const std::uint64_t index = file[row + bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                if (index >= palette.size()) return refuse("index outside palette");
                at(x, y) = palette[index];
            } else if (bits == 24) {
                at(x, y) = rgb565(file[row + 3 * x], file[row + 3 * x + 1], file[row + 3 * x + 2]);
            } else {
                const std::uint64_t word = b.u(row + x * bits / 8, int(bits / 8));
                // Blue goes first, matching the byte order passed to rgb565 for 24-bit pixels and
                // palette entries.
                at(x, y) = rgb565(channel(word, blue), channel(word, green), channel(word, red));
            }
        }
    }
    p.accepted = true;
    return p;
}

}  // namespace bmp565::testkit
