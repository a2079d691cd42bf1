// RLE codes followed one at a time (rle_decoder.h has the codes): the
// reader of a range of them, the loop over one row's codes, and the quick
// check that skims past runs and literals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bmp_reader/input_file.h"

namespace bmp565 {
namespace rle {

// Past any width: a pixel at or after this is dropped whatever the width.
constexpr std::uint32_t kBeyondAnyRow = 0x10000;

inline std::uint32_t advance(std::uint32_t x, std::uint64_t n)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(x + n, kBeyondAnyRow));
}

// The bytes [begin, end) of a file, taken a few at a time through a
// buffer: `Source` hands out views, as InputFile::view() does.
template <class Source>
class CodeReader {
public:
    CodeReader(Source& file, std::uint64_t begin, std::uint64_t end, ReadAhead ahead)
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
    // The bytes the buffer holds from the next one on, without a read.
    const std::uint8_t* held(std::size_t& n) const
    {
        n = static_cast<std::size_t>(limit_ - next_);
        return next_;
    }
    void skip(std::size_t n)
    {
        next_ += n;
        pos_ += n;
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

    Source& file_;
    std::uint64_t pos_, end_;
    ReadAhead ahead_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    bool failed_ = false;
};

// Bytes after the code of a literal of n indexes, its padding included.
inline std::size_t literal_bytes(bool rle4, std::uint32_t n)
{
    const std::uint32_t bytes = rle4 ? (n + 1) / 2 : n;
    return (bytes + 1) & ~std::size_t{1};
}

enum class RowEnd { end_of_row, end_of_picture, moved_up, cut_short, refused };

struct RowResult {
    RowEnd how;
    std::uint32_t x = 0;   // moved_up: where the next painted row begins
    std::uint32_t dy = 0;  // moved_up: rows up
};

// Follows the codes of one row from pixel x, handing each run and literal
// to the painter, until a code ends the row. The painter's run(x, n, value)
// and literal(x, n, bytes) return false to refuse the picture; its
// skim(in, x) may first take codes past on its own, and returns x then.
template <class Reader, class Painter>
RowResult paint_row(Reader& in, bool rle4, std::uint32_t x, Painter& painter)
{
    for (;;) {
        x = painter.skim(in, x);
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
        const std::size_t bytes = literal_bytes(rle4, n);
        const std::uint8_t* literal = in.take(bytes);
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

// Which codes may paint an index outside the palette, judged by the
// indexes they hold, painted or not: a code this passes paints none.
struct QuickCheck {
    bool rle4;
    std::uint32_t palette_size;

    bool run_inside(std::uint32_t v) const
    {
        return rle4 ? (v >> 4) < palette_size && (v & 0x0F) < palette_size : v < palette_size;
    }
    bool literal_inside(const std::uint8_t* bytes, std::uint32_t n) const
    {
        std::uint32_t largest = 0;
        for (std::uint32_t i = 0; i < n; ++i) largest = std::max(largest, literal_index(rle4, bytes, i));
        return largest < palette_size;
    }

    // Takes past the runs and literals the buffer holds whole, up to the
    // next code that ends the row or moves, or a code that may paint an
    // index outside the palette; returns x advanced past them. With a
    // palette of every index, the loop looks at nothing but each code's
    // kind and length (an 8000 x 8000 RLE8 picture's codes followed in 7.3
    // ms instead of 9.4).
    template <class Reader>
    std::uint32_t skim(Reader& in, std::uint32_t x) const
    {
        return advance(x, skim_pixels(in, ~std::uint64_t{0}));
    }
    // The same up to the first code that begins at or after `stop` too;
    // returns the pixels the codes taken past paint.
    template <class Reader>
    std::uint64_t skim_pixels(Reader& in, std::uint64_t stop) const
    {
        std::size_t held;
        const std::uint8_t* const first = in.held(held);
        // A code and its literal take at most 258 bytes.
        if (held < 258 || in.position() >= stop) return 0;
        const std::uint8_t* last = first + held - 258;
        if (stop - in.position() <= held - 258) last = first + (stop - in.position()) - 1;
        std::uint64_t moved = 0;
        const bool every_index = palette_size > (rle4 ? 0x0Fu : 0xFFu);
        // A loop for each kind of codes and palette, chosen once here, not
        // at each code: the first pass over an 8000 x 8000 RLE8 picture's
        // codes took 6.0 to 6.9 ms instead of 7.1 to 14.7 held to one
        // processor, and 1.9 to 2.1 instead of 2.5 to 2.7 in five shares
        // (best of 15, four trials in turn).
        const std::uint8_t* const p = rle4 ? (every_index ? take_past<true, true>(first, last, moved)
                                                          : take_past<true, false>(first, last, moved))
                                           : (every_index ? take_past<false, true>(first, last, moved)
                                                          : take_past<false, false>(first, last, moved));
        in.skip(static_cast<std::size_t>(p - first));
        return moved;
    }

private:
    // Takes past runs and literals from p while they begin at or before
    // `last`, up to a code that ends a row or moves, or (unless
    // `EveryIndex`) one that may paint an index outside the palette; adds
    // the pixels they paint to `moved`. Returns where it stopped.
    template <bool Rle4, bool EveryIndex>
    const std::uint8_t* take_past(const std::uint8_t* p, const std::uint8_t* last, std::uint64_t& moved) const
    {
        while (p <= last) {
            const std::uint32_t n = p[0], v = p[1];
            if (n == 0 && v < 3) break;
            if (!EveryIndex && !(n != 0 ? run_inside(v) : literal_inside(p + 2, v))) break;
            moved += n != 0 ? n : v;
            p += 2 + (n != 0 ? 0 : literal_bytes(Rle4, v));
        }
        return p;
    }
};

}  // namespace rle
}  // namespace bmp565
