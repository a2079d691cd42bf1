/*
 * Writes pictures of the pair as 24-bit BMP files and decides which existing files they may take
 * the place of. file_a_preview_would_replace goes through the table before any preview is made and
 * asks may_replace about each target. write_preview then streams one picture through an
 * OutputFile, setting in its header the mark that may_replace looks for on a later run.
 */
#include "inspect/preview_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "bmp_reader/source_bitmap.h"
#include "pair_writer/output_file.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

// File header and 40-byte information header of a plain 24-bit BMP.
constexpr std::size_t kPreviewHeaderSize = 54;
constexpr std::size_t kMarkAt = 6;
constexpr char kMark[4] = {'b', '5', '6', '5'};

// The number is padded to three digits but not cut: index 7 gives 007.bmp and 1234 gives 1234.bmp.
// The report builds the same name itself, so the two formats must stay alike, or the check before
// writing would look at other files.
std::string preview_name(const ImageTableEntry& entry)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03u.bmp", unsigned{entry.index});
    return name;
}

// For sizes that can outgrow their 32-bit field: 40000 x 40000 pixels take 4800000000 bytes, above
// 4294967295, so 0 is stored.
void put_u32(std::uint8_t* out, std::uint64_t v)
{
    put_u32le(out, v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(v) : 0);  // 0: "not given" in BMP
}

}  // namespace

std::string write_preview(InputFile& data, const ImageTableEntry& entry, const std::filesystem::path& path,
                          const ColourKey& key)
{
    OutputFile out(256 * 1024);
    const std::string name = utf8_name(path);
    if (const int error = out.create_new(name)) return "cannot create " + name + ": " + std::strerror(error);

    const std::uint64_t stride = row_stride(entry.width, 24);
    const std::uint64_t image_size = stride * entry.height;
    std::uint8_t header[kPreviewHeaderSize] = {'B', 'M'};
    put_u32(header + 2, kPreviewHeaderSize + image_size);
    std::memcpy(header + kMarkAt, kMark, sizeof kMark);
    put_u32le(header + 10, kPreviewHeaderSize);
    put_u32le(header + 14, 40);
    put_u32le(header + 18, entry.width);
    // A positive height tells BMP readers that the bottom row comes first, which is why the loop
    // below runs from the last row to the first.
    put_u32le(header + 22, entry.height);
    put_u16le(header + 26, 1);
    put_u16le(header + 28, 24);
    put_u32(header + 34, image_size);
    put_u32le(header + 38, 2835);  // 72 dpi
    put_u32le(header + 42, 2835);
    out.write(header, sizeof header);

    const std::size_t row_bytes = std::size_t{kBytesPerPixel} * entry.width;
    // Testing before the decrement lets an unsigned y reach 0 without wrapping: height 3 gives 2,
    // 1, 0, and height 0 gives no rows.
    for (std::uint32_t y = entry.height; y-- > 0;) {
        const std::uint8_t* row =
            data.view(entry.data_offset + std::uint64_t{y} * row_bytes, row_bytes, ReadAhead::backward);
        // An empty row may come back as null without being an error. Callers are expected to have
        // checked that the pixels lie within the data, so null without an error code is put down
        // to a file that has shrunk since.
        if (row == nullptr && row_bytes > 0) {
            const int error = data.error();
            return "cannot read pixel data for " + name + ": " + (error ? std::strerror(error) : "the file shrank");
        }
        std::uint8_t* line = out.reserve(static_cast<std::size_t>(stride));
        for (std::uint32_t x = 0; x < entry.width; ++x) {
            // The pair stores the high byte first: F8 00 is read as 0xF800, pure red in RGB565.
            const auto value = static_cast<std::uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
            if (key.given && value == key.value) {
                const std::uint8_t shade = checkerboard(x, y);
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = shade;
                continue;
            }
            const Rgb888 c = widen_rgb565(value);
            line[3 * x] = c.blue;
            line[3 * x + 1] = c.green;
            line[3 * x + 2] = c.red;
        }
        // BMP rows end on a multiple of four bytes: a width of 5 gives 15 colour bytes and one
        // zero.
        std::memset(line + 3 * std::size_t{entry.width}, 0, static_cast<std::size_t>(stride) - 3 * entry.width);
        out.commit(static_cast<std::size_t>(stride));
    }
    if (const int error = out.close()) return "cannot write " + name + ": " + std::strerror(error);
    return "";
}

bool may_replace(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Not found is tested before the error code, since a missing path may set both. symlink_status
    // does not follow links, so a link is judged as a link, whatever it points to.
    if (status.type() == fs::file_type::not_found || fs::is_symlink(status)) return true;
    if (error || !fs::is_regular_file(status)) return false;
    std::FILE* file = open_file(utf8_name(path), "rb");
    if (file == nullptr) return false;
    char start[kMarkAt + sizeof kMark];
    // A file shorter than these 10 bytes cannot carry the mark and so is not replaceable.
    const bool marked = std::fread(start, 1, sizeof start, file) == sizeof start && start[0] == 'B' &&
                        start[1] == 'M' && std::memcmp(start + kMarkAt, kMark, sizeof kMark) == 0;
    std::fclose(file);
    return marked;
}

std::string file_a_preview_would_replace(InputFile& table, std::uint64_t data_size, const std::filesystem::path& folder)
{
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) return "";  // created: nothing there yet
    for (std::uint64_t k = 0; k < table.size() / kEntrySize; ++k) {
        const std::uint8_t* bytes = table.view(k * kEntrySize, kEntrySize, ReadAhead::forward);
        if (bytes == nullptr) return "";  // the report meets it and says so
        const ImageTableEntry entry = ImageTableEntry::decode(bytes);
        // This must match the report's own test for pixels that are present; otherwise files would
        // be refused for previews that are never written, or missed for ones that are.
        if (std::uint64_t{entry.data_offset} + entry.pixel_bytes() > data_size) continue;  // no preview
        const std::filesystem::path path = folder / preview_name(entry);
        if (!may_replace(path)) return utf8_name(path);
    }
    return "";
}

}  // namespace bmp565
