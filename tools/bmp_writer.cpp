/*
 * Builds a BMP file in memory from a BmpPicture, and reads and writes whole files. make_bmp takes
 * its layout from palette_offset and pixel_offset, which callers can also use to find those parts
 * in the result. It allocates the buffer once at full size, then fills in header, masks, palette,
 * gap and pixel array; header numbers go through put_le. Picture settings are stored as given,
 * without a check that they fit together.
 */
#include "bmp_writer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bmp565::testkit {

// Low byte first: 0x73524742 in 4 bytes becomes 42 47 52 73. The buffer never grows; at() throws
// std::out_of_range past its end. `size` may be at most 8, the width of `value`.
void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) bytes.at(at + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

namespace {

bool is_rle(const BmpPicture& picture)
{
    return picture.compression == 1 || picture.compression == 2;
}

// Rows are padded to whole 32-bit words: 77 pixels of 24 bits are 1848 bits, so 58 words or 232
// bytes, one more than the pixels fill.
std::size_t stride_of(const BmpPicture& picture)
{
    return (std::size_t{picture.width} * picture.bits + 31) / 32 * 4;
}

// Only a 40-byte header has its masks behind it, where three of them move the palette from byte 54
// to 66.
std::size_t masks_after_header(const BmpPicture& picture)
{
    return picture.info_header_size == 40 ? 4 * picture.masks.size() : 0;
}

// Stores value v of pixel x in a row, the leftmost pixel in the high bits.
void put_value(std::uint8_t* row, std::uint32_t x, std::uint32_t bits, std::uint32_t v)
{
    if (bits >= 8) {
        for (std::uint32_t i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return;
    }
    // Below 8 bits the depth must divide 8, as a pixel is never split over two bytes. With 4 bits,
    // pixel 0 gets shift 4 and pixel 1 shift 0. The mask keeps the neighbours' bits and cuts `v`
    // to the depth.
    const std::uint32_t bit = x * bits;
    const std::uint32_t shift = 8 - bits - bit % 8;
    const std::uint32_t mask = (1u << bits) - 1;
    row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~(mask << shift)) | (v & mask) << shift);
}

}  // namespace

std::size_t palette_offset(const BmpPicture& picture)
{
    return 14 + std::size_t{picture.info_header_size} + masks_after_header(picture);
}

std::size_t pixel_offset(const BmpPicture& picture)
{
    const std::size_t entry = picture.info_header_size == 12 ? 3 : 4;
    return palette_offset(picture) + entry * picture.palette.size() + picture.gap;
}

std::vector<std::uint8_t> make_bmp(const BmpPicture& picture)
{
    const std::size_t stride = stride_of(picture);
    const std::size_t offset = pixel_offset(picture);
    const std::size_t image_size = is_rle(picture) ? picture.rle.size() : stride * picture.height;
    // Zeroed, so header fields not set below read as 0.
    std::vector<std::uint8_t> bytes(offset + image_size, 0);
    const std::uint32_t info = picture.info_header_size;

    bytes[0] = 'B';
    bytes[1] = 'M';
    put_le(bytes, field::file_size, bytes.size(), 4);
    put_le(bytes, field::pixel_offset, offset, 4);
    put_le(bytes, field::info_size, info, 4);
    // This header has 16-bit sizes, so larger ones lose their high bits, and top_down has no
    // effect.
    if (info == 12) {
        put_le(bytes, 18, picture.width, 2);
        put_le(bytes, 20, picture.height, 2);
        put_le(bytes, 22, 1, 2);
        put_le(bytes, 24, picture.bits, 2);
    } else {
        put_le(bytes, field::width, picture.width, 4);
        // Widened before the negation, so that the low four bytes are the two's complement: -45 is
        // stored as D3 FF FF FF.
        const std::int64_t height = picture.top_down ? -std::int64_t{picture.height} : std::int64_t{picture.height};
        put_le(bytes, field::height, static_cast<std::uint64_t>(height), 4);
        put_le(bytes, field::planes, 1, 2);
        put_le(bytes, field::bits, picture.bits, 2);
    }
    // A 16-byte header ends at byte 30, just where these fields would begin.
    if (info >= 40) {
        put_le(bytes, field::compression, picture.compression, 4);
        put_le(bytes, 34, image_size, 4);
        put_le(bytes, 38, 2835, 4);  // 72 dpi
        put_le(bytes, 42, 2835, 4);
        put_le(bytes, field::colours_used, picture.colours_used.value_or(picture.palette.size()), 4);
    }
    if (info >= 108) put_le(bytes, 70, 0x73524742, 4);  // colour space "sRGB"
    const std::size_t masks_at = info == 40 ? 54 : info >= 52 ? field::masks : 0;
    // A 52-byte header has room for three masks, larger ones for four; surplus masks are dropped,
    // and below 40 bytes all are.
    const std::size_t mask_room = info == 40 ? picture.masks.size() : info >= 56 ? 4 : info >= 52 ? 3 : 0;
    for (std::size_t i = 0; i < picture.masks.size() && i < mask_room; ++i)
        put_le(bytes, masks_at + 4 * i, picture.masks[i], 4);

    std::size_t at = palette_offset(picture);
    for (const Bgr& c : picture.palette) {
        bytes[at++] = c.b;
        bytes[at++] = c.g;
        bytes[at++] = c.r;
        if (info != 12) bytes[at++] = 0;
    }
    for (std::size_t i = at; i < offset; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);

    // The codes are copied untouched: no end code is added, and `pixel`, `value` and `fill` are
    // not used.
    if (is_rle(picture)) {
        std::copy(picture.rle.begin(), picture.rle.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return bytes;
    }
    const std::size_t used = (std::size_t{picture.width} * picture.bits + 7) / 8;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // `y` counts from the top; in a bottom-up file of 6 rows, row 0 is stored as row 5.
        const std::uint32_t stored = picture.top_down ? y : picture.height - 1 - y;
        std::uint8_t* row = bytes.data() + offset + stored * stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            if (picture.bits == 24) {
                const Bgr p = picture.pixel(x, y);
                row[3 * x] = p.b;
                row[3 * x + 1] = p.g;
                row[3 * x + 2] = p.r;
            } else {
                put_value(row, x, picture.bits, picture.value(x, y));
            }
        }
        // Only whole spare bytes get the fill value; unused low bits in the last pixel byte stay
        // 0.
        for (std::size_t i = used; i < stride; ++i) row[i] = picture.fill;
    }
    return bytes;
}

// Asks `pixel` directly, so the order is the same whether or not the file is stored top-down.
std::vector<Bgr> picture_pixels(const BmpPicture& picture)
{
    std::vector<Bgr> pixels;
    pixels.reserve(std::size_t{picture.width} * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) pixels.push_back(picture.pixel(x, y));
    return pixels;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.u8string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps, since a failed open makes the write fail too.
    if (!out) throw std::runtime_error("cannot write " + path.u8string());
}

// The factors are odd, so each channel repeats only after 256 entries despite wrapping: entry 5
// has blue 272 - 256 = 16. A shorter palette is the start of a longer one.
std::vector<Bgr> test_palette(std::size_t n)
{
    std::vector<Bgr> palette;
    for (std::size_t i = 0; i < n; ++i)
        palette.push_back({static_cast<std::uint8_t>(i * 53 + 7), static_cast<std::uint8_t>(i * 101 + 3),
                           static_cast<std::uint8_t>(255 - i * 29)});
    return palette;
}

}  // namespace bmp565::testkit
