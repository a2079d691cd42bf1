#include "bmp_writer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bmp565::testkit {

void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) bytes.at(at + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

std::vector<std::uint8_t> make_bmp(const BmpPicture& picture)
{
    const std::size_t stride = (3 * std::size_t{picture.width} + 3) & ~std::size_t{3};
    const std::size_t offset = 14 + std::size_t{picture.info_header_size} + picture.gap;
    std::vector<std::uint8_t> bytes(offset + stride * picture.height, 0);

    bytes[0] = 'B';
    bytes[1] = 'M';
    put_le(bytes, field::file_size, bytes.size(), 4);
    put_le(bytes, field::pixel_offset, offset, 4);
    put_le(bytes, field::info_size, picture.info_header_size, 4);
    put_le(bytes, field::width, picture.width, 4);
    const std::int64_t height = picture.top_down ? -std::int64_t{picture.height} : std::int64_t{picture.height};
    put_le(bytes, field::height, static_cast<std::uint64_t>(height), 4);
    put_le(bytes, field::planes, 1, 2);
    put_le(bytes, field::bits, 24, 2);
    put_le(bytes, field::compression, 0, 4);
    put_le(bytes, 34, stride * picture.height, 4);  // image size
    put_le(bytes, 38, 2835, 4);                     // 72 dpi
    put_le(bytes, 42, 2835, 4);
    if (picture.info_header_size >= 108) {
        put_le(bytes, 54, 0x73524742, 4);  // colour space "sRGB"
    }
    for (std::size_t i = 14 + picture.info_header_size; i < offset; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);

    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint32_t stored = picture.top_down ? y : picture.height - 1 - y;
        std::uint8_t* row = bytes.data() + offset + stored * stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const Bgr p = picture.pixel(x, y);
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
        }
        for (std::size_t i = 3 * std::size_t{picture.width}; i < stride; ++i) row[i] = picture.fill;
    }
    return bytes;
}

std::vector<Bgr> picture_pixels(const BmpPicture& picture)
{
    std::vector<Bgr> pixels;
    pixels.reserve(std::size_t{picture.width} * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) pixels.push_back(picture.pixel(x, y));
    return pixels;
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace bmp565::testkit
