// The device library on the host: opening and checking pairs, looking up,
// drawing and streaming pictures, CRC-32, in both open modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bmp565_device.h"
#include "format/device_files.h"

namespace bmp565 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Sizes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// The pixel value of pixel i of picture p: every pixel of a pair differs.
std::uint16_t pixel_value(std::size_t p, std::size_t i)
{
    return static_cast<std::uint16_t>((p * 7919 + i) * 2654435761u >> 13);
}

// A pair as bmp565 writes it for pictures of these sizes.
struct PairFiles {
    Bytes table, pixels;
    explicit PairFiles(const Sizes& sizes)
    {
        for (std::size_t p = 0; p < sizes.size(); ++p) {
            std::uint8_t entry[kEntrySize];
            ImageTableEntry{static_cast<std::uint16_t>(p), sizes[p].first, sizes[p].second,
                            static_cast<std::uint32_t>(pixels.size())}
                .encode(entry);
            table.insert(table.end(), entry, entry + kEntrySize);
            for (std::size_t i = 0; i < std::size_t{sizes[p].first} * sizes[p].second; ++i) {
                const std::uint16_t v = pixel_value(p, i);
                pixels.insert(pixels.end(), {std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)});
            }
        }
    }
};

enum class Mode { mapped, read };
const char* mode_name(Mode mode)
{
    return mode == Mode::mapped ? "memory-mapped" : "read function";
}

// Storage behind the read function: both files at odd positions of one
// block, and a read that can be made to fail.
struct Storage {
    Bytes bytes;
    std::uint32_t table_at = 0, pixels_at = 0;
    int calls = 0;
    int fail_at_call = -1;  // the call that fails, counted from 0
    bool out_of_bounds = false;

    static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
    {
        Storage& s = *static_cast<Storage*>(context);
        if (s.calls++ == s.fail_at_call) return -42;
        if (std::uint64_t{position} + length > s.bytes.size()) {
            s.out_of_bounds = true;
            return -1;
        }
        std::memcpy(into, s.bytes.data() + position, length);
        return 0;
    }
};

// A pair opened either way; the mapped one also starts at odd addresses, so
// an unaligned 16- or 32-bit load shows under UndefinedBehaviorSanitizer.
class Opened {
public:
    Opened(Mode mode, const Bytes& table, const Bytes& pixels, int fail_at_call = -1) : mode_(mode)
    {
        storage_.fail_at_call = fail_at_call;
        storage_.bytes.assign(1, 0x42);
        storage_.table_at = 1;
        storage_.bytes.insert(storage_.bytes.end(), table.begin(), table.end());
        storage_.bytes.insert(storage_.bytes.end(), {0x42, 0x42});
        storage_.pixels_at = static_cast<std::uint32_t>(storage_.bytes.size());
        storage_.bytes.insert(storage_.bytes.end(), pixels.begin(), pixels.end());
        const auto table_size = static_cast<std::uint32_t>(table.size());
        const auto pixels_size = static_cast<std::uint32_t>(pixels.size());
        if (mode == Mode::mapped)
            status_ = bmp565_open_mapped(&pair_, table_bytes(), table_size, pixel_bytes(), pixels_size);
        else
            status_ = bmp565_open_read(&pair_, Storage::read, &storage_, storage_.table_at, table_size,
                                       storage_.pixels_at, pixels_size);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { EXPECT_FALSE(storage_.out_of_bounds) << "a read outside the files"; }

    int status() const { return status_; }
    bmp565_pair* pair() { return &pair_; }
    Storage& storage() { return storage_; }
    Mode mode() const { return mode_; }
    const std::uint8_t* table_bytes() const { return storage_.bytes.data() + storage_.table_at; }
    const std::uint8_t* pixel_bytes() const { return storage_.bytes.data() + storage_.pixels_at; }

private:
    Mode mode_;
    Storage storage_;
    bmp565_pair pair_;
    int status_;
};

const Mode kModes[] = {Mode::mapped, Mode::read};

TEST(DeviceOpen, ChecksEveryRuleWithItsOwnStatus)
{
    const Sizes three = {{20, 10}, {3, 2}, {5, 4}};
    const PairFiles good(three);
    struct Case {
        const char* what;
        Bytes table, pixels;
        int status;
        std::uint32_t bad_entry;
    };
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes t = good.table;
        t[at] = value;
        return t;
    };
    auto cut = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    Bytes huge(kEntrySize, 0);
    ImageTableEntry{0, 65535, 65535, 0}.encode(huge.data());
    Bytes erased_head = good.table;
    std::fill(erased_head.begin(), erased_head.begin() + 16, 0xFF);
    const Case cases[] = {
        {"as written", good.table, good.pixels, BMP565_OK, 0},
        {"pixel data longer", good.table, cut(good.pixels, good.pixels.size() + 6), BMP565_OK_MORE_DATA, 0},
        {"empty", {}, {}, BMP565_OK_EMPTY, 0},
        {"empty table, pixel data left", {}, Bytes(10, 0xFF), BMP565_OK_EMPTY, 0},
        {"only empty pictures", PairFiles({{0, 5}, {7, 0}}).table, {}, BMP565_OK, 0},
        {"erased flash", Bytes(48, 0xFF), Bytes(100, 0xFF), BMP565_ERR_ERASED, 0},
        {"erased, short", Bytes(5, 0xFF), {}, BMP565_ERR_ERASED, 0},
        {"first entry erased only", erased_head, good.pixels, BMP565_ERR_INDEX, 0},
        {"short", cut(good.table, 10), good.pixels, BMP565_ERR_TABLE_SHORT, 0},
        {"not a multiple of 16", cut(good.table, 26), good.pixels, BMP565_ERR_TABLE_SIZE, 0},
        {"wrong index", with(16, 7), good.pixels, BMP565_ERR_INDEX, 1},
        {"index high byte", with(32 + 1, 1), good.pixels, BMP565_ERR_INDEX, 2},
        {"reserved byte set", with(32 + 15, 1), good.pixels, BMP565_ERR_RESERVED, 2},
        {"first reserved byte set", with(10, 0x80), good.pixels, BMP565_ERR_RESERVED, 0},
        {"first offset not 0", with(6, 2), good.pixels, BMP565_ERR_OFFSET_GAP, 0},
        {"offset gap", with(16 + 6, 0x92), good.pixels, BMP565_ERR_OFFSET_GAP, 1},
        {"offset overlap", with(16 + 6, 0x8E), good.pixels, BMP565_ERR_OFFSET_OVERLAP, 1},
        {"offset far past", with(32 + 9, 0x80), good.pixels, BMP565_ERR_OFFSET_GAP, 2},
        {"past the pixel data", good.table, cut(good.pixels, good.pixels.size() - 2), BMP565_ERR_PAST_DATA, 2},
        {"no pixel data", good.table, {}, BMP565_ERR_PAST_DATA, 0},
        {"65535 x 65535 past 4 GiB", huge, Bytes(1000, 0), BMP565_ERR_PAST_DATA, 0},
    };
    for (const Case& c : cases) {
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
            Opened opened(mode, c.table, c.pixels);
            EXPECT_EQ(opened.status(), c.status) << bmp565_status_text(opened.status());
            bmp565_picture picture;
            if (c.status < 0) {
                EXPECT_EQ(opened.pair()->bad_entry, c.bad_entry);
                // A refused pair has no picture to draw.
                EXPECT_EQ(opened.pair()->count, 0u);
                EXPECT_EQ(bmp565_picture_at(opened.pair(), 0, &picture), BMP565_ERR_NO_PICTURE);
            } else {
                EXPECT_EQ(opened.pair()->count, c.table.size() / kEntrySize);
                EXPECT_EQ(opened.pair()->used,
                          c.status == BMP565_OK_EMPTY ? 0 : std::min(c.pixels.size(), good.pixels.size()));
            }
        }
    }
}

TEST(DeviceOpen, StatusTextsAreDistinct)
{
    std::vector<std::string> texts;
    for (int status = BMP565_ERR_ARGUMENT; status <= BMP565_OK_EMPTY; ++status) {
        const std::string text = bmp565_status_text(status);
        EXPECT_NE(text, "unknown status") << status;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
    EXPECT_STREQ(bmp565_status_text(BMP565_ERR_ARGUMENT - 1), "unknown status");
}

TEST(DeviceOpen, RefusesNullArguments)
{
    bmp565_pair pair;
    const std::uint8_t table[16] = {};
    EXPECT_EQ(bmp565_open_mapped(nullptr, table, 16, nullptr, 0), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_mapped(&pair, nullptr, 16, nullptr, 0), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_mapped(&pair, table, 16, nullptr, 2), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_read(&pair, nullptr, nullptr, 0, 16, 16, 0), BMP565_ERR_ARGUMENT);
    // Positions that would wrap past 32 bits.
    EXPECT_EQ(bmp565_open_read(&pair, Storage::read, nullptr, 0xFFFFFFF0u, 32, 0, 0), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_mapped(&pair, table, 16, nullptr, 0), BMP565_OK);  // one 0 x 0 picture
}

TEST(DeviceLookUp, GivesSizeOffsetAndInMemoryTheFirstPixel)
{
    const PairFiles files({{20, 10}, {0, 9}, {3, 2}});
    for (const Mode mode : kModes) {
        SCOPED_TRACE(mode_name(mode));
        Opened opened(mode, files.table, files.pixels);
        ASSERT_EQ(opened.status(), BMP565_OK);
        const std::uint32_t expected[][3] = {{20, 10, 0}, {0, 9, 400}, {3, 2, 400}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            bmp565_picture picture;
            ASSERT_EQ(bmp565_picture_at(opened.pair(), i, &picture), BMP565_OK);
            EXPECT_EQ(picture.width, expected[i][0]);
            EXPECT_EQ(picture.height, expected[i][1]);
            EXPECT_EQ(picture.offset, expected[i][2]);
            EXPECT_EQ(picture.pixels, mode == Mode::mapped ? opened.pixel_bytes() + expected[i][2] : nullptr);
        }
        bmp565_picture picture;
        EXPECT_EQ(bmp565_picture_at(opened.pair(), 3, &picture), BMP565_ERR_NO_PICTURE);
        EXPECT_EQ(bmp565_picture_at(opened.pair(), 0, nullptr), BMP565_ERR_ARGUMENT);
    }
}

// What a framebuffer holds before a draw: every pixel, the gaps between rows
// too, a value no picture pixel is compared with.
constexpr std::uint16_t kUntouched = 0x5A5A;

struct Placement {
    const char* what;
    std::uint16_t width, height;  // of the picture
    std::int32_t x, y;
    bool clipped;
    bmp565_rect clip;
};

TEST(DeviceDraw, ClipsToTheFramebufferAndTheClipRectangleInBothOrdersAndModes)
{
    constexpr std::uint16_t fb_width = 16, fb_height = 12;
    constexpr std::uint32_t stride = 19;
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
        const PairFiles files({{2, 2}, {c.width, c.height}});
        for (const Mode mode : kModes) {
            for (const int order : {BMP565_ORDER_STORED, BMP565_ORDER_NATIVE}) {
                SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode) +
                             (order == BMP565_ORDER_STORED ? ", as stored" : ", native order"));
                Opened opened(mode, files.table, files.pixels);
                ASSERT_EQ(opened.status(), BMP565_OK);
                std::vector<std::uint16_t> pixels(stride * fb_height, kUntouched);
                const bmp565_framebuffer fb = {pixels.data(), fb_width, fb_height, stride, order};
                ASSERT_EQ(bmp565_draw(opened.pair(), 1, &fb, c.x, c.y, c.clipped ? &c.clip : nullptr), BMP565_OK);

                for (std::int64_t fy = 0; fy < fb_height; ++fy) {
                    for (std::int64_t fx = 0; fx < std::int64_t{stride}; ++fx) {
                        const std::int64_t px = fx - c.x, py = fy - c.y;
                        const bool in_clip =
                            !c.clipped || (fx >= c.clip.x && fx < std::int64_t{c.clip.x} + c.clip.width &&
                                           fy >= c.clip.y && fy < std::int64_t{c.clip.y} + c.clip.height);
                        const bool drawn =
                            fx < fb_width && in_clip && px >= 0 && px < c.width && py >= 0 && py < c.height;
                        const std::uint16_t got = pixels[static_cast<std::size_t>(fy * stride + fx)];
                        if (!drawn) {
                            ASSERT_EQ(got, kUntouched) << "pixel " << fx << "," << fy;
                            continue;
                        }
                        const std::uint16_t v = pixel_value(1, static_cast<std::size_t>(py * c.width + px));
                        std::uint8_t bytes[2];
                        std::memcpy(bytes, &got, 2);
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

TEST(DeviceDraw, RefusesABadFramebufferAndAMissingPicture)
{
    const PairFiles files({{2, 2}});
    Opened opened(Mode::mapped, files.table, files.pixels);
    std::uint16_t pixels[16];
    const bmp565_framebuffer narrow = {pixels, 4, 4, 3, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer none = {nullptr, 4, 4, 4, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer fine = {pixels, 4, 4, 4, BMP565_ORDER_NATIVE};
    EXPECT_EQ(bmp565_draw(opened.pair(), 0, &narrow, 0, 0, nullptr), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_draw(opened.pair(), 0, &none, 0, 0, nullptr), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_draw(opened.pair(), 0, nullptr, 0, 0, nullptr), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_draw(opened.pair(), 1, &fine, 0, 0, nullptr), BMP565_ERR_NO_PICTURE);
}

struct Received {
    Bytes bytes;
    std::vector<std::uint32_t> lengths;
    std::vector<const std::uint8_t*> pointers;
    int stop_at = -1;

    static int take(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        Received& r = *static_cast<Received*>(context);
        if (static_cast<int>(r.lengths.size()) == r.stop_at) return 99;
        r.bytes.insert(r.bytes.end(), bytes, bytes + length);
        r.lengths.push_back(length);
        r.pointers.push_back(bytes);
        return 0;
    }
};

TEST(DeviceStream, HandsOnTheVisibleRowsWholeOrInPieces)
{
    const std::uint16_t width = 9, height = 7;
    const PairFiles files({{1, 1}, {width, height}, {0, 5}});
    const bmp565_rect screen = {0, 0, 20, 10};
    struct Case {
        const char* what;
        std::uint32_t picture;  // 1, the 9 x 7 one, or 2, 0 x 5
        std::int32_t x, y;
        std::uint32_t scratch;  // bytes, read mode
        bmp565_rect visible;
    };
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
            const auto skip_x = static_cast<std::uint32_t>(visible.x - c.x);
            const auto skip_y = static_cast<std::uint32_t>(visible.y - c.y);
            for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(visible.height); ++r) {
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
                    EXPECT_EQ(received.pointers[r], opened.pixel_bytes() + 2 + 2 * ((skip_y + r) * width + skip_x));
                }
            } else {
                // Pieces of whole pixels, none larger than the scratch buffer.
                const std::uint32_t piece = std::min(row_bytes, c.scratch / 2 * 2);
                const std::size_t per_row = piece == 0 ? 0 : (row_bytes + piece - 1) / piece;
                EXPECT_EQ(received.lengths.size(), per_row * static_cast<std::size_t>(visible.height));
                for (std::size_t i = 0; i < received.lengths.size(); ++i) {
                    EXPECT_EQ(received.lengths[i] % 2, 0u);
                    EXPECT_LE(received.lengths[i], piece);
                    EXPECT_EQ(received.pointers[i], scratch.data());
                }
            }
        }
    }
}

TEST(DeviceStream, StopsWhenTheCallbackSaysSoAndNeedsAPixelOfScratch)
{
    const PairFiles files({{4, 3}});
    const bmp565_rect screen = {0, 0, 10, 10};
    for (const Mode mode : kModes) {
        SCOPED_TRACE(mode_name(mode));
        Opened opened(mode, files.table, files.pixels);
        std::uint8_t scratch[8];
        Received received;
        received.stop_at = 1;
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, sizeof scratch, Received::take, &received),
                  99);
        EXPECT_EQ(received.lengths.size(), 1u);
        Received none;
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, 1, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, nullptr, 8, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, nullptr, scratch, 8, Received::take, &none),
                  BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream(opened.pair(), 1, 0, 0, &screen, scratch, 8, Received::take, &none),
                  BMP565_ERR_NO_PICTURE);
    }
}

TEST(DeviceRead, AFailingReadIsPassedUpFromEveryOperation)
{
    const PairFiles files({{6, 4}, {3, 3}});
    std::vector<std::uint16_t> pixels(64 * 64);
    const bmp565_framebuffer fb = {pixels.data(), 64, 64, 64, BMP565_ORDER_NATIVE};
    const bmp565_rect screen = {0, 0, 64, 64};
    std::uint8_t scratch[6];
    Received received;
    bmp565_picture picture;
    std::uint32_t crc = 0;
    struct Operation {
        const char* what;
        std::function<int(bmp565_pair*)> run;
    };
    const Operation operations[] = {
        {"look-up", [&](bmp565_pair* pair) { return bmp565_picture_at(pair, 1, &picture); }},
        {"draw", [&](bmp565_pair* pair) { return bmp565_draw(pair, 0, &fb, 1, 1, nullptr); }},
        {"stream",
         [&](bmp565_pair* pair) {
             return bmp565_stream(pair, 0, 0, 0, &screen, scratch, sizeof scratch, Received::take, &received);
         }},
        {"table CRC",
         [&](bmp565_pair* pair) { return bmp565_file_crc32(pair, BMP565_TABLE_FILE, scratch, sizeof scratch, &crc); }},
        {"pixel CRC",
         [&](bmp565_pair* pair) { return bmp565_file_crc32(pair, BMP565_PIXELS_FILE, scratch, sizeof scratch, &crc); }},
    };
    // The open itself fails at each of its reads.
    int open_reads = 0;
    for (int call = 0;; ++call) {
        SCOPED_TRACE("open, read " + std::to_string(call));
        Opened opened(Mode::read, files.table, files.pixels, call);
        if (opened.storage().calls <= call) {
            EXPECT_EQ(opened.status(), BMP565_OK);
            break;
        }
        EXPECT_EQ(opened.status(), BMP565_ERR_READ);
        EXPECT_EQ(opened.pair()->read_error, -42);
        ++open_reads;
    }
    EXPECT_GE(open_reads, 2);  // an entry at a time
    for (const Operation& operation : operations) {
        for (const int call : {0, 1, 2}) {
            SCOPED_TRACE(std::string(operation.what) + ", read " + std::to_string(call));
            Opened opened(Mode::read, files.table, files.pixels);
            ASSERT_EQ(opened.status(), BMP565_OK);
            opened.storage().calls = 0;
            opened.storage().fail_at_call = call;
            const int status = operation.run(opened.pair());
            if (opened.storage().calls > call) {
                EXPECT_EQ(status, BMP565_ERR_READ);
                EXPECT_EQ(opened.pair()->read_error, -42);
            } else {
                EXPECT_EQ(status, BMP565_OK);  // done in fewer reads
            }
        }
    }
}

TEST(DeviceCrc, IsTheCommonCrc32OverEitherFileInBothModes)
{
    const char* check = "123456789";
    EXPECT_EQ(bmp565_crc32(0, check, 9), 0xCBF43926u);
    EXPECT_EQ(bmp565_crc32(bmp565_crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
    EXPECT_EQ(bmp565_crc32(0, nullptr, 0), 0u);

    const PairFiles files({{20, 10}, {3, 2}});
    const std::uint32_t table_crc = bmp565_crc32(0, files.table.data(), static_cast<std::uint32_t>(files.table.size()));
    const std::uint32_t pixels_crc =
        bmp565_crc32(0, files.pixels.data(), static_cast<std::uint32_t>(files.pixels.size()));
    for (const Mode mode : kModes) {
        // Damaged pairs too: what was flashed is what is compared.
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(mode_name(mode)) + (damaged ? ", damaged" : ""));
            Bytes table = files.table;
            if (damaged) table[16] = 9;
            Opened opened(mode, table, files.pixels);
            EXPECT_EQ(opened.status(), damaged ? BMP565_ERR_INDEX : BMP565_OK);
            std::uint8_t scratch[7];  // neither file a multiple of it
            std::uint32_t crc = 1;
            ASSERT_EQ(bmp565_file_crc32(opened.pair(), BMP565_TABLE_FILE, scratch, sizeof scratch, &crc), BMP565_OK);
            EXPECT_EQ(crc,
                      damaged ? bmp565_crc32(0, table.data(), static_cast<std::uint32_t>(table.size())) : table_crc);
            ASSERT_EQ(bmp565_file_crc32(opened.pair(), BMP565_PIXELS_FILE, scratch, sizeof scratch, &crc), BMP565_OK);
            EXPECT_EQ(crc, pixels_crc);
            EXPECT_EQ(bmp565_file_crc32(opened.pair(), BMP565_PIXELS_FILE, nullptr, 0, &crc),
                      mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        }
    }
}

}  // namespace
}  // namespace bmp565
