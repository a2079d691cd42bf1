#include "bmp_reader/rle_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bmp_reader/rle_codes.h"
#include "bmp_reader/rle_shares.h"

namespace bmp565 {

using namespace rle;

namespace {

// Codes of this many bytes and more are followed in shares at once: below
// it, waking the helpers costs about what they save.
constexpr std::uint64_t kSharedFrom = 2 * 1024 * 1024;

// First pass: every painted index must be inside the palette.
struct IndexChecker {
    bool rle4;
    std::uint32_t width;
    std::uint32_t palette_size;
    std::uint32_t bad_x = 0, bad_index = 0;

    // Runs and literals that cannot paint an index outside the palette are
    // taken past in a loop of their own, straight from the buffer: no call
    // and no check of what is left of it for each code.
    template <class Reader>
    std::uint32_t skim(Reader& in, std::uint32_t x) const
    {
        return QuickCheck{rle4, palette_size}.skim(in, x);
    }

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

    // Paints the runs and literals the buffer holds whole, up to the next
    // code that ends the row or moves, straight from the buffer.
    template <class Reader>
    std::uint32_t skim(Reader& in, std::uint32_t x)
    {
        std::size_t held;
        const std::uint8_t* const first = in.held(held);
        // A code and its literal take at most 258 bytes.
        if (held < 258) return x;
        const std::uint8_t* const last = first + held - 258;
        const std::uint8_t* p = first;
        while (p <= last) {
            if (!rle4) {
                p = paint_short_codes(p, last, x);
                if (p > last) break;
            }
            const std::uint32_t n = p[0], v = p[1];
            if (n != 0) {
                run(x, n, static_cast<std::uint8_t>(v));
                x = advance(x, n);
                p += 2;
            } else if (v >= 3) {
                literal(x, v, p + 2);
                x = advance(x, v);
                p += 2 + literal_bytes(rle4, v);
            } else {
                break;
            }
        }
        in.skip(static_cast<std::size_t>(p - first));
        return x;
    }

    // 8-bit runs and literals of up to 16 pixels, 16 pixels before the
    // row's end or more, and beginning where the row is painted up to, are
    // painted as 16 pixels each, in two stores without a branch on their
    // length. The pixels stored past a code are painted over by the codes
    // after it, or by the fill of what a move or the row's end leaves, since
    // a row is painted in order. A literal's 16 indexes are inside the
    // buffer: `last` leaves room for the longest code. Returns where the
    // first code it leaves begins.
    const std::uint8_t* paint_short_codes(const std::uint8_t* p, const std::uint8_t* last, std::uint32_t& x)
    {
        if (x != written) return p;
        const std::uint16_t* const colours = palette.output_order;
        for (; p <= last && x + 16 <= width; written = x) {
            const std::uint32_t n = p[0], v = p[1];
            std::uint16_t sixteen[16];
            if (n != 0 && n <= 16) {
                for (std::uint16_t& colour : sixteen) colour = colours[v];
                p += 2;
                std::memcpy(out + 2 * std::size_t{x}, sixteen, sizeof sixteen);
                x += n;
            } else if (n == 0 && v >= 3 && v <= 16) {
                for (int i = 0; i < 16; ++i) sixteen[i] = colours[p[2 + i]];
                p += 2 + literal_bytes(false, v);
                std::memcpy(out + 2 * std::size_t{x}, sixteen, sizeof sixteen);
                x += v;
            } else {
                break;
            }
        }
        return p;
    }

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

RleDecoder::RleDecoder() : shared_from_(kSharedFrom) {}
RleDecoder::~RleDecoder() = default;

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
    shared_ = false;
    allocate();
    const std::uint32_t height = format.height;
    if (format.width == 0) {  // nothing to paint: the codes are never read
        std::fill(begins_.get(), begins_.get() + height + 1, format.pixel_offset);
        return {};
    }
    begins_[0] = format.pixel_offset;
    const bool rle4 = format.coding == PixelCoding::rle4;
    if (file.size() > format.pixel_offset && file.size() - format.pixel_offset >= shared_from_ && height > 0) {
        if (!shares_) {
            try {
                shares_ = std::make_unique<CodeShares>();
            } catch (const std::bad_alloc&) {
                shared_from_ = ~std::uint64_t{0};  // followed on this thread alone, as below
            }
        }
        shared_ = shares_ && shares_->follow(file, format.pixel_offset, QuickCheck{rle4, palette.size});
        if (shared_) return take_shares(file);
    }
    starts_[0] = 0;
    return follow(file, format.pixel_offset, 0, 0);
}

// The shares' findings, in the order of the codes, numbered into rows as
// follow() numbers them; from where a share stopped on, the codes are
// followed one at a time.
BitmapStatus RleDecoder::take_shares(InputFile& file)
{
    const std::uint32_t height = format_->height;
    std::uint32_t y = 0;
    std::uint32_t x = 0;        // where the pixels counted from `counted` begin
    std::uint64_t counted = 0;  // the share's pixel count where x is
    std::uint64_t first = 0;    // the share's first code that holds
    starts_[0] = 0;
    for (std::size_t k = 0; k < shares_->count(); ++k) {
        const CodeShares::Share& share = shares_->share(k);
        for (std::size_t i = 0; i < share.finding_count; ++i) {
            const Finding& f = share.findings[i];
            if (f.code < first) continue;  // before the codes met
            const std::uint32_t at = advance(x, f.pixels - counted);
            std::uint32_t next = height;
            switch (f.kind) {
                case Finding::end_of_row:
                    next = y + 1;
                    x = 0;
                    break;
                case Finding::moved_up:
                    next = row_above(y, f.dy);
                    x = advance(at, f.dx);
                    break;
                case Finding::end_of_picture:
                    break;
                case Finding::cut_short:
                    return cut_short(f.after, y);
                case Finding::read_failed:
                    return read_failure(file.error());
                case Finding::stopped:
                    return follow(file, f.code, y, at);
                case Finding::joined: {
                    const CodeStart& start = shares_->share(k + 1).starts[f.start];
                    x = at;
                    counted = start.pixels;
                    first = start.at;
                    break;
                }
            }
            if (f.kind == Finding::joined) break;
            begin_rows(y, next, f.after, x);
            if (y >= height) return {};
            counted = f.pixels;
        }
    }
    // Each share ends in a finding that ends the walk above; should none,
    // the codes are followed again, on this thread alone.
    starts_[0] = 0;
    return follow(file, format_->pixel_offset, 0, 0);
}

BitmapStatus RleDecoder::cut_short(std::uint64_t at, std::uint32_t y) const
{
    return {BitmapError::rle_cut_short, "RLE data is cut short at byte " + std::to_string(at) + ", in " + row_name(y) +
                                            ", before the end of the picture"};
}

std::string RleDecoder::row_name(std::uint32_t y) const
{
    return "row " + std::to_string(format_->height - 1 - y) + " from the top";
}

// The codes from `from` on, one at a time, in stored row y from pixel x
// (starts_[y] already noted).
BitmapStatus RleDecoder::follow(InputFile& file, std::uint64_t from, std::uint32_t y, std::uint32_t x)
{
    const std::uint32_t height = format_->height;
    const bool rle4 = format_->coding == PixelCoding::rle4;
    CodeReader<InputFile> in(file, from, file.size(), ReadAhead::forward);
    IndexChecker checker{rle4, format_->width, palette_->size};
    while (y < height) {
        const RowResult result = paint_row(in, rle4, x, checker);
        std::uint32_t next = height;
        switch (result.how) {
            case RowEnd::cut_short:
                if (in.failed()) return read_failure(file.error());
                return cut_short(in.position(), y);
            case RowEnd::refused:
                return {BitmapError::index_outside_palette,
                        "pixel " + std::to_string(checker.bad_x) + " of " + row_name(y) + " has colour index " +
                            std::to_string(checker.bad_index) + ", outside the palette of " +
                            std::to_string(palette_->size) + " colours"};
            case RowEnd::end_of_picture:
                break;
            case RowEnd::end_of_row:
                next = y + 1;
                x = 0;
                break;
            case RowEnd::moved_up:
                next = row_above(y, result.dy);
                x = result.x;
                break;
        }
        begin_rows(y, next, in.position(), x);
    }
    return {};
}

// Rows passed over keep no codes; nothing is painted above the top.
std::uint32_t RleDecoder::row_above(std::uint32_t y, std::uint32_t dy) const
{
    return dy < format_->height - y ? y + dy : format_->height;
}

// Stored rows y + 1 to `next` begin at `at`, the rows between without codes;
// row `next`, below the top, is painted from pixel x.
void RleDecoder::begin_rows(std::uint32_t& y, std::uint32_t next, std::uint64_t at, std::uint32_t x)
{
    for (std::uint32_t r = y + 1; r <= next; ++r) begins_[r] = at;
    y = next;
    if (y < format_->height) starts_[y] = static_cast<std::uint16_t>(std::min(x, format_->width));
}

bool RleDecoder::decode_row(InputFile& file, std::uint32_t row, std::uint8_t* out)
{
    RowPainter painter{format_->coding == PixelCoding::rle4, format_->width, *palette_, out};
    const std::uint64_t begin = begins_[row], end = begins_[row + 1];
    changed_ = false;
    if (begin < end) {
        // Rows are painted from the top down, so their codes are met from the
        // end of the file backwards.
        CodeReader<InputFile> in(file, begin, end, ReadAhead::backward);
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
