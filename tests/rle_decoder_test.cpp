// The BMP reader: RLE8 and RLE4, every code, runs and literals of every
// length, random codes against the reference decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

TEST_F(SourceBitmapTest, RleCodes)
{
    // 5 x 3 pictures with a palette of 4 colours; expected rows are palette
    // indexes, top row first.
    struct Case {
        const char* what;
        bool rle4;
        Bytes codes;
        std::vector<std::uint32_t> top_down_indexes;
    };
    const Case cases[] = {
        {"runs and ends of row",
         false,
         {5, 1, 0, 0, 2, 2, 3, 3, 0, 0, 1, 3, 4, 2, 0, 1},
         {3, 2, 2, 2, 2, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1}},
        {"a run that starts past the width is dropped, whatever its index",
         false,
         {5, 1, 2, 9, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"pixels a run paints more than one past the width are dropped, and a run after them, whatever its index",
         false,
         {7, 1, 3, 9, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"a run past the width is dropped, not wrapped",
         false,
         {9, 2, 0, 0, 255, 3, 0, 0, 5, 1, 0, 1},
         {1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2}},
        {"literals, odd ones padded to an even length",
         false,
         {0, 3, 1, 2, 3, 0, 2, 1, 0, 0, 0, 5, 3, 2, 1, 0, 3, 0, 0, 0, 0, 4, 1, 1, 2, 2, 0, 1},
         {1, 1, 2, 2, 0, 3, 2, 1, 0, 3, 1, 2, 3, 1, 1}},
        {"a move right and up leaves entry 0",
         false,
         {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 0, 2, 4, 0, 1, 3, 0, 1},
         {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0}},
        {"a move up past the top ends the picture",
         false,
         {5, 3, 0, 2, 0, 9, 5, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3}},
        {"early end of picture, no codes after", false, {2, 2, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0}},
        {"end of data after the last row",
         false,
         {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {"RLE4 runs alternate high and low nibbles",
         true,
         {5, 0x12, 0, 0, 3, 0x33, 2, 0x01, 0, 0, 4, 0x20, 0, 1},
         {2, 0, 2, 0, 0, 3, 3, 3, 0, 1, 1, 2, 1, 2, 1}},
        {"RLE4 literals, two per byte, padded",
         true,
         {0, 5, 0x12, 0x30, 0x10, 0, 0, 0, 0, 3, 0x23, 0x10, 0, 0, 0, 4, 0x33, 0x22, 0, 1},
         {3, 3, 2, 2, 0, 2, 3, 1, 0, 0, 1, 2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpPicture picture = rle_picture(c.rle4, 5, 3, 4);
        picture.rle = c.codes;
        Values expected;
        for (const std::uint32_t index : c.top_down_indexes)
            expected.push_back(rgb565(picture.palette[index].b, picture.palette[index].g, picture.palette[index].r));
        const Bytes file = testkit::make_bmp(picture);
        EXPECT_EQ(walk(file), expected);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        EXPECT_TRUE(reference.accepted) << reference.why;
        EXPECT_EQ(reference.pixels, expected) << "the reference decoder disagrees";
    }
}

TEST_F(SourceBitmapTest, LargeRlePictureWalksInOrder)
{
    // 3000 x 700 in runs of 7 and literals of 5: codes far beyond one buffer.
    BmpPicture picture = rle_picture(false, 3000, 700, 256);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; x += 12) {
            picture.rle.insert(picture.rle.end(), {7, static_cast<std::uint8_t>(x + y), 0, 5});
            for (std::uint32_t i = 0; i < 5; ++i) picture.rle.push_back(static_cast<std::uint8_t>(x * 3 + y * 7 + i));
            picture.rle.push_back(0);
        }
        picture.rle.insert(picture.rle.end(), {0, 0});
    }
    expect_rle_walk_as_reference(picture);
}

TEST_F(SourceBitmapTest, RleRowsOfMoreCodesThanOneReadHoldsArePaintedAcrossTheReadsEnd)
{
    // Rows of more codes than one read of the buffer holds: moves of no
    // distance, then one-pixel runs up to where the painter's quick loop
    // must stop (a code and its longest literal no longer held whole), then
    // a literal of 255 across the end of the row's first read, or runs on
    // across it. What the quick loop cannot hold whole is taken one code at
    // a time, after the next read.
    BmpPicture picture = rle_picture(false, 400, 4, 256);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::size_t begin = picture.rle.size();
        const bool literal = y % 2 == 0;
        while (picture.rle.size() - begin < InputFile::kBufferSize - 256 - 2 * 100)
            picture.rle.insert(picture.rle.end(), {0, 2, 0, 0});
        for (std::uint32_t i = 0; i < (literal ? 100 : 300); ++i)
            picture.rle.insert(picture.rle.end(), {1, static_cast<std::uint8_t>(i + y)});
        if (literal) {
            picture.rle.insert(picture.rle.end(), {0, 255});
            for (std::uint32_t i = 0; i < 256; ++i) picture.rle.push_back(static_cast<std::uint8_t>(i * 7 + y));
        }
        picture.rle.insert(picture.rle.end(), {0, 0});
    }
    expect_rle_walk_as_reference(picture);
}

TEST_F(SourceBitmapTest, RleRunsAndLiteralsOfEveryLengthEndWhereTheyShould)
{
    // A 29-pixel row per case: a run of 1 to 20 pixels, a literal of 3 to 13,
    // and a last run that reaches the row's end, stops 1 to 7 pixels short
    // of it (the rest is entry 0) or runs past it; in RLE8 and RLE4.
    for (const bool rle4 : {false, true}) {
        BmpPicture picture = rle_picture(rle4, 29, 0, 16);  // its height once its rows are made
        std::uint32_t rows = 0;
        for (std::uint32_t first = 1; first <= 20; ++first) {
            for (std::uint32_t literal = 3; literal <= 13; literal += 5) {
                for (std::uint32_t short_by = 0; short_by <= 8; ++short_by) {
                    const auto colour = static_cast<std::uint8_t>(rle4 ? (first % 16) << 4 | rows % 16 : first % 16);
                    picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(first), colour, 0,
                                                           static_cast<std::uint8_t>(literal)});
                    const std::uint32_t bytes = rle4 ? (literal + 1) / 2 : literal;
                    for (std::uint32_t i = 0; i < bytes; ++i)
                        picture.rle.push_back(static_cast<std::uint8_t>(rle4 ? (i * 5 + rows) % 256 : (i + rows) % 16));
                    if (bytes % 2 == 1) picture.rle.push_back(0);
                    // short_by 8 runs 3 pixels past the row's end instead.
                    const std::uint32_t used = first + literal;
                    const std::uint32_t last =
                        short_by == 8 ? 29 + 3 - std::min(used, 29u) : 29 - std::min(used + short_by, 29u);
                    if (last > 0) picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(last), colour});
                    picture.rle.insert(picture.rle.end(), {0, 0});
                    ++rows;
                }
            }
        }
        picture.height = rows;
        expect_rle_walk_as_reference(picture, rle4 ? "RLE4" : "RLE8");
    }
}

TEST_F(SourceBitmapTest, RleCodesNearTheRowsEndPaintUpToItAndNoFurther)
{
    // A 40-pixel row per case: 0 to 40 one-pixel runs, then a run or a
    // literal of 1 to 20 pixels, then 140 one-pixel runs more, which paint
    // the rest of the row and then nothing past its end: codes enough that
    // the painter's quick loop takes every code before them straight from
    // the buffer, whatever pixel it begins at. The sink's guard bytes fail
    // a store past the row's end.
    for (const bool rle4 : {false, true}) {
        BmpPicture picture = rle_picture(rle4, 40, 0, rle4 ? 16 : 256);  // its height once its rows are made
        std::uint32_t rows = 0;
        for (std::uint32_t lead = 0; lead <= 40; ++lead) {
            for (std::uint32_t n = 1; n <= 20; ++n) {
                for (const bool literal : {false, true}) {
                    if (literal && n < 3) continue;
                    const auto colour = [&](std::uint32_t i) { return static_cast<std::uint8_t>(rows * 7 + i * 13); };
                    for (std::uint32_t i = 0; i < lead; ++i) picture.rle.insert(picture.rle.end(), {1, colour(i)});
                    if (literal) {
                        const std::uint32_t bytes = rle4 ? (n + 1) / 2 : n;
                        picture.rle.insert(picture.rle.end(), {0, static_cast<std::uint8_t>(n)});
                        for (std::uint32_t i = 0; i < bytes; ++i) picture.rle.push_back(colour(lead + i));
                        if (bytes % 2 == 1) picture.rle.push_back(0);
                    } else {
                        picture.rle.insert(picture.rle.end(), {static_cast<std::uint8_t>(n), colour(lead)});
                    }
                    for (int i = 0; i < 140; ++i) picture.rle.insert(picture.rle.end(), {1, 0xFF});
                    picture.rle.insert(picture.rle.end(), {0, 0});
                    ++rows;
                }
            }
        }
        picture.height = rows;
        expect_rle_walk_as_reference(picture, rle4 ? "RLE4" : "RLE8");
    }
}

TEST_F(SourceBitmapTest, RandomRleCodesPaintAsTheReferenceDecoderDoes)
{
    // Codes of every kind at random (a fixed seed): runs and literals of any
    // length, some past the row's end, moves right and up, ends of row and
    // of picture anywhere; widths 1 to 40, so that the eight-pixel stores
    // meet every distance to the row's end, after gaps left by moves too;
    // and 300 to 2000, whose rows hold codes enough for the painter's quick
    // loop, with runs and literals of any length or, as flat-coloured
    // pictures have them, of up to 24 pixels and short moves between them.
    // Last, short palettes with now and then an index outside them, so
    // that the first pass's quick loop meets codes it must stop at: refused
    // where the reference refuses, painted as it paints elsewhere.
    std::mt19937 random(565);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); };
    int painted = 0;  // of the pictures with a short palette
    for (int i = 0; i < 720; ++i) {
        const bool rle4 = i % 2 == 1;
        const bool short_palette = i >= 560;
        const bool wide = i >= 400;
        const bool short_codes = i >= 480;
        const std::uint32_t width = short_codes ? 300 + below(300) : wide ? 300 + below(1700) : 1 + below(40);
        const std::uint32_t all = rle4 ? 16 : 256;
        const std::uint32_t colours = short_palette ? 2 + below(all - 2) : all;
        BmpPicture picture = rle_picture(rle4, width, 1 + below(6), colours);
        // Any byte with every index a colour; with a short palette, now and
        // then an index outside it: rarely enough that most of those
        // pictures (106 of 160) paint no index outside, and are accepted.
        const auto index = [&] { return below(300) != 0 ? below(colours) : below(all); };
        const auto value = [&] {
            return short_palette ? byte(rle4 ? index() << 4 | index() : index()) : byte(below(256));
        };
        const std::uint32_t codes = below((short_codes ? 400 : wide ? 120 : 12) * picture.height);
        for (std::uint32_t k = 0; k < codes; ++k) {
            std::uint32_t kind = below(10);
            if (wide && kind == 9 && below(8) != 0) kind = 0;  // long rows
            if (kind < 5) {
                const std::uint32_t n = 1 + below(short_codes ? 24 : picture.width + 8);
                picture.rle.insert(picture.rle.end(), {byte(n), value()});
            } else if (kind < 8) {
                const std::uint8_t n = byte(3 + below(short_codes ? 22 : picture.width + 6));
                const std::uint32_t bytes = rle4 ? (n + 1u) / 2 : n;
                picture.rle.insert(picture.rle.end(), {0, n});
                for (std::uint32_t b = 0; b < bytes; ++b) picture.rle.push_back(value());
                if (bytes % 2 == 1) picture.rle.push_back(0);
            } else if (kind == 8) {
                const std::uint32_t right = below(short_codes ? 32 : picture.width + 2);
                const std::uint32_t up = short_codes ? below(8) / 7 : below(2);
                picture.rle.insert(picture.rle.end(), {0, 2, byte(right), byte(up)});
            } else {
                picture.rle.insert(picture.rle.end(), {0, 0});
            }
        }
        const std::string what = "picture " + std::to_string(i) + (rle4 ? ", RLE4 " : ", RLE8 ") +
                                 std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", " +
                                 std::to_string(colours) + " colours";
        if (!short_palette) {
            expect_rle_walk_as_reference(picture, what);
            continue;
        }
        picture.rle.insert(picture.rle.end(), {0, 1});
        const Bytes file = testkit::make_bmp(picture);
        const testkit::ReferencePicture reference = testkit::reference_decode(file);
        SourceBitmap source;
        const BitmapStatus opened = open(file, source);
        painted += reference.accepted;
        EXPECT_EQ(opened.ok(), reference.accepted) << what << ": " << opened.message << " / " << reference.why;
        if (!reference.accepted) {
            EXPECT_EQ(opened.error, BitmapError::index_outside_palette) << what << ": " << reference.why;
        } else if (opened.ok()) {
            EXPECT_TRUE(walk(file) == reference.pixels) << what;
        }
    }
    // Both halves met: pictures refused, and pictures painted.
    EXPECT_GT(painted, 20);
    EXPECT_LT(painted, 140);
}

}  // namespace
}  // namespace bmp565
