// What a run allocates does not grow with the number of pictures: the
// reader's buffer, the RLE row tables and the writers' buffers are allocated
// once and reused, on every path (each depth, palettes short and full, bit
// fields, RLE). The run is the converter's own ConversionRun, in this
// process, with every operator new counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "run/conversion_run.h"
#include "support/scratch.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// The replacements below hand out and take back blocks of malloc: GCC,
// seeing them inlined into one another, would take free() for a mismatch.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    ++allocations;
    return std::malloc(size > 0 ? size : 1);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

namespace bmp565 {
namespace {

namespace fs = std::filesystem;
using testkit::BmpPicture;

// Runs of up to 255 pixels (RLE4: two nibbles that alternate), a literal
// of 4 at the start of every third row, each row ended.
std::vector<std::uint8_t> rle_codes(std::uint32_t width, std::uint32_t height, bool rle4)
{
    std::vector<std::uint8_t> codes;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t x = 0;
        if (y % 3 == 0 && width >= 4) {
            if (rle4)
                codes.insert(codes.end(), {0, 4, 0x12, 0x34});
            else
                codes.insert(codes.end(), {0, 4, 1, 2, 3, 4});
            x = 4;
        }
        for (; x < width;) {
            const std::uint32_t n = std::min<std::uint32_t>(width - x, 1 + (x * 7 + y) % 255);
            codes.insert(codes.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(rle4 ? 0x5A : x + y)});
            x += n;
        }
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return codes;
}

// A picture of `kind` and the given size.
using Kind = std::function<void(BmpPicture&)>;

BmpPicture make(const Kind& kind, std::uint32_t width, std::uint32_t height)
{
    BmpPicture picture;
    picture.width = width;
    picture.height = height;
    kind(picture);
    if (picture.compression == 1 || picture.compression == 2)
        picture.rle = rle_codes(width, height, picture.compression == 2);
    if (!picture.palette.empty()) {
        const auto colours = static_cast<std::uint32_t>(picture.palette.size());
        picture.value = [colours](std::uint32_t x, std::uint32_t y) { return (x + 3 * y) % colours; };
    }
    return picture;
}

// Standard output into a file for the length of a run: the console lines
// are not what is tested here.
class ConsoleToFile {
public:
    explicit ConsoleToFile(const fs::path& file)
    {
        std::fflush(stdout);
#ifdef _WIN32
        saved_ = _dup(_fileno(stdout));
#else
        saved_ = dup(fileno(stdout));
#endif
        if (std::freopen(file.string().c_str(), "w", stdout) == nullptr) ADD_FAILURE() << "cannot redirect stdout";
    }
    ~ConsoleToFile()
    {
        std::fflush(stdout);
#ifdef _WIN32
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
#else
        dup2(saved_, fileno(stdout));
        close(saved_);
#endif
        std::clearerr(stdout);
    }
    ConsoleToFile(const ConsoleToFile&) = delete;
    ConsoleToFile& operator=(const ConsoleToFile&) = delete;

private:
    int saved_ = -1;
};

class RunAllocations : public ::testing::Test {
protected:
    // A working folder holding `pictures` as 000.bmp, 001.bmp, ...
    fs::path folder(const std::string& name, const std::vector<BmpPicture>& pictures,
                    const char* file_name = "%03u.bmp")
    {
        const fs::path work = scratch_.path() / name;
        fs::create_directories(work / "BMP_FILE");
        fs::create_directories(work / "BMP_DATA");
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            char file[16];
            std::snprintf(file, sizeof file, file_name, static_cast<unsigned>(i));
            testkit::write_file((work / "BMP_FILE" / file).string(), testkit::make_bmp(pictures[i]));
        }
        return work;
    }

    // Blocks allocated by one whole run in `work`.
    std::size_t blocks_for_run(const fs::path& work)
    {
        const fs::path previous = fs::current_path();
        fs::current_path(work);
        std::size_t blocks = 0;
        int status = 0;
        {
            ConsoleToFile console(scratch_.path() / "console.txt");
            const std::size_t before = allocations;
            {
                ConversionRun run;
                status = run.execute();
            }
            blocks = allocations - before;
        }
        fs::current_path(previous);
        EXPECT_EQ(status, kExitCompleted) << work.string();
        return blocks;
    }

    testkit::ScratchDir scratch_;
};

TEST_F(RunAllocations, FiftyPicturesAllocateNoMoreBlocksThanOne)
{
    struct Case {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        {"24 bits", [](BmpPicture&) {}},
        {"24 bits, top-down", [](BmpPicture& p) { p.top_down = true; }},
        {"32 bits",
         [](BmpPicture& p) {
             p.bits = 32;
             p.info_header_size = 124;
         }},
        {"16 bits, 5-6-5",
         [](BmpPicture& p) {
             p.bits = 16;
             p.compression = 3;
             p.masks = {0xF800, 0x07E0, 0x001F};
         }},
        {"16 bits, 4-4-4-4 bit fields, top-down",
         [](BmpPicture& p) {
             p.bits = 16;
             p.compression = 3;
             p.info_header_size = 56;
             p.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
             p.top_down = true;
         }},
        {"8 bits",
         [](BmpPicture& p) {
             p.bits = 8;
             p.palette = testkit::test_palette(256);
         }},
        {"8 bits, 200 colours: every index checked",
         [](BmpPicture& p) {
             p.bits = 8;
             p.palette = testkit::test_palette(200);
         }},
        {"4 bits, OS/2 1.x",
         [](BmpPicture& p) {
             p.bits = 4;
             p.info_header_size = 12;
             p.palette = testkit::test_palette(16);
         }},
        {"1 bit, top-down",
         [](BmpPicture& p) {
             p.bits = 1;
             p.palette = testkit::test_palette(2);
             p.top_down = true;
         }},
        {"RLE8",
         [](BmpPicture& p) {
             p.bits = 8;
             p.compression = 1;
             p.palette = testkit::test_palette(256);
         }},
        {"RLE4",
         [](BmpPicture& p) {
             p.bits = 4;
             p.compression = 2;
             p.palette = testkit::test_palette(16);
         }},
    };
    // Sizes smaller and larger than the first picture's, up to rows wider
    // than the stream's buffer holds twice and taller than the first.
    const auto sizes = [](unsigned i) {
        if (i == 0) return std::pair{300u, 200u};
        if (i == 7) return std::pair{65535u, 3u};
        if (i == 13) return std::pair{3u, 3000u};
        return std::pair{1 + i * 37 % 700, 1 + i * 53 % 500};
    };
    std::vector<BmpPicture> mixed;
    for (unsigned k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        std::vector<BmpPicture> pictures;
        for (unsigned i = 0; i < 50; ++i) pictures.push_back(make(c.kind, sizes(i).first, sizes(i).second));
        const fs::path one = folder("one" + std::to_string(k), {pictures.front()});
        const fs::path fifty = folder("fifty" + std::to_string(k), pictures);
        blocks_for_run(one);  // what is allocated once per process (static tables)
        const std::size_t blocks_one = blocks_for_run(one);
        const std::size_t blocks_fifty = blocks_for_run(fifty);
        EXPECT_GT(blocks_one, 0u) << "the writers' buffers at least are allocated";
        EXPECT_LE(blocks_fifty, blocks_one);
        for (unsigned i = 0; i < 50; i += 11) mixed.push_back(pictures[i]);
    }
    // Every kind in one run, after one RLE picture: no more than that one alone.
    const BmpPicture rle = make(cases[9].kind, 300, 200);
    mixed.insert(mixed.begin(), rle);
    const std::size_t blocks_one = blocks_for_run(folder("one-rle", {rle}));
    EXPECT_LE(blocks_for_run(folder("mixed", mixed)), blocks_one) << mixed.size() << " pictures of every kind";
#ifndef _WIN32
    // Names in upper case, found as Windows finds them (Windows itself does).
    EXPECT_LE(blocks_for_run(folder("mixed-upper", mixed, "%03u.BMP")),
              blocks_for_run(folder("one-rle-upper", {rle}, "%03u.BMP")))
        << mixed.size() << " pictures named 000.BMP, 001.BMP, ...";
#endif
}

}  // namespace
}  // namespace bmp565
