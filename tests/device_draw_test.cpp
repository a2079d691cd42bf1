// The device library on the host: drawing (plain and with a colour key),
// the visible part and streaming rows and opaque runs, in both open modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bmp565_device.h"
#include "format/device_files.h"
#include "support/device_pairs.h"

namespace bmp565 {
namespace {

using namespace device_testing;

// What a framebuffer holds before a draw: every pixel, the gaps between rows
// too, a value no picture pixel is compared with.
constexpr std::uint16_t kUntouched = 0x5A5A;

// One position to draw at. The clip member counts only when clipped is true; otherwise the draw
// gets a null clip rectangle.
struct Placement {
    const char* what;
    std::uint16_t width, height;  // of the picture
    std::int32_t x, y;
    bool clipped;
    bmp565_rect clip;
};

// Pixel i of picture 1 of a pair whose second picture has key pixels: runs
// of one and of three, at the start of some rows too.
bool is_key_pixel(std::size_t i)
{
    // The first key pixels are 0, 3 to 5, 7 and 14 to 16, where 14 meets both rules. In a picture
    // 9 wide, pixels 0 and 27 begin a row.
    return i % 7 == 0 || i % 11 == 3 || i % 11 == 4 || i % 11 == 5;
}

// Picture 1 of `files` (after a first picture of `first_pixels`) with the
// key written over its key pixels.
void set_key_pixels(PairFiles& files, std::size_t first_pixels)
{
    // Runs to the end of the pixel data, so pixels of any later picture would be changed too. Each
    // pixel takes two bytes: with 4 pixels before it, key pixel 3 lies at bytes 14 and 15.
    for (std::size_t i = 0; 2 * (first_pixels + i) < files.pixels.size(); ++i) {
        if (!is_key_pixel(i)) continue;
        // The high byte goes first, the order in which the tests read pixels back from the file.
        files.pixels[2 * (first_pixels + i)] = kKey >> 8;
        files.pixels[2 * (first_pixels + i) + 1] = kKey & 0xFF;
    }
}

// Works out every framebuffer pixel from the placement alone and compares it with what the draw
// left. Placements that show nothing must still return BMP565_OK and leave the buffer as it was.
TEST(DeviceDraw, ClipsToTheFramebufferAndTheClipRectangleInBothOrdersAndModes)
{
    constexpr std::uint16_t fb_width = 16, fb_height = 12;
    // Three more than the width, so each row ends in a gap that no draw may touch.
    constexpr std::uint32_t stride = 19;
    // The edge cases cut the picture on one side or two: 5 wide at x = 13 shows columns 13 to 15.
    // The far ones sit at the limits of 32 bits, where adding the width to the position would
    // overflow an int32_t.
    const Placement placements[] = {
        {"inside", 5, 4, 3, 2, false, {}},
        {"whole framebuffer", 16, 12, 0, 0, false, {}},
        {"larger than the framebuffer", 20, 15, -2, -1, false, {}},
        {"left edge", 5, 4, -2, 3, false, {}},
        {"right edge", 5, 4, 13, 3, false, {}},
        {"top edge", 5, 4, 4, -2, false, {}},
        {"bottom edge", 5, 4, 4, 10, false, {}},
        {"top left corner", 5, 4, -2, -3, false, {}},
        {"top right corner", 5, 4, 13, -3, false, {}},
        {"bottom left corner", 5, 4, -4, 10, false, {}},
        {"bottom right corner", 5, 4, 14, 11, false, {}},
        {"wholly right", 5, 4, 16, 0, false, {}},
        {"wholly left", 5, 4, -5, 0, false, {}},
        {"wholly below", 5, 4, 0, 12, false, {}},
        {"wholly above", 5, 4, 0, -4, false, {}},
        {"far negative", 5, 4, INT32_MIN, INT32_MIN, false, {}},
        {"far positive", 65535, 3, INT32_MAX, 0, false, {}},
        {"1 x 1 in the last pixel", 1, 1, 15, 11, false, {}},
        {"0 x 3", 0, 3, 2, 2, false, {}},
        {"3 x 0", 3, 0, 2, 2, false, {}},
        {"clip rectangle inside", 9, 8, 1, 1, true, {3, 2, 4, 5}},
        {"clip rectangle over the framebuffer's edges", 16, 12, 0, 0, true, {-3, 8, 30, 30}},
        {"clip rectangle beside the picture", 5, 4, 0, 0, true, {8, 8, 3, 3}},
        {"empty clip rectangle", 5, 4, 0, 0, true, {1, 1, 0, 3}},
        {"negative clip rectangle", 5, 4, 0, 0, true, {4, 3, -2, -2}},
        {"clip rectangle at the far end", 5, 4, INT32_MAX - 2, 0, true, {INT32_MAX - 1, 0, INT32_MAX, 5}},
    };
    for (const Placement& c : placements) {
        // The 2 x 2 picture in front puts picture 1 at byte 8, so a draw that ignored where its
        // pixels start would show the wrong ones.
        PairFiles files({{2, 2}, {c.width, c.height}});
        // Small pictures only: the far positive one holds 196,605 pixels.
        if (std::size_t{c.width} * c.height < 1000) set_key_pixels(files, 4);
        // Plain, then keyed: memory-mapped without scratch; in read mode
        // through a scratch buffer of 3 pixels (a row in pieces), then of a
        // row.
        struct Way {
            // When keyed is false the plain draw runs and the scratch size has no effect. The last
            // size is 0 for the picture without width, which then passes a null buffer.
            bool keyed;
            std::uint32_t scratch;
        } const ways[] = {{false, 0}, {true, 6}, {true, 2u * c.width}};
        for (const Mode mode : kModes) {
            for (const int order : {BMP565_ORDER_STORED, BMP565_ORDER_NATIVE}) {
                for (const Way& way : ways) {
                    // Memory-mapped draws get no scratch buffer, so the two keyed ways would be
                    // the same test and only the first is run. The comparison is by address, which
                    // works because way is a reference into the array.
                    if (mode == Mode::mapped && way.keyed && &way != &ways[1]) continue;
                    SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode) +
                                 (order == BMP565_ORDER_STORED ? ", as stored" : ", native order") +
                                 (way.keyed ? ", keyed, scratch " + std::to_string(way.scratch) : ""));
                    Opened opened(mode, files.table, files.pixels);
                    ASSERT_EQ(opened.status(), BMP565_OK);
                    // Filled afresh for each way, so a pixel that should have been left alone can
                    // be told from a drawn one.
                    std::vector<std::uint16_t> pixels(stride * fb_height, kUntouched);
                    const bmp565_framebuffer fb = {pixels.data(), fb_width, fb_height, stride, order};
                    const bmp565_rect* clip = c.clipped ? &c.clip : nullptr;
                    Bytes scratch(way.scratch, 0xEE);
                    // A null pointer goes with a size of 0, both for mapped mode and for an empty
                    // buffer.
                    const bool no_scratch = mode == Mode::mapped || scratch.empty();
                    ASSERT_EQ(way.keyed ? bmp565_draw_keyed(opened.pair(), 1, &fb, c.x, c.y, clip, kKey,
                                                            no_scratch ? nullptr : scratch.data(),
                                                            no_scratch ? 0 : way.scratch)
                                        : bmp565_draw(opened.pair(), 1, &fb, c.x, c.y, clip),
                              BMP565_OK);

                    // The columns run over the stride, not the width, so the gaps are checked too.
                    // The 64-bit counters matter below: 0 - INT32_MIN does not fit in 32 bits.
                    for (std::int64_t fy = 0; fy < fb_height; ++fy) {
                        for (std::int64_t fx = 0; fx < std::int64_t{stride}; ++fx) {
                            // The place within the picture, negative to the left of it or above
                            // it.
                            const std::int64_t px = fx - c.x, py = fy - c.y;
                            // The sum is taken in 64 bits because a clip rectangle at INT32_MAX -
                            // 1 with a width of INT32_MAX would overflow. A negative size contains
                            // nothing: x = 4 with a width of -2 asks for fx >= 4 and fx < 2.
                            const bool in_clip =
                                !c.clipped || (fx >= c.clip.x && fx < std::int64_t{c.clip.x} + c.clip.width &&
                                               fy >= c.clip.y && fy < std::int64_t{c.clip.y} + c.clip.height);
                            const bool inside =
                                fx < fb_width && in_clip && px >= 0 && px < c.width && py >= 0 && py < c.height;
                            const std::uint16_t got = pixels[static_cast<std::size_t>(fy * stride + fx)];
                            // The 4 skips the first picture's pixels. In a picture 5 wide, column
                            // 2 of row 1 is at 2 * (4 + 7) = 22. Outside the picture this value is
                            // meaningless, and the next statement reads with it only when inside
                            // is true.
                            const std::size_t at = 2 * (4 + static_cast<std::size_t>(py * c.width + px));
                            const std::uint16_t v =
                                static_cast<std::uint16_t>(inside ? files.pixels[at] << 8 | files.pixels[at + 1] : 0);
                            // Key pixels must show what was there before, but only in a keyed
                            // draw; the plain one copies them like any other.
                            if (!inside || (way.keyed && v == kKey)) {
                                ASSERT_EQ(got, kUntouched) << "pixel " << fx << "," << fy;
                                continue;
                            }
                            std::uint8_t bytes[2];
                            std::memcpy(bytes, &got, 2);
                            // Stored order is checked as bytes in memory, high byte first on any
                            // host; a little-endian one reads the stored pixel 0x1234 as the
                            // number 0x3412. Native order is checked as a number.
                            if (order == BMP565_ORDER_STORED) {
                                ASSERT_EQ(bytes[0], v >> 8) << "pixel " << fx << "," << fy;
                                ASSERT_EQ(bytes[1], v & 0xFF) << "pixel " << fx << "," << fy;
                            } else {
                                ASSERT_EQ(got, v) << "pixel " << fx << "," << fy;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Both draw functions must refuse the same arguments with the same status. The last case is a
// valid one, which shows that the pair and the buffer are not what the others fail on.
TEST(DeviceDraw, RefusesABadFramebufferAndAMissingPicture)
{
    const PairFiles files({{2, 2}});
    Opened opened(Mode::mapped, files.table, files.pixels);
    std::uint16_t pixels[16];
    // A stride of 3 is less than the width of 4, so rows would overlap.
    const bmp565_framebuffer narrow = {pixels, 4, 4, 3, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer none = {nullptr, 4, 4, 4, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer fine = {pixels, 4, 4, 4, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer no_order = {pixels, 4, 4, 4, 2};
    const bmp565_framebuffer negative_order = {pixels, 4, 4, 4, -1};
    struct Case {
        const bmp565_framebuffer* fb;
        // The pair holds one picture, so index 1 is the first that is missing.
        std::uint32_t index;
        int status;
    } const cases[] = {
        {&narrow, 0, BMP565_ERR_ARGUMENT},
        {&none, 0, BMP565_ERR_ARGUMENT},
        {nullptr, 0, BMP565_ERR_ARGUMENT},
        {&no_order, 0, BMP565_ERR_ARGUMENT},
        {&negative_order, 0, BMP565_ERR_ARGUMENT},
        {&fine, 1, BMP565_ERR_NO_PICTURE},
        {&fine, 0, BMP565_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bmp565_draw(opened.pair(), c.index, c.fb, 0, 0, nullptr), c.status);
        // No scratch buffer is passed, which the memory-mapped mode accepts even for the valid
        // case.
        EXPECT_EQ(bmp565_draw_keyed(opened.pair(), c.index, c.fb, 0, 0, nullptr, kKey, nullptr, 0), c.status);
    }
    // In read mode the keyed draw reads through a scratch buffer of a pixel at least.
    Opened read(Mode::read, files.table, files.pixels);
    std::uint8_t scratch[2];
    // Three limits in turn: no buffer although a size is given, a buffer one byte short of a
    // pixel, and exactly one pixel, which is enough for a row of two.
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, nullptr, 2), BMP565_ERR_SCRATCH);
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, scratch, 1), BMP565_ERR_SCRATCH);
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, scratch, 2), BMP565_OK);
}

// Checks the visible rectangle first, then the streamed rows and the opaque runs against pixels
// picked from the file by hand. The later checks use the rectangle the library returned, so they
// rely on the first ones.
TEST(DeviceStream, HandsOnTheVisibleRowsAndTheirOpaqueRunsWholeOrInPieces)
{
    const std::uint16_t width = 9, height = 7;
    // Picture 1 starts at byte 2, after the single pixel of picture 0. Picture 2 has rows but no
    // columns, so it adds no bytes.
    PairFiles files({{1, 1}, {width, height}, {0, 5}});
    set_key_pixels(files, 1);
    const bmp565_rect screen = {0, 0, 20, 10};
    struct Case {
        const char* what;
        std::uint32_t picture;  // 1, the 9 x 7 one, or 2, 0 x 5
        std::int32_t x, y;
        // Sets how a row is cut up: 6 bytes hold 3 pixels, so a row of 9 arrives in three calls.
        // Mapped mode passes no buffer.
        std::uint32_t scratch;  // bytes, read mode
        bmp565_rect visible;
    };
    // The visible part is the overlap with the 20 x 10 screen: at 15,6 there is room for 5 columns
    // and 4 rows, and at -3,-2 the first 3 columns and 2 rows are lost. An empty part is reported
    // at the screen's corner with size 0.
    const Case cases[] = {
        {"inside, scratch of a row", 1, 2, 1, 18, {2, 1, 9, 7}},
        {"over the right and bottom edges", 1, 15, 6, 10, {15, 6, 5, 4}},
        {"over the left and top edges", 1, -3, -2, 12, {0, 0, 6, 5}},
        {"scratch of 3 pixels", 1, 2, 1, 6, {2, 1, 9, 7}},
        {"scratch of an odd size", 1, 2, 1, 7, {2, 1, 9, 7}},
        {"scratch of 1 pixel", 1, -7, 0, 2, {0, 0, 2, 7}},
        {"wholly outside", 1, 20, 0, 18, {0, 0, 0, 0}},
        {"0 x 5, no scratch needed", 2, 3, 2, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
            Opened opened(mode, files.table, files.pixels);
            bmp565_rect visible;
            ASSERT_EQ(bmp565_visible(opened.pair(), c.picture, c.x, c.y, &screen, &visible), BMP565_OK);
            EXPECT_EQ(visible.x, c.visible.x);
            EXPECT_EQ(visible.y, c.visible.y);
            EXPECT_EQ(visible.width, c.visible.width);
            EXPECT_EQ(visible.height, c.visible.height);

            Bytes scratch(c.scratch, 0xEE);
            Received received;
            ASSERT_EQ(bmp565_stream(opened.pair(), c.picture, c.x, c.y, &screen,
                                    mode == Mode::mapped ? nullptr : scratch.data(),
                                    mode == Mode::mapped ? 0 : c.scratch, Received::take, &received),
                      BMP565_OK);
            Bytes expected;
            // Columns and rows of the picture cut off on the left and at the top. For the picture
            // wholly outside the subtraction wraps, which does no harm because no row is then
            // visited.
            const auto skip_x = static_cast<std::uint32_t>(visible.x - c.x);
            const auto skip_y = static_cast<std::uint32_t>(visible.y - c.y);
            for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(visible.height); ++r) {
                // With 3 columns and 2 rows cut off, the first visible byte is at 2 + 2 * (2 * 9 +
                // 3) = 44.
                const std::size_t at = 2 + 2 * ((skip_y + r) * width + skip_x);
                expected.insert(
                    expected.end(), files.pixels.begin() + static_cast<long>(at),
                    files.pixels.begin() + static_cast<long>(at + 2 * static_cast<std::size_t>(visible.width)));
            }
            EXPECT_EQ(received.bytes, expected);
            const std::uint32_t row_bytes = 2 * static_cast<std::uint32_t>(visible.width);
            if (mode == Mode::mapped) {
                // One call a row, straight from the pixel data.
                ASSERT_EQ(received.lengths.size(), static_cast<std::size_t>(visible.height));
                for (std::size_t r = 0; r < received.pointers.size(); ++r) {
                    EXPECT_EQ(received.lengths[r], row_bytes);
                    // Comparing addresses, not contents, shows that no copy was made.
                    EXPECT_EQ(received.pointers[r], opened.pixel_bytes() + 2 + 2 * ((skip_y + r) * width + skip_x));
                }
            } else {
                // Pieces of whole pixels, none larger than the scratch buffer.
                const std::uint32_t piece = std::min(row_bytes, c.scratch / 2 * 2);
                // Rounds up, so a shorter last piece counts as a call. The test for 0 avoids
                // dividing by it when the picture has no columns.
                const std::size_t per_row = piece == 0 ? 0 : (row_bytes + piece - 1) / piece;
                EXPECT_EQ(received.lengths.size(), per_row * static_cast<std::size_t>(visible.height));
                for (std::size_t i = 0; i < received.lengths.size(); ++i) {
                    EXPECT_EQ(received.lengths[i] % 2, 0u);
                    EXPECT_LE(received.lengths[i], piece);
                    // Each piece arrives at the start of the same buffer and overwrites the one
                    // before, so a callback has to use or copy its bytes before it returns.
                    EXPECT_EQ(received.pointers[i], scratch.data());
                }
            }

            // The opaque runs: every visible pixel that is not the key, once,
            // at its place; memory-mapped each run as long as it can be.
            Received runs;
            ASSERT_EQ(bmp565_stream_runs(opened.pair(), c.picture, c.x, c.y, &screen, kKey,
                                         mode == Mode::mapped ? nullptr : scratch.data(),
                                         mode == Mode::mapped ? 0 : c.scratch, Received::run, &runs),
                      BMP565_OK);
            // Row and column pairs in screen coordinates: opaque is worked out from the key
            // pattern, covered is collected from the runs received.
            std::vector<std::pair<std::int32_t, std::int32_t>> opaque, covered;
            for (std::int32_t r = 0; r < visible.height; ++r)
                for (std::int32_t col = 0; col < visible.width; ++col) {
                    const std::size_t i = static_cast<std::size_t>(r + visible.y - c.y) * width +
                                          static_cast<std::size_t>(col + visible.x - c.x);
                    if (!is_key_pixel(i)) opaque.emplace_back(visible.y + r, visible.x + col);
                }
            // Walks on through the received bytes from run to run, since they are stored one after
            // another without gaps.
            std::size_t byte = 0;
            for (std::size_t k = 0; k < runs.places.size(); ++k) {
                ASSERT_GT(runs.lengths[k], 0u);
                EXPECT_EQ(runs.lengths[k] % 2, 0u);
                for (std::uint32_t p = 0; p < runs.lengths[k] / 2; ++p, byte += 2) {
                    const std::int32_t row = runs.places[k].first, column = runs.places[k].second + std::int32_t(p);
                    covered.emplace_back(row, column);
                    const std::size_t at =
                        2 + 2 * (static_cast<std::size_t>(row - c.y) * width + static_cast<std::size_t>(column - c.x));
                    EXPECT_EQ(runs.bytes[byte], files.pixels[at]);
                    EXPECT_EQ(runs.bytes[byte + 1], files.pixels[at + 1]);
                }
                // Two runs in a row must have a key pixel between them, or they should have been
                // one: after 2 pixels from column 1, the next run starts at column 4 or later. In
                // read mode the scratch buffer may split a run, so this is not asked there.
                if (mode == Mode::mapped && k > 0 && runs.places[k].first == runs.places[k - 1].first) {
                    EXPECT_GT(runs.places[k].second, runs.places[k - 1].second + std::int32_t(runs.lengths[k - 1] / 2));
                }
            }
            // Both lists go row by row from left to right, so equality also rules out a pixel sent
            // twice, left out or sent out of order.
            EXPECT_EQ(covered, opaque);
        }
    }
}

// The run stream looks the picture up twice (its visible part, then the
// stream's rows): a table that changes between the two must not move a run
// out of the visible part found first, nor divide by its width of 0.
TEST(DeviceStream, RunsStayInTheVisiblePartWhenTheTableChangesBetweenLookUps)
{
    const PairFiles files({{8, 3}});
    const bmp565_rect screen = {0, 0, 20, 10};
    // Width 0 covers the division, and width 4 a visible part narrower than the rows found later.
    for (const int first_width : {0, 4}) {
        SCOPED_TRACE("first seen " + std::to_string(first_width) + " wide");
        Opened opened(Mode::read, files.table, files.pixels);
        ASSERT_EQ(opened.status(), BMP565_OK);
        Storage& storage = opened.storage();
        // Changes the width in the table only after the pair was opened, so opening still saw the
        // real 8.
        storage.bytes[storage.table_at + 2] = static_cast<std::uint8_t>(first_width);
        int reads = 0;
        // The hook is set after opening, so the first read it counts belongs to the run stream.
        // That read sees the false width; the hook then puts 8 back for the reads that follow.
        storage.after_read = [&reads](Storage& s) {
            if (reads++ == 0) s.bytes[s.table_at + 2] = 8;
        };
        std::uint8_t scratch[64];
        Received runs;
        EXPECT_EQ(
            bmp565_stream_runs(opened.pair(), 0, 2, 1, &screen, kKey, scratch, sizeof scratch, Received::run, &runs),
            BMP565_OK);
        // The picture is 3 rows high at y = 1, so rows 1 to 3 are allowed. Columns are bound by
        // the width seen first: with 0, no run may hold even one pixel.
        for (std::size_t k = 0; k < runs.places.size(); ++k) {
            EXPECT_GE(runs.places[k].first, 1);
            EXPECT_LT(runs.places[k].first, 4);
            EXPECT_GE(runs.places[k].second, 2);
            EXPECT_LE(runs.places[k].second + std::int32_t(runs.lengths[k] / 2), 2 + first_width);
        }
    }
}

// The visible part is in the coordinates of the position and the area, not
// an offset from the area's corner; an empty one is at the area's corner.
TEST(DeviceStream, GivesTheVisiblePartInTheAreasCoordinates)
{
    const PairFiles files({{4, 3}});
    // Covers columns 5 to 14 and rows 7 to 12. Its corner is not at 0,0, so an offset and a
    // coordinate cannot be mistaken for each other.
    const bmp565_rect area = {5, 7, 10, 6};
    struct Case {
        std::int32_t x, y;
        bmp565_rect visible;
    } const cases[] = {
        {3, 8, {5, 8, 2, 3}},      // over the area's left edge
        {13, 11, {13, 11, 2, 2}},  // over its bottom right corner
        {6, 8, {6, 8, 4, 3}},      // inside
        {15, 8, {5, 7, 0, 0}},     // wholly right of it
        {-40, -40, {5, 7, 0, 0}},  // far above and left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Opened opened(Mode::mapped, files.table, files.pixels);
        bmp565_rect visible;
        ASSERT_EQ(bmp565_visible(opened.pair(), 0, c.x, c.y, &area, &visible), BMP565_OK);
        EXPECT_EQ(visible.x, c.visible.x);
        EXPECT_EQ(visible.y, c.visible.y);
        EXPECT_EQ(visible.width, c.visible.width);
        EXPECT_EQ(visible.height, c.visible.height);
    }
}

// The callback's value must come back in the pair's stop_value while the call itself returns
// BMP565_STOPPED, so a callback value equal to an error code cannot be taken for a library error.
TEST(DeviceStream, StopsWhenTheCallbackSaysSoAndNeedsAPixelOfScratch)
{
    const PairFiles files({{4, 3}});
    const bmp565_rect screen = {0, 0, 10, 10};
    for (const Mode mode : kModes) {
        SCOPED_TRACE(mode_name(mode));
        Opened opened(mode, files.table, files.pixels);
        std::uint8_t scratch[8];
        // Any value but 0 stops, 1 and negative ones too, and is kept apart
        // from the statuses.
        for (const int value : {99, 1, int{BMP565_ERR_READ}}) {
            Received received;
            received.stop_at = 1;
            received.stop_with = value;
            EXPECT_EQ(
                bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, sizeof scratch, Received::take, &received),
                BMP565_STOPPED);
            EXPECT_EQ(opened.pair()->stop_value, value);
            // A single recorded call shows that nothing more was sent after the stop, although
            // rows were left.
            EXPECT_EQ(received.lengths.size(), 1u);
            Received runs;
            runs.stop_at = 1;
            // Differs from the value used for the row stream, so one left over in stop_value would
            // be noticed.
            runs.stop_with = 2 * value;
            EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, sizeof scratch, Received::run,
                                         &runs),
                      BMP565_STOPPED);
            EXPECT_EQ(opened.pair()->stop_value, 2 * value);
            EXPECT_EQ(runs.lengths.size(), 1u);
        }
        Received none;
        // One byte is less than a pixel, and the next call gives a size without a buffer. Both
        // matter only in read mode, because mapped rows do not pass through scratch.
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, 1, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, nullptr, 8, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        // From here a missing area, picture or callback is refused in both modes, although the
        // scratch buffer is large enough.
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, nullptr, scratch, 8, Received::take, &none),
                  BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream(opened.pair(), 1, 0, 0, &screen, scratch, 8, Received::take, &none),
                  BMP565_ERR_NO_PICTURE);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, 8, nullptr, &none), BMP565_ERR_ARGUMENT);
        // The run stream keeps the same rules as the row stream for scratch, area and callback.
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, 1, Received::run, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, nullptr, kKey, scratch, 8, Received::run, &none),
                  BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, 8, nullptr, &none),
                  BMP565_ERR_ARGUMENT);
    }
}

}  // namespace
}  // namespace bmp565
