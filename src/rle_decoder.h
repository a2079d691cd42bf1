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
// own codes, from the top down.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap_header.h"
#include "file_stream.h"
#include "row_decoders.h"

namespace bmp565 {

class RleDecoder {
public:
    // Reads every code once and notes each stored row's codes. Refuses codes
    // cut short and painted indexes outside the palette.
    BitmapStatus index(InputFile& file, const BitmapFormat& format, const Palette& palette);

    // Paints stored row `row` (0 = bottom) into the 2 * width bytes at
    // `out`. Returns false when its codes can no longer be read.
    bool decode_row(InputFile& file, std::uint32_t row, std::uint8_t* out) const;

private:
    // A stored row's codes are the bytes [begin, end), painted from pixel x;
    // begin == end for a row without codes.
    struct RowCodes {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::uint32_t x = 0;
    };

    const BitmapFormat* format_ = nullptr;
    const Palette* palette_ = nullptr;
    std::vector<RowCodes> rows_;
};

}  // namespace bmp565
