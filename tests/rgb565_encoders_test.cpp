#include "format/rgb565_encoders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/device_files.h"

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PixelEncoders, EveryCopyOfTheLoopsGivesTheSameBytes)
{
    // Lengths around every vector width, and all byte values in each
    // position. Each run's input ends where its pixels do, so that a read
    // past them is caught by the address sanitizer.
    Bytes all(4 * 1000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 97 + i / 255);
    for (const PixelEncoder& encoder : available_pixel_encoders()) {
        for (const std::size_t step : {3u, 4u}) {
            for (const std::size_t count :
                 {0u, 1u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 256u, 1000u}) {
                const Bytes in(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(step * count));
                Bytes out(2 * count + 2, 0xCC);
                (step == 3 ? encoder.encode_bgr : encoder.encode_bgrx)(in.data(), out.data(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    const unsigned value = rgb565(in[step * i], in[step * i + 1], in[step * i + 2]);
                    ASSERT_EQ(out[2 * i], value >> 8) << encoder.name << " step " << step << " pixel " << i;
                    ASSERT_EQ(out[2 * i + 1], value & 0xFF) << encoder.name << " step " << step << " pixel " << i;
                }
                EXPECT_EQ(out[2 * count], 0xCC) << encoder.name << ": wrote past the end";
                if (step == 4) {
                    // The same bytes with the fourth ones tallied as alpha:
                    // every value, then runs all opaque and all 0.
                    for (const int fourth : {-1, 0xFF, 0}) {
                        Bytes bgra = in;
                        if (fourth >= 0)
                            for (std::size_t i = 0; i < count; ++i) bgra[4 * i + 3] = static_cast<std::uint8_t>(fourth);
                        Bytes same(2 * count + 2, 0xCC);
                        AlphaTally tally;
                        encoder.encode_bgra(bgra.data(), same.data(), count, tally);
                        EXPECT_EQ(same, out) << encoder.name << " with alpha, " << count << " pixels";
                        std::uint32_t opaque = 0, any = 0;
                        for (std::size_t i = 0; i < count; ++i) {
                            opaque += bgra[4 * i + 3] == 0xFF;
                            any |= bgra[4 * i + 3];
                        }
                        EXPECT_EQ(tally.opaque, opaque) << encoder.name << ", " << count << " pixels";
                        EXPECT_EQ(tally.any != 0, any != 0) << encoder.name << ", " << count << " pixels";
                    }
                }
            }
        }
        // Indexes through a table of 256 distinct values: every index in
        // each position, by the same lengths.
        std::uint16_t table[256];
        for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(i * 40503u + 7);
        for (const std::size_t count : {0u, 1u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 256u, 1000u}) {
            const Bytes in(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
            Bytes out(2 * count + 2, 0xCC);
            encoder.look_up(table, in.data(), out.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t value;
                std::memcpy(&value, out.data() + 2 * i, 2);
                ASSERT_EQ(value, table[in[i]]) << encoder.name << " look-up, pixel " << i;
            }
            EXPECT_EQ(out[2 * count], 0xCC) << encoder.name << ": look-up wrote past the end";
        }
        // The largest index, wherever it is and whatever comes after it:
        // in every position of runs around each vector width, the bytes
        // either side one less.
        for (const std::size_t count : {1u, 31u, 32u, 33u, 127u, 128u, 129u, 300u}) {
            for (const unsigned largest : {0u, 1u, 128u, 199u, 255u}) {
                for (std::size_t at = 0; at < count; ++at) {
                    Bytes in(count);
                    for (std::size_t i = 0; i < count; ++i)
                        in[i] = static_cast<std::uint8_t>(largest == 0 ? 0 : (i * 37) % largest);
                    in[at] = static_cast<std::uint8_t>(largest);
                    ASSERT_EQ(encoder.largest_index(in.data(), count), largest)
                        << encoder.name << ", " << count << " indexes, the largest at " << at;
                }
            }
        }
        EXPECT_EQ(encoder.largest_index(all.data(), 0), 0) << encoder.name;
        // 5-6-5 pixels turned round, by the same lengths around each
        // vector width.
        for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u}) {
            const Bytes in(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(2 * count));
            Bytes out(2 * count + 2, 0xCC);
            encoder.swap_rgb565(in.data(), out.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(out[2 * i], in[2 * i + 1]) << encoder.name << " 5-6-5, pixel " << i;
                ASSERT_EQ(out[2 * i + 1], in[2 * i]) << encoder.name << " 5-6-5, pixel " << i;
            }
            EXPECT_EQ(out[2 * count], 0xCC) << encoder.name << ": 5-6-5 wrote past the end";
        }
    }
}

}  // namespace
}  // namespace bmp565
