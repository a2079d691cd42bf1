// The device library on the host: opening and checking pairs, looking up,
// drawing (plain and with a colour key) and streaming pictures, CRC-32 and
// the pack check, in both open modes.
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
    int fail_value = -42;   // what it returns then
    bool out_of_bounds = false;
    std::function<void(Storage&)> after_read;  // the storage changing under the library

    static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
    {
        Storage& s = *static_cast<Storage*>(context);
        if (s.calls++ == s.fail_at_call) return s.fail_value;
        if (std::uint64_t{position} + length > s.bytes.size()) {
            s.out_of_bounds = true;
            return -1;
        }
        std::memcpy(into, s.bytes.data() + position, length);
        if (s.after_read) s.after_read(s);
        return 0;
    }
};

// A pair opened either way; the mapped one also starts at odd addresses, so
// an unaligned 16- or 32-bit load shows under UndefinedBehaviorSanitizer.
class Opened {
public:
    Opened(Mode mode, const Bytes& table, const Bytes& pixels, int fail_at_call = -1, int fail_value = -42)
        : mode_(mode)
    {
        storage_.fail_at_call = fail_at_call;
        storage_.fail_value = fail_value;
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

// What a stream hands on: bytes, and for a run stream where each run goes.
struct Received {
    Bytes bytes;
    std::vector<std::uint32_t> lengths;
    std::vector<const std::uint8_t*> pointers;
    std::vector<std::pair<std::int32_t, std::int32_t>> places;  // of each run: row, column
    int stop_at = -1;
    int stop_with = 99;

    static int take(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        Received& r = *static_cast<Received*>(context);
        if (static_cast<int>(r.lengths.size()) == r.stop_at) return r.stop_with;
        r.bytes.insert(r.bytes.end(), bytes, bytes + length);
        r.lengths.push_back(length);
        r.pointers.push_back(bytes);
        return 0;
    }
    static int run(void* context, std::int32_t row, std::int32_t column, const std::uint8_t* bytes,
                   std::uint32_t length)
    {
        Received& r = *static_cast<Received*>(context);
        if (static_cast<int>(r.lengths.size()) == r.stop_at) return r.stop_with;
        r.places.emplace_back(row, column);
        return take(context, bytes, length);
    }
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
    // 2 x 65535 x 32769 is 65,534 past 4 GiB: a size check in 32 bits passes it.
    Bytes wraps(kEntrySize, 0);
    ImageTableEntry{0, 65535, 32769, 0}.encode(wraps.data());
    // Entry 65,536 holds index 0, as a 16-bit index wraps.
    const Bytes entries_65537 = PairFiles(Sizes(65537, {0, 0})).table;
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
        {"pixel data a byte short", good.table, cut(good.pixels, good.pixels.size() - 1), BMP565_ERR_PAST_DATA, 2},
        {"no pixel data", good.table, {}, BMP565_ERR_PAST_DATA, 0},
        {"65535 x 65535 past 4 GiB", huge, Bytes(1000, 0), BMP565_ERR_PAST_DATA, 0},
        {"65535 x 32769 with 65,534 bytes", wraps, Bytes(65534, 0), BMP565_ERR_PAST_DATA, 0},
        {"65,537 entries", entries_65537, {}, BMP565_ERR_INDEX, 65536},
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
    for (int status = BMP565_ERR_MISMATCH; status <= BMP565_STOPPED; ++status) {
        const std::string text = bmp565_status_text(status);
        EXPECT_NE(text, "unknown status") << status;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
    EXPECT_STREQ(bmp565_status_text(BMP565_ERR_MISMATCH - 1), "unknown status");
    EXPECT_STREQ(bmp565_status_text(BMP565_STOPPED + 1), "unknown status");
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

// Storage at the top of the 32-bit positions: a file may end at the last one.
TEST(DeviceOpen, TakesFilesThatEndAtTheLastPositionAndNoneThatWrap)
{
    struct Top {
        static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
        {
            const Bytes& bytes = *static_cast<const Bytes*>(context);
            const std::uint64_t at = std::uint64_t{position} - 0xFFFFFFE0u;
            if (position < 0xFFFFFFE0u || at + length > bytes.size()) return -1;
            std::memcpy(into, bytes.data() + at, length);
            return 0;
        }
    };
    Bytes top(32, 0);  // a 1 x 1 picture's entry at 0xFFFFFFF0, its pixel at 0xFFFFFFFE
    ImageTableEntry{0, 1, 1, 0}.encode(top.data() + 16);
    struct Case {
        std::uint32_t table_start, table_size, pixels_start, pixels_size;
        int status;
    } const cases[] = {
        {0xFFFFFFF0u, 16, 0xFFFFFFFEu, 2, BMP565_OK},
        {0xFFFFFFF0u, 17, 0xFFFFFFFEu, 2, BMP565_ERR_ARGUMENT},
        {0xFFFFFFF0u, 16, 0xFFFFFFFEu, 3, BMP565_ERR_ARGUMENT},
        {0xFFFFFFF0u, 16, 0xFFFFFFFFu, 0, BMP565_ERR_PAST_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.table_size) + " and " + std::to_string(c.pixels_size) + " bytes");
        bmp565_pair pair;
        EXPECT_EQ(bmp565_open_read(&pair, Top::read, &top, c.table_start, c.table_size, c.pixels_start, c.pixels_size),
                  c.status);
    }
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

// A pair whose table changes in storage after open: every call that looks a
// picture up refuses an entry outside the pixel data open accepted, and none
// reads outside the files (in read mode the storage records it; memory-mapped
// AddressSanitizer would).
TEST(DeviceLookUp, RefusesAnEntryThatChangedAfterOpen)
{
    const PairFiles files({{4, 4}, {3, 2}});  // 32 + 12 bytes of pixels
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> changes;  // table byte, new value
        int status;
    } const cases[] = {
        {"64 x 64 at 0x40000000", {{2, 64}, {4, 64}, {9, 0x40}}, BMP565_ERR_CHANGED},
        {"6 x 4, past what open took", {{2, 6}}, BMP565_ERR_CHANGED},
        {"offset past the data", {{6, 45}}, BMP565_ERR_CHANGED},
        {"width and height swapped, inside", {{16 + 2, 2}, {16 + 4, 3}}, BMP565_OK},
        {"the second picture over the first's pixels", {{16 + 6, 0}}, BMP565_OK},
    };
    std::vector<std::uint16_t> pixels(64 * 64);
    const bmp565_framebuffer fb = {pixels.data(), 64, 64, 64, BMP565_ORDER_NATIVE};
    const bmp565_rect screen = {0, 0, 64, 64};
    std::uint8_t scratch[8];
    for (const Case& c : cases) {
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
            Opened opened(mode, files.table, files.pixels);
            ASSERT_EQ(opened.status(), BMP565_OK);
            const std::uint32_t index = c.changes.front().first < 16 ? 0 : 1;
            for (const auto& change : c.changes)
                opened.storage().bytes[opened.storage().table_at + change.first] = change.second;
            bmp565_pair* pair = opened.pair();
            bmp565_picture picture;
            bmp565_rect visible;
            Received received;
            EXPECT_EQ(bmp565_picture_at(pair, index, &picture), c.status);
            EXPECT_EQ(bmp565_draw(pair, index, &fb, 0, 0, nullptr), c.status);
            EXPECT_EQ(bmp565_draw_keyed(pair, index, &fb, 0, 0, nullptr, 0xF81F, scratch, sizeof scratch), c.status);
            EXPECT_EQ(bmp565_visible(pair, index, 0, 0, &screen, &visible), c.status);
            EXPECT_EQ(bmp565_stream(pair, index, 0, 0, &screen, scratch, sizeof scratch, Received::take, &received),
                      c.status);
            EXPECT_EQ(bmp565_stream_runs(pair, index, 0, 0, &screen, 0xF81F, scratch, sizeof scratch, Received::run,
                                         &received),
                      c.status);
        }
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

// The colour key of the keyed draws, set on some pixels of the drawn picture.
constexpr std::uint16_t kKey = 0xF81F;

// Pixel i of picture 1 of a pair whose second picture has key pixels: runs
// of one and of three, at the start of some rows too.
bool is_key_pixel(std::size_t i)
{
    return i % 7 == 0 || i % 11 == 3 || i % 11 == 4 || i % 11 == 5;
}

// Picture 1 of `files` (after a first picture of `first_pixels`) with the
// key written over its key pixels.
void set_key_pixels(PairFiles& files, std::size_t first_pixels)
{
    for (std::size_t i = 0; 2 * (first_pixels + i) < files.pixels.size(); ++i) {
        if (!is_key_pixel(i)) continue;
        files.pixels[2 * (first_pixels + i)] = kKey >> 8;
        files.pixels[2 * (first_pixels + i) + 1] = kKey & 0xFF;
    }
}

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
        PairFiles files({{2, 2}, {c.width, c.height}});
        // Small pictures only: the far positive one holds 196,605 pixels.
        if (std::size_t{c.width} * c.height < 1000) set_key_pixels(files, 4);
        // Plain, then keyed: memory-mapped without scratch; in read mode
        // through a scratch buffer of 3 pixels (a row in pieces), then of a
        // row.
        struct Way {
            bool keyed;
            std::uint32_t scratch;
        } const ways[] = {{false, 0}, {true, 6}, {true, 2u * c.width}};
        for (const Mode mode : kModes) {
            for (const int order : {BMP565_ORDER_STORED, BMP565_ORDER_NATIVE}) {
                for (const Way& way : ways) {
                    if (mode == Mode::mapped && way.keyed && &way != &ways[1]) continue;
                    SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode) +
                                 (order == BMP565_ORDER_STORED ? ", as stored" : ", native order") +
                                 (way.keyed ? ", keyed, scratch " + std::to_string(way.scratch) : ""));
                    Opened opened(mode, files.table, files.pixels);
                    ASSERT_EQ(opened.status(), BMP565_OK);
                    std::vector<std::uint16_t> pixels(stride * fb_height, kUntouched);
                    const bmp565_framebuffer fb = {pixels.data(), fb_width, fb_height, stride, order};
                    const bmp565_rect* clip = c.clipped ? &c.clip : nullptr;
                    Bytes scratch(way.scratch, 0xEE);
                    const bool no_scratch = mode == Mode::mapped || scratch.empty();
                    ASSERT_EQ(way.keyed ? bmp565_draw_keyed(opened.pair(), 1, &fb, c.x, c.y, clip, kKey,
                                                            no_scratch ? nullptr : scratch.data(),
                                                            no_scratch ? 0 : way.scratch)
                                        : bmp565_draw(opened.pair(), 1, &fb, c.x, c.y, clip),
                              BMP565_OK);

                    for (std::int64_t fy = 0; fy < fb_height; ++fy) {
                        for (std::int64_t fx = 0; fx < std::int64_t{stride}; ++fx) {
                            const std::int64_t px = fx - c.x, py = fy - c.y;
                            const bool in_clip =
                                !c.clipped || (fx >= c.clip.x && fx < std::int64_t{c.clip.x} + c.clip.width &&
                                               fy >= c.clip.y && fy < std::int64_t{c.clip.y} + c.clip.height);
                            const bool inside =
                                fx < fb_width && in_clip && px >= 0 && px < c.width && py >= 0 && py < c.height;
                            const std::uint16_t got = pixels[static_cast<std::size_t>(fy * stride + fx)];
                            const std::size_t at = 2 * (4 + static_cast<std::size_t>(py * c.width + px));
                            const std::uint16_t v =
                                static_cast<std::uint16_t>(inside ? files.pixels[at] << 8 | files.pixels[at + 1] : 0);
                            if (!inside || (way.keyed && v == kKey)) {
                                ASSERT_EQ(got, kUntouched) << "pixel " << fx << "," << fy;
                                continue;
                            }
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
}

TEST(DeviceDraw, RefusesABadFramebufferAndAMissingPicture)
{
    const PairFiles files({{2, 2}});
    Opened opened(Mode::mapped, files.table, files.pixels);
    std::uint16_t pixels[16];
    const bmp565_framebuffer narrow = {pixels, 4, 4, 3, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer none = {nullptr, 4, 4, 4, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer fine = {pixels, 4, 4, 4, BMP565_ORDER_NATIVE};
    const bmp565_framebuffer no_order = {pixels, 4, 4, 4, 2};
    const bmp565_framebuffer negative_order = {pixels, 4, 4, 4, -1};
    struct Case {
        const bmp565_framebuffer* fb;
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
        EXPECT_EQ(bmp565_draw_keyed(opened.pair(), c.index, c.fb, 0, 0, nullptr, kKey, nullptr, 0), c.status);
    }
    // In read mode the keyed draw reads through a scratch buffer of a pixel at least.
    Opened read(Mode::read, files.table, files.pixels);
    std::uint8_t scratch[2];
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, nullptr, 2), BMP565_ERR_SCRATCH);
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, scratch, 1), BMP565_ERR_SCRATCH);
    EXPECT_EQ(bmp565_draw_keyed(read.pair(), 0, &fine, 0, 0, nullptr, kKey, scratch, 2), BMP565_OK);
}

TEST(DeviceStream, HandsOnTheVisibleRowsAndTheirOpaqueRunsWholeOrInPieces)
{
    const std::uint16_t width = 9, height = 7;
    PairFiles files({{1, 1}, {width, height}, {0, 5}});
    set_key_pixels(files, 1);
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

            // The opaque runs: every visible pixel that is not the key, once,
            // at its place; memory-mapped each run as long as it can be.
            Received runs;
            ASSERT_EQ(bmp565_stream_runs(opened.pair(), c.picture, c.x, c.y, &screen, kKey,
                                         mode == Mode::mapped ? nullptr : scratch.data(),
                                         mode == Mode::mapped ? 0 : c.scratch, Received::run, &runs),
                      BMP565_OK);
            std::vector<std::pair<std::int32_t, std::int32_t>> opaque, covered;
            for (std::int32_t r = 0; r < visible.height; ++r)
                for (std::int32_t col = 0; col < visible.width; ++col) {
                    const std::size_t i = static_cast<std::size_t>(r + visible.y - c.y) * width +
                                          static_cast<std::size_t>(col + visible.x - c.x);
                    if (!is_key_pixel(i)) opaque.emplace_back(visible.y + r, visible.x + col);
                }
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
                if (mode == Mode::mapped && k > 0 && runs.places[k].first == runs.places[k - 1].first) {
                    EXPECT_GT(runs.places[k].second, runs.places[k - 1].second + std::int32_t(runs.lengths[k - 1] / 2));
                }
            }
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
    for (const int first_width : {0, 4}) {
        SCOPED_TRACE("first seen " + std::to_string(first_width) + " wide");
        Opened opened(Mode::read, files.table, files.pixels);
        ASSERT_EQ(opened.status(), BMP565_OK);
        Storage& storage = opened.storage();
        storage.bytes[storage.table_at + 2] = static_cast<std::uint8_t>(first_width);
        int reads = 0;
        storage.after_read = [&reads](Storage& s) {
            if (reads++ == 0) s.bytes[s.table_at + 2] = 8;
        };
        std::uint8_t scratch[64];
        Received runs;
        EXPECT_EQ(
            bmp565_stream_runs(opened.pair(), 0, 2, 1, &screen, kKey, scratch, sizeof scratch, Received::run, &runs),
            BMP565_OK);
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
            EXPECT_EQ(received.lengths.size(), 1u);
            Received runs;
            runs.stop_at = 1;
            runs.stop_with = 2 * value;
            EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, sizeof scratch, Received::run,
                                         &runs),
                      BMP565_STOPPED);
            EXPECT_EQ(opened.pair()->stop_value, 2 * value);
            EXPECT_EQ(runs.lengths.size(), 1u);
        }
        Received none;
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, 1, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, nullptr, 8, Received::take, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, nullptr, scratch, 8, Received::take, &none),
                  BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream(opened.pair(), 1, 0, 0, &screen, scratch, 8, Received::take, &none),
                  BMP565_ERR_NO_PICTURE);
        EXPECT_EQ(bmp565_stream(opened.pair(), 0, 0, 0, &screen, scratch, 8, nullptr, &none), BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, 1, Received::run, &none),
                  mode == Mode::mapped ? BMP565_OK : BMP565_ERR_SCRATCH);
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, nullptr, kKey, scratch, 8, Received::run, &none),
                  BMP565_ERR_ARGUMENT);
        EXPECT_EQ(bmp565_stream_runs(opened.pair(), 0, 0, 0, &screen, kKey, scratch, 8, nullptr, &none),
                  BMP565_ERR_ARGUMENT);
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
    const bmp565_pack_id pack = {2, static_cast<std::uint32_t>(files.table.size()),
                                 bmp565_crc32(0, files.table.data(), static_cast<std::uint32_t>(files.table.size())),
                                 static_cast<std::uint32_t>(files.pixels.size()),
                                 bmp565_crc32(0, files.pixels.data(), static_cast<std::uint32_t>(files.pixels.size()))};
    struct Operation {
        const char* what;
        std::function<int(bmp565_pair*)> run;
    };
    const Operation operations[] = {
        {"look-up", [&](bmp565_pair* pair) { return bmp565_picture_at(pair, 1, &picture); }},
        {"draw", [&](bmp565_pair* pair) { return bmp565_draw(pair, 0, &fb, 1, 1, nullptr); }},
        {"keyed draw",
         [&](bmp565_pair* pair) {
             return bmp565_draw_keyed(pair, 0, &fb, 1, 1, nullptr, kKey, scratch, sizeof scratch);
         }},
        {"runs",
         [&](bmp565_pair* pair) {
             return bmp565_stream_runs(pair, 0, 0, 0, &screen, kKey, scratch, sizeof scratch, Received::run, &received);
         }},
        {"pack check", [&](bmp565_pair* pair) { return bmp565_check_pack(pair, &pack, scratch, sizeof scratch); }},
        {"stream",
         [&](bmp565_pair* pair) {
             return bmp565_stream(pair, 0, 0, 0, &screen, scratch, sizeof scratch, Received::take, &received);
         }},
        {"table CRC",
         [&](bmp565_pair* pair) { return bmp565_file_crc32(pair, BMP565_TABLE_FILE, scratch, sizeof scratch, &crc); }},
        {"pixel CRC",
         [&](bmp565_pair* pair) { return bmp565_file_crc32(pair, BMP565_PIXELS_FILE, scratch, sizeof scratch, &crc); }},
    };
    // A failure is any value but 0, a positive one too.
    for (const int failure : {-42, 7}) {
        // The open itself fails at each of its reads.
        int open_reads = 0;
        for (int call = 0;; ++call) {
            SCOPED_TRACE("open, read " + std::to_string(call) + " gives " + std::to_string(failure));
            Opened opened(Mode::read, files.table, files.pixels, call, failure);
            if (opened.storage().calls <= call) {
                EXPECT_EQ(opened.status(), BMP565_OK);
                break;
            }
            EXPECT_EQ(opened.status(), BMP565_ERR_READ);
            EXPECT_EQ(opened.pair()->read_error, failure);
            ++open_reads;
        }
        EXPECT_GE(open_reads, 2);  // an entry at a time
        for (const Operation& operation : operations) {
            for (const int call : {0, 1, 2}) {
                SCOPED_TRACE(std::string(operation.what) + ", read " + std::to_string(call) + " gives " +
                             std::to_string(failure));
                Opened opened(Mode::read, files.table, files.pixels);
                ASSERT_EQ(opened.status(), BMP565_OK);
                opened.storage().calls = 0;
                opened.storage().fail_at_call = call;
                opened.storage().fail_value = failure;
                const int status = operation.run(opened.pair());
                if (opened.storage().calls > call) {
                    EXPECT_EQ(status, BMP565_ERR_READ);
                    EXPECT_EQ(opened.pair()->read_error, failure);
                } else {
                    EXPECT_EQ(status, BMP565_OK);  // done in fewer reads
                }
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
            for (const int file : {2, -1})
                EXPECT_EQ(bmp565_file_crc32(opened.pair(), file, scratch, sizeof scratch, &crc), BMP565_ERR_ARGUMENT);
        }
    }
}

// The check at boot against what a generated header says of the pair; its
// PREFIX_PACK_ID initialises the struct in this order.
TEST(DeviceCheckPack, AcceptsThePairItWasBuiltWithOnly)
{
    const PairFiles files({{20, 10}, {3, 2}});
    const auto table_size = static_cast<std::uint32_t>(files.table.size());
    const auto pixels_size = static_cast<std::uint32_t>(files.pixels.size());
    const bmp565_pack_id built = {2, table_size, bmp565_crc32(0, files.table.data(), table_size), pixels_size,
                                  bmp565_crc32(0, files.pixels.data(), pixels_size)};
    struct Case {
        const char* what;
        std::uint32_t bmp565_pack_id::*field;  // one more than built, or none
        bool sizes_differ;
    } const cases[] = {
        {"the same", nullptr, false},
        {"another count", &bmp565_pack_id::count, true},
        {"another table size", &bmp565_pack_id::table_size, true},
        {"another table CRC", &bmp565_pack_id::table_crc32, false},
        {"another pixel data size", &bmp565_pack_id::pixels_size, true},
        {"another pixel data CRC", &bmp565_pack_id::pixels_crc32, false},
    };
    for (const Case& c : cases) {
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
            Opened opened(mode, files.table, files.pixels);
            bmp565_pack_id expected = built;
            if (c.field != nullptr) expected.*c.field += 1;
            const int status = c.field == nullptr ? BMP565_OK : BMP565_ERR_MISMATCH;
            std::uint8_t scratch[5];
            EXPECT_EQ(bmp565_check_pack(opened.pair(), &expected, scratch, sizeof scratch), status);
            // The CRCs need scratch in read mode; sizes that differ need none.
            EXPECT_EQ(bmp565_check_pack(opened.pair(), &expected, nullptr, 0),
                      mode == Mode::mapped || c.sizes_differ ? status : BMP565_ERR_SCRATCH);
            EXPECT_EQ(bmp565_check_pack(opened.pair(), nullptr, scratch, sizeof scratch), BMP565_ERR_ARGUMENT);
            EXPECT_EQ(bmp565_check_pack(nullptr, &expected, scratch, sizeof scratch), BMP565_ERR_ARGUMENT);
        }
    }
    // A pixel changed in storage after open: the same sizes, another CRC.
    Opened opened(Mode::read, files.table, files.pixels);
    opened.storage().bytes[opened.storage().pixels_at + 5] ^= 1;
    std::uint8_t scratch[64];
    EXPECT_EQ(bmp565_check_pack(opened.pair(), &built, scratch, sizeof scratch), BMP565_ERR_MISMATCH);
}

}  // namespace
}  // namespace bmp565
