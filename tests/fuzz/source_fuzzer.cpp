// Fuzz target: one source through the reader and both writers.
//
// What must hold for every input: the streaming reader and the tests' plain
// whole-picture decoder agree on whether it is refused, and when it is not,
// it yields exactly width x height pixels, each the decoder's RGB565 value,
// with a table entry and pixel data that agree. The same source read with
// its RLE codes followed in shares on threads of their own, however few the
// codes, is refused in the same words, or yields the same pixels. ASan and UBSan (in the
// fuzzing and sanitizer builds) catch any read outside the file's bytes or
// the stream buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bmp_reader/source_bitmap.h"
#include "bmp_writer.h"
#include "pair_writer/device_file_writers.h"
#include "run/run_sink.h"
#include "support/reference_bmp.h"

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

// The rows of a walk, as RGB565 values.
struct Rows {
    std::vector<std::uint16_t> values;
    bool take_rows_bottom_first(std::uint64_t) { return false; }
    std::uint8_t* reserve(std::size_t count)
    {
        bytes.resize(2 * count);
        return bytes.data();
    }
    void commit(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    }
    bool stopped() const { return false; }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Scratch scratch;
    const std::vector<std::uint8_t> file(bytes, bytes + size);
    bmp565::testkit::write_file(scratch.source, file);
    // Pictures larger than this (RLE codes can describe 65535 x 65535 in a
    // few bytes) are checked for agreement on refusal only.
    constexpr std::uint64_t kMaxPixels = 1 << 18;
    const bmp565::testkit::ReferencePicture expected = bmp565::testkit::reference_decode(file, kMaxPixels);

    bmp565::SourceBitmap source;
    const BitmapStatus opened = source.open(scratch.source);
    static bmp565::SourceBitmap shared;
    shared.share_rle_codes_from(0);
    const BitmapStatus shared_opened = shared.open(scratch.source);
    if (shared_opened.message != opened.message)
        std::fprintf(stderr, "in shares: %s\nin one pass: %s\n", shared_opened.message.c_str(), opened.message.c_str());
    FUZZ_CHECK(shared_opened.error == opened.error && shared_opened.message == opened.message);
    if (!opened.ok()) {
        FUZZ_CHECK(!opened.message.empty());
        FUZZ_CHECK(opened.error != bmp565::BitmapError::missing && opened.error != bmp565::BitmapError::cannot_read);
        if (expected.accepted) std::fprintf(stderr, "refused: %s\n", opened.message.c_str());
        FUZZ_CHECK(!expected.accepted);
        return 0;
    }
    if (!expected.accepted) std::fprintf(stderr, "the reference refuses it: %s\n", expected.why.c_str());
    FUZZ_CHECK(expected.accepted);
    FUZZ_CHECK(source.width() == expected.width && source.height() == expected.height);
    if (std::uint64_t{expected.width} * expected.height > kMaxPixels) return 0;
    Rows rows;
    FUZZ_CHECK(shared.walk_pixels(rows).ok());
    FUZZ_CHECK(rows.values == expected.pixels);
    shared.close();

    bmp565::ImageTableWriter table;
    bmp565::PixelDataWriter pixels;
    FUZZ_CHECK(table.create(scratch.table) == 0 && pixels.create(scratch.data) == 0);
    const bmp565::ImageTableEntry entry{3, static_cast<std::uint16_t>(source.width()),
                                        static_cast<std::uint16_t>(source.height()), 1234};
    table.append(entry);
    // Through the run's own sink, which takes rows several at a time.
    std::vector<std::uint8_t> block(bmp565::kStagedBytes);
    bmp565::RunSink sink{pixels, block.data()};
    FUZZ_CHECK(source.walk_pixels(sink).ok());
    sink.drain();
    FUZZ_CHECK(source.width() == 0 || sink.rows == source.height());
    FUZZ_CHECK(table.close() == 0 && pixels.close() == 0);

    const std::vector<std::uint8_t> table_bytes = bmp565::testkit::read_file(scratch.table);
    FUZZ_CHECK(table_bytes.size() == bmp565::kEntrySize);
    FUZZ_CHECK(bmp565::ImageTableEntry::decode(table_bytes.data()) == entry);
    const std::vector<std::uint8_t> data = bmp565::testkit::read_file(scratch.data);
    FUZZ_CHECK(data.size() == entry.pixel_bytes());
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        FUZZ_CHECK(data[2 * i] == expected.pixels[i] >> 8 && data[2 * i + 1] == (expected.pixels[i] & 0xFF));
    return 0;
}
