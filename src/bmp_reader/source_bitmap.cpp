#include "bmp_reader/source_bitmap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/rgb565_encoders.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

BitmapStatus refuse(BitmapError error, std::string message)
{
    return {error, std::move(message)};
}

bool is_rle(const BitmapFormat& format)
{
    return format.coding == PixelCoding::rle8 || format.coding == PixelCoding::rle4;
}

}  // namespace

BitmapStatus SourceBitmap::open(const std::string& path)
{
    const int error = file_.open(path);
    if (error == ENOENT || error == ENOTDIR) {
        // Only a name that is not there at all ends the series; a link to a
        // missing file is a source that cannot be opened.
        if (is_link(path)) return refuse(BitmapError::cannot_open, error_text(error) + " (a link to a missing file)");
        // Asked of every name the run does not find as it is: no message,
        // nothing allocated.
        return {BitmapError::missing, {}};
    }
    return check(error);
}

void SourceBitmap::close()
{
    file_.close();
    rows_.reset();
}

BitmapStatus SourceBitmap::check(int open_error)
{
    format_ = BitmapFormat{};
    rows_.reset();
    alpha_.reset();
    if (open_error != 0) return refuse(BitmapError::cannot_open, error_text(open_error));

    const std::uint64_t size = file_.size();
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBitmapHeaderBytes));
    const std::uint8_t* header = file_.view(0, available, ReadAhead::none);
    if (header == nullptr && available > 0) return read_failure();
    BitmapFormat format;
    BitmapStatus status = parse_bitmap_header(header, available, size, format);
    if (!status.ok()) return status;

    if (format.palette_size > 0) {
        const std::uint8_t* entries = file_.view(
            format.palette_offset, std::size_t{format.palette_size} * format.palette_entry_size, ReadAhead::none);
        if (entries == nullptr) return read_failure();
        read_palette(entries, format.palette_size, format.palette_entry_size, palette_);
    }
    format_ = format;
    rows_.emplace(format_, palette_);
    if (!is_rle(format_)) size_buffer_for_rows();

    if (is_rle(format_))
        status = rle_.index(file_, format_, palette_);
    else if (format_.coding == PixelCoding::indexed)
        status = check_indexes();
    if (!status.ok()) {
        format_ = BitmapFormat{};
        rows_.reset();
    }
    return status;
}

// A refill holds whole rows, as many as fit the stream's usual buffer (one
// at least: a row is at most 262140 bytes), and rows are taken with their
// fill bytes, so that each refill ends where the next begins and every byte
// of the pixel array is read once a walk.
void SourceBitmap::size_buffer_for_rows()
{
    const std::uint64_t stride = format_.row_stride;
    if (stride == 0) return;
    const std::uint64_t rows = std::max<std::uint64_t>(InputFile::kBufferSize / stride, 1);
    file_.set_window(static_cast<std::size_t>(rows * stride));
}

// A palette shorter than the depth allows leaves indexes that name no
// colour: every pixel is looked at before the picture is taken. The rows
// are checked in file order, the way the stream reads ahead; the message
// names the topmost bad row, which in a bottom-up file is the last found.
BitmapStatus SourceBitmap::check_indexes()
{
    if (palette_.size >= 1u << format_.bits_per_pixel || format_.width == 0) return {};
    bool bad = false;
    std::uint32_t bad_row = 0, bad_x = 0, bad_index = 0;
    // 8-bit rows without fill bytes are checked as many at a time as a
    // refill holds: the largest index among them tells at once, and only
    // rows among which one names no colour are looked at one by one (a
    // picture of 480 x 272 checked in 4.0 us instead of 5.7 a row at a time;
    // its largest index is now found in 1.0 us on AVX2, where the compiler's
    // loop took 5.6 in the same harness).
    const bool whole_rows = format_.bits_per_pixel == 8 && format_.row_stride == format_.width;
    const std::uint32_t at_once = whole_rows ? static_cast<std::uint32_t>(InputFile::kBufferSize / format_.width) : 1;
    for (std::uint32_t first = 0; first < format_.height; first += at_once) {
        const std::uint32_t count = std::min(at_once, format_.height - first);
        if (count > 1) {
            const std::uint8_t* pixels =
                file_.view(row_position(first), std::size_t{count} * format_.width, ReadAhead::forward);
            if (pixels == nullptr) return read_failure();
            if (largest_index(pixels, std::size_t{count} * format_.width) < palette_.size) continue;
        }
        if (!check_rows(first, count, bad, bad_row, bad_x, bad_index)) return read_failure();
        if (bad && format_.top_down) break;
    }
    if (!bad) return {};
    return refuse(BitmapError::index_outside_palette, "pixel " + std::to_string(bad_x) + " of row " +
                                                          std::to_string(bad_row) + " from the top has colour index " +
                                                          std::to_string(bad_index) + ", outside the palette of " +
                                                          std::to_string(palette_.size) + " colours");
}

// Rows [first, first + count) in file order, each searched for an index
// outside the palette; the last found (the topmost in a bottom-up file)
// is kept, and a top-down file's first. False when a row cannot be read.
bool SourceBitmap::check_rows(std::uint32_t first, std::uint32_t count, bool& bad, std::uint32_t& bad_row,
                              std::uint32_t& bad_x, std::uint32_t& bad_index)
{
    for (std::uint32_t stored = first; stored < first + count; ++stored) {
        const std::uint8_t* pixels = file_.view(row_position(stored), stored_row_bytes(), ReadAhead::forward);
        if (pixels == nullptr) return false;
        const std::uint32_t x = rows_->first_index_outside_palette(pixels);
        if (x >= format_.width) continue;
        bad = true;
        bad_row = format_.top_down ? stored : format_.height - 1 - stored;
        bad_x = x;
        bad_index = rows_->index_at(pixels, x);
        if (format_.top_down) break;
    }
    return true;
}

std::uint32_t SourceBitmap::rows_held(std::uint32_t stored, bool forward, std::uint32_t left) const
{
    // RLE rows are painted from the codes one at a time, read as they go.
    if (is_rle(format_)) return left;
    const std::uint64_t stride = format_.row_stride;
    const std::uint64_t held =
        forward ? file_.held_from(row_position(stored)) : file_.held_below(row_position(stored) + stride);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(held / stride, 1, left));
}

bool SourceBitmap::decode_rows(std::uint32_t stored, bool forward, const RowRoom& room)
{
    if (is_rle(format_)) {
        std::uint8_t* out = room.first;
        for (std::uint32_t k = 0; k < room.rows; ++k, out += room.step)
            if (!rle_.decode_row(file_, forward ? stored + k : stored - k, out)) return false;
        return true;
    }
    // A walk against the file's order refills the buffer backwards; its
    // rows are taken from the last in the file down.
    const std::uint32_t lowest = forward ? stored : stored - (room.rows - 1);
    const std::uint8_t* pixels = file_.view(row_position(lowest), stored_row_bytes() * room.rows,
                                            forward ? ReadAhead::forward : ReadAhead::backward);
    if (pixels == nullptr) return false;
    const auto stride = static_cast<std::ptrdiff_t>(format_.row_stride);
    const std::ptrdiff_t step = forward ? stride : -stride;
    const std::uint8_t* first = forward ? pixels : pixels + stride * static_cast<std::ptrdiff_t>(room.rows - 1);
    if (format_.coding == PixelCoding::bgrx32 && format_.alpha_mask == 0xFF000000u) {
        // Alpha tallied by the encoding loop itself, from the registers its
        // pixels are loaded into.
        const PixelEncoder& encoder = chosen_pixel_encoder();
        std::uint8_t* out = room.first;
        for (std::uint32_t k = 0; k < room.rows; ++k, first += step, out += room.step) {
            AlphaTally tally;
            encoder.encode_bgra(first, out, format_.width, tally);
            alpha_.add_tally(format_.width, tally);
        }
        return true;
    }
    rows_->decode_rows(first, step, room.first, room.step, room.rows);
    if (format_.alpha_mask != 0)
        for (std::uint32_t k = 0; k < room.rows; ++k, first += step) alpha_.add_row(format_, first);
    return true;
}

BitmapStatus SourceBitmap::read_failure() const
{
    if (is_rle(format_) && rle_.changed()) return refuse(BitmapError::cannot_read, "file changed while it was read");
    return bmp565::read_failure(file_.error());
}

}  // namespace bmp565
