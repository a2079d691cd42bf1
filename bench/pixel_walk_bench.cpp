// Micro-benchmarks of the two halves of a picture's conversion.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_reader/source_bitmap.h"
#include "bmp_writer.h"
#include "format/rgb565_encoders.h"
#include "pair_writer/device_file_writers.h"

namespace {

// RGB565 encoding of one 8000-pixel row into the output stream's buffer.
void EncodeRow(benchmark::State& state)
{
    const std::size_t width = 8000;
    std::vector<std::uint8_t> row(3 * width);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7);
    bmp565::PixelDataWriter writer;
#ifdef _WIN32
    writer.create("NUL");
#else
    writer.create("/dev/null");
#endif
    for (auto _ : state) {
        bmp565::encode_bgr_pixels(row.data(), writer.reserve(width), width);
        writer.commit(width);
    }
    writer.close();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(row.size()));
}
BENCHMARK(EncodeRow);

// Keeps one row's worth of output, so that the walk alone is timed.
struct RowScratch {
    std::vector<std::uint8_t> row;
    std::uint64_t sum = 0;
    std::uint8_t* reserve(std::size_t count)
    {
        row.resize(2 * count);
        return row.data();
    }
    void commit(std::size_t count) { sum += row[2 * count - 1]; }
    bool stopped() const { return false; }
    bool take_rows_bottom_first(std::uint64_t) { return false; }
};

// The bottom-up walk of a 2000 x 2000 picture from the page cache, at 24
// bits and at 8 bits with a palette.
void WalkPicture(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() / "bmp565-walk-bench.bmp").string();
    bmp565::testkit::BmpPicture picture;
    picture.width = 2000;
    picture.height = 2000;
    picture.bits = static_cast<std::uint16_t>(state.range(0));
    if (picture.bits == 8) picture.palette.resize(256, bmp565::testkit::Bgr{1, 2, 3});
    bmp565::testkit::write_file(path, bmp565::testkit::make_bmp(picture));
    RowScratch scratch;
    for (auto _ : state) {
        bmp565::SourceBitmap source;
        source.open(path);
        source.walk_pixels(scratch);
    }
    benchmark::DoNotOptimize(scratch.sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture.bits / 8 * 2000 * 2000);
    std::remove(path.c_str());
}
BENCHMARK(WalkPicture)->Arg(24)->Arg(8);

}  // namespace
