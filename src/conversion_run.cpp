#include "conversion_run.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "source_bitmap.h"

namespace bmp565 {

std::string source_path(unsigned index)
{
    char path[64];
    std::snprintf(path, sizeof path, kSourcePathFormat, index);
    return path;
}

namespace {

std::string system_error(const char* what, const char* path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// The first failed write of the two outputs, as a message; "" when none.
std::string write_failure(int table_error, int pixels_error)
{
    if (table_error != 0) return system_error("cannot write", kTablePath, table_error);
    if (pixels_error != 0) return system_error("cannot write", kPixelDataPath, pixels_error);
    return "";
}

}  // namespace

int ConversionRun::execute()
{
    // Both outputs are created, or emptied, before any source is looked at,
    // so whatever a run ends with, they hold only what this run wrote.
    if (const int error = table_.create(kTablePath)) return fail(system_error("cannot create", kTablePath, error));
    if (const int error = pixels_.create(kPixelDataPath))
        return fail(system_error("cannot create", kPixelDataPath, error));

    for (; index_ <= kLastIndex; ++index_) {
        const std::string path = source_path(index_);
        SourceBitmap source;
        BitmapStatus status = source.open(path);
        if (status.error == BitmapError::missing) {
            if (index_ == kFirstIndex) std::printf("There is no BMP file!!!\n");
            break;
        }
        if (status.error == BitmapError::cannot_open) return fail("cannot open " + path + ": " + status.message);
        if (!status.ok()) return fail(path + ": " + status.message);

        const std::uint32_t width = source.width();
        const std::uint32_t height = source.height();
        if (!fits_pixel_data(data_offset_, width, height))
            return fail(path + ": its pixel data would end beyond 4 GiB in " + kPixelDataPath +
                        ", past what a 32-bit data offset can address");

        std::printf("%03u.BMP\txsize %-3u,ysize %-3u\n", index_, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
        table_.append({static_cast<std::uint16_t>(index_), static_cast<std::uint16_t>(width),
                       static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(data_offset_)});
        status = source.walk_pixels(pixels_);
        if (!status.ok()) {
            // The entry and part of the pixels are written already.
            const int result = fail(path + ": " + status.message);
            roll_back();
            return result;
        }
        data_offset_ += std::uint64_t{kBytesPerPixel} * width * height;
        source.close();

        const std::string failure = write_failure(table_.error(), pixels_.error());
        if (!failure.empty()) return fail(failure);
    }
    return finish();
}

int ConversionRun::finish()
{
    // The table is closed first, then the pixel data.
    const int table_error = table_.close();
    const int pixels_error = pixels_.close();
    const std::string failure = write_failure(table_error, pixels_error);
    return failure.empty() ? kExitCompleted : fail(failure);
}

int ConversionRun::fail(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    table_.close();
    pixels_.close();
    return kExitFailed;
}

namespace {

void shorten_to(const char* path, std::uint64_t size)
{
    std::error_code ignored;
    if (std::filesystem::file_size(path, ignored) > size) std::filesystem::resize_file(path, size, ignored);
}

}  // namespace

// Cuts both (closed) outputs back to the pictures before the current one,
// so that they stay a consistent pair.
void ConversionRun::roll_back()
{
    shorten_to(kTablePath, std::uint64_t{kEntrySize} * (index_ - kFirstIndex));
    shorten_to(kPixelDataPath, data_offset_);
}

}  // namespace bmp565

int main()
{
    // Arguments are ignored: the run is fixed.
    return bmp565::ConversionRun().execute();
}
