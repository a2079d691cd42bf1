// RLE8 and RLE4 pixel arrays: run-length coded palette indexes.
//
// Codes come in pairs of bytes; rows are stored bottom-up:
//
//   n > 0, v         n pixels of index v (RLE4: v's high and low nibbles
//                    in turn, high first)
//   0, 0             end of row
//   0, 1             end of picture
//   0, 2, dx, dy     move right dx pixels and up dy rows
//   0, n >= 3, ...   n indexes as they are (RLE4: two per byte), padded to
//                    an even number of bytes
//
// Pixels the codes never paint (skipped by a move, after an early end of
// row or of picture) show palette entry 0; pixels past the width or above
// the top row are dropped. Data that ends before the end of picture while
// rows remain is cut short, and refused.
//
// The picture is written top row first, the last stored. So the codes are
// read twice, never held: one pass from the start notes where each row's
// codes begin and end, and checks them; then each row is painted from its
// own codes, from the top down. Where each row's codes are takes 10 bytes
// a row, in tables allocated once, at the first RLE picture, for the
// tallest picture there can be (640 KiB, of which a picture touches only
// its own rows' entries), and reused for every picture after it. The
// first pass over a large picture's codes is followed in shares on threads
// of their own (rle_shares.h), started at the first such picture and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bmp_reader/bitmap_header.h"
#include "bmp_reader/input_file.h"
#include "bmp_reader/row_decoders.h"

namespace bmp565 {

namespace rle {
class CodeShares;
}

class RleDecoder {
public:
    RleDecoder();
    ~RleDecoder();
    RleDecoder(const RleDecoder&) = delete;
    RleDecoder& operator=(const RleDecoder&) = delete;

    // Reads every code once and notes each stored row's codes. Refuses codes
    // cut short and painted indexes outside the palette.
    BitmapStatus index(InputFile& file, const BitmapFormat& format, const Palette& palette);
    // Allocates the tables now, as the first index() would. Throws
    // std::bad_alloc.
    void allocate();

    // Paints stored row `row` (0 = bottom) into the 2 * width bytes at
    // `out`. Returns false when its codes can no longer be read, or are no
    // longer the codes index() found there (changed() then tells).
    bool decode_row(InputFile& file, std::uint32_t row, std::uint8_t* out);
    // Whether the last decode_row() found the file changed since index().
    bool changed() const { return changed_; }

    // Codes of at least `bytes` bytes are followed in shares at once; the
    // default is the size from which that pays. For tests.
    void share_codes_from(std::uint64_t bytes) { shared_from_ = bytes; }
    // Whether the last index() followed the codes in shares. For tests.
    bool shared() const { return shared_; }

private:
    BitmapStatus take_shares(InputFile& file);
    BitmapStatus follow(InputFile& file, std::uint64_t from, std::uint32_t y, std::uint32_t x);
    BitmapStatus cut_short(std::uint64_t at, std::uint32_t y) const;
    std::string row_name(std::uint32_t y) const;
    std::uint32_t row_above(std::uint32_t y, std::uint32_t dy) const;
    void begin_rows(std::uint32_t& y, std::uint32_t next, std::uint64_t at, std::uint32_t x);

    static constexpr std::uint32_t kMostRows = 65535;

    const BitmapFormat* format_ = nullptr;
    const Palette* palette_ = nullptr;
    // Stored row y's codes are the bytes [begins_[y], begins_[y + 1]),
    // painted from pixel starts_[y] (at most the width: a row that starts
    // past it paints nothing, wherever it starts); a row without codes has
    // begins_[y] == begins_[y + 1].
    std::unique_ptr<std::uint64_t[]> begins_;  // kMostRows + 1
    std::unique_ptr<std::uint16_t[]> starts_;  // kMostRows
    bool changed_ = false;
    std::unique_ptr<rle::CodeShares> shares_;
    std::uint64_t shared_from_;
    bool shared_ = false;
};

}  // namespace bmp565
