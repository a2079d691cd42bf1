// Fuzz target: one source through the reader and both writers.
//
// What must hold for every input: the source is refused, or it yields
// exactly width x height pixels, each the RGB565 value of the bytes the BMP
// layout puts there, with a table entry and pixel data that agree. ASan and
// UBSan (in the fuzzing and sanitizer builds) catch any read outside the
// file's bytes or the stream buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "image_files.h"
#include "source_bitmap.h"

namespace {

namespace fs = std::filesystem;
using bmp565::BitmapStatus;

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

struct Scratch {
    fs::path dir;
    std::string source, table, data;

    Scratch()
    {
        std::random_device seed;
        dir = fs::temp_directory_path() / ("bmp565-fuzz-" + std::to_string(seed()));
        fs::create_directories(dir);
        source = (dir / "source.bmp").string();
        table = (dir / "TABLE.BIN").string();
        data = (dir / "BMPDATA.BIN").string();
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Scratch scratch;
    bmp565::testkit::write_file(scratch.source, std::vector<std::uint8_t>(bytes, bytes + size));

    bmp565::SourceBitmap source;
    const BitmapStatus opened = source.open(scratch.source);
    if (!opened.ok()) {
        FUZZ_CHECK(!opened.message.empty());
        FUZZ_CHECK(opened.error != bmp565::BitmapError::missing);
        return 0;
    }

    // Accepted: the header says exactly this, and the pixels are inside.
    const bmp565::BitmapLayout& layout = source.layout();
    FUZZ_CHECK(size >= bmp565::kBitmapHeaderSize && bytes[0] == 'B' && bytes[1] == 'M');
    const auto height_field = static_cast<std::int32_t>(le32(bytes + 22));
    FUZZ_CHECK(layout.width == le32(bytes + 18) && layout.width <= 65535);
    FUZZ_CHECK(layout.height <= 65535 && layout.top_down == (height_field < 0));
    FUZZ_CHECK(std::int64_t{layout.height} == (height_field < 0 ? -std::int64_t{height_field} : height_field));
    FUZZ_CHECK(layout.pixel_offset == le32(bytes + 10) && layout.pixel_offset >= 14 + std::uint64_t{le32(bytes + 14)});
    FUZZ_CHECK(layout.pixel_offset + layout.height * layout.row_stride <= size);

    bmp565::ImageTableWriter table;
    bmp565::PixelDataWriter pixels;
    FUZZ_CHECK(table.create(scratch.table) == 0 && pixels.create(scratch.data) == 0);
    const bmp565::ImageTableEntry entry{3, static_cast<std::uint16_t>(layout.width),
                                        static_cast<std::uint16_t>(layout.height), 1234};
    table.append(entry);
    std::uint64_t walked = 0;
    const BitmapStatus status = source.walk_pixels([&](const std::uint8_t* bgr, std::size_t count) {
        FUZZ_CHECK(count == layout.width);
        walked += count;
        pixels.append(bgr, count);
    });
    FUZZ_CHECK(status.ok());
    FUZZ_CHECK(walked == std::uint64_t{layout.width} * layout.height);
    FUZZ_CHECK(table.close() == 0 && pixels.close() == 0);

    const std::vector<std::uint8_t> table_bytes = bmp565::testkit::read_file(scratch.table);
    FUZZ_CHECK(table_bytes.size() == bmp565::kEntrySize);
    FUZZ_CHECK(bmp565::ImageTableEntry::decode(table_bytes.data()) == entry);
    const std::vector<std::uint8_t> data = bmp565::testkit::read_file(scratch.data);
    FUZZ_CHECK(data.size() == entry.pixel_bytes());

    // Every pixel against the layout, read straight from the input.
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const std::uint32_t stored = layout.top_down ? y : layout.height - 1 - y;
        const std::uint8_t* row = bytes + layout.pixel_offset + stored * layout.row_stride;
        for (std::uint32_t x = 0; x < layout.width; ++x, at += 2) {
            const std::uint8_t* p = row + 3 * std::size_t{x};
            const unsigned value = (p[2] & 0xF8u) << 8 | (p[1] & 0xFCu) << 3 | p[0] >> 3;
            FUZZ_CHECK(data[at] == value >> 8 && data[at + 1] == (value & 0xFF));
        }
    }
    return 0;
}
