#include "bmp_reader/rle_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace bmp565 {

namespace {

// Past any width: a pixel at or after this is dropped whatever the width.
constexpr std::uint32_t kBeyondAnyRow = 0x10000;

std::uint32_t advance(std::uint32_t x, std::uint32_t n)
{
    return std::min(x + n, kBeyondAnyRow);
}

// The bytes [begin, end) of a file, taken a few at a time through the
// stream's buffer.
class CodeReader {
public:
    CodeReader(InputFile& file, std::uint64_t begin, std::uint64_t end, ReadAhead ahead)
        : file_(file), pos_(begin), end_(end), ahead_(ahead)
    {
    }

    // The next n bytes (n at most 256), or nullptr when fewer are left or
    // the read fails (failed() tells which).
    const std::uint8_t* take(std::size_t n)
    {
        if (static_cast<std::size_t>(limit_ - next_) < n && !refill(n)) return nullptr;
        const std::uint8_t* bytes = next_;
        next_ += n;
        pos_ += n;
        return bytes;
    }

    std::uint64_t position() const { return pos_; }
    bool failed() const { return failed_; }

private:
    bool refill(std::size_t n)
    {
        const std::uint64_t left = end_ - pos_;
        if (left < n) return false;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(left, file_.capacity()));
        next_ = file_.view(pos_, len, ahead_);
        if (next_ == nullptr) {
            failed_ = true;
            limit_ = nullptr;
            return false;
        }
        limit_ = next_ + len;
        return true;
    }

    InputFile& file_;
    std::uint64_t pos_, end_;
    ReadAhead ahead_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    bool failed_ = false;
};

enum class RowEnd { end_of_row, end_of_picture, moved_up, cut_short, refused };

struct RowResult {
    RowEnd how;
    std::uint32_t x = 0;   // moved_up: where the next painted row begins
    std::uint32_t dy = 0;  // moved_up: rows up
};

// Follows the codes of one row from pixel x, handing each run and literal
// to the painter, until a code ends the row. The painter's run(x, n, value)
// and literal(x, n, bytes) return false to refuse the picture.
template <class Painter>
RowResult paint_row(CodeReader& in, bool rle4, std::uint32_t x, Painter& painter)
{
    for (;;) {
        const std::uint8_t* code = in.take(2);
        if (code == nullptr) return {RowEnd::cut_short};
        const std::uint32_t n = code[1];
        if (code[0] > 0) {  // run
            if (!painter.run(x, code[0], code[1])) return {RowEnd::refused};
            x = advance(x, code[0]);
            continue;
        }
        if (n == 0) return {RowEnd::end_of_row};
        if (n == 1) return {RowEnd::end_of_picture};
        if (n == 2) {  // move
            const std::uint8_t* delta = in.take(2);
            if (delta == nullptr) return {RowEnd::cut_short};
            x = advance(x, delta[0]);
            if (delta[1] == 0) continue;
            return {RowEnd::moved_up, x, delta[1]};
        }
        // literal, padded to an even number of bytes
        const std::size_t bytes = rle4 ? (n + 1) / 2 : n;
        const std::uint8_t* literal = in.take((bytes + 1) & ~std::size_t{1});
        if (literal == nullptr) return {RowEnd::cut_short};
        if (!painter.literal(x, n, literal)) return {RowEnd::refused};
        x = advance(x, n);
    }
}

// Index of pixel i of a run of value v, or of a literal's bytes.
inline std::uint32_t run_index(bool rle4, std::uint8_t v, std::uint32_t i)
{
    return rle4 ? (i % 2 == 0 ? v >> 4 : v & 0x0F) : v;
}

inline std::uint32_t literal_index(bool rle4, const std::uint8_t* bytes, std::uint32_t i)
{
    return rle4 ? (i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F) : bytes[i];
}

// First pass: every painted index must be inside the palette.
struct IndexChecker {
    bool rle4;
    std::uint32_t width;
    std::uint32_t palette_size;
    std::uint32_t bad_x = 0, bad_index = 0;

    std::uint32_t painted(std::uint32_t x, std::uint32_t n) const { return x >= width ? 0 : std::min(n, width - x); }
    bool check(std::uint32_t x, std::uint32_t index)
    {
        if (index < palette_size) return true;
        bad_x = x;
        bad_index = index;
        return false;
    }
    bool run(std::uint32_t x, std::uint32_t n, std::uint8_t v)
    {
        if (palette_size > 0xFF) return true;  // every index names a colour
        const std::uint32_t count = std::min(painted(x, n), 2u);
        for (std::uint32_t i = 0; i < count; ++i)
            if (!check(x + i, run_index(rle4, v, i))) return false;
        return true;
    }
    bool literal(std::uint32_t x, std::uint32_t n, const std::uint8_t* bytes)
    {
        if (palette_size > 0xFF) return true;
        const std::uint32_t count = painted(x, n);
        for (std::uint32_t i = 0; i < count; ++i)
            if (!check(x + i, literal_index(rle4, bytes, i))) return false;
        return true;
    }
};

// Second pass: the row's colours. Painting only moves right, so the row is
// written once, left to right: the gaps a move leaves, and what is left
// after the last code, get palette entry 0 as they are passed.
struct RowPainter {
    bool rle4;
    std::uint32_t width;
    const Palette& palette;
    std::uint8_t* out;
    std::uint32_t written = 0;  // pixels [0, written) are done

    void fill(std::uint32_t end, std::uint8_t index)
    {
        const std::uint16_t colour = palette.output_order[index];
        std::uint32_t x = written;
        // Runs are short: eight pixels to a pair of stores. The last pair may
        // reach past the run, never past the row: the codes after it paint
        // over those pixels, since every pixel of a row is written, in order.
        if (end - x + 7 <= width - x || (end - x) % 8 == 0) {
            const std::uint64_t four = std::uint64_t{colour} * 0x0001000100010001u;
            for (; x < end; x += 8) {
                std::memcpy(out + 2 * std::size_t{x}, &four, 8);
                std::memcpy(out + 2 * std::size_t{x} + 8, &four, 8);
            }
        } else {
            for (; x < end; ++x) std::memcpy(out + 2 * std::size_t{x}, &colour, 2);
        }
        written = end;
    }
    // Fills the gap before x; returns where painting from x must stop.
    std::uint32_t start(std::uint32_t x, std::uint32_t n)
    {
        if (x > written) fill(std::min(x, width), 0);
        return std::min(x + n, width);
    }
    bool run(std::uint32_t x, std::uint32_t n, std::uint8_t v)
    {
        const std::uint32_t end = start(x, n);
        if (x >= end) return true;
        if (!rle4) {
            fill(end, v);
            return true;
        }
        for (std::uint32_t i = 0; x + i < end; ++i)
            palette.put_colour(out + 2 * std::size_t{x + i}, run_index(true, v, i));
        written = end;
        return true;
    }
    bool literal(std::uint32_t x, std::uint32_t n, const std::uint8_t* bytes)
    {
        const std::uint32_t end = start(x, n);
        if (x >= end) return true;
        if (rle4) {
            for (std::uint32_t i = 0; x + i < end; ++i)
                palette.put_colour(out + 2 * std::size_t{x + i}, literal_index(true, bytes, i));
        } else {
            palette.put_colours(out + 2 * std::size_t{x}, bytes, end - x);
        }
        written = end;
        return true;
    }
    void finish() { fill(width, 0); }
};

}  // namespace

void RleDecoder::allocate()
{
    if (!begins_) begins_.reset(new std::uint64_t[kMostRows + 1]);
    if (!starts_) starts_.reset(new std::uint16_t[kMostRows]);
}

BitmapStatus RleDecoder::index(InputFile& file, const BitmapFormat& format, const Palette& palette)
{
    format_ = &format;
    palette_ = &palette;
    changed_ = false;
    allocate();
    const std::uint32_t height = format.height;
    if (format.width == 0) {  // nothing to paint: the codes are never read
        std::fill(begins_.get(), begins_.get() + height + 1, format.pixel_offset);
        return {};
    }

    const bool rle4 = format.coding == PixelCoding::rle4;
    CodeReader in(file, format.pixel_offset, file.size(), ReadAhead::forward);
    IndexChecker checker{rle4, format.width, palette.size};
    std::uint32_t y = 0, x = 0;
    begins_[0] = in.position();
    while (y < height) {
        starts_[y] = static_cast<std::uint16_t>(std::min(x, format.width));
        const RowResult result = paint_row(in, rle4, x, checker);
        const auto where = [&] { return "row " + std::to_string(height - 1 - y) + " from the top"; };
        std::uint32_t next = height;
        switch (result.how) {
            case RowEnd::cut_short:
                if (in.failed()) return read_failure(file.error());
                return {BitmapError::rle_cut_short, "RLE data is cut short at byte " + std::to_string(in.position()) +
                                                        ", in " + where() + ", before the end of the picture"};
            case RowEnd::refused:
                return {BitmapError::index_outside_palette,
                        "pixel " + std::to_string(checker.bad_x) + " of " + where() + " has colour index " +
                            std::to_string(checker.bad_index) + ", outside the palette of " +
                            std::to_string(palette.size) + " colours"};
            case RowEnd::end_of_picture:
                break;
            case RowEnd::end_of_row:
                next = y + 1;
                x = 0;
                break;
            case RowEnd::moved_up:
                // Rows passed over keep no codes; nothing is painted above the top.
                next = result.dy < height - y ? y + result.dy : height;
                x = result.x;
                break;
        }
        for (std::uint32_t r = y + 1; r <= next; ++r) begins_[r] = in.position();
        y = next;
    }
    return {};
}

bool RleDecoder::decode_row(InputFile& file, std::uint32_t row, std::uint8_t* out)
{
    RowPainter painter{format_->coding == PixelCoding::rle4, format_->width, *palette_, out};
    const std::uint64_t begin = begins_[row], end = begins_[row + 1];
    changed_ = false;
    if (begin < end) {
        // Rows are painted from the top down, so their codes are met from the
        // end of the file backwards.
        CodeReader in(file, begin, end, ReadAhead::backward);
        const RowEnd how = paint_row(in, painter.rle4, starts_[row], painter).how;
        // Codes that were read but end elsewhere than the first pass found,
        // or run on past it, are no longer the ones that pass checked.
        if (!in.failed() && (how == RowEnd::cut_short || in.position() != end)) changed_ = true;
        if (how == RowEnd::cut_short || changed_) return false;
    }
    painter.finish();
    return true;
}

}  // namespace bmp565
