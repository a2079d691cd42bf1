// The device library on the host: opening and checking pairs, looking up
// and refusing an entry that changed, failing reads, CRC-32 and the pack
// check, in both open modes (drawing and streaming: device_draw_test.cpp).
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

TEST(DeviceOpen, ChecksEveryRuleWithItsOwnStatus)
{
    // The pictures take 400, 12 and 40 bytes, so their offsets are 0, 400 and 412, and the pixel
    // data is 452 bytes long. The cases below change single bytes of this 48-byte table.
    const Sizes three = {{20, 10}, {3, 2}, {5, 4}};
    const PairFiles good(three);
    // bad_entry is compared only where status is negative, so the 0 in the accepted cases is just
    // a filler.
    struct Case {
        const char* what;
        Bytes table, pixels;
        int status;
        std::uint32_t bad_entry;
    };
    // Works on a copy, so the cases don't affect one another. A position is 16 x entry plus the
    // byte within it: index at 0, width at 2, height at 4, offset at 6, reserved bytes from 10.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes t = good.table;
        t[at] = value;
        return t;
    };
    // Also lengthens: the case with longer pixel data uses it to add six zero bytes.
    auto cut = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    Bytes huge(kEntrySize, 0);
    // 2 x 65535 x 65535 is 8,589,672,450 bytes, more than 32 bits can hold.
    ImageTableEntry{0, 65535, 65535, 0}.encode(huge.data());
    Bytes erased_head = good.table;
    // Only the first entry is 0xFF, not the whole table, so this must be reported as a wrong index
    // and not as erased flash.
    std::fill(erased_head.begin(), erased_head.begin() + 16, 0xFF);
    // 2 x 65535 x 32769 is 65,534 past 4 GiB: a size check in 32 bits passes it.
    Bytes wraps(kEntrySize, 0);
    ImageTableEntry{0, 65535, 32769, 0}.encode(wraps.data());
    // Entry 65,536 holds index 0, as a 16-bit index wraps.
    const Bytes entries_65537 = PairFiles(Sizes(65537, {0, 0})).table;
    // The second entry's offset, 400, is 0x190, stored as 0x90 0x01. Writing 0x92 makes it 402, a
    // gap of two bytes; 0x8E makes it 398, an overlap of two. Five bytes of 0xFF show that erased
    // flash is recognised before the table's length is judged. The third picture ends at 452, so
    // pixel data of 450 or 451 bytes is too short for it.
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
            // Negative statuses are refusals. The accepted ones, an empty pair or surplus pixel
            // data included, are 0 or more.
            if (c.status < 0) {
                EXPECT_EQ(opened.pair()->bad_entry, c.bad_entry);
                // A refused pair has no picture to draw.
                EXPECT_EQ(opened.pair()->count, 0u);
                EXPECT_EQ(bmp565_picture_at(opened.pair(), 0, &picture), BMP565_ERR_NO_PICTURE);
            } else {
                EXPECT_EQ(opened.pair()->count, c.table.size() / kEntrySize);
                // used counts the bytes the pictures take, not the file's length: with six extra
                // bytes it stays 452. For the two pictures without pixels it is 0, and so it is
                // for an empty table beside ten bytes of pixel data.
                EXPECT_EQ(opened.pair()->used,
                          c.status == BMP565_OK_EMPTY ? 0 : std::min(c.pixels.size(), good.pixels.size()));
            }
        }
    }
}

TEST(DeviceOpen, StatusTextsAreDistinct)
{
    std::vector<std::string> texts;
    // The statuses are taken to run without a gap from BMP565_ERR_MISMATCH, the lowest, to
    // BMP565_STOPPED, the highest. One added beyond either end means changing this loop and the
    // two checks after it.
    for (int status = BMP565_ERR_MISMATCH; status <= BMP565_STOPPED; ++status) {
        const std::string text = bmp565_status_text(status);
        EXPECT_NE(text, "unknown status") << status;
        // Counted before the text is added, so it isn't compared with itself.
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
    // Null pixel data is refused only when its size isn't 0; the last call of this test passes
    // null with size 0 and is accepted.
    EXPECT_EQ(bmp565_open_mapped(&pair, table, 16, nullptr, 2), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_read(&pair, nullptr, nullptr, 0, 16, 16, 0), BMP565_ERR_ARGUMENT);
    // Positions that would wrap past 32 bits.
    EXPECT_EQ(bmp565_open_read(&pair, Storage::read, nullptr, 0xFFFFFFF0u, 32, 0, 0), BMP565_ERR_ARGUMENT);
    EXPECT_EQ(bmp565_open_mapped(&pair, table, 16, nullptr, 0), BMP565_OK);  // one 0 x 0 picture
}

// Storage at the top of the 32-bit positions: a file may end at the last one.
TEST(DeviceOpen, TakesFilesThatEndAtTheLastPositionAndNoneThatWrap)
{
    // Stands for 32 bytes of storage at positions 0xFFFFFFE0 to 0xFFFFFFFF, the last ones 32 bits
    // can name.
    struct Top {
        static int read(void* context, std::uint32_t position, void* into, std::uint32_t length)
        {
            const Bytes& bytes = *static_cast<const Bytes*>(context);
            // In 64 bits, so that at + length can't wrap at the top. A position below the base
            // gives a huge value here, but the check on position refuses it first.
            const std::uint64_t at = std::uint64_t{position} - 0xFFFFFFE0u;
            if (position < 0xFFFFFFE0u || at + length > bytes.size()) return -1;
            std::memcpy(into, bytes.data() + at, length);
            return 0;
        }
    };
    // The pixel lies in the entry's last two reserved bytes. Both are 0, as the format demands, so
    // the two files can overlap here.
    Bytes top(32, 0);  // a 1 x 1 picture's entry at 0xFFFFFFF0, its pixel at 0xFFFFFFFE
    ImageTableEntry{0, 1, 1, 0}.encode(top.data() + 16);
    // 0xFFFFFFF0 + 16 is exactly 2^32, so the table ends at the last position; a size of 17 goes
    // one past it. In the last case the positions themselves are acceptable, but there are no
    // bytes for the picture's one pixel.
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
        // The 0 x 9 picture takes no bytes, so it and the next one both start at 400.
        const std::uint32_t expected[][3] = {{20, 10, 0}, {0, 9, 400}, {3, 2, 400}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            bmp565_picture picture;
            ASSERT_EQ(bmp565_picture_at(opened.pair(), i, &picture), BMP565_OK);
            EXPECT_EQ(picture.width, expected[i][0]);
            EXPECT_EQ(picture.height, expected[i][1]);
            EXPECT_EQ(picture.offset, expected[i][2]);
            // Only a memory-mapped pair can give an address. In read mode the pointer must be
            // null, and the caller has just the offset to go by.
            EXPECT_EQ(picture.pixels, mode == Mode::mapped ? opened.pixel_bytes() + expected[i][2] : nullptr);
        }
        bmp565_picture picture;
        // Indexes run from 0 to 2, so 3 is the first one out of range.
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
        // The rule is that the picture stays inside the 44 bytes accepted at open, not that its
        // entry is unchanged. A 6 x 4 picture needs 48 bytes and is refused. 3 x 2 turned into 2 x
        // 3 still takes bytes 32 to 43 and passes, as does the second picture moved to offset 0.
        int status;
    } const cases[] = {
        {"64 x 64 at 0x40000000", {{2, 64}, {4, 64}, {9, 0x40}}, BMP565_ERR_CHANGED},
        {"6 x 4, past what open took", {{2, 6}}, BMP565_ERR_CHANGED},
        {"offset past the data", {{6, 45}}, BMP565_ERR_CHANGED},
        {"width and height swapped, inside", {{16 + 2, 2}, {16 + 4, 3}}, BMP565_OK},
        {"the second picture over the first's pixels", {{16 + 6, 0}}, BMP565_OK},
    };
    // As large as the largest changed picture, 64 x 64, so clipping to the framebuffer can't hide
    // any of its rows.
    std::vector<std::uint16_t> pixels(64 * 64);
    const bmp565_framebuffer fb = {pixels.data(), 64, 64, 64, BMP565_ORDER_NATIVE};
    const bmp565_rect screen = {0, 0, 64, 64};
    std::uint8_t scratch[8];
    for (const Case& c : cases) {
        for (const Mode mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
            Opened opened(mode, files.table, files.pixels);
            ASSERT_EQ(opened.status(), BMP565_OK);
            // The changes of one case lie in a single entry, so the first of them tells which
            // picture to ask for.
            const std::uint32_t index = c.changes.front().first < 16 ? 0 : 1;
            // Made after open has succeeded, since open would refuse some of these tables itself.
            for (const auto& change : c.changes)
                opened.storage().bytes[opened.storage().table_at + change.first] = change.second;
            bmp565_pair* pair = opened.pair();
            bmp565_picture picture;
            bmp565_rect visible;
            Received received;
            // The six calls must agree on the status: each has to check the entry for itself, as a
            // caller may draw or stream without looking the picture up first.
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

TEST(DeviceRead, AFailingReadIsPassedUpFromEveryOperation)
{
    const PairFiles files({{6, 4}, {3, 3}});
    std::vector<std::uint16_t> pixels(64 * 64);
    const bmp565_framebuffer fb = {pixels.data(), 64, 64, 64, BMP565_ORDER_NATIVE};
    const bmp565_rect screen = {0, 0, 64, 64};
    // Three pixels, half a row of the 6 x 4 picture and less than either file, so streaming and
    // the CRCs can't finish in one read through it.
    std::uint8_t scratch[6];
    Received received;
    bmp565_picture picture;
    std::uint32_t crc = 0;
    // Describes the files truthfully, so the pack check can fail here only because of a read.
    const bmp565_pack_id pack = {2, static_cast<std::uint32_t>(files.table.size()),
                                 bmp565_crc32(0, files.table.data(), static_cast<std::uint32_t>(files.table.size())),
                                 static_cast<std::uint32_t>(files.pixels.size()),
                                 bmp565_crc32(0, files.pixels.data(), static_cast<std::uint32_t>(files.pixels.size()))};
    // Wraps calls with different arguments in one signature, so one loop can try them all. What
    // they write to the shared buffers isn't looked at, only the status and read_error.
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
        // Fails read 0, then read 1 and so on. Once open makes no more than call reads, the
        // failing one was never reached, so open must succeed and the loop ends.
        for (int call = 0;; ++call) {
            SCOPED_TRACE("open, read " + std::to_string(call) + " gives " + std::to_string(failure));
            Opened opened(Mode::read, files.table, files.pixels, call, failure);
            if (opened.storage().calls <= call) {
                EXPECT_EQ(opened.status(), BMP565_OK);
                break;
            }
            EXPECT_EQ(opened.status(), BMP565_ERR_READ);
            // The status says only that a read failed; the value the read function returned is
            // kept unchanged in the pair.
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
                // Open has used up some reads already. Counting again from 0 makes call number the
                // operation's own reads.
                opened.storage().calls = 0;
                opened.storage().fail_at_call = call;
                opened.storage().fail_value = failure;
                const int status = operation.run(opened.pair());
                // The count passes call only if the read meant to fail took place. An operation
                // that finishes sooner must succeed.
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
    // 0xCBF43926 is the published check value of the common CRC-32 for these nine digits.
    EXPECT_EQ(bmp565_crc32(0, check, 9), 0xCBF43926u);
    // The first argument is the CRC so far. Four bytes and then five must give the same as nine at
    // once, which lets a file be summed in pieces.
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
            // Byte 16 is the low byte of the second entry's index, 9 now instead of 1. Open
            // refuses the pair, yet the CRC calls must still work on it, so a refused pair has to
            // keep its files' places and sizes.
            if (damaged) table[16] = 9;
            Opened opened(mode, table, files.pixels);
            EXPECT_EQ(opened.status(), damaged ? BMP565_ERR_INDEX : BMP565_OK);
            // The table's 32 bytes leave 4 over and the 412 bytes of pixel data leave 6, so the
            // last piece is a short one in both files.
            std::uint8_t scratch[7];  // neither file a multiple of it
            // Starts at a value other than 0 because the call has to set the result, not continue
            // from what was there.
            std::uint32_t crc = 1;
            ASSERT_EQ(bmp565_file_crc32(opened.pair(), BMP565_TABLE_FILE, scratch, sizeof scratch, &crc), BMP565_OK);
            EXPECT_EQ(crc,
                      damaged ? bmp565_crc32(0, table.data(), static_cast<std::uint32_t>(table.size())) : table_crc);
            ASSERT_EQ(bmp565_file_crc32(opened.pair(), BMP565_PIXELS_FILE, scratch, sizeof scratch, &crc), BMP565_OK);
            EXPECT_EQ(crc, pixels_crc);
            // Memory-mapped bytes can be summed in place; in read mode they need somewhere to go
            // first.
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
        // A pointer to member, so that one loop can change any single field. Null leaves the
        // description as built.
        std::uint32_t bmp565_pack_id::*field;  // one more than built, or none
        // True for the three fields that can be compared without reading either file.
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
            // Changes a fresh copy made for this pass, so exactly one field differs from built.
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
    // Flips one bit in the low byte of the third pixel. The table still matches, so only the pixel
    // data's CRC can reveal it, and a CRC-32 changes with any single flipped bit.
    opened.storage().bytes[opened.storage().pixels_at + 5] ^= 1;
    std::uint8_t scratch[64];
    EXPECT_EQ(bmp565_check_pack(opened.pair(), &built, scratch, sizeof scratch), BMP565_ERR_MISMATCH);
}

}  // namespace
}  // namespace bmp565
