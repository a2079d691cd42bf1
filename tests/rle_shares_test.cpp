// The BMP reader: a large RLE picture's codes followed in shares at once
// find what one pass finds, word for word.

#include "bmp_reader/rle_shares.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/reference_bmp.h"
#include "support/source_bitmap_fixture.h"
#include "system/processors.h"

namespace bmp565 {
namespace {

using namespace bitmap_testing;

// A watchdog of its own: shares that wait for one another forever end the
// test binary in seconds, not at CTest's timeout.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "the codes followed in shares did not end within %d s\n", seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Opens the file twice, its codes followed in one pass and in shares at
// once, and expects the same refusal, word for word, or the same pixels.
void expect_shares_find_what_one_pass_finds(const std::string& path, const std::string& what)
{
    SourceBitmap one, shared;
    one.share_rle_codes_from(~std::uint64_t{0});
    shared.share_rle_codes_from(0);
    const BitmapStatus expected = one.open(path);
    const BitmapStatus status = shared.open(path);
    ASSERT_FALSE(one.rle_codes_shared()) << what;
    // On one processor, and where a helper cannot read the file beside the
    // run's own stream (Windows), the codes are followed in one pass.
    if (usable_processors() > 1 && InputFile::reads_shared()) {
        ASSERT_TRUE(shared.rle_codes_shared() || shared.width() == 0) << what;
    }
    EXPECT_EQ(status.error, expected.error) << what;
    EXPECT_EQ(status.message, expected.message) << what;
    if (!status.ok() || !expected.ok()) return;
    CollectingSink a, b;
    ASSERT_TRUE(one.walk_pixels(a).ok()) << what;
    ASSERT_TRUE(shared.walk_pixels(b).ok()) << what;
    EXPECT_TRUE(a.bytes == b.bytes) << what;
}

TEST_F(SourceBitmapTest, RleCodesFollowedInSharesFindWhatOnePassFinds)
{
    // The first pass cut into shares that begin where a code may not (in a
    // literal's indexes), each followed on a thread of its own. Random
    // codes (a fixed seed) of every kind, long enough for the quick loop
    // that takes past runs and literals; short palettes with indexes
    // outside them, painted and dropped past the width; moves; data cut
    // short anywhere.
    const Watchdog watchdog(30);
    std::mt19937 random(5650);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); };
    for (int i = 0; i < 300; ++i) {
        const bool rle4 = i % 2 == 1;
        const std::uint32_t colours[] = {2, 16, 200, 256};
        const std::uint32_t width = 1 + below(300), height = 1 + below(40);
        BmpPicture picture = rle_picture(rle4, width, height, std::min(colours[below(4)], rle4 ? 16u : 256u));
        const std::uint32_t size = static_cast<std::uint32_t>(picture.palette.size());
        // Now and then an index outside the palette.
        const auto index = [&] { return below(200) == 0 ? below(rle4 ? 16 : 256) : below(size); };
        const auto value = [&] { return byte(rle4 ? index() << 4 | index() : index()); };
        const std::uint32_t codes = below(30 * picture.height);
        for (std::uint32_t k = 0; k < codes; ++k) {
            const std::uint32_t kind = below(40);
            if (kind < 18) {
                picture.rle.insert(picture.rle.end(), {byte(1 + below(picture.width / 4 + 8)), value()});
            } else if (kind < 32) {
                const std::uint8_t n = byte(3 + below(std::min(picture.width, 60u)));
                const std::uint32_t bytes = rle4 ? (n + 1u) / 2 : n;
                picture.rle.insert(picture.rle.end(), {0, n});
                for (std::uint32_t b = 0; b < bytes; ++b) picture.rle.push_back(value());
                if (bytes % 2 == 1) picture.rle.push_back(0);
            } else if (kind < 35) {
                picture.rle.insert(picture.rle.end(), {0, 2, byte(below(picture.width / 2 + 2)), byte(below(3))});
            } else {
                picture.rle.insert(picture.rle.end(), {0, 0});
            }
        }
        if (below(8) == 0) {
            picture.rle.resize(below(static_cast<std::uint32_t>(picture.rle.size()) + 1));
        } else if (below(4) == 0) {
            picture.rle.insert(picture.rle.end(), {0, 1});
        }
        std::ostringstream what;
        what << "picture " << i << (rle4 ? ", RLE4 " : ", RLE8 ") << picture.width << " x " << picture.height << ", "
             << size << " colours, " << picture.rle.size() << " bytes of codes";
        expect_shares_find_what_one_pass_finds(put(testkit::make_bmp(picture)), what.str());
    }
}

TEST_F(SourceBitmapTest, RleRowEndsMoreThanASharesNotesAreFollowedOnFromWhereItStopped)
{
    // Rows of one run each: more row ends than a share has room for, in
    // each of its shares, however many the run has.
    const Watchdog watchdog(30);
    BmpPicture picture = rle_picture(
        false, 3, static_cast<std::uint32_t>((rle::CodeShares::kMostShares + 1) * rle::CodeShares::kMostFindings), 256);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        picture.rle.insert(picture.rle.end(), {3, static_cast<std::uint8_t>(y * 7), 0, 0});
    const Bytes file = testkit::make_bmp(picture);
    expect_shares_find_what_one_pass_finds(put(file), std::to_string(picture.height) + " rows");
    const testkit::ReferencePicture reference = testkit::reference_decode(file);
    ASSERT_TRUE(reference.accepted);
    SourceBitmap shared;
    shared.share_rle_codes_from(0);
    ASSERT_TRUE(shared.open(put(file)).ok());
    CollectingSink sink;
    ASSERT_TRUE(shared.walk_pixels(sink).ok());
    EXPECT_TRUE(sink.values() == reference.pixels);
}

}  // namespace
}  // namespace bmp565
