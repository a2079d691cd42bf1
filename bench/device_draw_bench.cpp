// The device library's draw on the host: a 480 x 272 picture into a
// framebuffer of the same size, as stored and in native order, plain and
// with a colour key, against a memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmp565_device.h"
#include "format/device_files.h"

namespace {

constexpr std::uint16_t kWidth = 480, kHeight = 272;
constexpr std::size_t kBytes = std::size_t{2} * kWidth * kHeight;
constexpr std::uint16_t kKey = 0xF81F;

// The pair keeps bare pointers into table and pixels, so neither vector may be resized after the
// open, and a copied OnePicture would still draw from the first one's.
struct OnePicture {
    std::vector<std::uint8_t> table = std::vector<std::uint8_t>(bmp565::kEntrySize);
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kBytes);
    std::vector<std::uint16_t> framebuffer = std::vector<std::uint16_t>(std::size_t{kWidth} * kHeight);
    bmp565_pair pair{};
    OnePicture()
    {
        bmp565::ImageTableEntry{0, kWidth, kHeight, 0}.encode(table.data());
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 131 >> 3);
        // A sprite's see-through part: the key in runs of 5 of every 16 pixels.
        for (std::size_t p = 0; p < pixels.size() / 2; ++p)
            if (p % 16 < 5) {
                // High byte first, the order in which the library reads stored pixels.
                pixels[2 * p] = kKey >> 8;
                pixels[2 * p + 1] = kKey & 0xFF;
            }
        // The open checks the table at once, so it must follow the encoding. If it failed, the
        // pair's count would stay 0 and the draws would return BMP565_ERR_NO_PICTURE.
        bmp565_open_mapped(&pair, table.data(), bmp565::kEntrySize, pixels.data(), kBytes);
    }
};

void MemcpyFloor(benchmark::State& state)
{
    OnePicture p;
    for (auto _ : state) {
        std::memcpy(p.framebuffer.data(), p.pixels.data(), kBytes);
        // Makes the compiler take the framebuffer as read, so that it cannot drop copies the next
        // pass overwrites.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(MemcpyFloor);

void Draw(benchmark::State& state, int order)
{
    OnePicture p;
    const bmp565_framebuffer fb = {p.framebuffer.data(), kWidth, kHeight, kWidth, order};
    for (auto _ : state) {
        // The pair is mapped: stored order is one 960-byte copy per row, native order on a
        // little-endian host a byte swap per pixel.
        if (bmp565_draw(&p.pair, 0, &fb, 0, 0, nullptr) != BMP565_OK) state.SkipWithError("draw failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK_CAPTURE(Draw, AsStored, BMP565_ORDER_STORED);
BENCHMARK_CAPTURE(Draw, NativeOrder, BMP565_ORDER_NATIVE);

void DrawKeyed(benchmark::State& state, int order)
{
    OnePicture p;
    const bmp565_framebuffer fb = {p.framebuffer.data(), kWidth, kHeight, kWidth, order};
    for (auto _ : state) {
        // No scratch buffer is needed, since only a pair opened with a read function asks for one.
        if (bmp565_draw_keyed(&p.pair, 0, &fb, 0, 0, nullptr, kKey, nullptr, 0) != BMP565_OK)
            state.SkipWithError("draw failed");
        benchmark::ClobberMemory();
    }
    // Key pixels count too: keyed_row stores the old value back there.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK_CAPTURE(DrawKeyed, AsStored, BMP565_ORDER_STORED);
BENCHMARK_CAPTURE(DrawKeyed, NativeOrder, BMP565_ORDER_NATIVE);

}  // namespace
